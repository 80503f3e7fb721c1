#ifndef ORVANE_TOOLS_MTEVAL_INPUT_H_
#define ORVANE_TOOLS_MTEVAL_INPUT_H_

#include <string>
#include <vector>

#include "runtime/DocumentParser.h"

namespace mteval {

// One message of an input, parsed. `name` identifies it in the output.
struct NamedDocument {
  std::string name;
  Orvane::DocumentPtr document;
};

// What one input holds: its messages, or the reason it holds none.
struct InputDocuments {
  std::vector<NamedDocument> documents;
  std::string error;  // not empty iff the input could not be turned into documents

  bool ok() const { return error.empty(); }
};

// Returns the bytes of the file at `path` ("-": standard input) in `bytes`, or false with the
// reason in `error`.
bool readInput(const std::string& path, std::string& bytes, std::string& error);

// Returns the messages that `bytes`, the content of the input `name`, hold. An input whose first
// non-blank characters are "{1:" holds FIN messages: each converts to one document, named like
// the input when it is the only one and "name#N" (from 1) otherwise; a FIN error reads
// "name: offset N: reason" and leaves no document. Any other input is one XML document, named
// like the input; an XML error reads "name:line:column: reason".
// Every input format is recognised here, from its bytes, so that callers stay as they are.
InputDocuments documentsIn(const std::string& name, const std::string& bytes,
                           Orvane::DocumentParser& parser);

// The XML text of each message of an input, named as documentsIn names them.
struct NamedXml {
  std::string name;
  std::string xml;
};
struct InputXml {
  std::vector<NamedXml> documents;
  std::string error;  // not empty iff the input could not be converted

  bool ok() const { return error.empty(); }
};

// Returns what documentsIn would parse: the documents converted from FIN, or the bytes of any
// other input unchanged.
InputXml xmlIn(const std::string& name, const std::string& bytes);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_INPUT_H_
