// The machine numbers of COFF headers and import headers, and the word
// people know each by.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::coff {

inline constexpr std::uint16_t kMachineUnknown = 0x0000;
inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMachineArm = 0x01C0;
inline constexpr std::uint16_t kMachineArmNt = 0x01C4;
inline constexpr std::uint16_t kMachineArm64 = 0xAA64;
inline constexpr std::uint16_t kMachineArm64Ec = 0xA641;
inline constexpr std::uint16_t kMachineArm64X = 0xA64E;
inline constexpr std::uint16_t kMachineIa64 = 0x0200;

// "i386", "x64", "ARM64", ...; empty for a number without a word.
constexpr std::string_view MachineWord(std::uint16_t machine) {
  switch (machine) {
    case kMachineI386: return "i386";
    case kMachineAmd64: return "x64";
    case kMachineArm: return "ARM";
    case kMachineArmNt: return "ARMNT";
    case kMachineArm64: return "ARM64";
    case kMachineArm64Ec: return "ARM64EC";
    case kMachineArm64X: return "ARM64X";
    case kMachineIa64: return "IA64";
    default: return {};
  }
}

// ARM64, ARM64EC and ARM64X objects go together in one ARM64X library.
constexpr bool IsArm64Family(std::uint16_t machine) {
  return machine == kMachineArm64 || machine == kMachineArm64Ec || machine == kMachineArm64X;
}

// The machines whose import members LLVM reads with the ARM64EC names
// (an ARM64X import member is one an ARM64EC program links against too).
constexpr bool IsArm64EcCode(std::uint16_t machine) {
  return machine == kMachineArm64Ec || machine == kMachineArm64X;
}

}  // namespace velmora::coff
