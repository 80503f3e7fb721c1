#include "Replay.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "ExitStatus.h"
#include "Journal.h"
#include "JournalFollower.h"
#include "MessageName.h"
#include "MessageReader.h"
#include "Options.h"
#include "PluginRun.h"
#include "ResultsOutput.h"
#include "RunInOrder.h"
#include "StandardError.h"
#include "StopSignals.h"
#include "StoreReport.h"
#include "Trace.h"
#include "runtime/DocumentParser.h"
#include "runtime/PluginLibrary.h"
#include "runtime/Utf.h"
#include "store/FeedbackStore.h"

namespace mteval {
namespace {

// Lines read and evaluated at a time: bounds the memory a long journal costs.
const std::size_t kChunkLines = 4096;
// Lines that one thread evaluates in a row.
const std::size_t kGroupLines = 32;
// Events committed in one transaction: a commit costs a disk flush, so one per event would
// make the store the bottleneck. A run killed part-way loses at most one batch, which running
// the journal again applies (whatever was committed is then a duplicate).
const std::size_t kBatchEvents = 512;

// In --follow, how long the journal is left alone when it has no complete line: an event waits
// for this, its evaluation and its commit at most.
const std::chrono::milliseconds kFollowPause(200);

std::string replayUsageText() {
  return "usage: mteval replay --store DB [OPTIONS] JOURNAL...\n"
         "       mteval replay --store DB --follow [OPTIONS] JOURNAL\n"
         "Evaluates the messages of each journal (JSON Lines, one event a line, in arrival\n"
         "order) with the evaluator plugin and applies them to the feedback store DB:\n"
         "  {\"sent\": \"FILE\", \"mqid\": \"M1\"}   (optional \"correlid\", default the mqid)\n"
         "      registers a message we sent;\n"
         "  {\"received\": \"FILE\", \"feedback\": {\"token\": \"MQID\", \"id\": \"M1\",\n"
         "      \"fields\": {\"MQCODE\": \"0\"}}}   applies a reply (feedback optional).\n"
         "FILE is relative to the journal's folder; FILE#N names the N-th message of a file.\n"
         "  --store DB                        an SQLite file (created if absent) or a\n"
         "                                    postgresql:// URI\n"
         "  --follow                          keep reading JOURNAL as it grows (as tail -F\n"
         "                                    does: across rotation), until SIGINT or SIGTERM\n"
         "  --json                            one JSON object per event\n"
         "  --plugin PATH                     as for evaluation\n"
         "  --tfd-method mqid|mir|correlid    default mir\n"
         "  --swift-method mqid|trn|correlid  default mqid\n"
         "  --saa-method mqid|trn|correlid    default mqid\n"
         "  --jobs N                          evaluate on N threads; events are applied and\n"
         "                                    reported in journal order; default 1\n"
         "  --help\n"
         "Exit status: 0 every event applied, 1 some event failed, 2 bad options, no plugin or\n"
         "no store.\n";
}

struct ReplayOptions {
  Options evaluation;
  std::optional<std::string> store;
  std::vector<std::string> journals;
  bool json = false;
  bool follow = false;
  bool help = false;
};

ReplayOptions parseReplayOptions(const std::vector<std::string>& arguments) {
  ReplayOptions options;
  OptionTable table;
  addEvaluationOptions(table, options.evaluation,
                       {"--plugin", "--tfd-method", "--swift-method", "--saa-method", "--jobs"});
  table.values["--store"] = [&options](const std::string& v) { options.store = v; };
  table.flags = {{"--json", [&options] { options.json = true; }},
                 {"--follow", [&options] { options.follow = true; }},
                 {"--help", [&options] { options.help = true; }}};
  readArguments(arguments, table,
                [&options](const std::string& journal) { options.journals.push_back(journal); });
  if (!options.help) {
    if (!options.store) throw UsageError("--store DB is required");
    if (options.journals.empty()) throw UsageError("no JOURNAL given");
    if (options.follow && options.journals.size() != 1) {
      throw UsageError("--follow reads one JOURNAL");
    }
  }
  return options;
}

// The messages of the files read last, so that a journal naming FILE#1, FILE#2, ... between
// other files reads FILE once.
class MessageLoader {
 public:
  // Returns the XML of the message at `place`. Throws std::runtime_error naming the file or the
  // message.
  std::string xmlOf(const MessagePlace& place, const std::string& file) {
    const std::vector<InputMessage>& messages = messagesOf(place.path);
    const std::size_t count = messages.size();
    // An input that cannot be read, or a file of one bad message, says so first.
    if (count == 1 && messages.front().failure) return documentOf(messages.front());
    if (!place.index) {
      if (count != 1) {
        throw std::runtime_error(file + ": holds " + std::to_string(count) +
                                 " messages; name one as " + file + "#N");
      }
      return documentOf(messages.front());
    }
    if (*place.index > count) {
      throw std::runtime_error(file + ": " + messagesHeldText(count));
    }
    return documentOf(messages[*place.index - 1]);
  }

 private:
  static const std::size_t kFilesKept = 8;

  static std::string documentOf(const InputMessage& message) {
    try {
      return documentText(message);
    } catch (...) {
      throw std::runtime_error(failureText(message.name, std::current_exception()));
    }
  }

  const std::vector<InputMessage>& messagesOf(const std::string& path) {
    const auto cached = std::find_if(m_Files.begin(), m_Files.end(),
                                     [&](const auto& file) { return file.first == path; });
    if (cached != m_Files.end()) {
      std::rotate(m_Files.begin(), cached, cached + 1);
      return m_Files.front().second;
    }
    std::vector<InputMessage> messages;
    MessageReader reader(path);
    while (std::optional<InputMessage> message = reader.next()) {
      messages.push_back(std::move(*message));
    }
    if (m_Files.size() == kFilesKept) m_Files.pop_back();
    m_Files.emplace(m_Files.begin(), path, std::move(messages));
    return m_Files.front().second;
  }

  std::vector<std::pair<std::string, std::vector<InputMessage>>> m_Files;  // the last used first
};

// A journal line, evaluated and ready for the store, or its error.
struct PreparedEvent {
  ReplayedEvent report;
  std::optional<Orvane::StoreEvent> event;
};

PreparedEvent prepare(const JournalLine& line, const std::string& folder, Plugin& plugin,
                      Orvane::DocumentParser& parser, MessageLoader& loader) {
  PreparedEvent prepared;
  prepared.report.line = line.number;
  if (line.overLong) {
    prepared.report.error =
        "the line is longer than " + std::to_string(kJournalLineLimit) + " bytes";
    return prepared;
  }
  JournalEvent event;
  try {
    event = parseJournalLine(line.text);
  } catch (const JournalError& e) {
    prepared.report.file = fileNamedIn(line.text);
    prepared.report.error = e.what();
    return prepared;
  }
  prepared.report.file = event.file;
  try {
    const std::string xml = loader.xmlOf(placeOf(folder, event.file), event.file);
    const Orvane::DocumentPtr document = parser.parse(xml, event.file);
    const std::string ns = Orvane::toUtf8(document->getDocumentElement()->getNamespaceURI());
    if (!plugin.hasNamespace(ns)) {
      throw std::runtime_error(event.file + ": the plugin does not evaluate the namespace \"" + ns +
                               "\"");
    }
    const std::unique_ptr<RoutingMessageEvaluator> evaluator =
        Orvane::newEvaluator(plugin, document.get());
    if (event.kind == JournalEvent::Kind::kSent) {
      prepared.event = Orvane::sentMessageOf(*evaluator, event.mqid, event.correlid);
    } else {
      prepared.event = Orvane::Reply{event.file, Orvane::replyIdentity(xml, event.feedback),
                                     evaluator->getAggregationCode(event.feedback)};
    }
  } catch (const Orvane::PluginError&) {
    throw;  // the plugin is broken, not this event
  } catch (const std::exception& e) {
    prepared.report.error = e.what();
  }
  return prepared;
}

// The store failed: the run cannot go on.
struct StoreFailure {
  std::string message;
};

// Applies the events of `batch` in one transaction, then reports every line of it in order.
class BatchPrinter {
 public:
  BatchPrinter(Orvane::FeedbackStore& store, bool json) : m_Store(store), m_Json(json) {}

  void add(PreparedEvent prepared) {
    if (!prepared.report.error.empty()) m_Failed = true;
    if (prepared.event) ++m_Events;
    m_Batch.push_back(std::move(prepared));
    if (m_Events >= kBatchEvents) flush();
  }

  // Throws StoreFailure when the store refuses the batch.
  void flush() {
    if (m_Batch.empty()) return;
    std::vector<Orvane::StoreEvent> events;
    for (PreparedEvent& prepared : m_Batch) {
      if (prepared.event) events.push_back(std::move(*prepared.event));
    }
    std::vector<Orvane::EventResult> results;
    try {
      results = m_Store.apply(events);
    } catch (const Orvane::StoreError& e) {
      throw StoreFailure{std::string(e.what()) + "; the events of lines " +
                         std::to_string(m_Batch.front().report.line) + " to " +
                         std::to_string(m_Batch.back().report.line) + " were not applied"};
    }
    std::size_t next = 0;
    for (PreparedEvent& prepared : m_Batch) {
      if (prepared.report.error.empty()) prepared.report.result = std::move(results.at(next++));
      resultsOutput().stream() << (m_Json ? jsonLine(prepared.report)
                                          : readableLine(prepared.report))
                               << '\n';
    }
    resultsOutput().flush();
    m_Batch.clear();
    m_Events = 0;
  }

  bool failed() const { return m_Failed; }

 private:
  Orvane::FeedbackStore& m_Store;
  bool m_Json;
  std::vector<PreparedEvent> m_Batch;
  std::size_t m_Events = 0;
  bool m_Failed = false;
};

std::string folderOf(const std::string& journal) {
  const std::string folder = std::filesystem::path(journal).parent_path().string();
  return folder.empty() ? "." : folder;
}

// Adds `line` to `chunk` unless it is blank, without the carriage return of a CRLF journal.
void addLine(std::vector<JournalLine>& chunk, JournalLine line) {
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  if (!line.overLong && line.text.find_first_not_of(" \t") == std::string::npos) return;
  chunk.push_back(std::move(line));
}

// Evaluates the lines of `chunk` on the threads and hands their events to `printer` in order.
void replayChunk(const std::vector<JournalLine>& chunk, const std::string& folder,
                 const ReplayOptions& options, Plugin& plugin, BatchPrinter& printer) {
  // Lines go to the threads a group at a time, so that handing a result over to this thread
  // costs little beside evaluating it.
  using Group = std::vector<PreparedEvent>;
  const std::size_t groups = (chunk.size() + kGroupLines - 1) / kGroupLines;
  runInOrder<Group>(
      groups, options.evaluation.jobs,
      [&]() -> std::function<Group(std::size_t)> {
        auto parser = std::make_shared<Orvane::DocumentParser>();
        auto loader = std::make_shared<MessageLoader>();
        return [&, parser, loader](std::size_t group) {
          Group prepared;
          const std::size_t end = std::min(chunk.size(), (group + 1) * kGroupLines);
          for (std::size_t index = group * kGroupLines; index < end; ++index) {
            prepared.push_back(prepare(chunk[index], folder, plugin, *parser, *loader));
          }
          return prepared;
        };
      },
      [&](Group& prepared) {
        for (PreparedEvent& event : prepared) printer.add(std::move(event));
      });
}

// Returns false iff the journal could not be read; throws StoreFailure.
bool replayJournal(const std::string& journal, const ReplayOptions& options, Plugin& plugin,
                   BatchPrinter& printer) {
  std::ifstream in(journal, std::ios::binary);
  if (!in) {
    resultsOutput().drain();
    printError(journal + ": cannot open: " + std::generic_category().message(errno));
    return false;
  }
  const std::string folder = folderOf(journal);
  std::size_t number = 0;
  for (bool more = true; more;) {
    std::vector<JournalLine> chunk;
    std::string text;
    while (chunk.size() < kChunkLines && (more = static_cast<bool>(std::getline(in, text)))) {
      addLine(chunk, JournalLine{++number, std::move(text)});
    }
    replayChunk(chunk, folder, options, plugin, printer);
  }
  printer.flush();
  if (in.bad()) {
    resultsOutput().drain();
    printError(journal + ": cannot read: " + std::generic_category().message(errno));
    return false;
  }
  return true;
}

// Applies the events of `journal` as its lines are completed, until `stop`; commits what it
// read before it returns. Every chunk is committed as it is evaluated (at most a batch of
// lines), so that an event waits for no later one. Throws StoreFailure, or std::runtime_error
// when the journal cannot be read.
void followJournal(const std::string& journal, const ReplayOptions& options, Plugin& plugin,
                   BatchPrinter& printer, StopSignals& stop) {
  JournalFollower follower(journal, [](const std::string& notice) {
    resultsOutput().drain();
    printError(notice);
  });
  const std::string folder = folderOf(journal);
  while (!stop.arrived()) {
    std::vector<JournalLine> lines;
    if (follower.readAvailable(lines, kBatchEvents) == 0) {
      if (stop.wait(kFollowPause)) break;
      continue;
    }
    std::vector<JournalLine> chunk;
    for (JournalLine& line : lines) addLine(chunk, std::move(line));
    replayChunk(chunk, folder, options, plugin, printer);
    printer.flush();
  }
}

}  // namespace

int replayCommand(const std::vector<std::string>& arguments) {
  ReplayOptions options;
  if (const auto done = readCommandOptions(
          [&] {
            options = parseReplayOptions(arguments);
            return options.help;
          },
          replayUsageText()))
    return *done;
  Orvane::FileOutputter::terminate();
  configureHost(options.evaluation);
  // Before any thread starts, which inherits the blocking of the signals.
  std::optional<StopSignals> stop;
  if (options.follow) stop.emplace();

  return runWithPlugin(options.evaluation.pluginPath, [&](Plugin& plugin) {
    std::unique_ptr<Orvane::FeedbackStore> store;
    try {
      store = Orvane::FeedbackStore::open(*options.store);
    } catch (const Orvane::StoreError& e) {
      printError(std::string("store: ") + e.what());
      return kExitUsage;
    }
    BatchPrinter printer(*store, options.json);
    bool failed = false;
    try {
      if (stop) {
        followJournal(options.journals.front(), options, plugin, printer, *stop);
      } else {
        for (const std::string& journal : options.journals) {
          failed = !replayJournal(journal, options, plugin, printer) || failed;
        }
      }
    } catch (const StoreFailure& failure) {
      resultsOutput().drain();
      printError("store: " + failure.message);
      return kExitFailed;
    }
    return failed || printer.failed() ? kExitFailed : kExitOk;
  });
}

}  // namespace mteval
