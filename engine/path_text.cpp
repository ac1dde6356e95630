#include "path_text.h"

#include <unistd.h>

#include <cerrno>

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

std::string CurrentDirectory() {
  std::string buffer(4096, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return NormalizeDirectoryPath(buffer, "/");
    }
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace quorbin
