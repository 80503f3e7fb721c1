#include "InsertTexts.h"

#include <cassert>

namespace Orvane {
namespace store_detail {

const std::string& InsertTexts::text(const std::string& head, std::size_t columns,
                                     std::size_t rows) {
  assert(columns > 0 && rows > 0);
  auto byHead = m_Texts.find(head);
  if (byHead == m_Texts.end())
    byHead = m_Texts.emplace(head, std::map<std::size_t, std::string>()).first;
  std::string& sql = byHead->second[rows];
  if (!sql.empty()) return sql;
  sql = head + " VALUES ";
  std::size_t param = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r == 0 ? "(" : ", (";
    for (std::size_t c = 0; c < columns; ++c) {
      sql += c == 0 ? "$" : ", $";
      sql += std::to_string(++param);
    }
    sql += ")";
  }
  return sql;
}

}  // namespace store_detail
}  // namespace Orvane
