// Number and time texts shown in the log and the readouts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorbin {

// A whole number with `separator` between groups of three digits and no decimals, as the file
// line and the files and kilobytes readouts show it. An empty separator gives plain digits.
void AppendThousands(std::string& out, std::uint64_t value, std::string_view separator);
std::string ThousandsText(std::uint64_t value, std::string_view separator);

// Plain decimal digits (the errors readout, error codes).
void AppendDecimal(std::string& out, std::int64_t value);
std::string DecimalText(std::int64_t value);

// The user's thousands separator from the C library's numeric locale (LC_NUMERIC), "" when the
// locale has none, as in the C locale. Read it once, not per file: localeconv is not thread-safe.
std::string LocaleThousandsSeparator();

// The elapsed-time text: minutes and seconds around `separator`, two digits each at least.
// Minutes go on past the hour (1 h 2 min 3 s is "62:03"); milliseconds are dropped.
std::string ElapsedText(std::int64_t elapsed_ms, std::string_view separator = ":");

}  // namespace quorbin
