#include "NetworkReasons.h"

#include <map>

namespace mteval {
namespace {

// The codes whose meaning public references of the FIN error codes state (the validation codes
// of a NACK), in this program's words. A code not here is shown as it is.
const std::map<std::string, std::string>& networkErrors() {
  static const std::map<std::string, std::string> table = {
      {"M50", "message too long"},
      {"M60", "a character outside the network's character set"},
      {"T02", "the reason for the NAK could not be determined"},
      {"T08", "a code word that the field does not allow"},
      {"T10", "a repetitive sequence repeated more often than allowed"},
      {"T11", "a repetitive sequence repeated less often than required"},
      {"T26", "a field starts or ends with a slash, or holds two in a row"},
      {"T27", "a BIC of the wrong format"},
      {"T28", "a BIC of the wrong length (8 or 11 characters)"},
      {"T29", "a BIC of the wrong structure"},
      {"T46", "a test and training destination in a live message"},
  };
  return table;
}

// No public table of the abort reasons of tag 432 was at hand: every one is shown as it is.
const std::map<std::string, std::string>& abortReasons() {
  static const std::map<std::string, std::string> table;
  return table;
}

std::optional<std::string> textIn(const std::map<std::string, std::string>& table,
                                  const std::string& code) {
  const auto found = table.find(code);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::optional<std::string> networkErrorText(const std::string& code) {
  return textIn(networkErrors(), code);
}

std::optional<std::string> abortReasonText(const std::string& code) {
  return textIn(abortReasons(), code);
}

}  // namespace mteval
