#include "engine/display_text.h"

#include <cstdint>

namespace quorbin {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('\\');
  out.push_back('x');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at the start of `rest` (1 to 4) with its code point,
// or 0 when it is not well-formed (overlong forms, surrogates and code points past U+10FFFF
// included).
std::size_t Utf8SequenceLength(std::string_view rest, std::uint32_t& code) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  const unsigned char lead = at(0);
  std::size_t length;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (rest.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(at(i))) return 0;
    code = (code << 6) | (at(i) & 0x3F);
  }
  if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
  if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
  return length;
}

// As above, for a sequence of more than one byte that a log line may show as it is: the C1
// controls, though well-formed, would not show.
std::size_t ValidSequenceLength(std::string_view rest) {
  std::uint32_t code = 0;
  const std::size_t length = Utf8SequenceLength(rest, code);
  if (code >= 0x80 && code <= 0x9F) return 0;
  return length;
}

}  // namespace

void AppendDisplayText(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\\') {
      out.append("\\\\");
      ++i;
      continue;
    }
    if (byte >= 0x20 && byte < 0x7F) {
      std::size_t end = i + 1;
      while (end < bytes.size()) {
        const unsigned char next = static_cast<unsigned char>(bytes[end]);
        if (next < 0x20 || next >= 0x7F || next == '\\') break;
        ++end;
      }
      out.append(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    if (byte >= 0x80) {
      const std::size_t length = ValidSequenceLength(bytes.substr(i));
      if (length != 0) {
        out.append(bytes.substr(i, length));
        i += length;
        continue;
      }
    }
    AppendEscaped(out, byte);
    ++i;
  }
}

bool IsValidUtf8(std::string_view bytes) {
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = Utf8SequenceLength(bytes.substr(i), code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string DisplayText(std::string_view bytes) {
  std::string text;
  AppendDisplayText(text, bytes);
  return text;
}

}  // namespace quorbin
