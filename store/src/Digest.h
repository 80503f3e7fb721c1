#ifndef ORVANE_STORE_SRC_DIGEST_H_
#define ORVANE_STORE_SRC_DIGEST_H_

#include <openssl/evp.h>

#include <memory>
#include <string>

namespace Orvane {
namespace store_detail {

// A SHA-256 digest of a sequence of texts, each fed after its length, so that no two sequences
// give the same input ("ab" + "c" differs from "a" + "bc"). Throws StoreError.
class Digest {
 public:
  Digest();
  void add(const std::string& text);
  // The digest in lower-case hexadecimal. REQUIRES: called once.
  std::string hex();

 private:
  struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  void update(const void* data, std::size_t size);
  std::unique_ptr<EVP_MD_CTX, ContextFree> m_Context;
};

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_DIGEST_H_
