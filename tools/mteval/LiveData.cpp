#include "LiveData.h"

#include "StatusQuery.h"
#include "StoreReport.h"
#include "store/EventLimits.h"

namespace mteval {
namespace {

// The JSON objects that `visit` hands over, one per call of `add`, as one array.
class JsonArray {
 public:
  void add(const std::string& object) { m_Text += (m_Text.size() > 1 ? "," : "") + object; }
  std::string text() const { return m_Text + "]"; }

 private:
  std::string m_Text = "[";
};

template <typename Read>
auto queryValue(const std::string& name, const std::string& text, Read read) {
  try {
    return read(text);
  } catch (const std::invalid_argument& e) {
    throw BadQuery(name + ": " + e.what());
  }
}

std::size_t limitOf(const QueryParameter& parameter) {
  const std::optional<std::string> text = parameter("limit");
  if (!text) return kListedByDefault;
  const bool digits = !text->empty() && text->size() <= 9 &&
                      text->find_first_not_of("0123456789") == std::string::npos;
  const std::size_t limit = digits ? std::stoul(*text) : 0;
  if (limit == 0 || limit > kListedAtMost) {
    throw BadQuery("limit: a number from 1 to " + std::to_string(kListedAtMost) + ", not \"" +
                   *text + "\"");
  }
  return limit;
}

}  // namespace

LiveDocument summaryJson(Orvane::FeedbackStore& store) {
  LiveDocument document;
  store.read([&](Orvane::StoreReader& reader) { document.json = jsonSummary(reader.summary()); });
  return document;
}

LiveDocument originalsJson(Orvane::FeedbackStore& store, const QueryParameter& parameter) {
  Orvane::OriginalQuery query;
  if (const std::optional<std::string> states = parameter("state")) {
    query.states = queryValue("state", *states, statesOf);
  }
  if (const std::optional<std::string> overdue = parameter("overdue")) {
    query.overdue = queryValue("overdue", *overdue, durationOf);
  }
  if (const std::optional<std::string> undelivered = parameter("undelivered")) {
    query.undelivered = queryValue("undelivered", *undelivered, durationOf);
  }
  if (const std::optional<std::string> now = parameter("now")) {
    query.now = queryValue("now", *now, timeOf);
  }
  query.key = parameter("search");
  query.after = parameter("after");
  if (query.after && !Orvane::storableText(*query.after)) {
    throw BadQuery("after: an mqid is well-formed UTF-8 without NUL");
  }
  const std::size_t limit = limitOf(parameter);
  // One more than listed tells whether a next page follows.
  query.limit = limit + 1;
  LiveDocument document;
  store.read([&](Orvane::StoreReader& reader) {
    JsonArray array;
    std::size_t listed = 0;
    std::optional<std::string> next;
    reader.originals(query, [&](const Orvane::OriginalStatus& original) {
      if (listed++ < limit) {
        array.add(jsonOriginal(original));
        next = original.mqid;
      } else {
        document.nextAfter = next;
      }
    });
    document.json = array.text();
  });
  return document;
}

LiveDocument unresolvedJson(Orvane::FeedbackStore& store, const QueryParameter& parameter) {
  const std::size_t limit = limitOf(parameter);
  LiveDocument document;
  store.read([&](Orvane::StoreReader& reader) {
    JsonArray array;
    std::size_t listed = 0;
    reader.unresolved(Orvane::ReplyQuery::kUnresolved, [&](const Orvane::UnresolvedReply& reply) {
      if (listed++ < limit) array.add(jsonReply(reply));
    });
    document.json = array.text();
  });
  return document;
}

std::optional<LiveDocument> historyJson(Orvane::FeedbackStore& store, const std::string& mqid) {
  LiveDocument document;
  bool found = false;
  store.read([&](Orvane::StoreReader& reader) {
    JsonArray array;
    found = reader.history(
        mqid, [&](const Orvane::HistoryEntry& entry) { array.add(jsonHistoryEntry(entry)); });
    document.json = array.text();
  });
  if (!found) return std::nullopt;
  return document;
}

}  // namespace mteval
