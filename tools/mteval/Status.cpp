#include "Status.h"

#include <optional>

#include "ExitStatus.h"
#include "Options.h"
#include "ResultsOutput.h"
#include "StandardError.h"
#include "StoreReport.h"
#include "store/FeedbackStore.h"

namespace mteval {
namespace {

std::string statusUsageText() {
  return "usage: mteval status --store DB [--json] [--history MQID]\n"
         "Prints what the feedback store DB (an SQLite file or a postgresql:// URI) holds: a\n"
         "line per original with its keys, state and fields, then the replies still pending\n"
         "and those that found several originals (ambiguous).\n"
         "  --store DB        the store; it must exist\n"
         "  --json            one JSON object per line\n"
         "  --history MQID    instead, every reply applied to the original MQID, oldest first\n"
         "  --help\n"
         "Exit status: 0 printed, 1 no such original or the store failed, 2 bad options or no\n"
         "store.\n";
}

struct StatusOptions {
  std::optional<std::string> store;
  std::optional<std::string> history;
  bool json = false;
  bool help = false;
};

StatusOptions parseStatusOptions(const std::vector<std::string>& arguments) {
  StatusOptions options;
  OptionTable table;
  table.flags = {{"--json", [&options] { options.json = true; }},
                 {"--help", [&options] { options.help = true; }}};
  table.values = {{"--store", [&options](const std::string& v) { options.store = v; }},
                  {"--history", [&options](const std::string& v) { options.history = v; }}};
  readArguments(arguments, table, [](const std::string& argument) {
    throw UsageError("unexpected argument \"" + argument + "\"");
  });
  if (!options.help && !options.store) throw UsageError("--store DB is required");
  return options;
}

}  // namespace

int statusCommand(const std::vector<std::string>& arguments) {
  StatusOptions options;
  if (const auto done = readCommandOptions(
          [&] {
            options = parseStatusOptions(arguments);
            return options.help;
          },
          statusUsageText()))
    return *done;
  std::unique_ptr<Orvane::FeedbackStore> store;
  try {
    store = Orvane::FeedbackStore::open(*options.store, Orvane::FeedbackStore::Opening::kExisting);
  } catch (const Orvane::StoreError& e) {
    printError(std::string("store: ") + e.what());
    return kExitUsage;
  }
  try {
    if (options.history) {
      const auto history = store->history(*options.history);
      if (!history) {
        printError("no original \"" + *options.history + "\" in the store");
        return kExitFailed;
      }
      resultsOutput().stream() << (options.json ? jsonHistory(*history)
                                                : readableHistory(*history));
    } else {
      const Orvane::StoreStatus status = store->status();
      resultsOutput().stream() << (options.json ? jsonStatus(status) : readableStatus(status));
    }
  } catch (const Orvane::StoreError& e) {
    resultsOutput().drain();
    printError(std::string("store: ") + e.what());
    return kExitFailed;
  }
  resultsOutput().flush();
  return kExitOk;
}

}  // namespace mteval
