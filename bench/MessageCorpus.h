#ifndef ORVANE_BENCH_MESSAGECORPUS_H_
#define ORVANE_BENCH_MESSAGECORPUS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// The message kinds the benchmarks evaluate, each with its own path through the evaluator.
enum class MessageKind {
  kFinAck,       // "012" with its MIR in tag 106
  kFinNack,      // "019" with an error code in tag 432
  kNetworkNack,  // "103" sent, carrying its AckNack block with tag 451 = 1
  kDelivered,    // "103" delivered by the network (ApplicationHeaderOutput)
  kBatchReply,   // "RPN" delivered, answering a batch through tag 21
  kNetworkAck,   // "103" sent, carrying its AckNack block with tag 451 = 0
  kOutgoing,     // "103" sent, with no AckNack block yet: every acknowledgement path is absent
};

const std::vector<MessageKind>& allKinds();
// A short label: "012", "019", "NACK", "ACK", "103", "RPN", "OUT".
const char* kindName(MessageKind kind);

// Where a generated message's filler stands: before the tags the evaluator asks for (which then
// sit near the end of the document) or after them.
enum class FillerPlace { kFirst, kLast };
const std::vector<FillerPlace>& allFillerPlaces();
// "first" or "last".
const char* fillerPlaceName(FillerPlace place);

struct MessageSize {
  const char* label;  // "3KB" ...
  std::size_t bytes;
};
// About 1 KB (most SWIFT traffic), 3 KB, 30 KB, 300 KB and 3 MB.
const std::vector<MessageSize>& allSizes();

// Returns a message of `kind` of at least `bytes` bytes, padded as a long statement is: lines of a
// dozen distinct tags (61, 86, 25, 28C, 60F, ...), none of which the evaluator asks for, all
// values different, placed as `place` says.
std::string generateMessage(MessageKind kind, std::size_t bytes, FillerPlace place);

// A message as a file holds it, or as one message of a FIN file converts to XML.
struct NamedMessage {
  std::string name;  // the file's name without its extension, "name#N" for the Nth of a file
  std::string xml;
};

// Returns the messages of the *.xml and *.fin files in `directory`, in file name order; FIN files
// are converted as the host converts them. Throws std::runtime_error for a file that cannot be
// read, Orvane::FinError for one that does not convert.
std::vector<NamedMessage> exampleMessages(const std::string& directory);

}  // namespace bench

#endif  // ORVANE_BENCH_MESSAGECORPUS_H_
