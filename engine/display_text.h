// File names on Linux are bytes, not text: they may hold a line break, a tab or bytes that are not
// UTF-8. A log entry must stay one line, and the file line's tab must stay the only tab, so such
// bytes are shown as \xHH (two upper-case hex digits). A backslash of the name is shown doubled
// (\\), so a name that really holds the four characters \x0A never looks like one that holds a
// line break: every shown name reads back to exactly one name. Other valid UTF-8 text passes
// unchanged.
#pragma once

#include <string>
#include <string_view>

namespace quorbin {

void AppendDisplayText(std::string& out, std::string_view bytes);
std::string DisplayText(std::string_view bytes);

// Whether `bytes` are well-formed UTF-8 throughout (C1 controls included).
bool IsValidUtf8(std::string_view bytes);

}  // namespace quorbin
