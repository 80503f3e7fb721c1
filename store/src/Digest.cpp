#include "Digest.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>

#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {
namespace {

struct AlgorithmFree {
  void operator()(EVP_MD* algorithm) const { EVP_MD_free(algorithm); }
};

// Fetched once: OpenSSL 3 looks the algorithm up in its providers again for each digest that
// names it by EVP_sha256(), a few thousand instructions each time.
const EVP_MD* sha256() {
  static const std::unique_ptr<EVP_MD, AlgorithmFree> algorithm(
      EVP_MD_fetch(nullptr, "SHA2-256", nullptr));
  if (!algorithm) throw StoreError("cannot start a SHA-256 digest");
  return algorithm.get();
}

}  // namespace

void Digest::add(const std::string& text) {
  char length[8];
  std::uint64_t size = text.size();
  for (char& byte : length) {
    byte = static_cast<char>(size & 0xff);
    size >>= 8;
  }
  m_Input.append(length, sizeof length);
  m_Input += text;
}

std::string Digest::hex() const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(m_Input.data(), m_Input.size(), digest, &size, sha256(), nullptr) != 1) {
    throw StoreError("cannot compute a SHA-256 digest");
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text(2 * std::size_t{size}, '0');
  for (unsigned int i = 0; i < size; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0xf];
  }
  return text;
}

}  // namespace store_detail
}  // namespace Orvane
