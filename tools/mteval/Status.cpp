#include "Status.h"

#include <optional>

#include "ExitStatus.h"
#include "Options.h"
#include "ResultsOutput.h"
#include "StandardError.h"
#include "StatusQuery.h"
#include "StoreClient.h"
#include "StoreReport.h"
#include "store/FeedbackStore.h"

namespace mteval {
namespace {

std::string statusUsageText() {
  return "usage: mteval status --store DB [OPTIONS]\n"
         "Prints what the feedback store DB (an SQLite file or a postgresql:// URI) holds: a\n"
         "line per original with its keys, state, fields and times, then the replies still\n"
         "pending (with what each waits for) and those that found several originals\n"
         "(ambiguous, with the originals found), then the conflicts. The store is only read.\n"
         "  --store DB              the store; it must exist\n"
         "  --state LIST            only originals in these states (comma-separated: sent,\n"
         "                          acknowledged, rejected, delivered, aborted)\n"
         "  --overdue DURATION      only originals still sent (no ACK or NACK) that were sent\n"
         "                          more than DURATION (30m, 2h, 1d, 90s) before --now\n"
         "  --undelivered DURATION  only originals acknowledged more than DURATION before --now\n"
         "                          without delivery notification or abort\n"
         "  --now TIME              the time --overdue and --undelivered count from (RFC 3339,\n"
         "                          2026-12-21T09:00:00Z); default the current time\n"
         "  --unresolved            only the pending and ambiguous replies (with the options\n"
         "                          above: after the originals they select)\n"
         "  --summary               instead, one line of counts\n"
         "  --history MQID          instead, the history of the original MQID, oldest first\n"
         "  --json                  one JSON object per line, each with its \"kind\"\n"
         "  --help, -h\n"
         "Exit status: 0 printed, 1 no such original, the store failed or the output could\n"
         "not be written, 2 bad options or no store, 4 another session held the store's schema\n"
         "lock (PostgreSQL) past the wait.\n";
}

struct StatusOptions {
  std::optional<std::string> store;
  std::optional<std::string> history;
  Orvane::OriginalQuery originals;
  bool filtered = false;  // some option narrows the originals
  bool now = false;
  bool unresolved = false;
  bool summary = false;
  bool json = false;
  bool help = false;
};

// Reads a selection's value as StatusQuery.h does, a bad one being a usage error.
template <typename Read>
auto valueOf(const std::string& option, const std::string& text, Read read) {
  try {
    return read(text);
  } catch (const std::invalid_argument& e) {
    throw UsageError(option + ": " + e.what());
  }
}

StatusOptions parseStatusOptions(const std::vector<std::string>& arguments) {
  StatusOptions options;
  OptionTable table;
  table.flags = {{"--json", [&options] { options.json = true; }},
                 {"--unresolved", [&options] { options.unresolved = true; }},
                 {"--summary", [&options] { options.summary = true; }},
                 {"--help", [&options] { options.help = true; }}};
  table.values = {{"--store", [&options](const std::string& v) { options.store = v; }},
                  {"--history", [&options](const std::string& v) { options.history = v; }},
                  {"--state",
                   [&options](const std::string& v) {
                     options.originals.states = valueOf("--state", v, statesOf);
                     options.filtered = true;
                   }},
                  {"--overdue",
                   [&options](const std::string& v) {
                     options.originals.overdue = valueOf("--overdue", v, durationOf);
                     options.filtered = true;
                   }},
                  {"--undelivered",
                   [&options](const std::string& v) {
                     options.originals.undelivered = valueOf("--undelivered", v, durationOf);
                     options.filtered = true;
                   }},
                  {"--now", [&options](const std::string& v) {
                     options.originals.now = valueOf("--now", v, timeOf);
                     options.now = true;
                   }}};
  readArguments(arguments, table, [](const std::string& argument) {
    throw UsageError("unexpected argument \"" + argument + "\"");
  });
  if (options.help) return options;
  if (!options.store) throw UsageError("--store DB is required");
  const bool selects = options.filtered || options.unresolved;
  if (options.history && (selects || options.summary)) {
    throw UsageError("--history shows one original; it takes no other selection");
  }
  if (options.summary && selects) {
    throw UsageError("--summary counts the whole store; it takes no other selection");
  }
  if (options.now && !options.originals.overdue && !options.originals.undelivered) {
    throw UsageError("--now needs --overdue or --undelivered");
  }
  return options;
}

// Writes one line of the listing; a failed output ends the listing (SinkError), so that a
// large store is not read for nothing.
void emit(const std::string& line) {
  resultsOutput().stream() << line << '\n';
  resultsOutput().throwIfFailed();
}

// Prints what `options` select from one snapshot. Returns false iff --history names no
// original.
bool printStatus(Orvane::StoreReader& reader, const StatusOptions& options) {
  const bool json = options.json;
  if (options.history) {
    return reader.history(*options.history, [&](const Orvane::HistoryEntry& entry) {
      emit(json ? jsonHistoryEntry(entry) : readableHistoryEntry(entry));
    });
  }
  if (options.summary) {
    const Orvane::StoreSummary summary = reader.summary();
    emit(json ? jsonSummary(summary) : readableSummary(summary));
    return true;
  }
  const bool everything = !options.filtered && !options.unresolved;
  if (everything || options.filtered) {
    reader.originals(options.originals, [&](const Orvane::OriginalStatus& original) {
      emit(json ? jsonOriginal(original) : readableOriginal(original));
    });
  }
  if (everything || options.unresolved) {
    reader.unresolved(Orvane::ReplyQuery::kUnresolved, [&](const Orvane::UnresolvedReply& reply) {
      emit(json ? jsonReply(reply) : readableReply(reply));
    });
  }
  if (everything) {
    reader.conflicts([&](const Orvane::ConflictRecord& conflict) {
      emit(json ? jsonConflict(conflict) : readableConflict(conflict));
    });
  }
  return true;
}

}  // namespace

int statusCommand(const std::vector<std::string>& arguments) {
  StatusOptions options;
  if (const auto done = readCommandOptions(
          [&] {
            options = parseStatusOptions(arguments);
            return options.help;
          },
          statusUsageText(), "status"))
    return *done;
  std::unique_ptr<Orvane::FeedbackStore> store;
  try {
    store = Orvane::FeedbackStore::open(*options.store, Orvane::FeedbackStore::Opening::kReadOnly,
                                        storeClient("status"));
  } catch (const Orvane::StoreBusy& e) {
    printError(std::string("store: ") + e.what());
    return kExitStoreBusy;
  } catch (const Orvane::StoreError& e) {
    printError(std::string("store: ") + e.what());
    return kExitUsage;
  }
  bool found = true;
  try {
    store->read([&](Orvane::StoreReader& reader) { found = printStatus(reader, options); });
  } catch (const Orvane::StoreBusy& e) {
    printError(std::string("store: ") + e.what());
    return kExitStoreBusy;
  } catch (const Orvane::StoreError& e) {
    resultsOutput().drain();
    printError(std::string("store: ") + e.what());
    return kExitFailed;
  }
  if (!found) {
    printError("no original \"" + *options.history + "\" in the store");
    return kExitFailed;
  }
  resultsOutput().flush();
  return kExitOk;
}

}  // namespace mteval
