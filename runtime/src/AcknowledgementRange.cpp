#include "WSRM/AcknowledgementRange.h"

#include <charconv>
#include <string>

#include "RangeXml.h"

namespace wsrm {

AcknowledgementRange::AcknowledgementRange(unsigned long lower, unsigned long upper)
    : WSSerializable("wsrm", "AcknowledgementRange", kNamespace), m_Lower(lower), m_Upper(upper) {}

AcknowledgementRange::~AcknowledgementRange() = default;

std::string AcknowledgementRange::toXml(bool declareNamespace) const {
  std::string xml;
  xml.reserve(128);
  Orvane::detail::appendRangeXml(xml, *this, declareNamespace);
  return xml;
}

}  // namespace wsrm

namespace Orvane {
namespace detail {

void appendRangeXml(std::string& xml, const wsrm::AcknowledgementRange& range,
                    bool declareNamespace) {
  xml += '<';
  xml += range.prefix();
  xml += ':';
  xml += range.localName();
  if (declareNamespace) {
    xml += " xmlns:wsrm=\"";
    xml += wsrm::kNamespace;
    xml += '"';
  }
  char digits[24];
  xml += " Lower=\"";
  xml.append(digits, std::to_chars(digits, digits + sizeof digits, range.lower()).ptr);
  xml += "\" Upper=\"";
  xml.append(digits, std::to_chars(digits, digits + sizeof digits, range.upper()).ptr);
  xml += "\"/>";
}

}  // namespace detail
}  // namespace Orvane
