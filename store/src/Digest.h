#ifndef ORVANE_STORE_SRC_DIGEST_H_
#define ORVANE_STORE_SRC_DIGEST_H_

#include <string>

namespace Orvane {
namespace store_detail {

// A SHA-256 digest of a sequence of texts, each fed after its length, so that no two sequences
// give the same input ("ab" + "c" differs from "a" + "bc"). Throws StoreError.
class Digest {
 public:
  void add(const std::string& text);
  // The digest of the texts added so far, in lower-case hexadecimal.
  std::string hex() const;

 private:
  // The whole input, hashed at once: a digest update per text cost more than the hashing of
  // a message's few hundred bytes.
  std::string m_Input;
};

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_DIGEST_H_
