// Code page 936 bytes, as panes and lists hold them, shown in a widget.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "core/code_page.h"

namespace velmora {

// One whole text; a decoder (Cp936Decoder, or Cp936LineDecoder for LF line
// ends) may serve many of them in turn.
template <class Decoder>
QString QStringFromCp936(std::string_view bytes, Decoder& decoder) {
  std::string utf8;
  decoder.Decode(bytes, true, utf8);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace velmora
