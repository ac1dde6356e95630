// One JSON object per line (JSON Lines), built field by field into a reused string.
//
// Paths are bytes; JSON strings are Unicode. A path that is valid UTF-8 is written as it is (with
// JSON's own escapes for quotes, backslashes and control characters); one that is not is written
// with the escapes the log uses (\xHH for each byte that is not part of valid text) and a second
// field "<name>_escaped": true, so the output is always valid UTF-8 and a consumer can tell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/display_text.h"

namespace quorbin::verify {

using quorbin::IsValidUtf8;  // from display_text.h: names that are not UTF-8 are flagged

// The symbolic name of an errno value ("EIO"); empty for a value the C library does not name.
const char* ErrnoName(int code);

class JsonLine {
 public:
  // Starts a new object: {"event":"<event>"
  void Begin(std::string_view event);
  void Text(std::string_view key, std::string_view value);  // value must be valid UTF-8
  void Path(std::string_view key, std::string_view bytes);
  void Number(std::string_view key, std::uint64_t value);
  void Signed(std::string_view key, std::int64_t value);
  void Seconds(std::string_view key, double value);
  void Flag(std::string_view key, bool value);
  // A system error as every error object gives it: "errno", "errno_name" ("EIO"), "message".
  void Errno(int code);
  // Closes the object and ends the line; the text stays valid until the next Begin.
  const std::string& End();

 private:
  void Key(std::string_view key);
  void Quoted(std::string_view value);
  std::string text_;
};

}  // namespace quorbin::verify
