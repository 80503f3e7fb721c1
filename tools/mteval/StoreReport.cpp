#include "StoreReport.h"

#include <nlohmann/json.hpp>

#include "JsonWriter.h"
#include "TerminalText.h"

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

std::string readableFields(const Texts& fields) {
  std::string text;
  for (const auto& field : fields)
    text += " " + readable(field.first) + "=" + readable(field.second);
  return text;
}

std::string readableConflicts(const std::vector<Orvane::Conflict>& conflicts) {
  std::string text;
  for (const Orvane::Conflict& conflict : conflicts) {
    text += std::string(" conflict ") + (conflict.key ? "key " : "") + readable(conflict.name) +
            ": kept " + readable(conflict.kept) + ", refused " + readable(conflict.refused);
  }
  return text;
}

Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

}  // namespace

std::string readableLine(const ReplayedEvent& event) {
  std::string line = std::to_string(event.line);
  if (event.file) line += " " + readable(*event.file);
  line += ": ";
  if (!event.error.empty()) return line + "error: " + terminalText(event.error);
  line += Orvane::outcomeName(event.result.outcome);
  if (event.result.original) line += " " + readable(*event.result.original);
  return line + readableFields(event.result.fields) + readableConflicts(event.result.conflicts);
}

std::string jsonLine(const ReplayedEvent& event) {
  Json object;
  object["event"] = event.line;
  object["file"] = optionalText(event.file);
  const bool failed = !event.error.empty();
  object["outcome"] = failed ? "error" : Orvane::outcomeName(event.result.outcome);
  object["original"] = failed ? Json() : optionalText(event.result.original);
  object["fields"] = failed ? Json::object() : Json(event.result.fields);
  if (failed) object["error"] = event.error;
  return jsonText(object);
}

std::string readableStatus(const Orvane::StoreStatus& status) {
  std::string text;
  for (const Orvane::OriginalStatus& original : status.originals) {
    text += readable(original.mqid) + " " + original.state +
            " correlid=" + readable(original.correlid) + " trn=" + readable(original.trn) +
            " issuer=" + readable(original.issuer);
    if (original.mir) text += " mir=" + readable(*original.mir);
    text += readableFields(original.fields) + "\n";
  }
  for (const Orvane::UnresolvedReply& reply : status.unresolved) {
    text += std::string(Orvane::outcomeName(reply.outcome)) + " " + readable(reply.file) + "\n";
  }
  return text;
}

std::string jsonStatus(const Orvane::StoreStatus& status) {
  std::string text;
  for (const Orvane::OriginalStatus& original : status.originals) {
    Json object;
    object["mqid"] = original.mqid;
    object["correlid"] = original.correlid;
    object["trn"] = original.trn;
    object["issuer"] = original.issuer;
    object["mir"] = optionalText(original.mir);
    object["fields"] = original.fields;
    object["state"] = original.state;
    text += jsonText(object) + "\n";
  }
  for (const Orvane::UnresolvedReply& reply : status.unresolved) {
    Json object;
    object["file"] = reply.file;
    object["outcome"] = Orvane::outcomeName(reply.outcome);
    text += jsonText(object) + "\n";
  }
  return text;
}

std::string readableHistory(const std::vector<Orvane::Application>& history) {
  std::string text;
  for (const Orvane::Application& application : history) {
    text += readable(application.file) + " " + Orvane::outcomeName(application.outcome) +
            readableFields(application.fields) + readableConflicts(application.conflicts) + "\n";
  }
  return text;
}

std::string jsonHistory(const std::vector<Orvane::Application>& history) {
  std::string text;
  for (const Orvane::Application& application : history) {
    Json object;
    object["file"] = application.file;
    object["outcome"] = Orvane::outcomeName(application.outcome);
    object["fields"] = application.fields;
    Json conflicts = Json::array();
    for (const Orvane::Conflict& conflict : application.conflicts) {
      Json item;
      item["name"] = conflict.name;
      item["key"] = conflict.key;
      item["kept"] = conflict.kept;
      item["refused"] = conflict.refused;
      conflicts.push_back(item);
    }
    object["conflicts"] = conflicts;
    text += jsonText(object) + "\n";
  }
  return text;
}

}  // namespace mteval
