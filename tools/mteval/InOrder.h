#ifndef ORVANE_TOOLS_MTEVAL_INORDER_H_
#define ORVANE_TOOLS_MTEVAL_INORDER_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mteval {

// Computes work(0) ... work(count - 1) on `threads` threads and hands each result to `deliver`
// on the calling thread, in index order, as soon as it and every result before it are ready.
// Each thread calls `makeWork` once and uses the function it returns for all its indices, so
// a thread's state (a parser, say) lives in that function. An exception thrown by `makeWork`,
// `work` or `deliver` stops the remaining work and reaches the caller once every thread ended.
// REQUIRES: threads >= 1.
template <typename Result>
void runInOrder(std::size_t count, unsigned threads,
                const std::function<std::function<Result(std::size_t)>()>& makeWork,
                const std::function<void(Result&)>& deliver) {
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr failure;
  };
  std::vector<Slot> slots(count);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};

  const auto finish = [&](std::size_t index, std::optional<Result> result,
                          std::exception_ptr failure) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      slots[index].result = std::move(result);
      slots[index].failure = failure;
    }
    ready.notify_all();
  };
  const auto runThread = [&] {
    std::function<Result(std::size_t)> work;
    for (std::size_t index; (index = next++) < count;) {
      try {
        if (!work) work = makeWork();
        finish(index, work(index), nullptr);
      } catch (...) {
        finish(index, std::nullopt, std::current_exception());
      }
    }
  };

  std::vector<std::thread> pool;
  const auto stopAndJoin = [&] {
    next = count;
    for (std::thread& thread : pool) thread.join();
  };
  try {
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    for (std::size_t i = 0; i < wanted; ++i) pool.emplace_back(runThread);
    for (std::size_t index = 0; index < count; ++index) {
      Slot slot;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return slots[index].result || slots[index].failure; });
        slot = std::move(slots[index]);
      }
      if (slot.failure) std::rethrow_exception(slot.failure);
      deliver(*slot.result);
    }
  } catch (...) {
    stopAndJoin();
    throw;
  }
  stopAndJoin();
}

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_INORDER_H_
