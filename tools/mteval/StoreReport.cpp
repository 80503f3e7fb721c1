#include "StoreReport.h"

#include <nlohmann/json.hpp>

#include "JsonWriter.h"
#include "NetworkReasons.h"
#include "RoutingMessageEvaluator.h"
#include "TerminalText.h"
#include "store/Time.h"

namespace mteval {
namespace {

using Json = nlohmann::ordered_json;
using Texts = std::map<std::string, std::string>;

// A text as a readable line shows it: as it is when that is unambiguous, else a JSON string
// that a terminal shows safely (the JSON writer leaves DEL and C1 controls as they are).
std::string readable(const std::string& text) {
  bool plain = !text.empty();
  for (char c : text) plain = plain && c != ' ' && c != '"' && c != '\\';
  if (plain && terminalText(text) == text) return text;
  std::string quoted;
  appendJsonString(quoted, text);
  return terminalText(quoted);
}

// The name of NAME=VALUE: quoted also when it holds "=", which would move where the value
// starts.
std::string readableName(const std::string& name) {
  if (name.find('=') == std::string::npos) return readable(name);
  std::string quoted;
  appendJsonString(quoted, name);
  return terminalText(quoted);
}

std::string readableFields(const Texts& fields) {
  std::string text;
  for (const auto& field : fields)
    text += " " + readableName(field.first) + "=" + readable(field.second);
  return text;
}

// "[key ]NAME: kept VALUE, refused VALUE"
std::string readableConflict(const Orvane::Conflict& conflict) {
  return std::string(conflict.key ? "key " : "") + readable(conflict.name) + ": kept " +
         readable(conflict.kept) + ", refused " + readable(conflict.refused);
}

std::string readableConflicts(const std::vector<Orvane::Conflict>& conflicts) {
  std::string text;
  for (const Orvane::Conflict& conflict : conflicts)
    text += " conflict " + readableConflict(conflict);
  return text;
}

Json jsonConflicts(const std::vector<Orvane::Conflict>& conflicts) {
  Json list = Json::array();
  for (const Orvane::Conflict& conflict : conflicts) {
    Json item;
    item["name"] = conflict.name;
    item["key"] = conflict.key;
    item["kept"] = conflict.kept;
    item["refused"] = conflict.refused;
    list.push_back(item);
  }
  return list;
}

Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }
// `text`, or null for none.
void optionalText(JsonLine& out, const std::string* text) {
  if (text) {
    out.string(*text);
  } else {
    out.null();
  }
}

void writeConflict(JsonLine& out, const Orvane::Conflict& conflict) {
  out.open('{');
  out.member("name", conflict.name);
  out.member("key", conflict.key);
  out.member("kept", conflict.kept);
  out.member("refused", conflict.refused);
  out.close('}');
}
Json optionalTime(const std::optional<Orvane::StoreTime>& time) {
  return time ? Json(Orvane::formatTime(*time)) : Json();
}
std::string readableSource(const std::optional<Orvane::EventSource>& source) {
  return source ? readable(source->journal + ":" + std::to_string(source->line)) : "-";
}

// The reason an original was refused or not delivered, as the network gave it.
struct Reason {
  const char* label;  // in JSON; the readable line writes it with "-" for "_"
  std::string code;
  std::optional<std::string> text;
};
std::optional<Reason> reasonOf(const Orvane::OriginalStatus& original) {
  const auto field = [&](const std::string& name) {
    const auto found = original.fields.find(name);
    return found == original.fields.end() ? std::string() : found->second;
  };
  if (original.state == Orvane::State::kRejected) {
    const std::string code = field(RoutingMessageEvaluator::AGGREGATIONTOKEN_SWIFTCODE);
    if (code.empty()) return std::nullopt;
    return Reason{"error", code, networkErrorText(code)};
  }
  if (original.state == Orvane::State::kAborted) {
    const std::string code = field(RoutingMessageEvaluator::AGGREGATIONTOKEN_TFDCODE);
    return Reason{"abort_reason", code, std::nullopt};
  }
  return std::nullopt;
}

// The times of an original, under the names of what happened: the network's answer is
// "acknowledged_at" or "rejected_at", the end "delivered_at" or "aborted_at".
std::vector<std::pair<const char*, Orvane::StoreTime>> timesOf(
    const Orvane::OriginalStatus& original) {
  std::vector<std::pair<const char*, Orvane::StoreTime>> times;
  if (original.sentAt) times.emplace_back("sent_at", *original.sentAt);
  if (original.answeredAt) {
    const auto swiftCode =
        original.fields.find(RoutingMessageEvaluator::AGGREGATIONTOKEN_SWIFTCODE);
    const bool acknowledged = swiftCode != original.fields.end() && swiftCode->second == "0";
    times.emplace_back(acknowledged ? "acknowledged_at" : "rejected_at", *original.answeredAt);
  }
  if (original.closedAt) {
    times.emplace_back(original.state == Orvane::State::kDelivered ? "delivered_at" : "aborted_at",
                       *original.closedAt);
  }
  return times;
}

std::string readableCondition(const std::pair<const std::string, std::string>& condition) {
  static const std::string kNullTest = " IS NULL";
  const std::string& name = condition.first;
  if (name.size() > kNullTest.size() &&
      name.compare(name.size() - kNullTest.size(), kNullTest.size(), kNullTest) == 0) {
    return readable(name.substr(0, name.size() - kNullTest.size())) + kNullTest;
  }
  if (condition.second.empty()) return readable(name) + kNullTest;
  return readableName(name) + "=" + readable(condition.second);
}

void addSource(Json& object, const std::optional<Orvane::EventSource>& source) {
  object["event"] = source ? Json(source->line) : Json();
  object["journal"] = source ? Json(source->journal) : Json();
}

}  // namespace

std::string readableLine(const ReplayedEvent& event) {
  std::string line = std::to_string(event.line);
  if (event.file) line += " " + readable(*event.file);
  line += ": ";
  if (!event.error.empty()) return line + "error: " + terminalText(event.error);
  line += Orvane::outcomeName(event.result.outcome);
  if (event.result.original) line += " " + readable(*event.result.original);
  line += readableFields(event.result.fields) + readableConflicts(event.result.conflicts);
  for (const Orvane::ResolvedReply& resolved : event.result.resolved) {
    if (!resolved.source) {
      line += " resolves " + readable(resolved.file);
    } else if (resolved.source->journal == event.journal) {
      line += " resolves line " + std::to_string(resolved.source->line);
    } else {
      line += " resolves " + readableSource(resolved.source);
    }
  }
  return line;
}

std::string jsonLine(const ReplayedEvent& event) {
  // Written as it goes, without a JSON object built first: a replay writes one a event.
  const bool failed = !event.error.empty();
  const Orvane::EventResult& result = event.result;
  std::size_t texts = event.journal.size() + (event.file ? event.file->size() : 0) +
                      event.error.size() + (result.original ? result.original->size() : 0);
  for (const auto& field : result.fields) texts += field.first.size() + field.second.size() + 8;
  JsonLine out(160 + texts + texts / 8);
  out.open('{');
  out.key("event");
  out.number(std::uint64_t{event.line});
  out.member("journal", event.journal);
  out.key("file");
  optionalText(out, event.file ? &*event.file : nullptr);
  out.key("outcome");
  out.string(failed ? "error" : Orvane::outcomeName(result.outcome));
  out.key("original");
  optionalText(out, failed ? nullptr : result.original ? &*result.original : nullptr);
  out.key("fields");
  out.open('{');
  if (!failed) {
    for (const auto& field : result.fields) {
      out.textKey(field.first);
      out.string(field.second);
    }
  }
  out.close('}');
  out.key("conflicts");
  out.open('[');
  if (!failed) {
    for (const Orvane::Conflict& conflict : result.conflicts) writeConflict(out, conflict);
  }
  out.close(']');
  out.key("resolved");
  out.open('[');
  if (!failed) {
    for (const Orvane::ResolvedReply& reply : result.resolved) {
      out.open('{');
      out.key("event");
      if (reply.source) {
        out.number(std::uint64_t{reply.source->line});
      } else {
        out.null();
      }
      out.key("journal");
      optionalText(out, reply.source ? &reply.source->journal : nullptr);
      out.member("file", reply.file);
      out.member("original", reply.original);
      out.close('}');
    }
  }
  out.close(']');
  if (failed) out.member("error", event.error);
  out.close('}');
  return out.take();
}

std::string readableOriginal(const Orvane::OriginalStatus& original) {
  std::string text = readable(original.mqid) + " " + Orvane::stateName(original.state) +
                     " correlid=" + readable(original.correlid) + " trn=" + readable(original.trn) +
                     " issuer=" + readable(original.issuer);
  if (original.mir) text += " mir=" + readable(*original.mir);
  text += readableFields(original.fields);
  if (const std::optional<Reason> reason = reasonOf(original)) {
    std::string label = reason->label;
    for (char& c : label) c = c == '_' ? '-' : c;
    text += " " + label + "=" + readable(reason->code);
    if (reason->text) text += " " + label + "-text=" + readable(*reason->text);
  }
  for (const auto& time : timesOf(original)) {
    text += std::string(" ") + time.first + "=" + Orvane::formatTime(time.second);
  }
  return text;
}

std::string jsonOriginal(const Orvane::OriginalStatus& original) {
  Json object;
  object["kind"] = "original";
  object["mqid"] = original.mqid;
  object["correlid"] = original.correlid;
  object["trn"] = original.trn;
  object["issuer"] = original.issuer;
  object["mir"] = optionalText(original.mir);
  object["fields"] = original.fields;
  object["state"] = Orvane::stateName(original.state);
  if (const std::optional<Reason> reason = reasonOf(original)) {
    object[reason->label] = {{"code", reason->code}, {"text", optionalText(reason->text)}};
  }
  for (const auto& time : timesOf(original)) object[time.first] = Orvane::formatTime(time.second);
  return jsonText(object);
}

std::string readableReply(const Orvane::UnresolvedReply& reply) {
  std::string text = std::string(Orvane::outcomeName(reply.outcome)) + " " + readable(reply.file);
  if (reply.outcome == Orvane::Outcome::kAmbiguous) {
    text += " matches";
    for (const std::string& candidate : reply.candidates) text += " " + readable(candidate);
    return text;
  }
  text += " waits for " + readable(reply.token) + "=" + readable(reply.id);
  std::string with;
  for (const auto& condition : reply.conditions) {
    with += (with.empty() ? " with " : " and ") + readableCondition(condition);
  }
  return text + with;
}

std::string jsonReply(const Orvane::UnresolvedReply& reply) {
  Json object;
  object["kind"] = "reply";
  object["file"] = reply.file;
  object["outcome"] = Orvane::outcomeName(reply.outcome);
  addSource(object, reply.source);
  object["received_at"] = optionalTime(reply.receivedAt);
  if (reply.outcome == Orvane::Outcome::kAmbiguous) {
    object["candidates"] = reply.candidates;
  } else {
    object["waits_for"] = {
        {"token", reply.token}, {"id", reply.id}, {"conditions", Json(reply.conditions)}};
  }
  return jsonText(object);
}

std::string readableConflict(const Orvane::ConflictRecord& record) {
  return "conflict " + readable(record.original) + " " + readableConflict(record.conflict) + " (" +
         readable(record.file) + ", " + readableSource(record.source) + ")";
}

std::string jsonConflict(const Orvane::ConflictRecord& record) {
  Json object;
  object["kind"] = "conflict";
  object["original"] = record.original;
  object["name"] = record.conflict.name;
  object["key"] = record.conflict.key;
  object["kept"] = record.conflict.kept;
  object["refused"] = record.conflict.refused;
  object["file"] = record.file;
  addSource(object, record.source);
  object["at"] = optionalTime(record.at);
  return jsonText(object);
}

std::string readableSummary(const Orvane::StoreSummary& summary) {
  std::string text;
  for (Orvane::State state : Orvane::allStates()) {
    text += std::string(Orvane::stateName(state)) + "=" +
            std::to_string(summary.originals[static_cast<std::size_t>(state)]) + " ";
  }
  return text + "pending=" + std::to_string(summary.pending) +
         " ambiguous=" + std::to_string(summary.ambiguous) +
         " conflicts=" + std::to_string(summary.conflicts);
}

std::string jsonSummary(const Orvane::StoreSummary& summary) {
  Json object;
  object["kind"] = "summary";
  Json originals;
  for (Orvane::State state : Orvane::allStates()) {
    originals[Orvane::stateName(state)] = summary.originals[static_cast<std::size_t>(state)];
  }
  object["originals"] = originals;
  object["pending"] = summary.pending;
  object["ambiguous"] = summary.ambiguous;
  object["conflicts"] = summary.conflicts;
  return jsonText(object);
}

std::string readableHistoryEntry(const Orvane::HistoryEntry& entry) {
  std::string text = readableSource(entry.source) + " " +
                     (entry.at ? Orvane::formatTime(*entry.at) : std::string("-")) + " " +
                     readable(entry.file) + " " + Orvane::outcomeName(entry.outcome) +
                     readableFields(entry.fields) + readableConflicts(entry.conflicts);
  if (entry.replySource) text += " reply of " + readableSource(entry.replySource);
  return text;
}

std::string jsonHistoryEntry(const Orvane::HistoryEntry& entry) {
  Json object;
  object["kind"] = "history";
  addSource(object, entry.source);
  object["at"] = optionalTime(entry.at);
  object["file"] = entry.file;
  object["outcome"] = Orvane::outcomeName(entry.outcome);
  object["fields"] = entry.fields;
  object["conflicts"] = jsonConflicts(entry.conflicts);
  if (entry.replySource) {
    object["reply_event"] = entry.replySource->line;
    object["reply_journal"] = entry.replySource->journal;
  }
  return jsonText(object);
}

}  // namespace mteval
