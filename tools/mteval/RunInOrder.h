#ifndef ORVANE_TOOLS_MTEVAL_RUNINORDER_H_
#define ORVANE_TOOLS_MTEVAL_RUNINORDER_H_

#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace mteval {

// Threads that compute work(item) for items taken from a source and hand the results on in
// the order of their items. run() takes items from `next` until it returns nothing, computes
// them on `threads` threads and hands the results to `deliver` on the calling thread, each as
// soon as it and every result before it are ready. `next` is called on a thread of its own,
// which takes items ahead while there is room, so that no thread computing waits for another
// to finish reading; it may read an input in order. At most `window` items are taken and not
// yet delivered, which bounds the memory that items and results hold. Each thread calls
// `makeWork` before its first item and uses the function it returns for all its items, so a
// thread's state (a parser, say) lives in that function. An exception thrown by `next`,
// `makeWork`, `work` or `deliver` stops the remaining work and reaches the caller once every
// thread ended, after the results of the items before the one that failed.
//
// While it delivers a result, `deliver` may take a further source through the same threads with
// runInPlace(): its items go before any more of run()'s, and their results to the `deliver`
// given there, before runInPlace() returns. So an item whose work finds that it holds more than
// one thread should do (a large input) is given back, and spread over the threads in its place.
template <typename Item, typename Result>
class InOrderRunner {
 public:
  using Next = std::function<std::optional<Item>()>;
  using Deliver = std::function<void(Result&)>;
  using MakeWork = std::function<std::function<Result(Item&)>()>;
  using Weigh = std::function<std::size_t(const Item&)>;
  using Prepare = std::function<void(Item&)>;

  // When `weigh` is given, the items taken and not yet delivered also weigh no more than
  // `weightWindow` together, but for the last one taken: so a window of large items (messages of
  // megabytes, say) holds fewer of them.
  // REQUIRES: threads >= 1, window >= 1.
  InOrderRunner(unsigned threads, std::size_t window, MakeWork makeWork, Weigh weigh = {},
                std::size_t weightWindow = 0)
      : m_Threads(threads),
        m_Window(window),
        m_MakeWork(std::move(makeWork)),
        m_Weigh(std::move(weigh)),
        m_WeightWindow(weightWindow) {
    assert(threads >= 1 && window >= 1);
  }
  InOrderRunner(const InOrderRunner&) = delete;
  InOrderRunner& operator=(const InOrderRunner&) = delete;

  // Lets the threads start before what their work needs is ready: run() starts them and runs
  // `setup` on the calling thread, and until it returns the threads only prepare the items they
  // take, as many as the windows allow, and keep them; then they make their work and compute what
  // they kept, in order, and go on as usual. Every item is prepared (`prepare`, on a thread) before
  // its work, and weighed again after. A failure of `prepare` is that of the item's work; a failure
  // of `setup` that of every item's work, and of the run even if it had no item. REQUIRES: called
  // before run().
  void prepareDuring(std::function<void()> setup, Prepare prepare) {
    m_Setup = std::move(setup);
    m_Prepare = std::move(prepare);
    m_SetupDone = !m_Setup;
  }

  // `allDelivered`, when given, is called on the calling thread once every result is delivered,
  // while the threads still stand waiting for work: a caller with nothing left to do may end the
  // process there instead of waiting for each thread to end.
  // REQUIRES: called once.
  void run(const Next& next, const Deliver& deliver,
           const std::function<void()>& allDelivered = {}) {
    assert(m_Pool.empty());
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Outer.next = &next;
    }
    try {
      m_Pool.emplace_back([this] { runSource(); });
      m_SpentResults.resize(m_Threads);
      for (unsigned i = 0; i < m_Threads; ++i) m_Pool.emplace_back([this, i] { runThread(i); });
      if (m_Setup) runSetup();
      deliverAll(m_Outer, deliver);
      // Without an item, no work failed with the setup.
      if (m_SetupFailure) std::rethrow_exception(m_SetupFailure);
      if (allDelivered) allDelivered();
    } catch (...) {
      stopAndJoin();
      throw;
    }
    stopAndJoin();
  }

  // Takes items from `next` until it returns nothing and hands their results to `deliver` in
  // order, computed on the threads of run() before any further item of run()'s own. Exceptions
  // as for run(), which they then end.
  // REQUIRES: called by the `deliver` of run(), not by that of another runInPlace().
  void runInPlace(const Next& next, const Deliver& deliver) {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      assert(!m_Inner.next);
      m_Inner = Stream();
      m_Inner.next = &next;
      ++m_InnerGeneration;
    }
    m_RoomChanged.notify_all();
    const auto close = [this] {
      {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Inner.exhausted = true;
        m_Inner.next = nullptr;
      }
      // No thread is still inside `next` once the source is free again.
      std::lock_guard<std::mutex> reading(m_Source);
    };
    try {
      deliverAll(m_Inner, deliver);
    } catch (...) {
      close();
      throw;
    }
    close();
  }

 private:
  struct Outcome {
    std::optional<Result> result;
    std::exception_ptr failure;
    std::size_t weight = 0;  // of its item
    unsigned thread = 0;     // that computed it
  };
  struct Stream;
  // An item taken, waiting for a thread.
  struct Task {
    Stream* stream;
    std::size_t index;
    std::size_t generation;  // of the inner stream when it was taken
    std::size_t weight;
    Item item;
    bool prepared = false;
    std::exception_ptr failure;  // of its preparation
  };
  // Items of one source, in their order.
  struct Stream {
    const Next* next = nullptr;  // set while the source is taken from
    std::map<std::size_t, Outcome> ready;
    std::size_t taken = 0;
    std::size_t delivered = 0;
    std::size_t weight = 0;  // of the items taken and not yet delivered
    bool exhausted = false;  // `next` returned nothing or failed: `taken` is final
  };

  // REQUIRES: m_Mutex held.
  bool hasRoom(const Stream& stream) const {
    return stream.next && !stream.exhausted && stream.taken - stream.delivered < m_Window &&
           (!m_Weigh || stream.weight < m_WeightWindow);
  }
  Stream* withRoom() { return hasRoom(m_Inner) ? &m_Inner : hasRoom(m_Outer) ? &m_Outer : nullptr; }

  // Takes items from the sources, inner first, as long as there is room, for the threads.
  void runSource() {
    std::vector<Item> spent;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_RoomChanged.wait(lock, [&] { return m_Stopping || withRoom(); });
        if (m_Stopping) return;
        spent.swap(m_Spent);
      }
      spent.clear();
      // Held while a source is called: runInPlace() waits for it before its source goes.
      std::lock_guard<std::mutex> reading(m_Source);
      Stream* stream;
      const Next* source;  // read here: runInPlace() clears its own once it is done
      std::size_t index;
      std::size_t generation;
      {
        std::lock_guard<std::mutex> lock(m_Mutex);
        stream = withRoom();
        if (!stream) continue;
        source = stream->next;
        index = stream->taken;
        generation = m_InnerGeneration;
      }
      std::optional<Item> item;
      Outcome failed;
      try {
        item = (*source)();
      } catch (...) {
        failed.failure = std::current_exception();
      }
      const std::size_t weight = item && m_Weigh ? m_Weigh(*item) : 0;
      {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (item) {
          ++stream->taken;
          stream->weight += weight;
          m_Queue.push_back(Task{stream, index, generation, weight, std::move(*item), false, {}});
        } else {
          stream->exhausted = true;
          if (failed.failure) {
            ++stream->taken;
            stream->ready.emplace(index, std::move(failed));
          }
        }
      }
      if (item) {
        m_WorkQueued.notify_one();
      } else {
        m_ResultsChanged.notify_one();
      }
    }
  }

  void runSetup() {
    std::exception_ptr failure;
    try {
      m_Setup();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_SetupFailure = failure;
      m_SetupDone = true;
    }
    m_WorkQueued.notify_all();
  }

  // Prepares the item of `task` and weighs it again (its stream's window holds what it now
  // weighs).
  void prepare(Task& task) {
    task.prepared = true;
    try {
      m_Prepare(task.item);
    } catch (...) {
      task.failure = std::current_exception();
    }
    if (!m_Weigh) return;
    const std::size_t weight = m_Weigh(task.item);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (task.stream == &m_Outer || task.generation == m_InnerGeneration) {
      task.stream->weight = task.stream->weight - task.weight + weight;
    }
    task.weight = weight;
  }

  void runThread(unsigned thread) {
    std::function<Result(Item&)> work;
    std::vector<Result> spent;
    std::deque<Task> kept;  // taken and prepared while the setup ran, in order
    for (;;) {
      std::optional<Task> task;
      bool keep = false;
      std::exception_ptr setupFailure;
      {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_WorkQueued.wait(
            lock, [&] { return m_Stopping || !m_Queue.empty() || (m_SetupDone && !kept.empty()); });
        if (m_Stopping) return;
        if (m_SetupDone && !kept.empty()) {
          task.emplace(std::move(kept.front()));
          kept.pop_front();
        } else {
          task.emplace(std::move(m_Queue.front()));
          m_Queue.pop_front();
          keep = !m_SetupDone;
        }
        setupFailure = m_SetupFailure;
        spent.swap(m_SpentResults[thread]);
      }
      spent.clear();
      if (m_Prepare && !task->prepared) prepare(*task);
      if (keep) {
        kept.push_back(std::move(*task));
        continue;
      }
      Outcome outcome;
      outcome.weight = task->weight;
      outcome.thread = thread;
      try {
        if (task->failure) std::rethrow_exception(task->failure);
        if (setupFailure) std::rethrow_exception(setupFailure);
        if (!work) work = m_MakeWork();
        outcome.result = work(task->item);
      } catch (...) {
        outcome.failure = std::current_exception();
      }
      bool awaited = false;
      {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Stream& stream = *task->stream;
        // The results of a source given up after a failure are dropped.
        if (&stream == &m_Outer || task->generation == m_InnerGeneration) {
          awaited = task->index == stream.delivered;
          stream.ready.emplace(task->index, std::move(outcome));
        }
        m_Spent.push_back(std::move(task->item));
      }
      task.reset();
      // The deliverer waits for the next result in order only.
      if (awaited) m_ResultsChanged.notify_one();
    }
  }

  // Hands the results of `stream` to `deliver` in order until its source is exhausted.
  void deliverAll(Stream& stream, const Deliver& deliver) {
    for (;;) {
      Outcome outcome;
      {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_ResultsChanged.wait(lock, [&] {
          return stream.ready.count(stream.delivered) > 0 ||
                 (stream.exhausted && stream.delivered == stream.taken);
        });
        const auto found = stream.ready.find(stream.delivered);
        if (found == stream.ready.end()) return;
        outcome = std::move(found->second);
        stream.ready.erase(found);
      }
      if (outcome.failure) std::rethrow_exception(outcome.failure);
      deliver(*outcome.result);
      {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_SpentResults[outcome.thread].push_back(std::move(*outcome.result));
        ++stream.delivered;
        stream.weight -= outcome.weight;
      }
      m_RoomChanged.notify_one();
    }
  }

  void stopAndJoin() {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Stopping = true;
    }
    m_RoomChanged.notify_all();
    m_WorkQueued.notify_all();
    for (std::thread& thread : m_Pool) thread.join();
  }

  const unsigned m_Threads;
  const std::size_t m_Window;
  const MakeWork m_MakeWork;
  const Weigh m_Weigh;
  const std::size_t m_WeightWindow;
  std::function<void()> m_Setup;
  Prepare m_Prepare;
  std::vector<std::thread> m_Pool;
  std::mutex m_Mutex;   // guards everything below
  std::mutex m_Source;  // held while a source's `next` runs
  // Waking only who can go on: the source's thread when a place in a window frees, a thread
  // when an item is taken, the deliverer when the result it waits for comes.
  std::condition_variable m_RoomChanged;
  std::condition_variable m_WorkQueued;
  std::condition_variable m_ResultsChanged;
  std::deque<Task> m_Queue;
  // Items computed, for the source's thread to destroy: their memory came from its heap, which
  // a thread computing would otherwise wait for while that thread takes more.
  std::vector<Item> m_Spent;
  // Results delivered, for the thread that computed each to destroy, for the same reason.
  std::vector<std::vector<Result>> m_SpentResults;
  Stream m_Outer;
  Stream m_Inner;                     // runInPlace()'s
  std::size_t m_InnerGeneration = 0;  // counts runInPlace() calls
  bool m_Stopping = false;
  bool m_SetupDone = true;  // no setup, or it returned
  std::exception_ptr m_SetupFailure;
};

// InOrderRunner's run() on its own.
// REQUIRES: threads >= 1, window >= 1.
template <typename Item, typename Result>
void runInOrder(const std::function<std::optional<Item>()>& next, unsigned threads,
                std::size_t window, const std::function<std::function<Result(Item&)>()>& makeWork,
                const std::function<void(Result&)>& deliver) {
  InOrderRunner<Item, Result>(threads, window, makeWork).run(next, deliver);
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
