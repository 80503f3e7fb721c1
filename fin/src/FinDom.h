#ifndef ORVANE_FIN_FINDOM_H_
#define ORVANE_FIN_FINDOM_H_

#include <string>

#include "FinMessage.h"
#include "runtime/DocumentParser.h"

namespace Orvane {

// Returns the document of `entry` built straight from its fields, with no text to write and
// parse again: the DOM that DocumentParser gives for writeFinXml(entry), less the text nodes of
// the line breaks and indentation between elements. DocumentParser's limits on the tree hold; the
// size limit is on the FIN text, which the splitter bounds, not on the text the document would
// be written as. `name` names the input in errors.
// Throws ParseError.
// REQUIRES: the XML platform is initialised; every value is UTF-8 text of characters that XML
// allows (readFin checks that).
DocumentPtr buildFinDocument(const FinEntry& entry, const std::string& name);

}  // namespace Orvane

#endif  // ORVANE_FIN_FINDOM_H_
