/*
 * Turns mteval's command line into an Options value and holds the usage text and the handling of
 * usage errors. One static table ties each value-taking evaluation option to the function that
 * stores its value; addEvaluationOptions binds entries of it to an Options object, and
 * readArguments then walks the arguments and calls the bound actions. parseOptions runs these
 * steps for plain evaluation and checks combinations of options afterwards, when the order in
 * which they were given no longer matters. Bad input travels as UsageError up to
 * readCommandOptions, which turns it into an exit status. Parsing stores the chosen correlation
 * methods; the host takes them over when configureHost is called.
 */
#include "Options.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iostream>
#include <mutex>

#include "CorrelationMethods.h"
#include "ExitStatus.h"
#include "ResultsOutput.h"
#include "StandardError.h"

namespace mteval {
namespace {

// More threads than this only add contention: evaluation of one file is short.
const unsigned kMaxJobs = 256;

// Looks `name` up among the option's name and value pairs by exact, case-sensitive comparison. The
// enum type follows from the option passed in, so one template serves the TFD, SWIFT and SAA
// methods.
template <typename Method>
Method methodNamed(const CorrelationMethodOption<Method>& option, const std::string& name) {
  for (const auto& method : option.methods) {
    if (name == method.first) return method.second;
  }
  throw UsageError(std::string(option.option) + " must be one of " + methodChoices(option) +
                   ", not \"" + name + "\"");
}

// Accepts decimal digits alone: a sign, a blank or an empty text is refused. "12" is built up as
// 0*10+1 = 1, then 1*10+2 = 12.
unsigned jobsNamed(const std::string& text) {
  unsigned long jobs = 0;
  // The length limit keeps the sum at 9999 or less, so it cannot overflow before the range check.
  // It counts leading zeros too: "0256" gives 256, while "00256" is refused.
  bool digits = !text.empty() && text.size() <= 4;
  for (char c : text) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) jobs = jobs * 10 + static_cast<unsigned long>(c - '0');
  }
  if (!digits || jobs == 0 || jobs > kMaxJobs) {
    throw UsageError("--jobs must be a whole number from 1 to " + std::to_string(kMaxJobs) +
                     ", not \"" + text + "\"");
  }
  return static_cast<unsigned>(jobs);
}

// Splits at the first "=", so the value may hold more of them: "A=B=C" stores "B=C" under "A".
// "A=" stores an empty value, but "=B" is refused because the name would be empty.
void addFeedbackField(const std::string& item, Options& options) {
  const std::size_t equals = item.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError("--feedback-field must read NAME=VALUE, not \"" + item + "\"");
  }
  options.feedbackFields[item.substr(0, equals)] = item.substr(equals + 1);
}

// Each option that takes a value, and what it does with it.
const std::map<std::string, std::function<void(const std::string&, Options&)>>& valueOptions() {
  // Built at the first call and kept until the program ends; addEvaluationOptions relies on that,
  // since its closures hold references to these functions. The functions for methods and jobs and
  // addFeedbackField may throw UsageError, which passes through readArguments to its caller.
  static const std::map<std::string, std::function<void(const std::string&, Options&)>> table = {
      {"--plugin", [](const std::string& v, Options& o) { o.pluginPath = v; }},
      {kTfdMethodOption.option,
       [](const std::string& v, Options& o) { o.tfdMethod = methodNamed(kTfdMethodOption, v); }},
      {kSwiftMethodOption.option,
       [](const std::string& v, Options& o) {
         o.swiftMethod = methodNamed(kSwiftMethodOption, v);
       }},
      {kSaaMethodOption.option,
       [](const std::string& v, Options& o) { o.saaMethod = methodNamed(kSaaMethodOption, v); }},
      {"--feedback-token", [](const std::string& v, Options& o) { o.feedbackToken = v; }},
      {"--feedback-id", [](const std::string& v, Options& o) { o.feedbackId = v; }},
      {"--feedback-field", addFeedbackField},
      {"--log", [](const std::string& v, Options& o) { o.logPath = v; }},
      {"--jobs", [](const std::string& v, Options& o) { o.jobs = jobsNamed(v); }},
      {"--out", [](const std::string& v, Options& o) { o.outDir = v; }},
  };
  return table;
}

}  // namespace

// Works in one pass and runs each action as soon as its argument is met, so actions before a
// faulty argument have already taken effect when UsageError is thrown. Reading also goes on after
// --help: an unknown option behind it still throws.
void readArguments(const std::vector<std::string>& arguments, const OptionTable& table,
                   const std::function<void(const std::string&)>& operand) {
  // The short forms, each of a long option that a command may have.
  static const std::map<std::string, std::string> kShortForms = {{"-h", "--help"},
                                                                 {"-V", "--version"}};
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Takes whatever is not a long option: operands, the lone "-", short forms, and everything
    // after "--".
    if (optionsEnded || argument == "-" || argument.compare(0, 2, "--") != 0) {
      if (!optionsEnded && argument.size() > 1 && argument[0] == '-' && argument != "-") {
        // The whole argument must match a short form, so "-hV" is unknown. A known short form is
        // refused as well when the command's table lacks its long option.
        const auto shortForm = kShortForms.find(argument);
        const auto flag = shortForm == kShortForms.end() ? table.flags.end()
                                                         : table.flags.find(shortForm->second);
        if (flag == table.flags.end()) throw UsageError("unknown option \"" + argument + "\"");
        flag->second();
        continue;
      }
      operand(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // For "--jobs=4" the "=" is at 6, which gives the name "--jobs" and later the value "4".
    // Without "=", `equals` is npos and substr returns the whole argument.
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const auto flag = table.flags.find(name);
    if (flag != table.flags.end()) {
      if (equals != std::string::npos) throw UsageError(name + " takes no value");
      flag->second();
      continue;
    }
    const auto option = table.values.find(name);
    if (option == table.values.end()) throw UsageError("unknown option \"" + name + "\"");
    if (equals != std::string::npos) {
      option->second(argument.substr(equals + 1));
    } else if (i + 1 < arguments.size()) {
      // The next argument is consumed whatever it looks like, which lets "--log -" work; "--log
      // --json" likewise makes "--json" the log path. Advancing `i` keeps the value from being
      // read again as an operand or option.
      option->second(arguments[++i]);
    } else {
      throw UsageError(name + " needs a value");
    }
  }
}

void configureHost(const Options& options) {
  RoutingMessageEvaluator::setTFDACKMethod(options.tfdMethod);
  RoutingMessageEvaluator::setSwiftACKMethod(options.swiftMethod);
  RoutingMessageEvaluator::setSAAACKMethod(options.saaMethod);
}

void addEvaluationOptions(OptionTable& table, Options& options,
                          const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // `apply` refers to the function inside the static table, so the closure stays valid after
    // this loop. A name the table lacks makes at() throw std::out_of_range, not UsageError.
    const auto& apply = valueOptions().at(name);
    table.values[name] = [&apply, &options](const std::string& value) { apply(value, options); };
  }
}

Options parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  OptionTable table;
  for (const auto& option : valueOptions()) {
    addEvaluationOptions(table, options, {option.first});
  }
  // Makes the action of a flag that replaces evaluation. `chosen` is captured by value because the
  // parameter is gone when the closure runs. The first such flag wins: "--version --help" leaves
  // kVersion.
  const auto action = [&options](Options::Action chosen) {
    return [&options, chosen] {
      if (options.action == Options::Action::kEvaluate) options.action = chosen;
    };
  };
  table.flags = {{"--help", action(Options::Action::kHelp)},
                 {"--version", action(Options::Action::kVersion)},
                 {"--json", [&options] { options.json = true; }},
                 {"--to-xml", [&options] { options.toXml = true; }},
                 {"--quiet", [&options] { options.quiet = true; }}};
  readArguments(arguments, table,
                [&options](const std::string& file) { options.files.push_back(file); });
  // A missing FILE matters for evaluation alone; the checks below apply with --help and --version
  // too.
  if (options.action == Options::Action::kEvaluate && options.files.empty()) {
    throw UsageError("no FILE given");
  }
  if (options.outDir && !options.toXml) throw UsageError("--out needs --to-xml");
  if (options.json && options.toXml) {
    throw UsageError("--json and --to-xml exclude each other: --to-xml prints XML");
  }
  // Catches "--out=", which sets `outDir` to an empty text and so differs from leaving the option
  // out.
  if (options.outDir && options.outDir->empty()) throw UsageError("--out needs a folder");
  // Standard input can be read only once.
  if (std::count(options.files.begin(), options.files.end(), "-") > 1) {
    throw UsageError("standard input (\"-\") given more than once");
  }
  return options;
}

bool wantsProgress(const Options& options) {
  // An unset `logPath` compares unequal to "-", so having no log allows progress just as a log
  // file does.
  return !options.quiet && options.logPath != std::optional<std::string>("-");
}

// The default token comes from the constant that also initialises Options::feedbackToken, so the
// two agree. The other option lines are plain text: a change to valueOptions() or to the flags in
// parseOptions has to be repeated here.
std::string usageText() {
  return "usage: mteval [OPTIONS] FILE...        (FILE \"-\" reads standard input)\n"
         "       mteval replay --store DB [OPTIONS] JOURNAL...\n"
         "       mteval status --store DB [--json] [--history MQID] [OPTIONS]\n"
         "       mteval serve --store DB [--listen ADDR:PORT]\n"
         "       (the feedback store's commands: see mteval COMMAND --help)\n"
         "Evaluates SWIFT MT messages in XML with the evaluator plugin, as the routing engine\n"
         "does, and prints every answer. A FILE whose first characters are \"{1:\" holds FIN\n"
         "messages: each is converted to XML and evaluated on its own, as FILE#1, FILE#2...\n"
         "  --plugin PATH                     plugin to load; default: the "
         "libDavarOriZozovuz.so.0\n"
         "                                    built or installed beside mteval\n" +
         correlationMethodUsage() +
         "  --feedback-token TEXT             correlation token of the host's feedback record;\n"
         "                                    default \"" +
         RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID +
         "\"\n"
         "  --feedback-id TEXT                its correlation id; default empty\n"
         "  --feedback-field NAME=VALUE       an aggregation field of it, repeatable\n"
         "                                    (e.g. MQCODE=0)\n"
         "  --json                            one JSON object per message (JSON Lines)\n"
         "  --log FILE|-                      where the plugin's log lines go (\"-\" standard\n"
         "                                    error); default: no log\n"
         "  --jobs N                          evaluate on N threads, also the messages of one\n"
         "                                    file; output stays in input order; default 1\n"
         "  --to-xml                          print the XML of each message instead (FIN\n"
         "                                    converted, XML as it stands), one document after\n"
         "                                    another; loads no plugin\n"
         "  --out DIR                         with --to-xml: write each message to DIR/NAME.xml,\n"
         "                                    NAME#N.xml for the N-th of a file of several\n"
         "  --quiet                           no progress line on a terminal\n"
         "  --help, -h                        this text\n"
         "  --version, -V                     mteval's version and the plugin's\n"
         "Exit status: 0 all messages evaluated, 1 some file or message could not be read,\n"
         "converted, parsed or evaluated, or output could not be written, 2 bad options or\n"
         "no plugin.\n";
}

// Handles UsageError alone; any other exception from `parse` goes on to the caller.
std::optional<int> readCommandOptions(const std::function<bool()>& parse, const std::string& usage,
                                      const std::string& command) {
  try {
    if (!parse()) return std::nullopt;
  } catch (const UsageError& e) {
    printError(e.what());
    // The hint is written in several pieces; holding the lock keeps them together against other
    // threads that take the same lock. It is acquired after printError has returned.
    const std::lock_guard<std::mutex> lock(standardErrorLock());
    std::cerr << "Try 'mteval " << (command.empty() ? "" : command + " ") << "--help'.\n";
    return kExitUsage;
  }
  resultsOutput().stream() << usage;
  return kExitOk;
}

}  // namespace mteval
