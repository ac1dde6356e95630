// Directory paths as the program shows them: absolute, no "." or ".." parts, no doubled "/",
// no trailing "/" except the root itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorbin {

// Made absolute against `working_directory` when relative, then cleaned by its text alone (".."
// takes away the part before it, as a directory list that goes up by name does).
std::string NormalizeDirectoryPath(std::string_view path, std::string_view working_directory);

// The full path of the directory the program runs in, normalized, at any length. Empty when no
// full path names it (it was removed, or lies outside this process's root), with errno saying
// why: ENOENT for those two. Never another directory in its place: a caller that has no full
// path shows the path it was given, or refuses.
std::optional<std::string> CurrentDirectory();

}  // namespace quorbin
