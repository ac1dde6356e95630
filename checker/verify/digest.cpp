/*
 * Maps algorithm names to a fixed table and computes digests through functions taken from
 * libcrypto and zlib at run time. LoadDigestLibrary opens each library at most once, under its own
 * once_flag. The bound functions and fetched digests live in process-wide structs that every
 * Hasher then reads without locking. A Hasher must therefore be made only after LoadDigestLibrary
 * returned true for its algorithm. CRC32 keeps its running value in the Hasher; the other
 * algorithms keep an EVP context that the Hasher frees.
 */
#include "checker/verify/digest.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <string>

namespace quorbin::verify {
namespace {

// Two levels, so OPENSSL_VERSION_MAJOR is expanded before it is stringized: with major 3 the name
// is "libcrypto.so.3".
#define QUORBIN_TEXT_OF(x) #x
#define QUORBIN_TEXT(x) QUORBIN_TEXT_OF(x)
// The runtime names of the libraries whose headers this was built with.
constexpr const char* kCryptoName = "libcrypto.so." QUORBIN_TEXT(OPENSSL_VERSION_MAJOR);
constexpr const char* kZlibName = "libz.so.1";

struct AlgorithmInfo {
  std::string_view name;
  std::string_view tag;    // BSD-style list tag
  const char* evp_name;    // nullptr: not libcrypto's
  std::size_t hex_length;
};

// Indexed by the enum's value, so the rows must stay in Algorithm's order; hex_length is twice the
// digest's bytes, e.g. 32 for MD5's 16.
constexpr std::array<AlgorithmInfo, kAlgorithmCount> kAlgorithms{{
    {"md5", "MD5", "MD5", 32},
    {"sha1", "SHA1", "SHA1", 40},
    {"sha256", "SHA256", "SHA256", 64},
    {"sha512", "SHA512", "SHA512", 128},
    {"crc32", "CRC32", nullptr, 8},
    {"sha224", "SHA224", "SHA224", 56},
    {"sha384", "SHA384", "SHA384", 96},
}};

const AlgorithmInfo& Info(Algorithm algorithm) {
  return kAlgorithms[static_cast<std::size_t>(algorithm)];
}

// The functions taken from libcrypto, typed from its own header.
struct Crypto {
  decltype(&EVP_MD_fetch) md_fetch = nullptr;
  decltype(&EVP_MD_CTX_new) ctx_new = nullptr;
  decltype(&EVP_MD_CTX_free) ctx_free = nullptr;
  decltype(&EVP_DigestInit_ex2) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) final = nullptr;
  // Fetched once: an EVP_MD looked up by name per file would be fetched again on every init.
  std::array<EVP_MD*, kAlgorithmCount> digests{};
  // Set only once every function is bound and every digest fetched.
  bool loaded = false;
  std::string error;
};

struct Zlib {
  decltype(&::crc32) crc32 = nullptr;
  bool loaded = false;
  std::string error;
};

Crypto crypto;
Zlib zlib;
std::once_flag crypto_once;
std::once_flag zlib_once;

template <typename Function>
bool Bind(void* library, const char* symbol, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(dlsym(library, symbol));
  // Names the missing symbol; the || chain in LoadCrypto stops at the first failure, so that is
  // the message kept.
  if (function == nullptr) error = std::string("no ") + symbol + " in the library";
  return function != nullptr;
}

void LoadCrypto() {
  void* library = dlopen(kCryptoName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    crypto.error = std::string("cannot load ") + kCryptoName + ": " + dlerror();
    return;
  }
  std::string& error = crypto.error;
  if (!Bind(library, "EVP_MD_fetch", crypto.md_fetch, error) ||
      !Bind(library, "EVP_MD_CTX_new", crypto.ctx_new, error) ||
      !Bind(library, "EVP_MD_CTX_free", crypto.ctx_free, error) ||
      !Bind(library, "EVP_DigestInit_ex2", crypto.init, error) ||
      !Bind(library, "EVP_DigestUpdate", crypto.update, error) ||
      !Bind(library, "EVP_DigestFinal_ex", crypto.final, error)) {
    return;
  }
  for (std::size_t i = 0; i < kAlgorithms.size(); ++i) {
    if (kAlgorithms[i].evp_name == nullptr) continue;
    // A null library context and null properties take libcrypto's defaults.
    crypto.digests[i] = crypto.md_fetch(nullptr, kAlgorithms[i].evp_name, nullptr);
    // One unavailable digest fails the whole load, so every libcrypto algorithm then reports this
    // error.
    if (crypto.digests[i] == nullptr) {
      error = std::string("libcrypto offers no ") + kAlgorithms[i].evp_name;
      return;
    }
  }
  crypto.loaded = true;
}

void LoadZlib() {
  void* library = dlopen(kZlibName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    zlib.error = std::string("cannot load ") + kZlibName + ": " + dlerror();
    return;
  }
  zlib.loaded = Bind(library, "crc32", zlib.crc32, zlib.error);
}

}  // namespace

std::string_view AlgorithmName(Algorithm algorithm) { return Info(algorithm).name; }

std::optional<Algorithm> AlgorithmFromName(std::string_view name) {
  const auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  // openssl 3 says "SHA2-256" where others say "SHA256", and some tools "SHA-256".
  std::string plain(name);
  // "SHA2-256" loses "2-" at index 3 and "sha-512" loses "-", giving "SHA256" and "sha512", which
  // then match a tag or a name in any case.
  if (plain.size() > 5 && same(std::string_view(plain).substr(0, 5), "SHA2-")) plain.erase(3, 2);
  if (plain.size() > 4 && same(std::string_view(plain).substr(0, 4), "SHA-")) plain.erase(3, 1);
  name = plain;
  for (std::size_t i = 0; i < kAlgorithms.size(); ++i) {
    if (same(name, kAlgorithms[i].name) || same(name, kAlgorithms[i].tag)) {
      return static_cast<Algorithm>(i);
    }
  }
  return std::nullopt;
}

std::size_t DigestHexLength(Algorithm algorithm) { return Info(algorithm).hex_length; }

// call_once runs the loader at most once and later calls copy its result, so a failure is not
// retried; on success error is left empty.
bool LoadDigestLibrary(Algorithm algorithm, std::string& error) {
  if (algorithm == Algorithm::kCrc32) {
    std::call_once(zlib_once, LoadZlib);
    error = zlib.error;
    return zlib.loaded;
  }
  std::call_once(crypto_once, LoadCrypto);
  error = crypto.error;
  return crypto.loaded;
}

Hasher::Hasher(Algorithm algorithm) : algorithm_(algorithm) {
  if (algorithm == Algorithm::kCrc32) {
    // zlib's crc32 given a null buffer returns the starting value.
    crc_ = static_cast<std::uint32_t>(zlib.crc32(0, Z_NULL, 0));
    return;
  }
  EVP_MD_CTX* context = crypto.ctx_new();
  crypto.init(context, crypto.digests[static_cast<std::size_t>(algorithm)], nullptr);
  context_ = context;
}

Hasher::~Hasher() {
  // context_ stays null for CRC32, so only EVP hashers free a context.
  if (context_ != nullptr) crypto.ctx_free(static_cast<EVP_MD_CTX*>(context_));
}

void Hasher::Update(const char* data, std::size_t size) {
  if (algorithm_ == Algorithm::kCrc32) {
    // crc32 takes an unsigned int length; a block is far smaller, but stay correct for any size.
    while (size > 0) {
      // At most 1<<30 bytes per call, which fits uInt.
      const uInt part = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
      crc_ = static_cast<std::uint32_t>(
          zlib.crc32(crc_, reinterpret_cast<const Bytef*>(data), part));
      data += part;
      size -= part;
    }
    return;
  }
  crypto.update(static_cast<EVP_MD_CTX*>(context_), data, size);
}

std::string Hasher::FinishHex() {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (algorithm_ == Algorithm::kCrc32) {
    // The CRC's four bytes, most significant first: 0x1a2b3c4d gives "1a2b3c4d", the 8 digits of
    // the table.
    for (int shift = 24; shift >= 0; shift -= 8) digest[length++] = (crc_ >> shift) & 0xFF;
  } else {
    crypto.final(static_cast<EVP_MD_CTX*>(context_), digest, &length);
  }
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte gives two digits, high nibble first: 0xA7 becomes "a7".
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace quorbin::verify
