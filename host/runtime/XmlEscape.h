#ifndef ORVANE_HOST_RUNTIME_XMLESCAPE_H_
#define ORVANE_HOST_RUNTIME_XMLESCAPE_H_

#include <string>

namespace Orvane {

// Returns `text` with the five XML special characters written as entity references, fit for
// element content and for double-quoted attribute values.
std::string escapeXml(const std::string& text);

}  // namespace Orvane

#endif  // ORVANE_HOST_RUNTIME_XMLESCAPE_H_
