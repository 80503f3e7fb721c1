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

}  // namespace

std::optional<std::string> networkErrorText(const std::string& code) {
  const auto found = networkErrors().find(code);
  if (found == networkErrors().end()) return std::nullopt;
  return found->second;
}

}  // namespace mteval
