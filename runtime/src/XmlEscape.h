#ifndef ORVANE_RUNTIME_XMLESCAPE_H_
#define ORVANE_RUNTIME_XMLESCAPE_H_

#include <string>

namespace Orvane {

// Appends `text` to `out` fit for element content and for attribute values in either quote:
// the XML special characters become entity references, and line feed, carriage return and tab
// become character references, so that attribute normalisation keeps them.
void appendEscapedXml(std::string& out, const std::string& text);

// Returns `text` escaped as appendEscapedXml does.
std::string escapeXml(const std::string& text);

}  // namespace Orvane

#endif  // ORVANE_RUNTIME_XMLESCAPE_H_
