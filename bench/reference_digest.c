/* reference_digest [--block BYTES] FILE...: the yardstick for quorbin32-check --sums on large files.
 *
 * One thread per file (up to 64), each reading its file with read() in blocks of BYTES (default
 * 1 MiB, at least 4096) and hashing it with libcrypto's SHA-256, then printing "DIGEST  FILE" as
 * sha256sum does, so the result can be checked. Nothing else: no walk, no log, no hand-over
 * between threads. With as many files as cores or more, every core reads and hashes at once,
 * which is as far as reading through the page cache can go; whatever the checker needs beyond
 * this is its own.
 *
 * Exit status 0, or 1 when a file could not be opened or read, 2 on a wrong command line. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MOST_FILES 64

struct file_digest {
  const char *path;
  size_t block_size;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size;
  int error; /* errno of the failed open or read, or 0 */
};

static void *digest_file(void *argument) {
  struct file_digest *file = argument;
  char *block = aligned_alloc(4096, file->block_size);
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  if (block == NULL || context == NULL || !EVP_DigestInit_ex(context, EVP_sha256(), NULL)) {
    file->error = ENOMEM;
  } else {
    const int fd = open(file->path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      file->error = errno;
    } else {
      for (;;) {
        const ssize_t got = read(fd, block, file->block_size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          file->error = errno;
          break;
        }
        if (got == 0) break;
        EVP_DigestUpdate(context, block, (size_t)got);
      }
      close(fd);
      if (file->error == 0) EVP_DigestFinal_ex(context, file->digest, &file->digest_size);
    }
  }
  EVP_MD_CTX_free(context);
  free(block);
  return NULL;
}

int main(int argc, char **argv) {
  size_t block_size = 1u << 20;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "--block") == 0) {
    char *end = NULL;
    const long value = strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || value < 4096 || value > (64L << 20) || value % 4096) {
      fprintf(stderr, "reference_digest: the block must be 4096 to 64 MiB, in whole pages\n");
      return 2;
    }
    block_size = (size_t)value;
    first = 3;
  }
  const int count = argc - first;
  if (count < 1 || count > MOST_FILES) {
    fprintf(stderr, "usage: reference_digest [--block BYTES] FILE... (1 to %d files)\n",
            MOST_FILES);
    return 2;
  }
  struct file_digest files[MOST_FILES];
  pthread_t threads[MOST_FILES];
  for (int i = 0; i < count; ++i) {
    files[i] = (struct file_digest){.path = argv[first + i], .block_size = block_size};
    if (pthread_create(&threads[i], NULL, digest_file, &files[i]) != 0) {
      fprintf(stderr, "reference_digest: cannot start a thread\n");
      return 2;
    }
  }
  int status = 0;
  for (int i = 0; i < count; ++i) {
    pthread_join(threads[i], NULL);
    if (files[i].error != 0) {
      fprintf(stderr, "reference_digest: %s: %s\n", files[i].path, strerror(files[i].error));
      status = 1;
      continue;
    }
    for (unsigned int b = 0; b < files[i].digest_size; ++b) printf("%02x", files[i].digest[b]);
    printf("  %s\n", files[i].path);
  }
  return status;
}
