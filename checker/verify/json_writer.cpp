/*
 * Builds one JSON object per line into text_, which Begin clears and End closes with "}\n". Every
 * field goes through Key, which adds the comma and the quoted key, and then gets a quoted string,
 * a number or a literal. Path checks for valid UTF-8 first; otherwise it falls back to the log's
 * escapes and adds a flag field.
 */
#include "checker/verify/json_writer.h"

#include <cstring>

#include "engine/display_text.h"

namespace quorbin::verify {

void JsonLine::Begin(std::string_view event) {
  text_.clear();
  text_.push_back('{');
  Text("event", event);
}

void JsonLine::Key(std::string_view key) {
  // Anything past the opening brace means a field came before, so a comma separates; Begin's event
  // field is always first.
  if (text_.size() > 1) text_.push_back(',');
  Quoted(key);
  text_.push_back(':');
}

void JsonLine::Quoted(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  text_.push_back('"');
  for (const char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': text_ += "\\\""; break;
      case '\\': text_ += "\\\\"; break;
      case '\n': text_ += "\\n"; break;
      case '\r': text_ += "\\r"; break;
      case '\t': text_ += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          text_ += "\\u00";
          text_.push_back(kHex[byte >> 4]);
          text_.push_back(kHex[byte & 0x0F]);
        } else {
          text_.push_back(c);
        }
    }
  }
  text_.push_back('"');
}

void JsonLine::Text(std::string_view key, std::string_view value) {
  Key(key);
  Quoted(value);
}

void JsonLine::Path(std::string_view key, std::string_view bytes) {
  Key(key);
  if (IsValidUtf8(bytes)) {
    Quoted(bytes);
    return;
  }
  Quoted(DisplayText(bytes));
  std::string flag(key);
  // A key "path" gets the flag "path_escaped": true.
  flag += "_escaped";
  Flag(flag, true);
}

void JsonLine::Number(std::string_view key, std::uint64_t value) {
  Key(key);
  text_ += std::to_string(value);
}

const char* ErrnoName(int code) {
  const char* name = strerrorname_np(code);
  // strerrorname_np returns null for a number it has no name for.
  return name != nullptr ? name : "";
}

void JsonLine::Errno(int code) {
  Number("errno", static_cast<std::uint64_t>(code));
  Text("errno_name", ErrnoName(code));
  Text("message", std::strerror(code));
}

void JsonLine::Signed(std::string_view key, std::int64_t value) {
  Key(key);
  text_ += std::to_string(value);
}

void JsonLine::Seconds(std::string_view key, double value) {
  Key(key);
  // Whole milliseconds by integer arithmetic: printf would follow the locale's decimal comma, and
  // a floating-point to_chars would add a large table to the statically linked runtime.
  const std::uint64_t ms = value > 0 ? static_cast<std::uint64_t>(value * 1000.0 + 0.5) : 0;
  const unsigned fraction = static_cast<unsigned>(ms % 1000);
  text_ += std::to_string(ms / 1000);
  text_.push_back('.');
  text_.push_back(static_cast<char>('0' + fraction / 100));
  text_.push_back(static_cast<char>('0' + fraction / 10 % 10));
  text_.push_back(static_cast<char>('0' + fraction % 10));
}

void JsonLine::Flag(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
}

const std::string& JsonLine::End() {
  text_ += "}\n";
  return text_;
}

}  // namespace quorbin::verify
