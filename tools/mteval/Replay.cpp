#include "Replay.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "CorrelationMethods.h"
#include "CrashReport.h"
#include "ExitStatus.h"
#include "Journal.h"
#include "JournalFollower.h"
#include "MessageIndex.h"
#include "MessageReader.h"
#include "Options.h"
#include "OutputSink.h"
#include "PluginRun.h"
#include "PrintVersion.h"
#include "ResultsOutput.h"
#include "RunInOrder.h"
#include "StandardError.h"
#include "StopSignals.h"
#include "StoreClient.h"
#include "StoreReport.h"
#include "TerminalText.h"
#include "Trace.h"
#include "fin/FinConverter.h"
#include "runtime/DocumentParser.h"
#include "runtime/PluginLibrary.h"
#include "runtime/Utf.h"
#include "store/EventLimits.h"
#include "store/FeedbackStore.h"

namespace mteval {
namespace {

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
         "Either may carry \"at\": its time, RFC 3339 with offset (\"2026-12-21T09:00:00Z\").\n"
         "FILE is relative to the journal's folder (for \"-\", standard input, the current\n"
         "folder); FILE#N names the N-th message of a file. Several journals are replayed one\n"
         "after another, their lines numbered in each.\n"
         "  --store DB                        an SQLite file (created if absent) or a\n"
         "                                    postgresql:// URI\n"
         "  --follow                          keep reading JOURNAL as it grows (as tail -F\n"
         "                                    does: across rotation), until SIGINT or SIGTERM\n"
         "  --json                            one JSON object per event\n"
         "  --plugin PATH                     as for evaluation\n" +
         correlationMethodUsage() +
         "  --jobs N                          evaluate on N threads; events are applied and\n"
         "                                    reported in journal order; default 1\n"
         "  --help, -h                        this text\n"
         "  --version, -V                     mteval's version and the plugin's\n"
         "Exit status: 0 every event applied, 1 some event or journal failed (each also on\n"
         "standard error as JOURNAL:LINE) or standard output could not be written (standard\n"
         "error names the last event applied), 2 bad options, no plugin or no store, 3 the store\n"
         "failed part-way (standard error names the first event not applied, and the batch that\n"
         "may have been, when the connection was lost while it was committed), 4 another\n"
         "session held the store's schema lock (PostgreSQL) past the wait: nothing was done.\n";
}

struct ReplayOptions {
  Options evaluation;
  std::optional<std::string> store;
  std::vector<std::string> journals;
  bool json = false;
  bool follow = false;
  bool help = false;
  bool version = false;
};

ReplayOptions parseReplayOptions(const std::vector<std::string>& arguments) {
  ReplayOptions options;
  OptionTable table;
  addEvaluationOptions(table, options.evaluation,
                       {"--plugin", "--tfd-method", "--swift-method", "--saa-method", "--jobs"});
  table.values["--store"] = [&options](const std::string& v) { options.store = v; };
  table.flags = {{"--json", [&options] { options.json = true; }},
                 {"--follow", [&options] { options.follow = true; }},
                 {"--help", [&options] { options.help = true; }},
                 {"--version", [&options] { options.version = true; }}};
  readArguments(arguments, table,
                [&options](const std::string& journal) { options.journals.push_back(journal); });
  if (!options.help && !options.version) {
    if (!options.store) throw UsageError("--store DB is required");
    if (options.journals.empty()) throw UsageError("no JOURNAL given");
    if (options.follow && options.journals.size() != 1) {
      throw UsageError("--follow reads one JOURNAL");
    }
    // Standard input has no name to follow across a rotation, and ends only once.
    if (options.follow && options.journals.front() == "-") {
      throw UsageError("--follow reads a journal file, not standard input");
    }
  }
  return options;
}

// The document of `message`, which the journal names `file`: XML parsed, FIN built from its
// fields as evaluation builds it. Throws std::runtime_error naming the file.
Orvane::DocumentPtr documentOf(const InputMessage& message, const std::string& file,
                               Orvane::DocumentParser& parser) {
  try {
    if (message.failure) std::rethrow_exception(message.failure);
    if (message.format == InputFormat::kXml) return parser.parse(message.bytes, file);
    return Orvane::buildFinEntryDocument(Orvane::FinText{message.offset, message.bytes}, file);
  } catch (const Orvane::ParseError&) {
    throw;  // names the file, with line and column
  } catch (...) {
    throw std::runtime_error(failureText(message.name, std::current_exception()));
  }
}

// A journal line, evaluated and ready for the store, or its error.
struct PreparedEvent {
  ReplayedEvent report;
  std::optional<Orvane::StoreEvent> event;
};

// A journal line as the evaluating threads take it: the event it holds, or why it holds none.
struct LineEvent {
  std::size_t number = 0;
  std::optional<JournalEvent> event;
  std::optional<std::string> file;  // without an event: the FILE that the line names, if any
  std::string error;                // without an event: why
};

// The event of `line`. The thread that reads the journal reads its lines' events too, ahead
// of the threads that evaluate them: with one of those, the JSON of the line was a tenth of
// its work.
LineEvent eventOf(const JournalLine& line) {
  LineEvent read;
  read.number = line.number;
  if (line.overLong) {
    read.error = "the line is longer than " + std::to_string(kJournalLineLimit) + " bytes";
    return read;
  }
  try {
    read.event.emplace(parseJournalLine(line.text));
  } catch (const JournalError& e) {
    read.file = fileNamedIn(line.text);
    read.error = e.what();
  }
  return read;
}

// Fills `prepared`, made in place: moving a reply would copy its aggregation code.
void prepare(const std::string& journal, const LineEvent& line, const std::string& folder,
             Plugin& plugin, Orvane::DocumentParser& parser, MessageIndex& messages,
             PreparedEvent& prepared) {
  prepared.report.journal = journal;
  prepared.report.line = line.number;
  if (!line.event) {
    prepared.report.file = line.file;
    prepared.report.error = line.error;
    return;
  }
  const JournalEvent& event = *line.event;
  prepared.report.file = event.file;
  const EvaluatingMessage evaluating(event.file);
  try {
    const InputMessage message = messages.message(placeOf(folder, event.file), event.file);
    const Orvane::DocumentPtr document = documentOf(message, event.file, parser);
    const std::string ns = Orvane::toUtf8(document->getDocumentElement()->getNamespaceURI());
    if (!plugin.hasNamespace(ns)) {
      throw std::runtime_error(event.file + ": the plugin does not evaluate the namespace \"" + ns +
                               "\"");
    }
    const std::unique_ptr<RoutingMessageEvaluator> evaluator =
        Orvane::newEvaluator(plugin, document.get());
    const Orvane::EventOrigin origin{event.at, Orvane::EventSource{journal, line.number}};
    if (event.kind == JournalEvent::Kind::kSent) {
      Orvane::SentMessage sent = Orvane::sentMessageOf(*evaluator, event.mqid, event.correlid);
      sent.file = event.file;
      sent.origin = origin;
      prepared.event = std::move(sent);
    } else {
      auto& reply =
          std::get<Orvane::Reply>(prepared.event.emplace(std::in_place_type<Orvane::Reply>));
      reply.file = event.file;
      reply.code = evaluator->getAggregationCode(event.feedback);
      reply.identity = Orvane::replyIdentity(message.bytes, reply.code);
      reply.nack = evaluator->isNack();
      reply.origin = origin;
    }
    // A text the store would refuse fails this event alone, not the batch it would be part of.
    if (const std::optional<std::string> refused = Orvane::checkEvent(*prepared.event)) {
      prepared.event.reset();
      throw std::runtime_error(event.file + ": " + *refused);
    }
  } catch (const Orvane::PluginError&) {
    throw;  // the plugin is broken, not this event
  } catch (const std::exception& e) {
    prepared.report.error = e.what();
  }
}

// The store failed: the run cannot go on. Every event before `journal`:`line` was applied
// (and reported), none after `last`; those from `line` to `last` (one batch) too unless
// `uncertain`: the connection was lost while the store committed them.
struct StoreFailure {
  std::string reason;
  std::string journal;
  std::size_t line = 0;
  std::size_t last = 0;
  bool uncertain = false;
};

// Standard output failed once the store had applied every event up to `journal`:`line`: the
// run cannot go on, and what it applied is no longer reported.
struct OutputFailure {
  std::string reason;
  std::string journal;
  std::size_t line = 0;
};

// The store could not be opened: the run's one error.
struct StoreUnopened {
  std::string reason;
  bool busy = false;  // the wait for another session's schema lock passed its bound
};

// The store, opened on a thread of its own while the threads evaluate the first events, so that
// its opening (a new SQLite store's tables and the flushes of its first transactions: tens of
// milliseconds on a busy disk) no longer comes before the first evaluation. Nothing is reported
// before it is open: a store that cannot be opened is still the run's one error.
class StoreOpening {
 public:
  explicit StoreOpening(const std::string& location)
      : m_Opening(std::async(std::launch::async, [location] {
                    return Orvane::FeedbackStore::open(
                        location, Orvane::FeedbackStore::Opening::kCreateIfAbsent,
                        storeClient("replay"));
                  }).share()) {}

  // Waits for the store to be open. Throws StoreUnopened, or what else the opening threw,
  // however often it is asked.
  Orvane::FeedbackStore& store() {
    try {
      return *m_Opening.get();
    } catch (const Orvane::StoreBusy& e) {
      throw StoreUnopened{e.what(), true};
    } catch (const Orvane::StoreError& e) {
      throw StoreUnopened{e.what(), false};
    }
  }

 private:
  // Shared, so that each get() gives the store or rethrows its failure.
  std::shared_future<std::unique_ptr<Orvane::FeedbackStore>> m_Opening;
};

// Applies the events of a batch in one transaction, then reports every line of it in order.
class BatchPrinter {
 public:
  BatchPrinter(StoreOpening& store, bool json) : m_Store(store), m_Json(json) {
    m_Events.reserve(kBatchEvents);
    m_Reports.reserve(kBatchEvents);
  }

  // Copies the event and the report of `prepared`, not moving them: `prepared` goes back to
  // the thread that made it, which frees its memory. Memory that this thread freed for another
  // would make the two wait for each other's heap lock (and a reply's aggregation code, which
  // has no move, is copied all the same).
  void add(const PreparedEvent& prepared) {
    if (!prepared.report.error.empty()) m_Failed = true;
    if (prepared.event) m_Events.push_back(*prepared.event);
    m_Reports.push_back(prepared.report);
    if (m_Events.size() >= kBatchEvents) flush();
  }

  // Throws StoreFailure when the store refuses the batch, OutputFailure, StoreUnopened.
  void flush() {
    if (m_Reports.empty()) return;
    Orvane::FeedbackStore& store = m_Store.store();
    std::vector<Orvane::EventResult> results;
    try {
      results = store.apply(m_Events);
    } catch (const Orvane::StoreError& e) {
      throw StoreFailure{e.what(), m_Reports.front().journal, m_Reports.front().line,
                         m_Reports.back().line,
                         dynamic_cast<const Orvane::CommitUnknown*>(&e) != nullptr};
    }
    std::size_t next = 0;
    for (ReplayedEvent& report : m_Reports) {
      if (report.error.empty()) {
        report.result = std::move(results.at(next++));
      } else {
        // An error is the operator's business even when standard output goes to a file.
        resultsOutput().drain();
        printError(
            terminalText(report.journal + ":" + std::to_string(report.line) + ": " + report.error));
      }
      resultsOutput().stream() << (m_Json ? jsonLine(report) : readableLine(report)) << '\n';
    }
    try {
      resultsOutput().flush();
    } catch (const SinkError& e) {
      throw OutputFailure{e.what(), m_Reports.back().journal, m_Reports.back().line};
    }
    m_Events.clear();
    m_Reports.clear();
  }

  bool failed() const { return m_Failed; }

  // Reports `error` once the store is open. Throws StoreUnopened.
  void printJournalError(const std::string& error) {
    m_Store.store();
    resultsOutput().drain();
    printError(error);
  }

 private:
  StoreOpening& m_Store;
  bool m_Json;
  std::vector<Orvane::StoreEvent> m_Events;  // of the lines of m_Reports without an error
  std::vector<ReplayedEvent> m_Reports;      // every line of the batch, in order
  bool m_Failed = false;
};

// The journal named "-": standard input, its FILEs relative to the current folder.
const char* const kStandardInput = "-";

std::string folderOf(const std::string& journal) {
  if (journal == kStandardInput) return ".";
  const std::string folder = std::filesystem::path(journal).parent_path().string();
  return folder.empty() ? "." : folder;
}

// Evaluates the lines that `next` gives, until it gives none, on the threads and hands their
// events to `printer` in order. Blank lines are left out, and a CRLF journal's carriage returns.
void replayLines(const std::string& journal,
                 const std::function<std::optional<JournalLine>()>& next, const std::string& folder,
                 const ReplayOptions& options, Plugin& plugin, MessageIndex& messages,
                 BatchPrinter& printer) {
  // Lines go to the threads a group at a time, so that handing a result over to this thread
  // costs little beside evaluating it.
  using Lines = std::vector<LineEvent>;
  using Group = std::vector<PreparedEvent>;
  const std::function<std::optional<Lines>()> nextLines = [&]() -> std::optional<Lines> {
    Lines lines;
    while (lines.size() < kGroupLines) {
      std::optional<JournalLine> line = next();
      if (!line) break;
      if (!line->text.empty() && line->text.back() == '\r') line->text.pop_back();
      if (!line->overLong && line->text.find_first_not_of(" \t") == std::string::npos) continue;
      lines.push_back(eventOf(*line));
    }
    if (lines.empty()) return std::nullopt;
    return lines;
  };
  // Enough groups ahead that the threads evaluate the next batch while this thread has the
  // store commit the last one: the store's work and the evaluation overlap.
  const unsigned jobs = options.evaluation.jobs;
  const std::size_t window = 2 * kBatchEvents / kGroupLines + 4 * std::size_t{jobs};
  runInOrder<Lines, Group>(
      nextLines, jobs, window,
      [&]() -> std::function<Group(Lines&)> {
        auto parser = std::make_shared<Orvane::DocumentParser>();
        return [&, parser](Lines& lines) {
          Group prepared;
          prepared.reserve(lines.size());
          for (const LineEvent& line : lines) {
            prepared.emplace_back();
            prepare(journal, line, folder, plugin, *parser, messages, prepared.back());
          }
          return prepared;
        };
      },
      [&](Group& prepared) {
        for (PreparedEvent& event : prepared) printer.add(event);
      });
}

// Returns false iff the journal could not be read; throws StoreFailure.
bool replayJournal(const std::string& journal, const ReplayOptions& options, Plugin& plugin,
                   MessageIndex& messages, BatchPrinter& printer) {
  const bool standardInput = journal == kStandardInput;
  std::ifstream file;
  if (!standardInput) {
    file.open(journal, std::ios::binary);
    if (!file) {
      printer.printJournalError(journal +
                                ": cannot open: " + std::generic_category().message(errno));
      return false;
    }
    // A folder opens as a stream that fails at its first read, leaving no errno that says why.
    std::error_code unknown;
    if (std::filesystem::is_directory(journal, unknown)) {
      printer.printJournalError(journal +
                                ": cannot read: " + std::generic_category().message(EISDIR));
      return false;
    }
  }
  std::istream& in = standardInput ? std::cin : file;
  std::size_t number = 0;
  bool unended = false;
  replayLines(
      journal,
      [&]() -> std::optional<JournalLine> {
        JournalLine line;
        if (unended || !readJournalLine(in, line)) return std::nullopt;
        line.number = ++number;
        unended = line.unended;
        return line;
      },
      folderOf(journal), options, plugin, messages, printer);
  printer.flush();
  if (unended) {
    printer.printJournalError(journal + ": line " + std::to_string(number) +
                              " has no line break within " + std::to_string(kJournalLineSkipLimit) +
                              " bytes: the rest is not read");
    return false;
  }
  if (in.bad()) {
    printer.printJournalError(journal + ": cannot read: " + std::generic_category().message(errno));
    return false;
  }
  return true;
}

// Applies the events of `journal` as its lines are completed, until `stop`; commits what it
// read before it returns. Every chunk is committed as it is evaluated (at most a batch of
// lines), so that an event waits for no later one. Throws StoreFailure, or std::runtime_error
// when the journal cannot be read.
void followJournal(const std::string& journal, const ReplayOptions& options, Plugin& plugin,
                   MessageIndex& messages, BatchPrinter& printer, StopSignals& stop) {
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
    std::size_t taken = 0;
    replayLines(
        journal,
        [&]() -> std::optional<JournalLine> {
          if (taken == lines.size()) return std::nullopt;
          return std::move(lines[taken++]);
        },
        folder, options, plugin, messages, printer);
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
          replayUsageText(), "replay"))
    return *done;
  if (options.version) return printVersion(options.evaluation.pluginPath);
  Orvane::FileOutputter::terminate();
  configureHost(options.evaluation);
  // Before any thread starts, which inherits the blocking of the signals.
  std::optional<StopSignals> stop;
  if (options.follow) stop.emplace();

  return runWithPlugin(options.evaluation.pluginPath, [&](Plugin& plugin) {
    StoreOpening store(*options.store);
    const auto unopened = [](const StoreUnopened& failure) {
      printError("store: " + failure.reason);
      return failure.busy ? kExitStoreBusy : kExitUsage;
    };
    BatchPrinter printer(store, options.json);
    MessageIndex messages;
    bool failed = false;
    std::size_t current = 0;
    // The journals after the one being replayed, as a failure that ends the run names them.
    const auto unreadAfter = [&options](std::size_t journal) {
      std::string unread;
      for (std::size_t next = journal + 1; next < options.journals.size(); ++next) {
        unread += (unread.empty() ? "" : ", ") + options.journals[next];
      }
      return unread.empty() ? unread : ", and the journals " + unread;
    };
    try {
      if (stop) {
        store.store();
        followJournal(options.journals.front(), options, plugin, messages, printer, *stop);
      } else {
        for (; current < options.journals.size(); ++current) {
          failed = !replayJournal(options.journals[current], options, plugin, messages, printer) ||
                   failed;
        }
        // A journal without events opens (or makes) the store all the same.
        store.store();
      }
    } catch (const StoreUnopened& failure) {
      return unopened(failure);
    } catch (const OutputFailure& failure) {
      // Replayed again, the events applied are duplicates: the operator needs only the place.
      printError(failure.reason + "; applied: every event up to " + failure.journal + ":" +
                 std::to_string(failure.line) +
                 ", reported or not; not applied: every event after it" + unreadAfter(current));
      return kExitFailed;
    } catch (const StoreFailure& failure) {
      resultsOutput().drain();
      const std::string first = failure.journal + ":" + std::to_string(failure.line);
      const std::string last = failure.journal + ":" + std::to_string(failure.last);
      const std::string notApplied =
          failure.uncertain
              ? "; may have been applied (the connection was lost while the store committed "
                "them; replayed again, they are duplicates if so): " +
                    first + (failure.last == failure.line ? "" : " to " + last) +
                    "; not applied: every event after " + last
              : "; not applied: " + first + " and every event after it";
      printError("store: " + failure.reason + "; applied: every event reported above" + notApplied +
                 unreadAfter(current));
      return kExitStoreFailed;
    } catch (...) {
      // A store that cannot be opened is reported before any other failure, as it was when
      // the store was opened first.
      try {
        store.store();
      } catch (const StoreUnopened& failure) {
        return unopened(failure);
      }
      throw;
    }
    return failed || printer.failed() ? kExitFailed : kExitOk;
  });
}

}  // namespace mteval
