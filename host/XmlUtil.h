#ifndef ORVANE_HOST_XMLUTIL_H_
#define ORVANE_HOST_XMLUTIL_H_

#include <string>

#include "HostExport.h"
#include "XmlTypes.h"

namespace Orvane {

class ORVANE_HOST_API XmlUtil {
 public:
  // Returns the whole document as UTF-8 XML text, or the empty string for a null document.
  static std::string SerializeToString(const DOMDocument* document);
};

}  // namespace Orvane

#endif  // ORVANE_HOST_XMLUTIL_H_
