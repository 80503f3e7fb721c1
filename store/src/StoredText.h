#ifndef ORVANE_STORE_SRC_STOREDTEXT_H_
#define ORVANE_STORE_SRC_STOREDTEXT_H_

#include <map>
#include <optional>
#include <string>

#include "Database.h"
#include "store/StoreReader.h"

namespace Orvane {
namespace store_detail {

using Texts = std::map<std::string, std::string>;

// Names and values (a code's fields or conditions) as one column holds them: a JSON object,
// compact, in the order of the names. Throws StoreError for a text that is not UTF-8.
std::string storedTexts(const Texts& texts);
// Appends `text` to `out` as a JSON string: the quote, the backslash and the control
// characters escaped (\b \f \n \r \t, the others as \u00xx), everything else as it is. Returns
// false, `out` left partly written, when `text` is not well-formed UTF-8.
bool appendJsonString(std::string& out, const std::string& text);
// The names and values of such a column; NULL is none. Throws StoreError for a damaged one.
Texts textsStored(const std::optional<std::string>& text);

// Times as a column holds them: microseconds since the epoch, or NULL.
SqlParam storedTime(const std::optional<StoreTime>& time);
std::optional<StoreTime> timeStored(const std::optional<std::string>& text);

// An event source as two columns hold it (journal, line), or NULL in both.
std::optional<EventSource> sourceStored(const std::optional<std::string>& journal,
                                        const std::optional<std::string>& line);

// Returns true iff `text` is well-formed UTF-8: the only text a PostgreSQL database in UTF-8
// takes, so the only text the store holds.
bool wellFormedUtf8(const std::string& text);

// An integer column's value. Throws StoreError for NULL or a text that is no integer.
std::int64_t integerStored(const std::optional<std::string>& text);

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_STOREDTEXT_H_
