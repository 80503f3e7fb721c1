#include "Digest.h"

#include <cstdint>

#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {

Digest::Digest() : m_Context(EVP_MD_CTX_new()) {
  if (!m_Context || EVP_DigestInit_ex(m_Context.get(), EVP_sha256(), nullptr) != 1) {
    throw StoreError("cannot start a SHA-256 digest");
  }
}

void Digest::add(const std::string& text) {
  unsigned char length[8];
  std::uint64_t size = text.size();
  for (unsigned char& byte : length) {
    byte = static_cast<unsigned char>(size & 0xff);
    size >>= 8;
  }
  update(length, sizeof length);
  update(text.data(), text.size());
}

std::string Digest::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(m_Context.get(), digest, &size) != 1) {
    throw StoreError("cannot finish a SHA-256 digest");
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xf];
  }
  return text;
}

void Digest::update(const void* data, std::size_t size) {
  if (EVP_DigestUpdate(m_Context.get(), data, size) != 1) {
    throw StoreError("cannot compute a SHA-256 digest");
  }
}

}  // namespace store_detail
}  // namespace Orvane
