#ifndef ORVANE_STORE_SRC_INSERTTEXTS_H_
#define ORVANE_STORE_SRC_INSERTTEXTS_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace Orvane {
namespace store_detail {

// The texts of the multi-row INSERT statements that a store's batches write: each made once
// per statement head and number of rows, and kept from batch to batch.
class InsertTexts {
 public:
  // "HEAD VALUES ($1, ..., $columns), ..." for `rows` rows. REQUIRES: columns, rows > 0.
  const std::string& text(const std::string& head, std::size_t columns, std::size_t rows);

 private:
  std::map<std::string, std::map<std::size_t, std::string>, std::less<>> m_Texts;
};

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_INSERTTEXTS_H_
