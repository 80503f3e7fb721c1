#ifndef ORVANE_FIN_FINREADER_H_
#define ORVANE_FIN_FINREADER_H_

#include <cstddef>
#include <string>

#include "FinMessage.h"

namespace Orvane {

// Reads the one entry that `text` holds, as FinSplitter cuts it out: a message, a network
// ACK/NACK (service 21) followed by the message it acknowledges, or an ACK/NACK alone; blanks
// and line breaks may surround it. `offset` is where `text` begins in its input, so that errors
// name places in the input. Throws FinError for anything malformed, also for a byte sequence
// that is not UTF-8 or a character that XML cannot carry: the fault that stands first, where a
// fault of the structure counts from the place it names (a block left open, from its start).
// Time and memory are linear in the size of `text`.
FinEntry readFinEntry(const std::string& text, std::size_t offset);

}  // namespace Orvane

#endif  // ORVANE_FIN_FINREADER_H_
