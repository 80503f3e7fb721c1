#ifndef ORVANE_TOOLS_MTEVAL_OPTIONS_H_
#define ORVANE_TOOLS_MTEVAL_OPTIONS_H_

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RoutingMessageEvaluator.h"
#include "runtime/CorrelationDefaults.h"

namespace mteval {

// What the command line asks for.
struct Options {
  enum class Action { kEvaluate, kHelp, kVersion };

  Action action = Action::kEvaluate;
  std::vector<std::string> files;         // in the order given; "-" is standard input
  std::optional<std::string> pluginPath;  // unset: the plugin installed or built beside mteval
  CorrelationOptions::TFDACKMethod tfdMethod = Orvane::kDefaultTfdMethod;
  CorrelationOptions::SwiftACKMethod swiftMethod = Orvane::kDefaultSwiftMethod;
  CorrelationOptions::SAAACKMethod saaMethod = Orvane::kDefaultSaaMethod;
  std::string feedbackToken = RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID;
  std::string feedbackId;
  std::map<std::string, std::string> feedbackFields;  // a name given twice keeps its last value
  bool json = false;
  bool toXml = false;                  // print each message's XML instead of evaluating it
  std::optional<std::string> outDir;   // with toXml: a file per message in this folder
  bool quiet = false;                  // no progress line on a terminal
  std::optional<std::string> logPath;  // unset: no log; "-": standard error
  unsigned jobs = 1;
};

// A command line that cannot be followed; what() says why, in one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options of one command: those that take no value and those that take one, each with
// what it does.
struct OptionTable {
  std::map<std::string, std::function<void()>> flags;
  std::map<std::string, std::function<void(const std::string& value)>> values;
};

// Reads `arguments` as every mteval command does: values follow their option as the next
// argument or after "=" (--jobs=4); "--" ends the options; each other argument ("-" included)
// goes to `operand`, in order; -h and -V stand for --help and --version where `table` has them.
// Throws UsageError for an unknown option, a value given to an option that takes none, or a
// value missing; an option's own action may throw it too.
void readArguments(const std::vector<std::string>& arguments, const OptionTable& table,
                   const std::function<void(const std::string&)>& operand);

// Adds to `table` the evaluation options named in `names` (e.g. "--plugin", "--tfd-method"),
// as evaluation reads them, writing into `options`, which must outlive `table`.
// REQUIRES: each name is an evaluation option that takes a value.
void addEvaluationOptions(OptionTable& table, Options& options,
                          const std::vector<std::string>& names);

// Sets the host's correlation methods, class-wide, to those `options` chose.
void configureHost(const Options& options);

// Returns the options that `arguments` (the command line without the program name) give.
// Values follow their option as the next argument or after "=" (--jobs=4); "--" ends the
// options. Throws UsageError for an unknown option, a missing or bad value, or no FILE when
// evaluating.
Options parseOptions(const std::vector<std::string>& arguments);

// Returns true iff a run with `options` may show a progress line on a terminal: not asked to be
// quiet, and the plugin's log does not go to the terminal.
bool wantsProgress(const Options& options);

// The usage text that --help prints.
std::string usageText();

// Runs `parse`, which reads the options of the command `command` ("" for evaluation, "replay",
// ...) and returns true iff they ask for --help. Returns the exit status that ends the command
// at once: kExitUsage after a UsageError (its message, then "Try 'mteval COMMAND --help'.", on
// standard error, as GNU programs do), kExitOk after --help (`usage` on standard output);
// nothing when the command is to run.
std::optional<int> readCommandOptions(const std::function<bool()>& parse, const std::string& usage,
                                      const std::string& command = "");

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_OPTIONS_H_
