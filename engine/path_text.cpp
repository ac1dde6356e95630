#include "engine/path_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <vector>

namespace quorbin {

std::string NormalizeDirectoryPath(std::string_view path, std::string_view working_directory) {
  std::string joined;
  if (path.empty() || path.front() != '/') {
    joined.assign(working_directory);
    joined.push_back('/');
  }
  joined.append(path);

  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return "/";
  std::string normalized;
  for (const std::string_view part : parts) {
    normalized.push_back('/');
    normalized.append(part);
  }
  return normalized;
}

std::optional<std::string> CurrentDirectory() {
  // With no buffer of its own, getcwd takes whatever length the path has.
  const std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
  if (path == nullptr) return std::nullopt;
  // Older C libraries give a path outside the root as "(unreachable)/…" instead of failing.
  if (path.get()[0] != '/') {
    errno = ENOENT;
    return std::nullopt;
  }
  return NormalizeDirectoryPath(path.get(), "/");
}

}  // namespace quorbin
