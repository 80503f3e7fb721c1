#ifndef ORVANE_TOOLS_MTEVAL_FOREACHMESSAGE_H_
#define ORVANE_TOOLS_MTEVAL_FOREACHMESSAGE_H_

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "MessageReader.h"
#include "RunInOrder.h"

namespace mteval {

// Where a message stood, handed on with its result: for output per message and for progress.
struct MessageOrigin {
  std::size_t input = 0;  // index of its input among the paths
  std::string name;       // as InputMessage names it
  std::size_t number = 1;
  std::uint64_t inputBytesDone = 0;  // of its input, up to the message's end
};

// Messages go to the threads in batches, so that handing them over costs little beside their
// evaluation: up to this many messages, or as many as hold this many bytes.
constexpr std::size_t kBatchMessages = 32;
constexpr std::size_t kBatchBytes = 256 * 1024;
// Batches taken per thread and not yet delivered: enough to keep every thread busy while the
// next result in order is still being computed.
constexpr std::size_t kBatchesInFlightPerJob = 3;
// A regular file of no more than this many bytes (a message or a few) is opened and read by the
// thread that evaluates its messages, so that many small files are read in parallel, not one
// after the other on the thread that hands them out; a larger one is cut into messages there and
// its messages spread over the threads, a batch at a time.
constexpr std::uintmax_t kReadOnThreadBytes = 8 * 1024;

namespace detail {

// Returns the size of `path` when it is a regular file that a thread reads whole for itself.
inline std::optional<std::uintmax_t> readOnThread(const std::string& path) {
  if (path == "-") return std::nullopt;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kReadOnThreadBytes) return std::nullopt;
  return size;
}

}  // namespace detail

// Reads the inputs at `paths` in order, message by message (MessageReader), computes work for
// each message on `jobs` threads and hands each result with its place to `deliver` on the
// calling thread, in input order. Small regular files (kReadOnThreadBytes) are read on the
// threads, the others on the calling thread. Memory holds a few batches of messages per thread,
// whatever the size of the inputs. Each thread calls `makeWork` once, before its first message.
// After the results of each batch of messages, `batchDelivered` (when given) is called on the
// calling thread: the point at which to write them out. Exceptions are those of runInOrder: the
// work is expected to turn a message's failure into its result. REQUIRES: jobs >= 1; "-" at most
// once in `paths`.
template <typename Result>
void forEachMessage(const std::vector<std::string>& paths, unsigned jobs,
                    const std::function<std::function<Result(const InputMessage&)>()>& makeWork,
                    const std::function<void(const MessageOrigin&, Result&)>& deliver,
                    const std::function<void()>& batchDelivered = {}) {
  assert(jobs >= 1 && std::count(paths.begin(), paths.end(), "-") <= 1);
  // A message cut out here, or a whole input that the thread reads (`readOnThread`).
  struct Placed {
    MessageOrigin place;
    InputMessage message;
    bool readOnThread = false;
  };
  using Batch = std::vector<Placed>;
  using Done = std::vector<std::pair<MessageOrigin, Result>>;
  std::size_t input = 0;
  std::optional<MessageReader> reader;
  const auto nextMessage = [&]() -> std::optional<Placed> {
    for (; input < paths.size(); reader.reset(), ++input) {
      if (!reader) {
        if (const std::optional<std::uintmax_t> size = detail::readOnThread(paths[input])) {
          Placed whole{MessageOrigin{input, paths[input], 1, 0}, InputMessage(), true};
          whole.place.inputBytesDone = *size;
          ++input;
          return whole;
        }
        reader.emplace(paths[input]);
      }
      if (std::optional<InputMessage> message = reader->next()) {
        MessageOrigin place{input, message->name, message->number, message->inputBytesDone};
        return Placed{std::move(place), std::move(*message)};
      }
    }
    return std::nullopt;
  };
  const std::function<std::optional<Batch>()> nextBatch = [&]() -> std::optional<Batch> {
    Batch batch;
    batch.reserve(kBatchMessages);
    std::size_t bytes = 0;
    while (batch.size() < kBatchMessages && bytes < kBatchBytes) {
      std::optional<Placed> placed = nextMessage();
      if (!placed) break;
      bytes += placed->readOnThread ? placed->place.inputBytesDone : placed->message.bytes.size();
      batch.push_back(std::move(*placed));
    }
    if (batch.empty()) return std::nullopt;
    return batch;
  };
  runInOrder<Batch, Done>(
      nextBatch, jobs, kBatchesInFlightPerJob * jobs,
      [&]() -> std::function<Done(Batch&)> {
        std::function<Result(const InputMessage&)> work = makeWork();
        return [work, &paths](Batch& batch) {
          Done done;
          done.reserve(batch.size());
          for (Placed& placed : batch) {
            if (!placed.readOnThread) {
              done.emplace_back(std::move(placed.place), work(placed.message));
              placed.message = InputMessage();  // its bytes are no longer needed
              continue;
            }
            MessageReader reader(paths[placed.place.input]);
            while (std::optional<InputMessage> message = reader.next()) {
              MessageOrigin place{placed.place.input, message->name, message->number,
                                  message->inputBytesDone};
              done.emplace_back(std::move(place), work(*message));
            }
          }
          return done;
        };
      },
      [&](Done& done) {
        for (auto& [place, result] : done) deliver(place, result);
        if (batchDelivered) batchDelivered();
      });
}

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_FOREACHMESSAGE_H_
