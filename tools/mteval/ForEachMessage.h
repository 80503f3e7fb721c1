#ifndef ORVANE_TOOLS_MTEVAL_FOREACHMESSAGE_H_
#define ORVANE_TOOLS_MTEVAL_FOREACHMESSAGE_H_

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
// evaluation: up to this many messages (or inputs), or as many as hold this many bytes.
constexpr std::size_t kBatchMessages = 32;
constexpr std::size_t kBatchBytes = 256 * 1024;
// Batches taken and not yet delivered: a few for the thread computing the next result in order,
// and more for each other thread, so that they go on while that one waits for a processor on a
// busy machine (a crash loses no more than these). Bytes of messages cut out per thread and not
// yet delivered: a few batches' worth, so that large messages fill the window sooner.
constexpr std::size_t kBatchesInFlightFirstJob = 3;
constexpr std::size_t kBatchesInFlightPerOtherJob = 16;
constexpr std::size_t kBytesInFlightPerJob = 3 * kBatchBytes;
// An input is opened by the thread that takes it, and a regular file of no more than this many
// bytes (a message or a few) read and evaluated there, so that many small files are opened and
// read in parallel, not one after the other on one thread. A larger input, or one that is no
// regular file, is given back, and cut into messages that are spread over the threads, a batch
// at a time, before the inputs after it are delivered.
constexpr std::uintmax_t kReadOnThreadBytes = 8 * 1024;

// Reads the inputs at `paths` in order, message by message (MessageReader), computes work for
// each message on `jobs` threads and hands each result with its place to `deliver` on the
// calling thread, in input order. Memory holds a few batches of messages per thread, whatever
// the size of the inputs. Each thread calls `makeWork` once, before its first message. After the
// results of each batch of messages, `batchDelivered` (when given) is called on the calling
// thread: the point at which to write them out. After the last result, `allDelivered` (when
// given) is called there while the threads still stand: the point at which a caller with nothing
// left to do may end the process (InOrderRunner::run). Exceptions are those of InOrderRunner:
// the work is expected to turn a message's failure into its result.
//
// When `setup` is given, it runs on the calling thread while the threads open and read the
// first inputs, and the threads call `makeWork` only after it returned: so what the work needs
// (the XML platform, the plugin) is made ready while the inputs are read. Its failure is the
// run's.
// REQUIRES: jobs >= 1; "-" at most once in `paths`.
template <typename Result>
void forEachMessage(const std::vector<std::string>& paths, unsigned jobs,
                    const std::function<std::function<Result(const InputMessage&)>()>& makeWork,
                    const std::function<void(const MessageOrigin&, Result&)>& deliver,
                    const std::function<void()>& batchDelivered = {},
                    const std::function<void()>& allDelivered = {},
                    const std::function<void()>& setup = {}) {
  assert(jobs >= 1 && std::count(paths.begin(), paths.end(), "-") <= 1);
  // An input, which the thread that takes it opens, or a message cut out of one.
  struct Placed {
    MessageOrigin place;
    std::optional<InputMessage> message;  // nothing for an input not read yet, or given back
    // An input given back, with its reader: a named pipe opened again would lose what its writer
    // sent, and wait for another writer.
    std::unique_ptr<MessageReader> opened;
  };
  using Batch = std::vector<Placed>;
  // Results in order; in place of an input given back to be spread over the threads, no result
  // and its reader.
  struct Finished {
    MessageOrigin place;
    std::optional<Result> result;
    std::unique_ptr<MessageReader> opened;
  };
  using Done = std::vector<Finished>;
  using Runner = InOrderRunner<Batch, Done>;

  std::size_t input = 0;
  const typename Runner::Next nextInputs = [&]() -> std::optional<Batch> {
    Batch batch;
    batch.reserve(kBatchMessages);
    for (; input < paths.size() && batch.size() < kBatchMessages; ++input) {
      batch.push_back(Placed{MessageOrigin{input, paths[input], 1, 0}, std::nullopt, nullptr});
    }
    if (batch.empty()) return std::nullopt;
    return batch;
  };
  // An input weighs nothing until its thread has read it.
  const auto weigh = [](const Batch& batch) {
    std::size_t bytes = 0;
    for (const Placed& placed : batch) bytes += placed.message ? placed.message->bytes.size() : 0;
    return bytes;
  };
  const std::size_t window = kBatchesInFlightFirstJob + kBatchesInFlightPerOtherJob * (jobs - 1);
  Runner runner(
      jobs, window,
      [&]() -> std::function<Done(Batch&)> {
        std::function<Result(const InputMessage&)> work = makeWork();
        return [work](Batch& batch) {
          Done done;
          done.reserve(batch.size());
          for (Placed& placed : batch) {
            // An input left without its messages is given back.
            std::optional<Result> result;
            if (placed.message) result = work(*placed.message);
            done.push_back(
                Finished{std::move(placed.place), std::move(result), std::move(placed.opened)});
          }
          return done;
        };
      },
      weigh, kBytesInFlightPerJob* jobs);
  // A small input's messages take its place in the batch, read on the thread that took it; a
  // larger one is left as it is, to be given back.
  runner.prepareDuring(setup, [](Batch& batch) {
    Batch read;
    read.reserve(batch.size());
    for (Placed& placed : batch) {
      if (placed.message) {
        read.push_back(std::move(placed));
        continue;
      }
      auto reader = std::make_unique<MessageReader>(placed.place.name);
      if (!reader->isSmallFile(kReadOnThreadBytes)) {
        placed.opened = std::move(reader);
        read.push_back(std::move(placed));
        continue;
      }
      while (std::optional<InputMessage> message = reader->next()) {
        MessageOrigin place{placed.place.input, message->name, message->number,
                            message->inputBytesDone};
        read.push_back(Placed{std::move(place), std::move(message), nullptr});
      }
    }
    batch = std::move(read);
  });
  const typename Runner::Deliver deliverMessages = [&](Done& done) {
    for (Finished& finished : done) deliver(finished.place, *finished.result);
    if (batchDelivered) batchDelivered();
  };
  // Cuts the messages of one input given back into batches, in order.
  const auto spread = [&](const MessageOrigin& whole, MessageReader& reader) {
    const typename Runner::Next nextMessages = [&]() -> std::optional<Batch> {
      Batch batch;
      batch.reserve(kBatchMessages);
      std::size_t bytes = 0;
      while (batch.size() < kBatchMessages && bytes < kBatchBytes) {
        std::optional<InputMessage> message = reader.next();
        if (!message) break;
        bytes += message->bytes.size();
        MessageOrigin place{whole.input, message->name, message->number, message->inputBytesDone};
        batch.push_back(Placed{std::move(place), std::move(message), nullptr});
      }
      if (batch.empty()) return std::nullopt;
      return batch;
    };
    runner.runInPlace(nextMessages, deliverMessages);
  };
  runner.run(
      nextInputs,
      [&](Done& done) {
        bool delivered = false;  // results of this batch not yet followed by batchDelivered
        for (Finished& finished : done) {
          if (finished.result) {
            deliver(finished.place, *finished.result);
            delivered = true;
            continue;
          }
          if (delivered && batchDelivered) batchDelivered();
          delivered = false;
          spread(finished.place, *finished.opened);
        }
        if (delivered && batchDelivered) batchDelivered();
      },
      allDelivered);
}

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_FOREACHMESSAGE_H_
