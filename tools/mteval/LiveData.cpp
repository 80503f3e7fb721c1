#include "LiveData.h"

#include "StatusQuery.h"
#include "StoreReport.h"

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

}  // namespace

std::string summaryJson(Orvane::FeedbackStore& store) {
  std::string json;
  store.read([&](Orvane::StoreReader& reader) { json = jsonSummary(reader.summary()); });
  return json;
}

std::string originalsJson(Orvane::FeedbackStore& store, const QueryParameter& parameter) {
  Orvane::OriginalQuery query;
  if (const std::optional<std::string> states = parameter("state")) {
    query.states = queryValue("state", *states, statesOf);
  }
  if (const std::optional<std::string> overdue = parameter("overdue")) {
    query.overdue = queryValue("overdue", *overdue, durationOf);
  }
  const std::optional<std::string> search = parameter("search");
  JsonArray array;
  store.read([&](Orvane::StoreReader& reader) {
    reader.originals(query, [&](const Orvane::OriginalStatus& original) {
      if (search && *search != original.mqid && *search != original.trn &&
          original.mir != *search) {
        return;
      }
      array.add(jsonOriginal(original));
    });
  });
  return array.text();
}

std::string unresolvedJson(Orvane::FeedbackStore& store) {
  JsonArray array;
  store.read([&](Orvane::StoreReader& reader) {
    reader.unresolved(Orvane::ReplyQuery::kUnresolved,
                      [&](const Orvane::UnresolvedReply& reply) { array.add(jsonReply(reply)); });
  });
  return array.text();
}

std::optional<std::string> historyJson(Orvane::FeedbackStore& store, const std::string& mqid) {
  JsonArray array;
  bool found = false;
  store.read([&](Orvane::StoreReader& reader) {
    found = reader.history(
        mqid, [&](const Orvane::HistoryEntry& entry) { array.add(jsonHistoryEntry(entry)); });
  });
  if (!found) return std::nullopt;
  return array.text();
}

}  // namespace mteval
