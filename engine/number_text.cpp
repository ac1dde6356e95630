/*
 * Turns numbers and elapsed times into text. AppendThousands does all the digit work, and every
 * other function here except LocaleThousandsSeparator reaches it, with a separator or with none.
 */
#include "engine/number_text.h"

#include <clocale>

namespace quorbin {

void AppendThousands(std::string& out, std::uint64_t value, std::string_view separator) {
  // Written backwards into a buffer and appended once: this runs for every file.
  char text[20 * 5];  // 20 digits and up to 6 separators of at most 8 bytes, with room to spare
  // The copy is capped at 8 bytes so the buffer's size bound holds; a longer separator is cut
  // short.
  const std::size_t separator_size = separator.size() <= 8 ? separator.size() : 8;
  char* end = text + sizeof text;
  char* at = end;
  int digits = 0;
  do {
    // For 1234567 with ",", digits go in from 7 back to 1, with a separator before every fourth
    // digit: "1,234,567".
    if (digits > 0 && digits % 3 == 0) {
      at -= separator_size;
      separator.copy(at, separator_size);
    }
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
    ++digits;
  } while (value != 0);
  out.append(at, static_cast<std::size_t>(end - at));
}

std::string ThousandsText(std::uint64_t value, std::string_view separator) {
  std::string text;
  AppendThousands(text, value, separator);
  return text;
}

void AppendDecimal(std::string& out, std::int64_t value) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    out.push_back('-');
    // Unsigned wraparound gives the magnitude even for the lowest int64 value, whose signed
    // negation would overflow; -5 becomes 2^64-5, then 5.
    magnitude = 0 - magnitude;
  }
  AppendThousands(out, magnitude, {});
}

std::string DecimalText(std::int64_t value) {
  std::string text;
  AppendDecimal(text, value);
  return text;
}

std::string LocaleThousandsSeparator() {
  const std::lconv* conventions = std::localeconv();
  if (conventions == nullptr || conventions->thousands_sep == nullptr) return {};
  return conventions->thousands_sep;
}

std::string ElapsedText(std::int64_t elapsed_ms, std::string_view separator) {
  // Negative input shows as "00:00".
  if (elapsed_ms < 0) elapsed_ms = 0;
  const std::int64_t total_seconds = elapsed_ms / 1000;
  const int seconds = static_cast<int>(total_seconds % 60);
  std::string text;
  const std::int64_t minutes = total_seconds / 60;
  // 125,400 ms gives 125 s, 2 minutes and 5 seconds, so "02:05".
  if (minutes < 10) text.push_back('0');
  AppendDecimal(text, minutes);
  text.append(separator);
  text.push_back(static_cast<char>('0' + seconds / 10));
  text.push_back(static_cast<char>('0' + seconds % 10));
  return text;
}

}  // namespace quorbin
