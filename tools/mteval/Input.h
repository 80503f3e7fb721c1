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

// One message of an input as XML text, not yet parsed.
struct NamedXml {
  std::string name;
  std::string xml;
};

// What one input holds: its messages, or the reason it holds none.
struct InputMessages {
  std::vector<NamedXml> messages;
  std::string error;  // not empty iff the input could not be turned into messages

  bool ok() const { return error.empty(); }
};

// Returns the bytes of the file at `path` ("-": standard input) in `bytes`, or false with the
// reason in `error`.
bool readInput(const std::string& path, std::string& bytes, std::string& error);

// Returns the messages that `bytes`, the content of the input `name`, hold. An input whose first
// non-blank characters are "{1:" holds FIN messages: each converts to one document, named like
// the input when it is the only one and "name#N" (from 1) otherwise; a FIN error reads
// "name: offset N: reason" and leaves no message. Any other input is one XML message, `bytes`
// unchanged, named like the input.
// Every input format is recognised here, from its bytes, so that callers stay as they are.
InputMessages messagesIn(const std::string& name, std::string bytes);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_INPUT_H_
