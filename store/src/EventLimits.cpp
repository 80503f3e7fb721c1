#include "store/EventLimits.h"

#include "StoredText.h"

namespace Orvane {
namespace {

// Returns why `text` is refused, or nothing; `what()` names it (made only for a refusal: every
// text of every event is checked).
template <typename What>
std::optional<std::string> refusal(const std::string& text, std::size_t limit, What what) {
  // A PostgreSQL text cannot hold NUL, and SQLite's would differ from it: refuse such a value
  // rather than let the two backends keep different texts.
  if (text.find('\0') != std::string::npos) return what() + " holds a NUL character";
  // A PostgreSQL database in UTF-8 refuses other bytes, failing the whole batch (a journal
  // whose file name is not UTF-8 would stop every replay at its first event).
  if (!store_detail::wellFormedUtf8(text)) return what() + " is not well-formed UTF-8";
  if (text.size() > limit) {
    return what() + " is " + std::to_string(text.size()) + " bytes long; the store takes " +
           std::to_string(limit) + " at most";
  }
  return std::nullopt;
}

std::optional<std::string> refusal(const std::string& text, const char* what, std::size_t limit) {
  return refusal(text, limit, [what] { return std::string(what); });
}

// The same for each name and value of a code's fields or conditions (`what`).
std::optional<std::string> refusal(const std::map<std::string, std::string>& texts,
                                   const char* what) {
  for (const auto& item : texts) {
    if (auto refused = refusal(item.first, kMaxNameBytes,
                               [what] { return std::string("the name of a ") + what; })) {
      return refused;
    }
    if (auto refused = refusal(item.second, kMaxValueBytes, [&] {
          // A name within its bound may still be long: the message shows its start.
          return std::string("the ") + what + " " +
                 (item.first.size() > 40 ? item.first.substr(0, 40) + "..." : item.first);
        })) {
      return refused;
    }
  }
  return std::nullopt;
}

std::optional<std::string> firstRefusal(
    std::initializer_list<std::optional<std::string>> refusals) {
  for (const auto& refused : refusals) {
    if (refused) return refused;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> checkEvent(const StoreEvent& event) {
  const EventOrigin& origin =
      std::visit([](const auto& e) -> const EventOrigin& { return e.origin; }, event);
  if (origin.source) {
    if (auto refused = refusal(origin.source->journal, "the journal's name", kMaxJournalBytes)) {
      return refused;
    }
  }
  if (const auto* sent = std::get_if<SentMessage>(&event)) {
    if (sent->mqid.empty()) return std::string("a sent message needs an mqid");
    return firstRefusal({refusal(sent->mqid, "the mqid", kMaxKeyBytes),
                         refusal(sent->correlid, "the correlid", kMaxKeyBytes),
                         refusal(sent->trn, "the TRN", kMaxKeyBytes),
                         refusal(sent->issuer, "the issuer", kMaxKeyBytes),
                         refusal(sent->file, "the file's name", kMaxFileBytes)});
  }
  const Reply& reply = std::get<Reply>(event);
  return firstRefusal({refusal(reply.file, "the file's name", kMaxFileBytes),
                       refusal(reply.identity, "the reply's identity", kMaxKeyBytes),
                       refusal(reply.code.getCorrelToken(), "the code's token", kMaxKeyBytes),
                       refusal(reply.code.getCorrelId(), "the code's id", kMaxKeyBytes),
                       refusal(reply.code.getFields(), "field"),
                       refusal(reply.code.getConditions(), "condition")});
}

bool storableText(const std::string& text) {
  return text.find('\0') == std::string::npos && store_detail::wellFormedUtf8(text);
}

}  // namespace Orvane
