#ifndef ORVANE_TOOLS_MTEVAL_RUNINORDER_H_
#define ORVANE_TOOLS_MTEVAL_RUNINORDER_H_

#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace mteval {

// Takes items from `next` until it returns nothing, computes work(item) for each on `threads`
// threads and hands the results to `deliver` on the calling thread, in the order of their
// items, each as soon as it and every result before it are ready. `next` is called by one thread
// at a time, so it may read an input in order. At most `window` items are taken and not yet
// delivered, which bounds the memory that items and results hold. Each thread calls `makeWork`
// before its first item and uses the function it returns for all its items, so a thread's state
// (a parser, say) lives in that function. An exception thrown by `next`, `makeWork`, `work` or
// `deliver` stops the remaining work and reaches the caller once every thread ended, after the
// results of the items before the one that failed.
// REQUIRES: threads >= 1, window >= 1.
template <typename Item, typename Result>
void runInOrder(const std::function<std::optional<Item>()>& next, unsigned threads,
                std::size_t window, const std::function<std::function<Result(Item&)>()>& makeWork,
                const std::function<void(Result&)>& deliver) {
  assert(threads >= 1 && window >= 1);
  struct Outcome {
    std::optional<Result> result;
    std::exception_ptr failure;
  };
  std::mutex mutex;  // guards everything below but `next`, which `source` guards
  std::mutex source;
  // Waking only who can go on: a worker when a place in the window frees, the caller when a
  // result comes.
  std::condition_variable roomChanged;
  std::condition_variable resultsChanged;
  std::map<std::size_t, Outcome> ready;
  std::size_t taken = 0;
  std::size_t delivered = 0;
  bool exhausted = false;  // `next` returned nothing or failed: `taken` is final
  bool stopping = false;

  const auto finish = [&](std::size_t index, Outcome outcome) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ready.emplace(index, std::move(outcome));
    }
    resultsChanged.notify_one();
  };
  const auto runThread = [&] {
    std::function<Result(Item&)> work;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        roomChanged.wait(lock, [&] { return stopping || exhausted || taken - delivered < window; });
        if (stopping || exhausted) return;
      }
      std::optional<Item> item;
      std::size_t index;
      {
        std::lock_guard<std::mutex> reading(source);
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (stopping || exhausted) return;
          if (taken - delivered >= window) continue;  // another thread took the last place
          index = taken;
        }
        Outcome failed;
        try {
          item = next();
        } catch (...) {
          failed.failure = std::current_exception();
        }
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (item) {
            ++taken;
          } else {
            exhausted = true;
            if (failed.failure) {
              ++taken;
              ready.emplace(index, std::move(failed));
            }
          }
        }
        if (!item) {
          roomChanged.notify_all();
          resultsChanged.notify_one();
          return;
        }
      }
      Outcome outcome;
      try {
        if (!work) work = makeWork();
        outcome.result = work(*item);
      } catch (...) {
        outcome.failure = std::current_exception();
      }
      item.reset();
      finish(index, std::move(outcome));
    }
  };

  std::vector<std::thread> pool;
  const auto stopAndJoin = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    roomChanged.notify_all();
    for (std::thread& thread : pool) thread.join();
  };
  try {
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(runThread);
    for (;;) {
      Outcome outcome;
      {
        std::unique_lock<std::mutex> lock(mutex);
        resultsChanged.wait(
            lock, [&] { return ready.count(delivered) > 0 || (exhausted && delivered == taken); });
        const auto found = ready.find(delivered);
        if (found == ready.end()) break;
        outcome = std::move(found->second);
        ready.erase(found);
      }
      if (outcome.failure) std::rethrow_exception(outcome.failure);
      deliver(*outcome.result);
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++delivered;
      }
      roomChanged.notify_one();
    }
  } catch (...) {
    stopAndJoin();
    throw;
  }
  stopAndJoin();
}

// The same over the indices 0 ... count - 1: computes work(index) for each, at most a few per
// thread ahead of the delivery.
// REQUIRES: threads >= 1.
template <typename Result>
void runInOrder(std::size_t count, unsigned threads,
                const std::function<std::function<Result(std::size_t)>()>& makeWork,
                const std::function<void(Result&)>& deliver) {
  assert(threads >= 1);
  std::size_t next = 0;
  runInOrder<std::size_t, Result>(
      [&]() -> std::optional<std::size_t> {
        if (next == count) return std::nullopt;
        return next++;
      },
      threads, 4 * static_cast<std::size_t>(threads),
      [&]() -> std::function<Result(std::size_t&)> {
        std::function<Result(std::size_t)> work = makeWork();
        return [work](std::size_t& index) { return work(index); };
      },
      deliver);
}

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_RUNINORDER_H_
