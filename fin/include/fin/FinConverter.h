#ifndef ORVANE_FIN_FINCONVERTER_H_
#define ORVANE_FIN_FINCONVERTER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "HostExport.h"
#include "fin/FinError.h"
#include "fin/FinSplitter.h"
#include "runtime/DocumentParser.h"

namespace Orvane {

// One message of FIN text as a document (docs/fin-input.md): the XML text and the offset in
// the input where the message (or the ACK/NACK before it) begins.
struct FinDocument {
  std::size_t offset = 0;
  std::string xml;
};

// Returns where the content of FIN text begins: after a UTF-8 byte order mark, blanks, line
// breaks, framing characters (SOH, ETX, SUB) and `$`; text.size() when nothing else is there.
ORVANE_HOST_API std::size_t finContentStart(const std::string& text);

// Returns true iff the FIN content of `text` begins with "{1:".
ORVANE_HOST_API bool looksLikeFin(const std::string& text);

// Converts one entry that FinSplitter cut out. Throws FinError (what is wrong, at which byte
// offset of the input).
ORVANE_HOST_API FinDocument convertFinEntry(const FinText& entry);

// Converts one entry that FinSplitter cut out to its document, built straight from the FIN
// fields with no XML text in between: the DOM that DocumentParser gives for the text of
// convertFinEntry(entry), less the text nodes of the line breaks and indentation between
// elements. DocumentParser's limits on the tree hold; the size limit is on the FIN text (the
// splitter's bound), not on the document's text, which escaping makes larger. `name` names the
// document in parse errors. Throws FinError as convertFinEntry does, and ParseError. REQUIRES: the
// XML platform is initialised (Orvane::XmlPlatform).
ORVANE_HOST_API DocumentPtr buildFinEntryDocument(const FinText& entry, const std::string& name);

// Converts every message of `text` to a document, in input order: FinSplitter cuts it, with
// entries of at most DocumentParser::kMaxDocumentBytes. Throws FinError for the first entry
// that does not convert, or when `text` holds none, and then converts nothing.
ORVANE_HOST_API std::vector<FinDocument> convertFinToXml(const std::string& text);

}  // namespace Orvane

#endif  // ORVANE_FIN_FINCONVERTER_H_
