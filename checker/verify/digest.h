// Digests of file contents, computed by the libraries made for them: OpenSSL's libcrypto (which
// picks the processor's SHA instructions itself) and zlib's crc32 for SFV lists.
//
// Both libraries are opened with dlopen the first time a digest is asked for, so a plain check,
// which computes none, starts without loading or binding them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbin::verify {

enum class Algorithm { kMd5, kSha1, kSha256, kSha512, kCrc32, kSha224, kSha384 };
inline constexpr int kAlgorithmCount = 7;

// "md5", "sha1", "sha256", "sha512", "crc32", "sha224", "sha384": as --hash takes them and JSON
// shows them.
std::string_view AlgorithmName(Algorithm algorithm);
// Also accepts the tags of BSD-style lists ("SHA256", "MD5", ...) and openssl's ("SHA2-256"),
// any case.
std::optional<Algorithm> AlgorithmFromName(std::string_view name);
// Hex digits of a digest.
std::size_t DigestHexLength(Algorithm algorithm);

// Opens the library that computes `algorithm` (once per process, thread-safe). False with a
// reason when it cannot be loaded.
bool LoadDigestLibrary(Algorithm algorithm, std::string& error);

// One digest in progress. Its library must have been loaded first.
class Hasher {
 public:
  explicit Hasher(Algorithm algorithm);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  Algorithm Kind() const { return algorithm_; }
  void Update(const char* data, std::size_t size);
  // Lower-case hex. Call once.
  std::string FinishHex();

 private:
  Algorithm algorithm_;
  void* context_ = nullptr;      // EVP_MD_CTX
  std::uint32_t crc_ = 0;
};

}  // namespace quorbin::verify
