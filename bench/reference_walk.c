/* reference_walk [--buffer-offset BYTES] [--threads N] DIRECTORY: the yardstick for
 * quorbin32-check.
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
 * buffer placed elsewhere costs.
 *
 * --threads N (up to 16) is the yardstick for N cores: N threads, each listing the start
 * directory and taking every Nth of its entries (thread t the entries t, t + N, ...) with all
 * that lies below them, so that no file or directory passes from one thread to another. Each
 * thread reads at an offset (pread), as the checker's readers do. What the checker needs beyond
 * this on N cores is what handing files between its threads costs. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define BLOCK_SIZE 32768

#define MOST_THREADS 16

static char block_storage[BLOCK_SIZE + 4096] __attribute__((aligned(4096)));
static const char *start;
static long buffer_offset;
static dev_t start_device;
static int thread_count = 1;

/* Each thread's own: its block, its counts, its share of the start directory. */
static _Thread_local char *block = block_storage;
static _Thread_local uint64_t directories, files, bytes, errors;
static _Thread_local int share;
static _Thread_local int threaded; /* reads at an offset */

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
  off_t at = 0;
  for (;;) {
    const ssize_t got = threaded ? pread(fd, block, BLOCK_SIZE, at) : read(fd, block, BLOCK_SIZE);
    if (got < 0) {
      if (errno == EINTR) continue;
      ++errors;
      break;
    }
    if (got == 0) break;
    at += got;
    bytes += (uint64_t)got;
    if ((size_t)got < BLOCK_SIZE && (uint64_t)got >= left) break;
    left = left > (uint64_t)got ? left - (uint64_t)got : 0;
  }
  close(fd);
  ++files;
}

/* Takes `fd`, an open directory already checked with fstat. At the top, with more than one
 * thread, only this thread's share of the entries. */
static void walk(int fd, int top) {
  if (!top || share == 0) ++directories;
  uint64_t entry_index = 0;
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
    if (top && entry_index++ % (uint64_t)thread_count != (uint64_t)share) continue;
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
        walk(child, 0);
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

static int open_start(struct stat *info) {
  const int fd = open(start, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, info) != 0) {
    fprintf(stderr, "reference_walk: cannot open directory '%s': %s\n", start, strerror(errno));
    exit(2);
  }
  return fd;
}

struct share_counts {
  int share;
  uint64_t directories, files, bytes, errors;
};

static void *walk_share(void *argument) {
  struct share_counts *counts = argument;
  share = counts->share;
  threaded = 1;
  char *storage = aligned_alloc(4096, BLOCK_SIZE + 4096);
  if (storage == NULL) {
    fprintf(stderr, "reference_walk: out of memory\n");
    exit(2);
  }
  block = storage + buffer_offset;
  struct stat info;
  walk(open_start(&info), 1);
  free(storage);
  counts->directories = directories;
  counts->files = files;
  counts->bytes = bytes;
  counts->errors = errors;
  return NULL;
}

static int usage(void) {
  fprintf(stderr, "usage: reference_walk [--buffer-offset BYTES] [--threads N] DIRECTORY\n");
  return 2;
}

int main(int argc, char **argv) {
  int arg = 1;
  for (; arg + 1 < argc; arg += 2) {
    char *end = NULL;
    const long value = strtol(argv[arg + 1], &end, 10);
    const int number = end != argv[arg + 1] && *end == '\0';
    if (strcmp(argv[arg], "--buffer-offset") == 0) {
      if (!number || value < 0 || value > 4096) {
        fprintf(stderr, "reference_walk: the buffer offset must be 0 to 4096\n");
        return 2;
      }
      buffer_offset = value;
      block = block_storage + value;
    } else if (strcmp(argv[arg], "--threads") == 0) {
      if (!number || value < 1 || value > MOST_THREADS) {
        fprintf(stderr, "reference_walk: the threads must be 1 to %d\n", MOST_THREADS);
        return 2;
      }
      thread_count = (int)value;
    } else {
      return usage();
    }
  }
  if (arg != argc - 1) return usage();
  start = argv[arg];

  struct stat info;
  const int start_fd = open_start(&info);
  start_device = info.st_dev;
  uint64_t total_directories = 0, total_files = 0, total_bytes = 0, total_errors = 0;
  if (thread_count == 1) {
    walk(start_fd, 1);
    total_directories = directories;
    total_files = files;
    total_bytes = bytes;
    total_errors = errors;
  } else {
    close(start_fd);
    pthread_t threads[MOST_THREADS];
    struct share_counts counts[MOST_THREADS];
    for (int t = 0; t < thread_count; ++t) {
      counts[t] = (struct share_counts){.share = t};
      if (pthread_create(&threads[t], NULL, walk_share, &counts[t]) != 0) {
        fprintf(stderr, "reference_walk: cannot start a thread\n");
        return 2;
      }
    }
    for (int t = 0; t < thread_count; ++t) {
      pthread_join(threads[t], NULL);
      total_directories += counts[t].directories;
      total_files += counts[t].files;
      total_bytes += counts[t].bytes;
      total_errors += counts[t].errors;
    }
  }
  fprintf(stderr, "reference_walk: directories %llu, files %llu, bytes %llu, errors %llu\n",
          (unsigned long long)total_directories, (unsigned long long)total_files,
          (unsigned long long)total_bytes, (unsigned long long)total_errors);
  return total_errors != 0 ? 1 : 0;
}
