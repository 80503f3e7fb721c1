#include "Journal.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "MessageName.h"
#include "RoutingMessageEvaluator.h"
#include "TerminalText.h"

namespace mteval {
namespace {

using nlohmann::json;

// nlohmann's messages start with "[json.exception.parse_error.101] ": the rest says it, and
// end with what was read last, which can be most of the line: only its start is repeated.
std::string reasonOf(const json::exception& e) {
  const std::string text = e.what();
  const std::size_t end = text.find("] ");
  std::string reason = end == std::string::npos ? text : text.substr(end + 2);
  const std::string lastRead = "last read: '";
  const std::size_t read = reason.find(lastRead);
  if (read == std::string::npos || reason.back() != '\'') return reason;
  const std::size_t from = read + lastRead.size();
  return reason.substr(0, from) +
         valuePrefix(std::string_view(reason).substr(from, reason.size() - 1 - from)) + "'";
}

const std::string& textMember(const json& object, const std::string& name, const std::string& in) {
  const json& value = object.at(name);
  if (!value.is_string()) throw JournalError(in + "\"" + name + "\" must be a string");
  const std::string& text = value.get_ref<const std::string&>();
  if (text.find('\0') != std::string::npos) {
    throw JournalError(in + "\"" + name + "\" holds a NUL character");
  }
  return text;
}

void requireOnly(const json& object, const std::set<std::string>& names, const std::string& in) {
  for (const auto& member : object.items()) {
    if (names.count(member.key()) == 0) {
      throw JournalError(in + "unknown member \"" + valuePrefix(member.key()) + "\"");
    }
  }
}

RoutingAggregationCode feedbackOf(const json& event) {
  const std::string in = "feedback: ";
  std::string token = RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID;
  std::string id;
  if (!event.contains("feedback")) return RoutingAggregationCode(token, id);
  const json& feedback = event.at("feedback");
  if (!feedback.is_object()) throw JournalError("\"feedback\" must be an object");
  requireOnly(feedback, {"token", "id", "fields"}, in);
  if (feedback.contains("token")) token = textMember(feedback, "token", in);
  if (feedback.contains("id")) id = textMember(feedback, "id", in);
  RoutingAggregationCode record(token, id);
  if (feedback.contains("fields")) {
    const json& fields = feedback.at("fields");
    if (!fields.is_object()) throw JournalError(in + "\"fields\" must be an object");
    for (const auto& field : fields.items()) {
      if (field.key().find('\0') != std::string::npos) {
        throw JournalError(in + "a field name holds a NUL character");
      }
      record.addAggregationField(field.key(), textMember(fields, field.key(), in + "field "));
    }
  }
  return record;
}

// Parses `line`, refusing an object that names a member twice: the parser would keep one of
// its values unseen, and the event would differ from what the line says to a reader.
json parseObjects(const std::string& line) {
  std::vector<std::set<std::string>> names;  // of each object open, innermost last
  return json::parse(line, [&names](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      names.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      names.pop_back();
    } else if (event == json::parse_event_t::key) {
      const std::string& name = parsed.get_ref<const std::string&>();
      if (!names.back().insert(name).second) {
        throw JournalError("member \"" + valuePrefix(name) + "\" named twice");
      }
    }
    return true;
  });
}

}  // namespace

bool readJournalLine(std::istream& in, JournalLine& line) {
  line.text.clear();
  line.overLong = false;
  line.unended = false;
  bool read = false;
  std::size_t length = 0;
  char chunk[64 * 1024];
  for (;;) {
    in.getline(chunk, sizeof chunk);
    const auto got = static_cast<std::size_t>(in.gcount());
    // Full without a line break: the line goes on.
    const bool full = in.fail() && !in.eof() && got == sizeof chunk - 1;
    const bool ended = !full && !in.eof() && got > 0;  // the break was read, and counted
    const std::size_t size = ended ? got - 1 : got;
    read = read || got > 0;
    if (!line.overLong && line.text.size() + size > kJournalLineLimit) {
      line.overLong = true;
      std::string().swap(line.text);
    }
    if (!line.overLong) line.text.append(chunk, size);
    length += size;
    if (!full) return read;
    if (length > kJournalLineSkipLimit) {
      line.unended = true;
      return true;
    }
    in.clear();
  }
}

JournalEvent parseJournalLine(const std::string& line) {
  json event;
  try {
    event = parseObjects(line);
  } catch (const json::exception& e) {
    // A syntax error, or a number too large for any type (1e400).
    throw JournalError("not JSON: " + reasonOf(e));
  }
  if (!event.is_object()) throw JournalError("an event must be a JSON object");
  const bool sent = event.contains("sent");
  if (sent == event.contains("received")) {
    throw JournalError("an event names either \"sent\" or \"received\"");
  }
  JournalEvent parsed;
  if (sent) {
    requireOnly(event, {"sent", "mqid", "correlid", "at"}, "");
    parsed.kind = JournalEvent::Kind::kSent;
    parsed.file = textMember(event, "sent", "");
    if (!event.contains("mqid")) throw JournalError("a sent event needs \"mqid\"");
    parsed.mqid = textMember(event, "mqid", "");
    if (parsed.mqid.empty()) throw JournalError("\"mqid\" must not be empty");
    if (event.contains("correlid")) parsed.correlid = textMember(event, "correlid", "");
  } else {
    requireOnly(event, {"received", "feedback", "at"}, "");
    parsed.kind = JournalEvent::Kind::kReceived;
    parsed.file = textMember(event, "received", "");
    parsed.feedback = feedbackOf(event);
  }
  if (parsed.file.empty()) throw JournalError("the FILE must not be empty");
  if (event.contains("at")) {
    parsed.at = Orvane::parseTime(textMember(event, "at", ""));
    if (!parsed.at) {
      throw JournalError(
          "\"at\" must be an RFC 3339 time with its offset, such as "
          "\"2026-12-21T09:00:00Z\"");
    }
  }
  return parsed;
}

std::optional<std::string> fileNamedIn(const std::string& line) {
  const json event = json::parse(line, nullptr, false);
  if (!event.is_object()) return std::nullopt;
  for (const char* name : {"sent", "received"}) {
    const auto found = event.find(name);
    if (found != event.end() && found->is_string()) return found->get<std::string>();
  }
  return std::nullopt;
}

MessagePlace placeOf(const std::string& folder, const std::string& file) {
  MessagePlace place;
  std::string path = file;
  const std::optional<MessageName> named = splitMessageName(file);
  if (named && named->number > 0) {
    place.index = named->number;
    path = named->path;
  }
  place.path = (std::filesystem::path(folder) / path).string();
  return place;
}

}  // namespace mteval
