/* reference_walk [--buffer-offset BYTES] DIRECTORY: the yardstick for quorbin32-check.
 *
 * Makes the system calls the checker makes for each directory and file, and nothing else: no
 * output per entry, no counters shown while running, no second thread. Whatever time the checker
 * needs beyond this program's is the checker's own overhead.
 *
 *   directory: openat(O_RDONLY|O_DIRECTORY|O_CLOEXEC|O_NOFOLLOW), fstat, fdopendir, readdir
 *              until the end, closedir; "." and ".." skipped;
 *   entry:     fstatat only when readdir gives no type (or, followed, for a link);
 *   file:      openat(O_RDONLY|O_CLOEXEC|O_NOCTTY|O_NONBLOCK|O_NOFOLLOW|O_NOATIME), fstat,
 *              read() in 32,768-byte blocks until a short read reaching the size from fstat or
 *              a read of 0 bytes, close.
 *
 * Like the checker it stays on the start directory's file system and does not follow links to
 * directories. One line to standard error at the end: directories, files, bytes, errors. Exit
 * status 0, or 1 when an open, read or listing failed.
 *
 * The block buffer starts on a page boundary, so the kernel's copy out of the page cache runs at
 * its best; --buffer-offset moves the start that many bytes further (0 to 4096), to see what a
 * buffer placed elsewhere costs. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define BLOCK_SIZE 32768

static char block_storage[BLOCK_SIZE + 4096] __attribute__((aligned(4096)));
static char *block = block_storage;
static dev_t start_device;
static uint64_t directories, files, bytes, errors;

static void read_file(int dir_fd, const char *name, int follow) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!follow) flags |= O_NOFOLLOW;
  int fd;
  do fd = openat(dir_fd, name, flags | O_NOATIME);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EPERM) {
    do fd = openat(dir_fd, name, flags);
    while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    ++errors;
    ++files;
    return;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    ++errors;
    ++files;
    close(fd);
    return;
  }
  if (!S_ISREG(info.st_mode) || info.st_dev != start_device) {
    close(fd);
    return;
  }
  uint64_t left = (uint64_t)info.st_size;
  for (;;) {
    const ssize_t got = read(fd, block, BLOCK_SIZE);
    if (got < 0) {
      if (errno == EINTR) continue;
      ++errors;
      break;
    }
    if (got == 0) break;
    bytes += (uint64_t)got;
    if ((size_t)got < BLOCK_SIZE && (uint64_t)got >= left) break;
    left = left > (uint64_t)got ? left - (uint64_t)got : 0;
  }
  close(fd);
  ++files;
}

/* Takes `fd`, an open directory already checked with fstat. */
static void walk(int fd) {
  ++directories;
  DIR *dir = fdopendir(fd);
  if (dir == NULL) {
    ++errors;
    close(fd);
    return;
  }
  for (;;) {
    errno = 0;
    const struct dirent *entry = readdir(dir);
    if (entry == NULL) {
      if (errno == EINTR) continue;
      if (errno != 0) ++errors;
      break;
    }
    const char *name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    unsigned char type = entry->d_type;
    struct stat info;
    if (type == DT_UNKNOWN && fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      type = S_ISDIR(info.st_mode) ? DT_DIR
             : S_ISREG(info.st_mode) ? DT_REG
             : S_ISLNK(info.st_mode) ? DT_LNK
                                     : DT_FIFO;
    }
    switch (type) {
      case DT_DIR: {
        int child;
        do child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        while (child < 0 && errno == EINTR);
        if (child < 0) {
          if (errno != ELOOP) ++errors;
          break;
        }
        if (fstat(child, &info) != 0) {
          ++errors;
          close(child);
          break;
        }
        if (info.st_dev != start_device) {
          close(child);
          break;
        }
        walk(child);
        break;
      }
      case DT_REG:
      case DT_UNKNOWN:
        read_file(dirfd(dir), name, 0);
        break;
      case DT_LNK:
        if (fstatat(dirfd(dir), name, &info, 0) == 0 && S_ISREG(info.st_mode) &&
            info.st_dev == start_device) {
          read_file(dirfd(dir), name, 1);
        }
        break;
      default:
        break;
    }
  }
  closedir(dir);
}

int main(int argc, char **argv) {
  const char *start = argv[1];
  if (argc == 4 && strcmp(argv[1], "--buffer-offset") == 0) {
    char *end = NULL;
    const long offset = strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || offset < 0 || offset > 4096) {
      fprintf(stderr, "reference_walk: the buffer offset must be 0 to 4096\n");
      return 2;
    }
    block = block_storage + offset;
    start = argv[3];
  } else if (argc != 2) {
    fprintf(stderr, "usage: reference_walk [--buffer-offset BYTES] DIRECTORY\n");
    return 2;
  }
  const int fd = open(start, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    fprintf(stderr, "reference_walk: cannot open directory '%s': %s\n", start,
            strerror(errno));
    return 2;
  }
  start_device = info.st_dev;
  walk(fd);
  fprintf(stderr, "reference_walk: directories %llu, files %llu, bytes %llu, errors %llu\n",
          (unsigned long long)directories, (unsigned long long)files,
          (unsigned long long)bytes, (unsigned long long)errors);
  return errors != 0 ? 1 : 0;
}
