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
};

const std::vector<MessageKind>& allKinds();
// A short label: "012", "019", "NACK", "103", "RPN".
const char* kindName(MessageKind kind);

struct MessageSize {
  const char* label;  // "3KB" ...
  std::size_t bytes;
};
// About 3 KB, 30 KB, 300 KB and 3 MB.
const std::vector<MessageSize>& allSizes();

// Returns a message of `kind` of at least `bytes` bytes. Filler tags come first in the message
// text, so the tags the evaluator asks for sit near the end of the document.
std::string generateMessage(MessageKind kind, std::size_t bytes);

}  // namespace bench

#endif  // ORVANE_BENCH_MESSAGECORPUS_H_
