#include "core/demangle.h"

#include <llvm/Demangle/Demangle.h>
#include <llvm/Demangle/MicrosoftDemangle.h>
#include <llvm/Demangle/Utility.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace velmora {
namespace {

// The labels before a name, in code page 936: "：\t" after a row number of
// a linker member's lists and of an EC symbol map, "、符号名：" after an entry
// number of the symbol and string tables.
constexpr std::string_view kRowLabel = "\xA3\xBA\t";
constexpr std::string_view kSymbolLabel = "\xA1\xA2\xB7\xFB\xBA\xC5\xC3\xFB\xA3\xBA";

constexpr std::string_view kImportPrefix = "__imp_";
constexpr std::string_view kDllImport = "__declspec(dllimport) ";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The Itanium scheme's start: one to four underscores, then Z (_Z, the
// i386 forms __Z, and ___Z, ____Z of block literals). The demangler would
// otherwise read a plain word as a type: "i" as int.
bool IsItaniumName(std::string_view name) {
  const std::size_t z = name.find_first_not_of('_');
  return z != std::string_view::npos && z >= 1 && z <= 4 && name[z] == 'Z';
}

}  // namespace

NameSpan FindSymbolName(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && IsDigit(line[at])) ++at;
  if (at == 0) return {};
  const std::string_view rest = line.substr(at);
  for (const std::string_view label : {kRowLabel, kSymbolLabel}) {
    if (rest.size() > label.size() && rest.substr(0, label.size()) == label) {
      // A tab after the name begins the rest of the row (an EC symbol's member).
      const std::string_view name = rest.substr(label.size());
      return {at + label.size(), std::min(name.find('\t'), name.size())};
    }
  }
  return {};
}

Demangler::Demangler() : itanium_(std::make_unique<llvm::ItaniumPartialDemangler>()) {
  // The demangler grows its buffer with realloc, so it comes from malloc.
  outputCapacity_ = 1024;
  output_ = static_cast<char*>(std::malloc(outputCapacity_));
  if (output_ == nullptr) throw std::bad_alloc();
  input_.reserve(256);
}

Demangler::~Demangler() { std::free(output_); }

std::string_view Demangler::DemangleScheme(std::string_view name) {
  const bool microsoft = name.front() == '?';
  if (!microsoft && !IsItaniumName(name)) return {};
  if (microsoft) {
    // A parser per name, as its arena only grows; the text goes into the
    // buffer kept from call to call.
    llvm::ms_demangle::Demangler parser;
    std::string_view rest = name;
    llvm::ms_demangle::SymbolNode* symbol = parser.parse(rest);
    // The parser stops where the name's grammar ends; a name with more after
    // that is not the name it read.
    if (symbol == nullptr || parser.Error || !rest.empty()) return {};
    llvm::itanium_demangle::OutputBuffer text(output_, outputCapacity_);
    symbol->output(text, llvm::ms_demangle::OF_Default);
    const std::size_t length = text.getCurrentPosition();
    text += '\0';
    output_ = text.getBuffer();
    outputCapacity_ = text.getBufferCapacity();
    return {output_, length};
  }
  input_.assign(name);  // the demangler reads up to a NUL
  if (itanium_->partialDemangle(input_.c_str())) return {};
  std::size_t size = outputCapacity_;
  char* text = itanium_->finishDemangle(output_, &size);
  if (text == nullptr) return {};
  // The buffer may have moved; `size` is then the text's length with its
  // NUL, which the buffer holds at least.
  output_ = text;
  if (size > outputCapacity_) outputCapacity_ = size;
  return {text, std::strlen(text)};
}

std::string_view Demangler::Demangle(std::string_view name) {
  if (name.empty() || name.size() > kLongestName || name.find('\0') != std::string_view::npos) return {};
  if (name.size() > kImportPrefix.size() && name.substr(0, kImportPrefix.size()) == kImportPrefix) {
    const std::string_view target = DemangleScheme(name.substr(kImportPrefix.size()));
    if (target.empty()) return {};
    prefixed_.assign(kDllImport);
    prefixed_.append(target);
    return prefixed_;
  }
  return DemangleScheme(name);
}

Demangler::LineName Demangler::InLine(std::string_view line) {
  const NameSpan span = FindSymbolName(line);
  if (span.size == 0) return {};
  return {span, Demangle(line.substr(span.offset, span.size))};
}

}  // namespace velmora
