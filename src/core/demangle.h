// Decorated C++ names in report lines, shown in the form people read.
//
// The reports write symbol names byte for byte; this finds the name in one
// line as a report writes it and demangles it with LLVM's demangler, which
// knows the Microsoft and the Itanium schemes. The report tool and the
// window both go through `Demangler::InLine`, so they agree on every line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace llvm {
struct ItaniumPartialDemangler;
}

namespace velmora {

// Where a report line (code page 936 bytes, without its line end) shows a
// symbol name: the rows of the linker members' name lists ("%d：\t%s") and
// of the symbol and string tables ("%d、符号名：%s"), the name running to the
// line's end. Empty (size 0) when the line is of another kind. The linker
// members' offset rows ("%d：\t%x") look the same; their hex numbers
// demangle to nothing.
struct NameSpan {
  std::size_t offset = 0;
  std::size_t size = 0;
};
NameSpan FindSymbolName(std::string_view line);

class Demangler {
 public:
  Demangler();
  ~Demangler();
  Demangler(const Demangler&) = delete;
  Demangler& operator=(const Demangler&) = delete;

  // Names longer than this are left alone: no report shows one (a linker
  // member's list stops at 1000 bytes), and the demangler recurses with the
  // nesting of a name, so a forged one must not be able to run it deep.
  static constexpr std::size_t kLongestName = 4096;

  // The readable form of one C++ decorated name; empty when the name is not
  // one, or does not demangle as a whole. Names with only the i386 C
  // decorations (_name, _name@8, @name@8) are no C++ names. An import name
  // "__imp_" + a decorated name reads as "__declspec(dllimport) " before the
  // name's form. The text stays valid until the next call.
  std::string_view Demangle(std::string_view name);

  // The symbol name of one report line and its readable form.
  struct LineName {
    NameSpan name;                // where the name stands in the line
    std::string_view demangled;   // empty when the line shows no C++ name
  };
  LineName InLine(std::string_view line);

 private:
  std::string_view DemangleScheme(std::string_view name);

  // Kept from call to call, so that a report of millions of lines costs no
  // allocation per line.
  std::string input_;     // the name with a NUL, as the demangler takes it
  std::string prefixed_;  // an import name's form with its prefix
  // The Itanium parser, whose node arena is reused from name to name.
  std::unique_ptr<llvm::ItaniumPartialDemangler> itanium_;
  char* output_ = nullptr;  // the demanglers' buffer, grown with realloc
  std::size_t outputCapacity_ = 0;
};

}  // namespace velmora
