#include "number_text.h"

#include <clocale>

namespace quorbin {

void AppendThousands(std::string& out, std::uint64_t value, std::string_view separator) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = count - 1; i >= 0; --i) {
    out.push_back(digits[i]);
    if (i > 0 && i % 3 == 0) out.append(separator);
  }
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
  if (elapsed_ms < 0) elapsed_ms = 0;
  const std::int64_t total_seconds = elapsed_ms / 1000;
  const int minutes = static_cast<int>((total_seconds / 60) % 60);
  const int seconds = static_cast<int>(total_seconds % 60);
  std::string text;
  text.push_back(static_cast<char>('0' + minutes / 10));
  text.push_back(static_cast<char>('0' + minutes % 10));
  text.append(separator);
  text.push_back(static_cast<char>('0' + seconds / 10));
  text.push_back(static_cast<char>('0' + seconds % 10));
  return text;
}

}  // namespace quorbin
