#include "StoredText.h"

#include <nlohmann/json.hpp>

#include "runtime/Utf8Decode.h"
#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {

std::string storedTexts(const Texts& texts) {
  std::size_t size = 2;
  for (const auto& text : texts) size += text.first.size() + text.second.size() + 6;
  std::string object;
  object.reserve(size);
  object += '{';
  for (const auto& text : texts) {
    if (object.size() > 1) object += ',';
    bool utf8 = appendJsonString(object, text.first);
    object += ':';
    utf8 = appendJsonString(object, text.second) && utf8;
    if (!utf8) throw StoreError("the store holds UTF-8 text only");
  }
  object += '}';
  return object;
}

bool appendJsonString(std::string& out, const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  const char* const data = text.data();
  const std::size_t size = text.size();
  for (std::size_t at = 0; at < size;) {
    // Most of a text needs no escape: its runs are copied whole.
    std::size_t end = at;
    while (end < size) {
      const auto byte = static_cast<unsigned char>(data[end]);
      if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) break;
      ++end;
    }
    out.append(data + at, end - at);
    if (end == size) break;
    at = end;
    const auto byte = static_cast<unsigned char>(data[at]);
    if (byte >= 0x80) {
      const Utf8Step step = decodeUtf8(text, at);
      if (step.malformed) return false;
      out.append(data + at, step.next - at);
      at = step.next;
      continue;
    }
    out += '\\';
    switch (byte) {
      case '"':
      case '\\':
        out += static_cast<char>(byte);
        break;
      case '\b':
        out += 'b';
        break;
      case '\f':
        out += 'f';
        break;
      case '\n':
        out += 'n';
        break;
      case '\r':
        out += 'r';
        break;
      case '\t':
        out += 't';
        break;
      default:
        out += "u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xf];
    }
    ++at;
  }
  out += '"';
  return true;
}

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
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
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
