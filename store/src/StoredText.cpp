#include "StoredText.h"

#include <nlohmann/json.hpp>

#include "runtime/Utf8Decode.h"
#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {

std::string storedTexts(const Texts& texts) { return nlohmann::json(texts).dump(); }

Texts textsStored(const std::optional<std::string>& text) {
  try {
    return nlohmann::json::parse(text.value_or("{}")).get<Texts>();
  } catch (const nlohmann::json::exception&) {
    throw StoreError("the store holds a damaged list of fields");
  }
}

SqlParam storedTime(const std::optional<StoreTime>& time) {
  if (!time) return SqlParam();
  return SqlParam(static_cast<std::int64_t>(time->time_since_epoch().count()));
}

std::optional<StoreTime> timeStored(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return StoreTime(std::chrono::microseconds(integerStored(text)));
}

std::optional<EventSource> sourceStored(const std::optional<std::string>& journal,
                                        const std::optional<std::string>& line) {
  if (!journal || !line) return std::nullopt;
  return EventSource{*journal, static_cast<std::uint64_t>(integerStored(line))};
}

bool wellFormedUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = decodeUtf8(text, at);
    if (step.malformed) return false;
    at = step.next;
  }
  return true;
}

std::int64_t integerStored(const std::optional<std::string>& text) {
  if (!text) throw StoreError("the store returned no number");
  try {
    std::size_t end = 0;
    const long long value = std::stoll(*text, &end);
    if (end == text->size()) return value;
  } catch (const std::exception&) {
  }
  throw StoreError("the store returned \"" + *text + "\" for a number");
}

}  // namespace store_detail
}  // namespace Orvane
