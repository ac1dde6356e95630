// Directory paths as the program shows them: absolute, no "." or ".." parts, no doubled "/",
// no trailing "/" except the root itself.
#pragma once

#include <string>
#include <string_view>

namespace quorbin {

// Made absolute against `working_directory` when relative, then cleaned by its text alone (".."
// takes away the part before it, as a directory list that goes up by name does).
std::string NormalizeDirectoryPath(std::string_view path, std::string_view working_directory);

// The directory the program runs in, normalized; "/" when it cannot be found.
std::string CurrentDirectory();

}  // namespace quorbin
