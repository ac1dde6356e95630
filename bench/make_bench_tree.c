/* make_bench_tree: lays out the directory trees the checker benchmark reads.
 *
 *   make_bench_tree small TARGET TOP_DIRS
 *       TOP_DIRS directories d000.., each with 10 subdirectories s0..s9, each with 100 files
 *       f000..f099, so TOP_DIRS * 1,000 files. File sizes run from 0 to 49,152 bytes (0 to
 *       one and a half blocks of the checker); each file's size depends only on the fixed seed
 *       and the file's number, so a tree with 10 top directories holds exactly the first tenth
 *       of the one with 100.
 *   make_bench_tree large TARGET COUNT MIB
 *       COUNT files big0.. of MIB MiB each.
 *
 * Every byte is written (no holes), from a fixed pseudo-random pattern. When the tree is
 * complete a stamp TARGET.complete holding the layout's description is written beside it; a
 * later call with the same layout finds that stamp and does nothing. Without a matching stamp
 * TARGET is removed first and laid out again. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define SEED UINT64_C(0x5142696e33320001)
#define SUBDIRS 10
#define FILES_PER_SUBDIR 100
#define SMALL_MAX_SIZE 49152u
#define PATTERN_SIZE (1u << 20)

static unsigned char pattern[PATTERN_SIZE];

static uint64_t mix(uint64_t x) {
  x += UINT64_C(0x9e3779b97f4a7c15);
  x = (x ^ (x >> 30)) * UINT64_C(0xbf58476d1ce4e5b9);
  x = (x ^ (x >> 27)) * UINT64_C(0x94d049bb133111eb);
  return x ^ (x >> 31);
}

static void fail(const char *what, const char *path) {
  fprintf(stderr, "make_bench_tree: %s %s: %s\n", what, path, strerror(errno));
  exit(1);
}

static void fill_pattern(void) {
  uint64_t state = SEED;
  for (size_t i = 0; i < PATTERN_SIZE; i += 8) {
    state = mix(state);
    memcpy(pattern + i, &state, 8);
  }
}

static void make_dir(const char *path) {
  if (mkdir(path, 0755) != 0 && errno != EEXIST) fail("cannot create", path);
}

/* Writes `size` bytes, starting in the pattern at `offset`. */
static void write_file(const char *path, uint64_t size, size_t offset) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create", path);
  while (size > 0) {
    size_t chunk = PATTERN_SIZE - offset;
    if (chunk > size) chunk = (size_t)size;
    const ssize_t put = write(fd, pattern + offset, chunk);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", path);
    }
    size -= (uint64_t)put;
    offset = (offset + (size_t)put) % PATTERN_SIZE;
  }
  if (close(fd) != 0) fail("cannot close", path);
}

static int remove_entry(const char *path, const struct stat *info, int flag, struct FTW *ftw) {
  (void)info;
  (void)flag;
  (void)ftw;
  if (remove(path) != 0) fail("cannot remove", path);
  return 0;
}

static int stamp_matches(const char *stamp, const char *layout) {
  char held[256];
  FILE *in = fopen(stamp, "r");
  if (in == NULL) return 0;
  const size_t got = fread(held, 1, sizeof held - 1, in);
  fclose(in);
  held[got] = '\0';
  return strcmp(held, layout) == 0;
}

static void write_stamp(const char *stamp, const char *layout) {
  FILE *out = fopen(stamp, "w");
  if (out == NULL || fputs(layout, out) == EOF || fclose(out) != 0) fail("cannot write", stamp);
}

static uint64_t make_small(const char *target, long top_dirs) {
  char path[4096];
  uint64_t bytes = 0;
  uint64_t number = 0;
  for (long d = 0; d < top_dirs; ++d) {
    snprintf(path, sizeof path, "%s/d%03ld", target, d);
    make_dir(path);
    for (int s = 0; s < SUBDIRS; ++s) {
      snprintf(path, sizeof path, "%s/d%03ld/s%d", target, d, s);
      make_dir(path);
      for (int f = 0; f < FILES_PER_SUBDIR; ++f, ++number) {
        const uint64_t draw = mix(SEED ^ mix(number));
        const uint64_t size = draw % (SMALL_MAX_SIZE + 1);
        snprintf(path, sizeof path, "%s/d%03ld/s%d/f%03d", target, d, s, f);
        write_file(path, size, (size_t)((draw >> 32) % PATTERN_SIZE));
        bytes += size;
      }
    }
  }
  return bytes;
}

static uint64_t make_large(const char *target, long count, long mib) {
  char path[4096];
  for (long i = 0; i < count; ++i) {
    snprintf(path, sizeof path, "%s/big%ld", target, i);
    write_file(path, (uint64_t)mib << 20, (size_t)(i * 4096) % PATTERN_SIZE);
  }
  return (uint64_t)count * ((uint64_t)mib << 20);
}

static long number_argument(const char *text) {
  char *end = NULL;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value <= 0 || value > 100000) {
    fprintf(stderr, "make_bench_tree: '%s' is not a count from 1 to 100000\n", text);
    exit(2);
  }
  return value;
}

int main(int argc, char **argv) {
  const int small = argc == 4 && strcmp(argv[1], "small") == 0;
  const int large = argc == 5 && strcmp(argv[1], "large") == 0;
  if (!small && !large) {
    fprintf(stderr,
            "usage: make_bench_tree small TARGET TOP_DIRS\n"
            "       make_bench_tree large TARGET COUNT MIB\n");
    return 2;
  }
  const char *target = argv[2];
  char layout[256];
  if (small) {
    const long top_dirs = number_argument(argv[3]);
    snprintf(layout, sizeof layout, "small dirs=%ldx%dx%d max=%u seed=%016llx\n", top_dirs,
             SUBDIRS, FILES_PER_SUBDIR, SMALL_MAX_SIZE, (unsigned long long)SEED);
  } else {
    snprintf(layout, sizeof layout, "large count=%ld mib=%ld seed=%016llx\n",
             number_argument(argv[3]), number_argument(argv[4]), (unsigned long long)SEED);
  }

  char stamp[4096];
  snprintf(stamp, sizeof stamp, "%s.complete", target);
  if (stamp_matches(stamp, layout)) {
    printf("%s: up to date\n", target);
    return 0;
  }
  if (unlink(stamp) != 0 && errno != ENOENT) fail("cannot remove", stamp);
  struct stat info;
  if (lstat(target, &info) == 0) {
    printf("%s: incomplete or of another layout, removing it\n", target);
    if (nftw(target, remove_entry, 64, FTW_DEPTH | FTW_PHYS) != 0) fail("cannot remove", target);
  }
  make_dir(target);

  fill_pattern();
  const uint64_t bytes = small ? make_small(target, number_argument(argv[3]))
                               : make_large(target, number_argument(argv[3]),
                                            number_argument(argv[4]));
  write_stamp(stamp, layout);
  printf("%s: made, %llu bytes of file data\n", target, (unsigned long long)bytes);
  return 0;
}
