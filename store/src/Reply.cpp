#include "store/Reply.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>

#include "store/FeedbackStore.h"

namespace Orvane {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Feeds texts into a digest, each after its length, so that no two sequences of texts give the
// same input ("ab" + "c" differs from "a" + "bc").
class Digest {
 public:
  Digest() : m_Context(EVP_MD_CTX_new()) {
    if (!m_Context || EVP_DigestInit_ex(m_Context.get(), EVP_sha256(), nullptr) != 1) {
      throw StoreError("cannot start a SHA-256 digest");
    }
  }
  void add(const std::string& text) {
    unsigned char length[8];
    std::uint64_t size = text.size();
    for (unsigned char& byte : length) {
      byte = static_cast<unsigned char>(size & 0xff);
      size >>= 8;
    }
    update(length, sizeof length);
    update(text.data(), text.size());
  }
  std::string hex() {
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

 private:
  void update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(m_Context.get(), data, size) != 1) {
      throw StoreError("cannot compute a SHA-256 digest");
    }
  }
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> m_Context;
};

}  // namespace

std::string replyIdentity(const std::string& bytes, const RoutingAggregationCode& code) {
  Digest digest;
  digest.add(bytes);
  digest.add(code.getCorrelToken());
  digest.add(code.getCorrelId());
  digest.add(std::to_string(code.getFields().size()));
  for (const auto& field : code.getFields()) {
    digest.add(field.first);
    digest.add(field.second);
  }
  digest.add(std::to_string(code.getConditions().size()));
  for (const auto& condition : code.getConditions()) {
    digest.add(condition.first);
    digest.add(condition.second);
  }
  return digest.hex();
}

}  // namespace Orvane
