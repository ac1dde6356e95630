// What a thing that is no regular file is, in the words of the checker's messages.
#pragma once

#include <sys/stat.h>

namespace quorbin::verify {

inline const char* KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace quorbin::verify
