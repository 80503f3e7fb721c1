#ifndef ORVANE_RUNTIME_RANGEXML_H_
#define ORVANE_RUNTIME_RANGEXML_H_

#include <string>

#include "WSRM/AcknowledgementRange.h"

namespace Orvane {
namespace detail {

// Appends what `range.toXml(declareNamespace)` returns to `xml`: a response writes its ranges
// into its own text without a string for each.
void appendRangeXml(std::string& xml, const wsrm::AcknowledgementRange& range,
                    bool declareNamespace);

}  // namespace detail
}  // namespace Orvane

#endif  // ORVANE_RUNTIME_RANGEXML_H_
