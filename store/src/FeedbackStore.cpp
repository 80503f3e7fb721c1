#include "store/FeedbackStore.h"

#include <sys/stat.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "Database.h"
#include "Ledger.h"
#include "RoutingMessageEvaluator.h"
#include "Schema.h"
#include "StoreImpl.h"
#include "store/EventLimits.h"

namespace Orvane {

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRegistered:
      return "registered";
    case Outcome::kMatched:
      return "matched";
    case Outcome::kPending:
      return "pending";
    case Outcome::kAmbiguous:
      return "ambiguous";
    case Outcome::kDuplicate:
      return "duplicate";
  }
  return "unknown";
}

const char* stateName(State state) {
  switch (state) {
    case State::kSent:
      return "sent";
    case State::kAcknowledged:
      return "acknowledged";
    case State::kRejected:
      return "rejected";
    case State::kDelivered:
      return "delivered";
    case State::kAborted:
      return "aborted";
  }
  return "unknown";
}

const std::array<State, kStateCount>& allStates() {
  static const std::array<State, kStateCount> states = {
      State::kSent, State::kAcknowledged, State::kRejected, State::kDelivered, State::kAborted};
  return states;
}

std::optional<State> stateNamed(const std::string& name) {
  for (State state : allStates()) {
    if (name == stateName(state)) return state;
  }
  return std::nullopt;
}

State stateOf(const std::map<std::string, std::string>& fields, bool nacked) {
  const auto text = [&](const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  const std::string tfdCode = text(RoutingMessageEvaluator::AGGREGATIONTOKEN_TFDCODE);
  if (tfdCode == RoutingMessageEvaluator::FEEDBACKFTP_ACK) return State::kDelivered;
  if (!tfdCode.empty()) return State::kAborted;
  const std::string swiftCode = text(RoutingMessageEvaluator::AGGREGATIONTOKEN_SWIFTCODE);
  if (swiftCode == "0") return State::kAcknowledged;
  if (!swiftCode.empty() || nacked) return State::kRejected;
  return State::kSent;
}

namespace {

bool isPostgresUri(const std::string& location) {
  for (const char* scheme : {"postgresql://", "postgres://"}) {
    if (location.rfind(scheme, 0) == 0) return true;
  }
  return false;
}

// A name that begins as a PostgreSQL URI but is none ("postgresql:feedback", its slashes left
// out, or in capitals, which libpq does not read): as an SQLite file of that name in the current
// folder, the events would be far from the database meant.
bool looksLikePostgresUri(const std::string& location) {
  std::string start = location.substr(0, location.find(':') + 1);
  for (char& c : start) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return start == "postgresql:" || start == "postgres:";
}

store_detail::Access accessOf(FeedbackStore::Opening opening) {
  switch (opening) {
    case FeedbackStore::Opening::kCreateIfAbsent:
      return store_detail::Access::kCreate;
    case FeedbackStore::Opening::kExisting:
      return store_detail::Access::kWrite;
    case FeedbackStore::Opening::kReadOnly:
      return store_detail::Access::kRead;
  }
  return store_detail::Access::kRead;
}

// Runs `work`; a StoreError from it that does not name the store `name` gets its name, so that
// an operator with several stores knows which one failed.
template <typename Work>
void naming(const std::string& name, Work&& work) {
  try {
    work();
  } catch (const StoreError& failure) {
    const std::string what = failure.what();
    if (what.find(name) != std::string::npos) throw;
    if (dynamic_cast<const CommitUnknown*>(&failure)) throw CommitUnknown(name + ": " + what);
    if (dynamic_cast<const StoreBusy*>(&failure)) throw StoreBusy(name + ": " + what);
    throw StoreError(name + ": " + what);
  }
}

}  // namespace

std::unique_ptr<FeedbackStore> FeedbackStore::open(const std::string& location, Opening opening,
                                                   const Client& client) {
  const store_detail::Access access = accessOf(opening);
  auto impl = std::make_unique<Impl>();
  impl->readOnly = access == store_detail::Access::kRead;
  if (isPostgresUri(location)) {
    impl->database = store_detail::openPostgres(location, access, client);
  } else {
    // SQLite would make a temporary database of it, gone at the end with every event applied.
    if (location.empty()) throw StoreError("an empty name names no store");
    if (looksLikePostgresUri(location)) {
      throw StoreError("no store at " + location + ": a PostgreSQL URI begins with postgresql://");
    }
    struct stat info;
    const bool exists = ::stat(location.c_str(), &info) == 0;
    // Only a name that names nothing is no store: one in a folder this process may not search
    // may well be there.
    if (!exists && errno != ENOENT) {
      throw StoreError("cannot reach the SQLite store " + location + ": " + std::strerror(errno));
    }
    if (access != store_detail::Access::kCreate && !exists) {
      throw StoreError("no store at " + location);
    }
    if (exists && S_ISDIR(info.st_mode)) {
      throw StoreError("no store at " + location + ": it is a folder");
    }
    naming("the SQLite store " + location,
           [&] { impl->database = store_detail::openSqlite(location, access); });
  }
  naming(impl->database->name(), [&] { store_detail::ensureSchema(*impl->database, access); });
  return std::make_unique<FeedbackStore>(std::move(impl));
}

FeedbackStore::FeedbackStore(std::unique_ptr<Impl> impl) : m_Impl(std::move(impl)) {
  assert(m_Impl && m_Impl->database);
}
FeedbackStore::~FeedbackStore() = default;

std::vector<EventResult> FeedbackStore::apply(const std::vector<StoreEvent>& events) {
  assert(!m_Impl->readOnly);
  for (const StoreEvent& event : events) {
    if (const std::optional<std::string> refused = checkEvent(event)) throw StoreError(*refused);
  }
  // An event without a time of its own is applied now; a transaction run again keeps it.
  const StoreTime now = storeNow();
  std::vector<EventResult> results;
  naming(m_Impl->database->name(), [&] {
    m_Impl->database->transact([&] {
      // A transaction run again starts from nothing: a new ledger reads the store again.
      results = store_detail::Ledger(*m_Impl->database, m_Impl->insertTexts).apply(events, now);
    });
  });
  return results;
}

void FeedbackStore::read(const std::function<void(StoreReader&)>& work) {
  naming(m_Impl->database->name(), [&] {
    m_Impl->database->snapshot([&] {
      StoreReader reader(*m_Impl->database);
      work(reader);
    });
  });
}

StoreStatus FeedbackStore::status() {
  StoreStatus status;
  read([&](StoreReader& reader) {
    status = StoreStatus();
    reader.originals(OriginalQuery(),
                     [&](const OriginalStatus& original) { status.originals.push_back(original); });
    reader.unresolved(ReplyQuery::kUnresolved,
                      [&](const UnresolvedReply& reply) { status.unresolved.push_back(reply); });
  });
  return status;
}

std::optional<std::vector<HistoryEntry>> FeedbackStore::history(const std::string& mqid) {
  std::optional<std::vector<HistoryEntry>> entries;
  read([&](StoreReader& reader) {
    std::vector<HistoryEntry> found;
    if (reader.history(mqid, [&](const HistoryEntry& entry) { found.push_back(entry); })) {
      entries = std::move(found);
    }
  });
  return entries;
}

}  // namespace Orvane
