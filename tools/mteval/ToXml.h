#ifndef ORVANE_TOOLS_MTEVAL_TOXML_H_
#define ORVANE_TOOLS_MTEVAL_TOXML_H_

#include "Options.h"

namespace mteval {

// Runs --to-xml: prints the XML that each message of options.files gives, as evaluation would
// see it, or with --out writes it to a file of its own; a message that cannot be read, converted
// or written gives its error on standard error instead. Returns the exit status.
int printMessagesAsXml(const Options& options);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_TOXML_H_
