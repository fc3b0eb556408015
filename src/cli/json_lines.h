// What every --json output of the report tool shares: the lines written as
// they are made, and a machine as its word and number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "coff/machine.h"
#include "core/json_writer.h"

namespace velmora::cli {

// Writes each line as it is made, so that a script reads objects as files
// are done.
class JsonLines {
 public:
  explicit JsonLines(std::FILE* out) : out_(out), json_(text_) {}
  JsonWriter& json() { return json_; }
  void Flush() {
    written_ = written_ && std::fwrite(text_.data(), 1, text_.size(), out_) == text_.size();
    text_.clear();
  }
  bool Finish() {
    Flush();
    return written_ && std::fflush(out_) == 0;
  }

 private:
  std::FILE* out_;
  std::string text_;
  JsonWriter json_;
  bool written_ = true;
};

// "machine" (its word, or null for a number without one) and
// "machine_number".
inline void MachineFields(JsonWriter& json, std::uint16_t machine) {
  const std::string_view word = coff::MachineWord(machine);
  if (word.empty()) {
    json.NullField("machine");
  } else {
    json.Field("machine", word);
  }
  json.Field("machine_number", machine);
}

}  // namespace velmora::cli
