#include "WSRM/AcknowledgementRange.h"

#include <string>

namespace wsrm {

AcknowledgementRange::AcknowledgementRange(unsigned long lower, unsigned long upper)
    : WSSerializable("wsrm", "AcknowledgementRange", kNamespace), m_Lower(lower), m_Upper(upper) {}

AcknowledgementRange::~AcknowledgementRange() = default;

std::string AcknowledgementRange::toXml(bool declareNamespace) const {
  std::string xml;
  xml.reserve(128);
  xml += '<';
  xml += qualifiedName();
  if (declareNamespace) {
    xml += " xmlns:wsrm=\"";
    xml += kNamespace;
    xml += '"';
  }
  xml += " Lower=\"";
  xml += std::to_string(m_Lower);
  xml += "\" Upper=\"";
  xml += std::to_string(m_Upper);
  xml += "\"/>";
  return xml;
}

}  // namespace wsrm
