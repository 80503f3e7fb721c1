#include "LiveData.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "JsonWriter.h"
#include "StoreReport.h"

namespace mteval {
namespace {

using Json = nlohmann::ordered_json;

const char* const kStates[] = {"sent", "acknowledged", "rejected", "delivered", "aborted"};

// The JSON Lines that `mteval status --json` prints, as one array.
std::string arrayOf(const std::string& lines) {
  std::string array = "[";
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) array += (array.size() > 1 ? "," : "") + line;
  return array + "]";
}

std::set<std::string> statesIn(const std::string& list) {
  std::set<std::string> states;
  std::istringstream in(list);
  std::string state;
  while (std::getline(in, state, ',')) {
    bool known = false;
    for (const char* name : kStates) known = known || state == name;
    if (!known) throw BadQuery("no state \"" + state + "\"");
    states.insert(state);
  }
  return states;
}

}  // namespace

std::string summaryJson(Orvane::FeedbackStore& store) {
  const Orvane::StoreStatus status = store.status();
  Json originals = Json::object();
  for (const char* name : kStates) originals[name] = 0;
  for (const Orvane::OriginalStatus& original : status.originals) {
    originals[original.state] = originals[original.state].get<int>() + 1;
  }
  Json summary;
  summary["kind"] = "summary";
  summary["originals"] = originals;
  summary["pending"] = 0;
  summary["ambiguous"] = 0;
  for (const Orvane::UnresolvedReply& reply : status.unresolved) {
    Json& count = summary[Orvane::outcomeName(reply.outcome)];
    count = count.get<int>() + 1;
  }
  return jsonText(summary);
}

std::string originalsJson(Orvane::FeedbackStore& store, const QueryParameter& parameter) {
  const std::optional<std::string> stateList = parameter("state");
  const std::set<std::string> states = stateList ? statesIn(*stateList) : std::set<std::string>();
  const std::optional<std::string> search = parameter("search");
  if (parameter("overdue")) throw BadQuery("this store keeps no times: overdue is unknown");
  Orvane::StoreStatus selected;
  for (Orvane::OriginalStatus& original : store.status().originals) {
    if (!states.empty() && states.count(original.state) == 0) continue;
    if (search && *search != original.mqid && *search != original.trn && original.mir != *search)
      continue;
    selected.originals.push_back(std::move(original));
  }
  return arrayOf(jsonStatus(selected));
}

std::string unresolvedJson(Orvane::FeedbackStore& store) {
  Orvane::StoreStatus status = store.status();
  status.originals.clear();
  return arrayOf(jsonStatus(status));
}

std::optional<std::string> historyJson(Orvane::FeedbackStore& store, const std::string& mqid) {
  const auto history = store.history(mqid);
  if (!history) return std::nullopt;
  return arrayOf(jsonHistory(*history));
}

}  // namespace mteval
