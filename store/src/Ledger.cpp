#include "Ledger.h"

#include <algorithm>
#include <cassert>
#include <deque>

#include "Digest.h"
#include "MirKey.h"
#include "RoutingMessageEvaluator.h"
#include "StoredText.h"

namespace Orvane {
namespace store_detail {
namespace {

// The suffix that makes a condition's name a test that a key or field is absent or empty.
const std::string kNullTest = " IS NULL";

// An empty value is no value: not held, not written, not a condition's text.
const std::string* valueIn(const Texts& texts, const std::string& name) {
  const auto found = texts.find(name);
  return found == texts.end() || found->second.empty() ? nullptr : &found->second;
}

// The value of the key or field `name` of `original`, or none where it has none.
const std::string* valueOf(const Original& original, const std::string& name) {
  const std::size_t token = keyTokenOf(name);
  if (token != kKeyCount && !original.keys[token].empty()) return &original.keys[token];
  return valueIn(original.fields, name);
}

// The keys of a sent message.
Keys keysOf(const SentMessage& message) {
  Keys keys;
  keys[kMqidKey] = message.mqid;
  keys[kFtpidKey] = message.correlid;
  keys[kTrnKey] = message.trn;
  keys[kIssuerKey] = message.issuer;
  return keys;
}

// What identifies a registration: the keys it gives its original, all that it tells the store.
std::string registrationIdentity(const SentMessage& message) {
  Digest digest;
  for (const std::string* key : {&message.mqid, &message.correlid, &message.trn, &message.issuer}) {
    digest.add(*key);
  }
  return digest.hex();
}

void addKeys(const Keys& keys, std::vector<Key>& into) {
  for (std::size_t token = 0; token < kKeyCount; ++token) {
    if (!keys[token].empty()) into.push_back(Key{token, keys[token]});
  }
}

}  // namespace

std::vector<EventResult> Ledger::apply(const std::vector<StoreEvent>& events, StoreTime now) {
  readAhead(events);
  std::vector<EventResult> results;
  results.reserve(events.size());
  for (const StoreEvent& event : events) {
    if (const auto* sent = std::get_if<SentMessage>(&event)) {
      results.push_back(registerOriginal(*sent, sent->origin.at.value_or(now)));
    } else {
      const Reply& reply = std::get<Reply>(event);
      results.push_back(applyReply(reply, reply.origin.at.value_or(now)));
    }
  }
  m_View.write();
  return results;
}

void Ledger::readAhead(const std::vector<StoreEvent>& events) {
  BatchView::Foreseen first;
  std::vector<Key> named;  // the originals replies name
  for (const StoreEvent& event : events) {
    if (const auto* sent = std::get_if<SentMessage>(&event)) {
      addKeys(keysOf(*sent), first.creating);
      continue;
    }
    const Reply& reply = std::get<Reply>(event);
    first.identities.push_back(reply.identity);
    const RoutingAggregationCode& code = reply.code;
    const std::size_t token = keyTokenOf(code.getCorrelToken());
    if (token != kKeyCount && !code.getCorrelId().empty()) {
      named.push_back(Key{token, code.getCorrelId()});
    }
    // The MIR key it may give its original, whose pending replies it would then retry.
    const auto mir = code.getFields().find(RoutingMessageEvaluator::AGGREGATIONTOKEN_MIR);
    if (mir != code.getFields().end()) {
      if (std::optional<std::string> key = mirKeyOf(mir->second)) {
        first.creating.push_back(Key{kMirKey, std::move(*key)});
      }
    }
  }
  first.named = named;
  m_View.readAhead(first);
  // Learnt from what was read: the pending replies of the originals that replies may change,
  // and the originals that the pending replies found name.
  BatchView::Foreseen second;
  for (const Key& key : named) {
    for (const Original* original : m_View.originalsWith(key.token, key.value)) {
      addKeys(original->keys, second.waiting);
    }
  }
  Keys one;
  for (const Key& key : first.creating) {
    one[key.token] = key.value;
    for (const StoredReply* reply : m_View.pendingFor(one)) {
      const std::size_t token = keyTokenOf(reply->code.token);
      if (!reply->code.id.empty() && token != kKeyCount) {
        second.keys.push_back(Key{token, reply->code.id});
      }
    }
    one[key.token].clear();
  }
  m_View.readAhead(second);
}

std::vector<Original*> Ledger::candidates(const Code& code, bool arriving) {
  // An empty id names no message: it would otherwise find every original without that key.
  const std::size_t token = keyTokenOf(code.token);
  if (code.id.empty() || token == kKeyCount) return {};
  std::vector<Original*> found = m_View.originalsWith(token, code.id, arriving);
  const auto present = [](const Original& original, const std::string& name) {
    return valueOf(original, name) != nullptr;
  };
  const auto fails = [&](const Original* original) {
    for (const auto& condition : code.conditions) {
      const std::string& name = condition.first;
      if (name.size() > kNullTest.size() &&
          name.compare(name.size() - kNullTest.size(), kNullTest.size(), kNullTest) == 0) {
        if (present(*original, name.substr(0, name.size() - kNullTest.size()))) return true;
        continue;
      }
      // A condition on an empty text holds where the key or field is absent.
      if (condition.second.empty()) {
        if (present(*original, name)) return true;
        continue;
      }
      const std::size_t key = keyTokenOf(name);
      const std::string* keyed = key == kKeyCount ? nullptr : &original->keys[key];
      const std::string* field = valueIn(original->fields, name);
      if (!(keyed && *keyed == condition.second) && !(field && *field == condition.second)) {
        return true;
      }
    }
    return false;
  };
  found.erase(std::remove_if(found.begin(), found.end(), fails), found.end());
  return found;
}

bool Ledger::write(Original& original, const StoredReply& reply, EventResult& entry,
                   const Cause& cause) {
  const std::string& swiftCode = RoutingMessageEvaluator::AGGREGATIONTOKEN_SWIFTCODE;
  const std::string& tfdCode = RoutingMessageEvaluator::AGGREGATIONTOKEN_TFDCODE;
  const std::string& mirToken = RoutingMessageEvaluator::AGGREGATIONTOKEN_MIR;
  bool changed = false;
  bool answered = false;
  bool closed = false;
  for (const auto& field : reply.code.fields) {
    if (field.second.empty()) continue;
    const std::string* held = valueIn(original.fields, field.first);
    if (held != nullptr) {
      if (*held != field.second) {
        entry.conflicts.push_back(Conflict{field.first, false, *held, field.second});
      }
      continue;
    }
    // A NACK without code answered first: its "no code" stays.
    if (field.first == swiftCode && original.nacked) {
      entry.conflicts.push_back(Conflict{field.first, false, std::string(), field.second});
      continue;
    }
    original.newFields.emplace_back(field.first, field.second);
    original.fields[field.first] = field.second;
    entry.fields[field.first] = field.second;
    changed = true;
    answered = answered || field.first == swiftCode;
    closed = closed || field.first == tfdCode;
    // A network acknowledgement's MIR field is the basic header that names the message on the
    // network: the key by which a later MT 012 or 019 finds it.
    if (field.first != mirToken) continue;
    const std::optional<std::string> mir = mirKeyOf(field.second);
    if (!mir) continue;
    const std::string& heldKey = original.keys[kMirKey];
    if (heldKey.empty()) {
      m_View.setMir(original, *mir);
    } else if (heldKey != *mir) {
      entry.conflicts.push_back(Conflict{mirToken, true, heldKey, *mir});
    }
  }
  // A NACK rejects its original with or without an error code: a network answer (its code
  // names SWIFTCODE) that the evaluator calls a NACK and that carries no code.
  if (reply.nack && reply.code.fields.count(swiftCode) != 0 &&
      valueIn(reply.code.fields, swiftCode) == nullptr) {
    if (const std::string* held = valueIn(original.fields, swiftCode)) {
      entry.conflicts.push_back(Conflict{swiftCode, false, *held, std::string()});
    } else if (!original.nacked) {
      original.nacked = true;
      answered = true;
      changed = true;
    }
  }
  if (!changed) return false;
  original.state = stateOf(original.fields, original.nacked);
  original.changed = true;
  // A reply stored without its time (version 1) takes that of the event that applies it.
  const StoreTime receivedAt = reply.receivedAt.value_or(cause.at);
  if (answered && !original.answered) original.answeredAt = receivedAt;
  if (closed && !original.closed) original.closedAt = receivedAt;
  original.answered = original.answered || answered;
  original.closed = original.closed || closed;
  return true;
}

void Ledger::record(const Original& original, const StoredReply* reply, Outcome outcome,
                    const std::string& file, const EventResult& entry, const Cause& cause,
                    const std::string& identity) {
  m_View.addHistory(HistoryRecord{&original, reply, outcome, file, entry.fields, cause.source,
                                  cause.at, entry.conflicts, identity});
}

bool Ledger::resolve(StoredReply& reply, const std::vector<Original*>& found, EventResult& result,
                     const Cause& cause, bool first) {
  if (found.size() == 1) {
    Original& original = *found.front();
    result.outcome = Outcome::kMatched;
    result.original = original.keys[kMqidKey];
    const bool changed = write(original, reply, result, cause);
    if (!first) {
      reply.outcome = Outcome::kMatched;
      reply.original = &original;
      reply.appliedAt = cause.at;
      reply.changed = true;
      cause.result.resolved.push_back(ResolvedReply{reply.source, reply.file, *result.original});
    }
    record(original, &reply, Outcome::kMatched, reply.file, result, cause);
    return changed;
  }
  if (found.empty()) {
    result.outcome = Outcome::kPending;
    return false;
  }
  result.outcome = Outcome::kAmbiguous;
  if (!first) {
    reply.outcome = Outcome::kAmbiguous;
    reply.appliedAt = cause.at;
    reply.changed = true;
  }
  for (const Original* original : found) {
    record(*original, &reply, Outcome::kAmbiguous, reply.file, EventResult(), cause);
  }
  return false;
}

EventResult Ledger::registerOriginal(const SentMessage& message, StoreTime at) {
  EventResult result;
  const Cause cause{at, message.origin.source, result};
  result.original = message.mqid;
  const std::vector<Original*> known = m_View.originalsWith(kMqidKey, message.mqid);
  if (!known.empty()) {
    result.outcome = Outcome::kDuplicate;
    const Original& original = *known.front();
    const std::pair<std::size_t, const std::string&> keys[] = {
        {kFtpidKey, message.correlid}, {kTrnKey, message.trn}, {kIssuerKey, message.issuer}};
    for (const auto& key : keys) {
      const std::string& kept = original.keys[key.first];
      if (kept != key.second) {
        result.conflicts.push_back(Conflict{keyColumns()[key.first].token, true, kept, key.second});
      }
    }
    // A registration again is history only when it brought other keys, and once: the same
    // keys again (the same journal replayed) are the same registration, a plain duplicate.
    if (!result.conflicts.empty()) {
      const std::string identity = registrationIdentity(message);
      if (m_View.recordedBefore(identity)) {
        result.conflicts.clear();
      } else {
        record(original, nullptr, Outcome::kDuplicate, message.file, result, cause, identity);
      }
    }
    return result;
  }
  result.outcome = Outcome::kRegistered;
  Original registered;
  registered.keys = keysOf(message);
  registered.sentAt = at;
  const Original& original = m_View.registerOriginal(std::move(registered));
  record(original, nullptr, Outcome::kRegistered, message.file, result, cause);
  settle(original.keys, cause);
  return result;
}

EventResult Ledger::applyReply(const Reply& reply, StoreTime at) {
  EventResult result;
  const Cause cause{at, reply.origin.source, result};
  if (const std::optional<std::string> before = m_View.arrivedBefore(reply.identity)) {
    result.outcome = Outcome::kDuplicate;
    if (!before->empty()) result.original = *before;
    return result;
  }
  StoredReply stored;
  stored.identity = reply.identity;
  stored.file = reply.file;
  stored.source = reply.origin.source;
  stored.code = Code{reply.code.getCorrelToken(), reply.code.getCorrelId(), reply.code.getFields(),
                     reply.code.getConditions()};
  stored.nack = reply.nack;
  stored.receivedAt = at;
  const std::vector<Original*> found = candidates(stored.code, true);
  stored.outcome = found.size() == 1 ? Outcome::kMatched
                   : found.empty()   ? Outcome::kPending
                                     : Outcome::kAmbiguous;
  if (found.size() == 1) stored.original = found.front();
  if (!found.empty()) stored.appliedAt = at;
  StoredReply& kept = m_View.storeReply(std::move(stored));
  if (resolve(kept, found, result, cause, true)) settle(found.front()->keys, cause);
  return result;
}

void Ledger::settle(const Keys& first, const Cause& cause) {
  // The keys of the originals that changed, as this batch holds them.
  std::deque<Keys> changed{first};
  while (!changed.empty()) {
    const Keys keys = std::move(changed.front());
    changed.pop_front();
    for (StoredReply* reply : m_View.pendingFor(keys)) {
      const std::vector<Original*> found = candidates(reply->code, false);
      if (found.empty()) continue;
      EventResult retried;
      if (resolve(*reply, found, retried, cause, false)) changed.push_back(found.front()->keys);
    }
  }
}

}  // namespace store_detail
}  // namespace Orvane
