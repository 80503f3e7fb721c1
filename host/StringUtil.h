#ifndef ORVANE_HOST_STRINGUTIL_H_
#define ORVANE_HOST_STRINGUTIL_H_

#include <string>

#include "HostExport.h"

namespace Orvane {

class ORVANE_HOST_API StringUtil {
 public:
  // Returns true iff `text` begins with `prefix` (byte for byte; the empty prefix always matches).
  static bool StartsWith(const std::string& text, const std::string& prefix);
};

}  // namespace Orvane

#endif  // ORVANE_HOST_STRINGUTIL_H_
