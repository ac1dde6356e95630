// Every text the program writes to the results log, besides directory and file lines built from
// names. Nothing else is ever written there.
#pragma once

#include <string_view>

namespace quorbin::log_lines {

inline constexpr std::string_view kDirectoryPrefix = ">>>";
inline constexpr std::string_view kOpenErrorPrefix = "Open error, code=";
inline constexpr std::string_view kReadErrorPrefix = "Read error, code=";
inline constexpr std::string_view kListErrorPrefix = "List error, code=";
inline constexpr std::string_view kPaused = "**** Пауза ****";
inline constexpr std::string_view kDone = "**** Готово ****";
inline constexpr std::string_view kStopped = "**** Прервано ****";

// The message shown when the log is full, before it is cleared.
inline constexpr std::string_view kOverflowMessage = "Переполнение окна результата. Чистить?";

}  // namespace quorbin::log_lines
