// faultfs: a small read-only FUSE file system whose files and directories fail on purpose, so
// the engine tests meet real kernel errors that root cannot provoke with permissions.
//
//   /good.bin                    100,000 bytes, reads fine
//   /open_refused/denied.bin     10 bytes; every open fails with --open-error (13, EACCES)
//   /read_error/bad.bin          --bad-size bytes (200,000); reads fail with EIO from byte
//                                --bad-at (65,536) on; a read that starts before that byte gets
//                                the bytes up to it, as a disk with a bad sector would give them;
//                                with --bad-cached it is read through the page cache, and every
//                                request that reaches the bad byte fails whole, as a block
//                                device's request does
//   /short_reads/short.bin       --short-size bytes (100,000), never more than --short-chunk
//                                (1,000) bytes per read call
//   /unlistable/                 opening the directory fails with --dir-open-error (13, EACCES;
//                                40, ELOOP, is what a damaged file system may give for a
//                                directory that is no link)
//   /list_fails/                 opens, but the first listing request fails with --list-error
//                                (5, EIO)
//   /part_listed/                lists first.bin (10 bytes) and second.bin (20 bytes), then the
//                                next listing request fails with EIO
//   /ok_dir/inside.bin           5,000 bytes, reads fine
//   /slow/slow.bin               only with --slow-ms=N: --slow-size bytes (64 MiB), each read
//                                taking N milliseconds, so a run can be paused or stopped while
//                                it is in the middle of the file
//   /cut/cut.bin                 only with --cut-size=N: stat says N bytes, but reads end (give
//                                0 bytes) at --cut-at (0), as a truncated disc image does
//   /hang/hang.bin               only with --hang-ms=N: 1 MiB whose every read takes N ms, as a
//                                scratched disc's can. It ignores interrupts, as a stuck device
//                                does, unless --hang-interruptible is given: then a read that the
//                                kernel interrupts ends at once with EINTR (run faultfs without -s
//                                for that, so a second thread can take the interrupt)
//   /seek/f00000 ...             only with --seek-files=N: N files of --seek-size bytes (1 MiB)
//                                laid end to end on a model of a disc whose reads cost time:
//                                one request at a time, each taking --seek-read-us (100) plus
//                                --seek-us-per-mib (2,000) per MiB between where the previous
//                                request ended and where this one starts (a head that travels),
//                                up to --seek-max-us (100,000). Read in walk order, file after
//                                file, the head hardly moves; several files at once make it jump.
//   /paced/paced.bin             only with --paced-size=N: N bytes read through the page cache
//                                (so the kernel's read-ahead and a reader's fetch hints reach
//                                here), one request at a time at --paced-kib-per-s (8,192) KiB
//                                per second, as a drive that streams at a fixed rate
//   /paced_requested             with it: two numbers, the bytes of paced.bin asked for so far
//                                (every request counted as it comes, whoever made it) and the
//                                furthest byte asked for; read past the page cache, always fresh
//   /mixed/                      only with --mixed: subdirectories between files, listed as
//                                sub/ (inner.bin, 3 bytes), gamma.bin (refused as open_refused's
//                                file), delta.bin (3 bytes), sub2/ (inner.bin), bad.bin (fails as
//                                read_error's file), sub3/ (empty); then the next listing request
//                                fails with EIO, as part_listed's does
//   /ranged/ranged.bin           only with --ranges=LO-HI,LO-HI,...: --ranged-size bytes (1 MiB)
//                                whose reads fail with EIO when they touch one of the byte ranges
//                                [LO, HI): the whole request fails, as a block device's does;
//                                each failed read takes --ranged-slow-ms (0) milliseconds first.
//                                A range can be "healed" by mounting again without it; with
//                                --ranged-heal-ms=N every range reads fine from N ms after the
//                                first failed read on (a disc that reads on a later try).
//                                With --ranged-from=FILE its size and bytes are FILE's: a disk
//                                image that a loop device can serve a file system from, with
//                                bad sectors where the ranges say.
//   /ranged/fine.bin             with --ranges: 70,000 bytes that read fine
//   /slow_listed/                only with --list-slow-ms=N: subdirectories beta/ and alpha/ (in
//                                that order), each listing request of the directory itself
//                                taking N ms, as a disc's directory can take seconds to list
//   Both ranged files are modified at 1,234,567,890 (2009-02-13), so a copy's times can be checked.
//
// The failing and short files are opened with direct_io, so each read call of the reader comes
// here as it was made. Through the page cache the kernel reads ahead in sizes of its own, which
// moves where a failure shows, and takes a short answer for the end of the file (it even shrinks
// the size that stat reports to match).
//
// Usage: faultfs MOUNTPOINT [-f] [-s] [-o ...] [--open-error=N] [--dir-open-error=N]
//                [--list-error=N] [--bad-size=N] [--bad-at=N] [--bad-cached] [--short-size=N]
//                [--short-chunk=N]
//                [--slow-ms=N] [--slow-size=N] [--cut-size=N] [--cut-at=N]
//                [--hang-ms=N] [--hang-interruptible] [--seek-files=N] [--seek-size=N]
//                [--seek-read-us=N] [--seek-us-per-mib=N] [--seek-max-us=N]
//                [--paced-size=N] [--paced-kib-per-s=N] [--mixed]
//                [--ranges=LO-HI,...] [--ranged-size=N] [--ranged-slow-ms=N] [--ranged-heal-ms=N]
//                [--list-slow-ms=N]
#define _DEFAULT_SOURCE  // S_IFDIR and S_IFREG also under a strict C standard
#define FUSE_USE_VERSION 31

#include <fuse.h>
#include <fuse_lowlevel.h>

#include <pthread.h>

#include <errno.h>
#include <inttypes.h>
#include <time.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum file_kind {
  KIND_DIR,
  KIND_PLAIN,
  KIND_OPEN_REFUSED,
  KIND_READ_ERROR,
  KIND_SHORT_READS,
  KIND_SLOW_DIR,
  KIND_SLOW,
  KIND_CUT_DIR,
  KIND_CUT,
  KIND_HANG_DIR,
  KIND_HANG,
  KIND_SEEK_DIR,
  KIND_SEEK,
  KIND_PACED_DIR,
  KIND_PACED,
  KIND_PACED_COUNT,
  KIND_RANGED_DIR,
  KIND_RANGED,
  KIND_RANGED_FINE
};
enum dir_fault { DIR_OK, DIR_OPEN_FAILS, DIR_LIST_FAILS, DIR_LIST_FAILS_LATER };
// /paced_requested: two numbers in fixed-width fields, so its size never changes.
enum { PACED_COUNT_SIZE = 42 };

struct node {
  const char *path;
  enum file_kind kind;
  enum dir_fault fault;  // directories only
  off_t size;            // files only; the read_error and short_reads sizes come from options
};

// Listing order is table order: a directory lists its direct children as they appear here.
static struct node nodes[] = {
    {"/", KIND_DIR, DIR_OK, 0},
    {"/good.bin", KIND_PLAIN, DIR_OK, 100000},
    {"/open_refused", KIND_DIR, DIR_OK, 0},
    {"/open_refused/denied.bin", KIND_OPEN_REFUSED, DIR_OK, 10},
    {"/read_error", KIND_DIR, DIR_OK, 0},
    {"/read_error/bad.bin", KIND_READ_ERROR, DIR_OK, 0},
    {"/short_reads", KIND_DIR, DIR_OK, 0},
    {"/short_reads/short.bin", KIND_SHORT_READS, DIR_OK, 0},
    {"/unlistable", KIND_DIR, DIR_OPEN_FAILS, 0},
    {"/list_fails", KIND_DIR, DIR_LIST_FAILS, 0},
    {"/part_listed", KIND_DIR, DIR_LIST_FAILS_LATER, 0},
    {"/part_listed/first.bin", KIND_PLAIN, DIR_OK, 10},
    {"/part_listed/second.bin", KIND_PLAIN, DIR_OK, 20},
    {"/ok_dir", KIND_DIR, DIR_OK, 0},
    {"/ok_dir/inside.bin", KIND_PLAIN, DIR_OK, 5000},
    // Before /slow, so that a slow file can hold a run between a ranged file and its end.
    {"/ranged", KIND_RANGED_DIR, DIR_OK, 0},
    {"/ranged/fine.bin", KIND_RANGED_FINE, DIR_OK, 70000},
    {"/ranged/ranged.bin", KIND_RANGED, DIR_OK, 0},
    {"/slow", KIND_SLOW_DIR, DIR_OK, 0},
    {"/slow/slow.bin", KIND_SLOW, DIR_OK, 0},
    {"/cut", KIND_CUT_DIR, DIR_OK, 0},
    {"/cut/cut.bin", KIND_CUT, DIR_OK, 0},
    {"/hang", KIND_HANG_DIR, DIR_OK, 0},
    {"/hang/hang.bin", KIND_HANG, DIR_OK, 1 << 20},
    {"/seek", KIND_SEEK_DIR, DIR_OK, 0},
    {"/paced", KIND_PACED_DIR, DIR_OK, 0},
    {"/paced/paced.bin", KIND_PACED, DIR_OK, 0},
    {"/paced_requested", KIND_PACED_COUNT, DIR_OK, PACED_COUNT_SIZE},
    {"/mixed", KIND_DIR, DIR_LIST_FAILS_LATER, 0},
    {"/mixed/sub", KIND_DIR, DIR_OK, 0},
    {"/mixed/sub/inner.bin", KIND_PLAIN, DIR_OK, 3},
    {"/mixed/gamma.bin", KIND_OPEN_REFUSED, DIR_OK, 10},
    {"/mixed/delta.bin", KIND_PLAIN, DIR_OK, 3},
    {"/mixed/sub2", KIND_DIR, DIR_OK, 0},
    {"/mixed/sub2/inner.bin", KIND_PLAIN, DIR_OK, 3},
    {"/mixed/bad.bin", KIND_READ_ERROR, DIR_OK, 0},
    {"/mixed/sub3", KIND_DIR, DIR_OK, 0},
    {"/slow_listed", KIND_DIR, DIR_OK, 0},
    {"/slow_listed/beta", KIND_DIR, DIR_OK, 0},
    {"/slow_listed/alpha", KIND_DIR, DIR_OK, 0},
};
// Every file of /seek shares this node; its number is in the name and in the file handle.
static const struct node seek_file = {"/seek/", KIND_SEEK, DIR_OK, 0};
enum { NODE_COUNT = sizeof nodes / sizeof nodes[0] };

struct options {
  unsigned long open_error;
  unsigned long dir_open_error;
  unsigned long bad_size;
  unsigned long bad_at;
  unsigned long short_size;
  unsigned long short_chunk;
  unsigned long slow_ms;
  unsigned long slow_size;
  unsigned long list_error;
  unsigned long cut_size;
  unsigned long cut_at;
  unsigned long hang_ms;
  int hang_interruptible;
  unsigned long seek_files;
  unsigned long seek_size;
  unsigned long seek_read_us;
  unsigned long seek_us_per_mib;
  unsigned long seek_max_us;
  int bad_cached;
  unsigned long paced_size;
  unsigned long paced_kib_per_s;
  int mixed;
  char *ranges;
  unsigned long ranged_size;
  unsigned long ranged_slow_ms;
  unsigned long ranged_heal_ms;
  unsigned long list_slow_ms;
  char *ranged_from;
};

static struct options opts = {EACCES, EACCES, 200000, 65536, 100000, 1000, 0, 64ul << 20,
                              EIO,    0,      0,      0,     0,
                              0,      1ul << 20, 100, 2000,  100000, 0,
                              0,      8192, 0,
                              NULL,   1ul << 20, 0,     0,
                              0,      NULL};

#define OPTION(text, field) {text, offsetof(struct options, field), 0}
static const struct fuse_opt option_table[] = {
    OPTION("--open-error=%lu", open_error),   OPTION("--dir-open-error=%lu", dir_open_error),
    OPTION("--bad-size=%lu", bad_size),       OPTION("--bad-at=%lu", bad_at),
    OPTION("--short-size=%lu", short_size),   OPTION("--short-chunk=%lu", short_chunk),
    OPTION("--slow-ms=%lu", slow_ms),         OPTION("--slow-size=%lu", slow_size),
    OPTION("--list-error=%lu", list_error),   OPTION("--cut-size=%lu", cut_size),
    OPTION("--cut-at=%lu", cut_at),           OPTION("--hang-ms=%lu", hang_ms),
    {"--hang-interruptible", offsetof(struct options, hang_interruptible), 1},
    {"--bad-cached", offsetof(struct options, bad_cached), 1},
    {"--mixed", offsetof(struct options, mixed), 1},
    OPTION("--seek-files=%lu", seek_files),   OPTION("--seek-size=%lu", seek_size),
    OPTION("--seek-read-us=%lu", seek_read_us), OPTION("--seek-us-per-mib=%lu", seek_us_per_mib),
    OPTION("--seek-max-us=%lu", seek_max_us),
    OPTION("--paced-size=%lu", paced_size),   OPTION("--paced-kib-per-s=%lu", paced_kib_per_s),
    OPTION("--ranges=%s", ranges),            OPTION("--ranged-size=%lu", ranged_size),
    OPTION("--ranged-slow-ms=%lu", ranged_slow_ms), OPTION("--ranged-heal-ms=%lu", ranged_heal_ms),
    OPTION("--list-slow-ms=%lu", list_slow_ms), OPTION("--ranged-from=%s", ranged_from),
    FUSE_OPT_END};

// --ranged-from's file, open for the whole mount.
static int ranged_from_fd = -1;

// The failing byte ranges of /ranged/ranged.bin, parsed from --ranges.
enum { MAX_RANGES = 64 };
static off_t range_lo[MAX_RANGES], range_hi[MAX_RANGES];
static int range_count;

static int parse_ranges(const char *text) {
  while (*text != '\0') {
    char *end;
    const unsigned long long lo = strtoull(text, &end, 10);
    if (*end != '-' || range_count == MAX_RANGES) return -1;
    const unsigned long long hi = strtoull(end + 1, &end, 10);
    if (hi <= lo || (*end != ',' && *end != '\0')) return -1;
    range_lo[range_count] = (off_t)lo;
    range_hi[range_count] = (off_t)hi;
    ++range_count;
    text = *end == ',' ? end + 1 : end;
  }
  return 0;
}

// When the first read of a bad range failed; with --ranged-heal-ms the ranges heal from then on.
static pthread_mutex_t heal_lock = PTHREAD_MUTEX_INITIALIZER;
static struct timespec first_failure;
static int failed_yet;

static int touches_bad_range(off_t offset, size_t count) {
  int touches = 0;
  for (int i = 0; i < range_count; ++i) {
    if (offset < range_hi[i] && offset + (off_t)count > range_lo[i]) touches = 1;
  }
  if (!touches) return 0;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  pthread_mutex_lock(&heal_lock);
  if (!failed_yet) {
    failed_yet = 1;
    first_failure = now;
  }
  const long long since_ms = (now.tv_sec - first_failure.tv_sec) * 1000LL +
                             (now.tv_nsec - first_failure.tv_nsec) / 1000000;
  pthread_mutex_unlock(&heal_lock);
  return opts.ranged_heal_ms == 0 || since_ms < (long long)opts.ranged_heal_ms;
}

// The disc model's head: where the previous request ended. One request at a time.
static pthread_mutex_t head_lock = PTHREAD_MUTEX_INITIALIZER;
static off_t head_position;

// The paced file's drive: one request at a time, each taking its size at the pace; what was
// asked for is counted as the request comes, before it is served.
static pthread_mutex_t paced_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t paced_count_lock = PTHREAD_MUTEX_INITIALIZER;
static uint64_t paced_requested;
static uint64_t paced_reach;

// "/seek/f00042" -> 42, or -1 for any other path.
static long seek_index(const char *path) {
  if (opts.seek_files == 0 || strncmp(path, "/seek/f", 7) != 0 || strlen(path) != 12) return -1;
  long index = 0;
  for (const char *c = path + 7; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    index = index * 10 + (*c - '0');
  }
  return index < (long)opts.seek_files ? index : -1;
}

// The slow, cut, hanging, seek, mixed and slowly listed parts of the tree exist only when asked
// for, so the rest lists as it always has.
static int present(const struct node *node) {
  if (strncmp(node->path, "/mixed", 6) == 0) return opts.mixed;
  if (strncmp(node->path, "/slow_listed", 12) == 0) return opts.list_slow_ms > 0;
  switch (node->kind) {
    case KIND_SLOW_DIR:
    case KIND_SLOW: return opts.slow_ms > 0;
    case KIND_CUT_DIR:
    case KIND_CUT: return opts.cut_size > 0;
    case KIND_HANG_DIR:
    case KIND_HANG: return opts.hang_ms > 0;
    case KIND_SEEK_DIR: return opts.seek_files > 0;
    case KIND_PACED_DIR:
    case KIND_PACED:
    case KIND_PACED_COUNT: return opts.paced_size > 0;
    case KIND_RANGED_DIR:
    case KIND_RANGED:
    case KIND_RANGED_FINE: return opts.ranges != NULL;
    default: return 1;
  }
}

static int is_dir(const struct node *node) {
  return node->kind == KIND_DIR || node->kind == KIND_SLOW_DIR || node->kind == KIND_CUT_DIR ||
         node->kind == KIND_HANG_DIR || node->kind == KIND_SEEK_DIR ||
         node->kind == KIND_PACED_DIR ||
         node->kind == KIND_RANGED_DIR;
}

static const struct node *find_node(const char *path) {
  if (seek_index(path) >= 0) return &seek_file;
  for (int i = 0; i < NODE_COUNT; ++i) {
    if (strcmp(nodes[i].path, path) == 0) return present(&nodes[i]) ? &nodes[i] : NULL;
  }
  return NULL;
}

static off_t size_of(const struct node *node) {
  switch (node->kind) {
    case KIND_READ_ERROR: return (off_t)opts.bad_size;
    case KIND_SHORT_READS: return (off_t)opts.short_size;
    case KIND_SLOW: return (off_t)opts.slow_size;
    case KIND_CUT: return (off_t)opts.cut_size;
    case KIND_SEEK: return (off_t)opts.seek_size;
    case KIND_PACED: return (off_t)opts.paced_size;
    case KIND_RANGED: return (off_t)opts.ranged_size;
    default: return node->size;
  }
}

// The name of `child` when it lies directly inside `parent`, else NULL.
static const char *child_name(const char *parent, const char *child) {
  const size_t length = strlen(parent);
  if (strcmp(child, parent) == 0 || strncmp(child, parent, length) != 0) return NULL;
  const char *rest = child + length;
  if (length > 1) {
    if (*rest != '/') return NULL;
    ++rest;
  }
  return strchr(rest, '/') == NULL ? rest : NULL;
}

static void fill_stat(const struct node *node, struct stat *st) {
  memset(st, 0, sizeof *st);
  if (is_dir(node)) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
  } else {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = size_of(node);
  }
  if (node->kind == KIND_RANGED || node->kind == KIND_RANGED_FINE) {
    st->st_mtim.tv_sec = 1234567890;
    st->st_atim.tv_sec = 1234567890;
  }
  st->st_uid = getuid();
  st->st_gid = getgid();
}

static int fs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  (void)fi;
  const struct node *node = find_node(path);
  if (node == NULL) return -ENOENT;
  fill_stat(node, st);
  return 0;
}

static int fs_opendir(const char *path, struct fuse_file_info *fi) {
  (void)fi;
  const struct node *node = find_node(path);
  if (node == NULL) return -ENOENT;
  if (!is_dir(node)) return -ENOTDIR;
  if (node->fault == DIR_OPEN_FAILS) return -(int)opts.dir_open_error;
  return 0;
}

// Entries carry their own offsets (1 for ".", 2 for "..", then one per child), so each listing
// request of the kernel reaches this function and a fault can strike a later request.
static int fs_readdir(const char *path, void *buf, fuse_fill_dir_t filler, off_t offset,
                      struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)fi;
  (void)flags;
  const struct node *dir = find_node(path);
  if (dir == NULL) return -ENOENT;
  if (!is_dir(dir)) return -ENOTDIR;
  if (dir->fault == DIR_LIST_FAILS) return -(int)opts.list_error;
  if (opts.list_slow_ms > 0 && strcmp(path, "/slow_listed") == 0) {
    usleep((useconds_t)(opts.list_slow_ms * 1000));
  }

  struct stat st;
  off_t next = 0;
  off_t delivered = 0;  // entries handed out by this call
  fill_stat(dir, &st);
  const char *dots[] = {".", ".."};
  for (int i = 0; i < 2; ++i) {
    if (next++ < offset) continue;
    if (filler(buf, dots[i], &st, next, 0) != 0) return 0;
    ++delivered;
  }
  for (int i = 0; i < NODE_COUNT; ++i) {
    const char *name = child_name(path, nodes[i].path);
    if (name == NULL || !present(&nodes[i])) continue;
    if (next++ < offset) continue;
    fill_stat(&nodes[i], &st);
    if (filler(buf, name, &st, next, 0) != 0) return 0;
    ++delivered;
  }
  if (dir->kind == KIND_SEEK_DIR) {
    fill_stat(&seek_file, &st);
    for (unsigned long i = 0; i < opts.seek_files; ++i) {
      if (next++ < offset) continue;
      char name[24];
      snprintf(name, sizeof name, "f%05lu", i);
      if (filler(buf, name, &st, next, 0) != 0) return 0;
      ++delivered;
    }
  }
  // Everything was handed out by an earlier request: where the end would be reported, fail.
  if (dir->fault == DIR_LIST_FAILS_LATER && delivered == 0) return -EIO;
  return 0;
}

static int fs_open(const char *path, struct fuse_file_info *fi) {
  const struct node *node = find_node(path);
  if (node == NULL) return -ENOENT;
  if (is_dir(node)) return -EISDIR;
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  if (node->kind == KIND_OPEN_REFUSED) return -(int)opts.open_error;
  if ((node->kind == KIND_READ_ERROR && !opts.bad_cached) || node->kind == KIND_SHORT_READS ||
      node->kind == KIND_SLOW || node->kind == KIND_CUT || node->kind == KIND_HANG ||
      node->kind == KIND_SEEK || node->kind == KIND_PACED_COUNT || node->kind == KIND_RANGED) {
    fi->direct_io = 1;
  }
  fi->fh = node->kind == KIND_SEEK ? NODE_COUNT + (uint64_t)seek_index(path)
                                    : (uint64_t)(node - nodes);
  return 0;
}

// A read of the disc model: the head travels from where the previous request ended.
static int seek_read(uint64_t index, char *buf, size_t size, off_t offset) {
  const off_t file_size = (off_t)opts.seek_size;
  if (offset >= file_size) return 0;
  size_t count = size;
  if ((off_t)count > file_size - offset) count = (size_t)(file_size - offset);
  const off_t start = (off_t)index * file_size + offset;
  pthread_mutex_lock(&head_lock);
  const off_t distance = start > head_position ? start - head_position : head_position - start;
  unsigned long travel = (unsigned long)((double)distance / (1 << 20) * opts.seek_us_per_mib);
  if (travel > opts.seek_max_us) travel = opts.seek_max_us;
  usleep((useconds_t)(opts.seek_read_us + travel));
  head_position = start + (off_t)count;
  pthread_mutex_unlock(&head_lock);
  for (size_t i = 0; i < count; ++i) buf[i] = (char)((start + (off_t)i) * 7 + 1);
  return (int)count;
}

static int paced_read(char *buf, size_t size, off_t offset) {
  const off_t file_size = (off_t)opts.paced_size;
  if (offset >= file_size) return 0;
  size_t count = size;
  if ((off_t)count > file_size - offset) count = (size_t)(file_size - offset);
  pthread_mutex_lock(&paced_count_lock);
  paced_requested += count;
  if ((uint64_t)offset + count > paced_reach) paced_reach = (uint64_t)offset + count;
  pthread_mutex_unlock(&paced_count_lock);
  pthread_mutex_lock(&paced_lock);
  const uint64_t ns = (uint64_t)count * 1000000000u / (opts.paced_kib_per_s * 1024);
  const struct timespec pause = {(time_t)(ns / 1000000000u), (long)(ns % 1000000000u)};
  nanosleep(&pause, NULL);
  pthread_mutex_unlock(&paced_lock);
  for (size_t i = 0; i < count; ++i) buf[i] = (char)((offset + (off_t)i) * 7 + 1);
  return (int)count;
}

static int paced_count_read(char *buf, size_t size, off_t offset) {
  char text[PACED_COUNT_SIZE + 1];
  pthread_mutex_lock(&paced_count_lock);
  snprintf(text, sizeof text, "%20" PRIu64 " %20" PRIu64 "\n", paced_requested, paced_reach);
  pthread_mutex_unlock(&paced_count_lock);
  if (offset >= PACED_COUNT_SIZE) return 0;
  size_t count = PACED_COUNT_SIZE - (size_t)offset;
  if (count > size) count = size;
  memcpy(buf, text + offset, count);
  return (int)count;
}

static int fs_read(const char *path, char *buf, size_t size, off_t offset,
                   struct fuse_file_info *fi) {
  (void)path;
  if (fi->fh >= NODE_COUNT && fi->fh < NODE_COUNT + opts.seek_files) {
    return seek_read(fi->fh - NODE_COUNT, buf, size, offset);
  }
  if (fi->fh >= NODE_COUNT) return -EBADF;
  const struct node *node = &nodes[fi->fh];
  if (node->kind == KIND_PACED) return paced_read(buf, size, offset);
  if (node->kind == KIND_PACED_COUNT) return paced_count_read(buf, size, offset);
  const off_t file_size = node->kind == KIND_CUT ? (off_t)opts.cut_at : size_of(node);
  if (offset >= file_size) return 0;
  size_t count = size;
  if ((off_t)count > file_size - offset) count = (size_t)(file_size - offset);

  if (node->kind == KIND_READ_ERROR) {
    const off_t bad_at = (off_t)opts.bad_at;
    // A short answer through the page cache would be taken for the end of the file.
    if (offset >= bad_at || (opts.bad_cached && offset + (off_t)count > bad_at)) return -EIO;
    if (offset + (off_t)count > bad_at) count = (size_t)(bad_at - offset);
  } else if (node->kind == KIND_RANGED && touches_bad_range(offset, count)) {
    if (opts.ranged_slow_ms > 0) usleep((useconds_t)(opts.ranged_slow_ms * 1000));
    return -EIO;
  } else if (node->kind == KIND_SHORT_READS && count > opts.short_chunk) {
    count = opts.short_chunk;
  } else if (node->kind == KIND_SLOW) {
    usleep((useconds_t)(opts.slow_ms * 1000));
  } else if (node->kind == KIND_HANG) {
    for (unsigned long waited = 0; waited < opts.hang_ms; waited += 10) {
      if (opts.hang_interruptible && fuse_interrupted()) return -EINTR;
      // Told to end (unmounted, or SIGTERM): a test's teardown need not wait out the hang.
      if (fuse_session_exited(fuse_get_session(fuse_get_context()->fuse))) return -EIO;
      usleep(10000);
    }
  }
  if (node->kind == KIND_RANGED && ranged_from_fd >= 0) {
    const ssize_t got = pread(ranged_from_fd, buf, count, offset);
    return got < 0 ? -errno : (int)got;
  }
  for (size_t i = 0; i < count; ++i) buf[i] = (char)((offset + (off_t)i) * 7 + 1);
  return (int)count;
}

static void *fs_init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
  (void)conn;
  cfg->use_ino = 0;
  cfg->kernel_cache = 0;
  return NULL;
}

static const struct fuse_operations operations = {
    .getattr = fs_getattr,
    .opendir = fs_opendir,
    .readdir = fs_readdir,
    .open = fs_open,
    .read = fs_read,
    .init = fs_init,
};

int main(int argc, char *argv[]) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  if (fuse_opt_parse(&args, &opts, option_table, NULL) != 0) return 2;
  if (opts.ranges != NULL && parse_ranges(opts.ranges) != 0) {
    fprintf(stderr, "faultfs: --ranges wants LO-HI,LO-HI,... with LO < HI, at most %d\n",
            MAX_RANGES);
    return 2;
  }
  if (opts.ranged_from != NULL) {
    struct stat image;
    ranged_from_fd = open(opts.ranged_from, O_RDONLY | O_CLOEXEC);
    if (ranged_from_fd < 0 || fstat(ranged_from_fd, &image) != 0) {
      fprintf(stderr, "faultfs: cannot read --ranged-from %s\n", opts.ranged_from);
      return 2;
    }
    opts.ranged_size = (unsigned long)image.st_size;
  }
  if (opts.seek_files > 99999) {
    fprintf(stderr, "faultfs: --seek-files must be at most 99999\n");
    return 2;
  }
  if (opts.paced_size > 0 && opts.paced_kib_per_s == 0) {
    fprintf(stderr, "faultfs: --paced-kib-per-s must be above 0\n");
    return 2;
  }
  if (opts.short_chunk == 0 || opts.open_error == 0 || opts.dir_open_error == 0 ||
      opts.list_error == 0) {
    fprintf(stderr, "faultfs: --short-chunk, --open-error, --dir-open-error and --list-error "
                    "must be above 0\n");
    return 2;
  }
  // Read-only, and named so that a mount left behind is easy to find in /proc/self/mountinfo.
  if (fuse_opt_add_arg(&args, "-oro,fsname=faultfs,subtype=faultfs") != 0) return 2;
  const int result = fuse_main(args.argc, args.argv, &operations, NULL);
  fuse_opt_free_args(&args);
  return result;
}
