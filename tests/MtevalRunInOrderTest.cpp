#include "RunInOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Source = std::function<std::optional<std::size_t>()>;
using Work = std::function<std::string(std::size_t&)>;

// The items 0 ... count - 1, in order.
Source counting(std::size_t count) {
  auto next = std::make_shared<std::size_t>(0);
  return [count, next]() -> std::optional<std::size_t> {
    if (*next == count) return std::nullopt;
    return (*next)++;
  };
}

// Later items finish first, so that delivery in order has to wait for the early ones.
std::string slowFirst(std::size_t index, std::size_t count) {
  std::this_thread::sleep_for(std::chrono::microseconds(200 * (count - index)));
  return std::to_string(index);
}

TEST(InOrderTest, DeliversEveryResultInItemOrderWhateverTheThreads) {
  const std::size_t count = 40;
  for (unsigned threads : {1u, 2u, 4u, 8u, 64u}) {
    std::vector<std::string> delivered;
    std::atomic<int> workers{0};
    std::mutex mutex;
    std::set<std::thread::id> threadsUsed;
    mteval::runInOrder<std::size_t, std::string>(
        counting(count), threads, 2 * threads,
        [&]() -> Work {
          ++workers;
          return [&](std::size_t& index) {
            {
              std::lock_guard<std::mutex> lock(mutex);
              threadsUsed.insert(std::this_thread::get_id());
            }
            return slowFirst(index, count);
          };
        },
        [&](std::string& result) { delivered.push_back(result); });
    ASSERT_EQ(delivered.size(), count) << threads;
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(delivered[i], std::to_string(i));
    // Each thread makes its work function once, and no more threads run than asked.
    EXPECT_LE(workers.load(), static_cast<int>(std::min<std::size_t>(threads, count)));
    EXPECT_EQ(threadsUsed.size(), static_cast<std::size_t>(workers.load()));
    EXPECT_EQ(threadsUsed.count(std::this_thread::get_id()), 0u);
  }
}

TEST(InOrderTest, DeliversOnTheCallingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  int delivered = 0;
  mteval::runInOrder<std::size_t, std::size_t>(
      counting(10), 4, 8,
      []() -> std::function<std::size_t(std::size_t&)> { return [](std::size_t& i) { return i; }; },
      [&](std::size_t&) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        ++delivered;
      });
  EXPECT_EQ(delivered, 10);
}

TEST(InOrderTest, NothingToDoCallsNothing) {
  bool called = false;
  mteval::runInOrder<std::size_t, std::string>(
      counting(0), 4, 8,
      [&]() -> Work {
        called = true;
        return [](std::size_t&) { return std::string(); };
      },
      [&](std::string&) { called = true; });
  EXPECT_FALSE(called);
}

// The source is read by one thread at a time, in order, and never more than `window` items
// ahead of what was delivered: that is what keeps a large input's memory flat. Items that weigh
// much fill the window sooner: what is taken and not delivered weighs no more than the weight
// window, but for the last item taken.
TEST(InOrderTest, TakesItemsOneAtATimeAndNoFurtherThanTheWindowAhead) {
  using Weigh = mteval::InOrderRunner<std::size_t, std::string>::Weigh;
  // Weighing 10 and 1 in turn, no more than six items weigh less than 30 with the last one.
  const Weigh tenAndOne = [](const std::size_t& index) -> std::size_t {
    return index % 2 == 0 ? 10 : 1;
  };
  const struct {
    std::size_t window;
    Weigh weigh;
    std::size_t mostAhead;
  } cases[] = {{1, {}, 1}, {3, {}, 3}, {16, {}, 16}, {64, tenAndOne, 6}};
  for (const auto& test : cases) {
    std::atomic<int> reading{0};
    std::atomic<std::size_t> taken{0};
    std::atomic<std::size_t> delivered{0};
    std::size_t mostAhead = 0;
    std::mutex mutex;
    const Source source = counting(200);
    mteval::InOrderRunner<std::size_t, std::string>(
        8, test.window,
        []() -> Work { return [](std::size_t& index) { return slowFirst(index % 4, 4); }; },
        test.weigh, 30)
        .run(
            [&]() -> std::optional<std::size_t> {
              EXPECT_EQ(++reading, 1);
              std::optional<std::size_t> item = source();
              if (item) {
                EXPECT_EQ(*item, taken.load());
                ++taken;
                std::lock_guard<std::mutex> lock(mutex);
                mostAhead = std::max(mostAhead, taken - delivered);
              }
              --reading;
              return item;
            },
            [&](std::string&) { ++delivered; });
    EXPECT_EQ(delivered.load(), 200u);
    EXPECT_LE(mostAhead, test.mostAhead) << test.window;
    EXPECT_GE(mostAhead, std::min<std::size_t>(test.mostAhead, 2)) << test.window;
  }
}

// An item's delivery may run a further source through the same threads in its place: its
// results come right after that item's, before those of the items after it, which the threads
// may have computed meanwhile; a failure there ends the whole run after what came before it.
TEST(InOrderTest, ADeliveryRunsFurtherItemsInItsPlaceOnTheSameThreads) {
  const std::thread::id caller = std::this_thread::get_id();
  for (unsigned threads : {1u, 3u}) {
    for (const bool failing : {false, true}) {
      std::vector<std::string> delivered;
      std::mutex mutex;
      std::set<std::thread::id> threadsUsed;
      mteval::InOrderRunner<std::size_t, std::string> runner(threads, 4, [&]() -> Work {
        return [&](std::size_t& index) {
          {
            std::lock_guard<std::mutex> lock(mutex);
            threadsUsed.insert(std::this_thread::get_id());
          }
          slowFirst(index % 5, 5);
          return std::to_string(index);
        };
      });
      const auto run = [&] {
        runner.run(counting(12), [&](std::string& result) {
          delivered.push_back(result);
          if (result != "1" && result != "3") return;
          // Items 100, 101, ... in place of items 1 and 3 (the second fails part-way when asked).
          const Source inner = counting(result == "1" ? 7 : 3);
          runner.runInPlace(
              [&]() -> std::optional<std::size_t> {
                std::optional<std::size_t> item = inner();
                if (failing && result == "3" && item == 2u) throw std::runtime_error("gone");
                if (item) *item += 100;
                return item;
              },
              [&](std::string& innerResult) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                delivered.push_back("in " + innerResult);
              });
        });
      };
      std::vector<std::string> expected{"0", "1"};
      for (int i = 100; i < 107; ++i) expected.push_back("in " + std::to_string(i));
      expected.insert(expected.end(), {"2", "3", "in 100", "in 101"});
      if (failing) {
        EXPECT_THROW(run(), std::runtime_error);
      } else {
        run();
        expected.push_back("in 102");
        for (int i = 4; i < 12; ++i) expected.push_back(std::to_string(i));
      }
      EXPECT_EQ(delivered, expected) << threads << " " << failing;
      EXPECT_LE(threadsUsed.size(), threads);
      EXPECT_EQ(threadsUsed.count(caller), 0u);
    }
  }
}

TEST(InOrderTest, AFailureReachesTheCallerAfterTheResultsBeforeIt) {
  for (unsigned threads : {1u, 4u}) {
    std::vector<std::string> delivered;
    EXPECT_THROW((mteval::runInOrder<std::size_t, std::string>(
                     counting(20), threads, 8,
                     []() -> Work {
                       return [](std::size_t& index) {
                         if (index == 7) throw std::runtime_error("seven");
                         return std::to_string(index);
                       };
                     },
                     [&](std::string& result) { delivered.push_back(result); })),
                 std::runtime_error);
    ASSERT_EQ(delivered.size(), 7u) << threads;
    EXPECT_EQ(delivered.back(), "6");
  }
}

TEST(InOrderTest, AFailingSourceEndsTheRunAfterTheResultsBeforeIt) {
  for (unsigned threads : {1u, 4u}) {
    const Source source = counting(100);
    std::vector<std::string> delivered;
    EXPECT_THROW(
        (mteval::runInOrder<std::size_t, std::string>(
            [&]() -> std::optional<std::size_t> {
              std::optional<std::size_t> item = source();
              if (item == 5u) throw std::runtime_error("cannot read");
              return item;
            },
            threads, 8, []() -> Work { return [](std::size_t& i) { return slowFirst(i, 5); }; },
            [&](std::string& result) { delivered.push_back(result); })),
        std::runtime_error);
    EXPECT_EQ(delivered, (std::vector<std::string>{"0", "1", "2", "3", "4"})) << threads;
  }
}

TEST(InOrderTest, AFailingDeliveryStopsTheWork) {
  std::atomic<int> done{0};
  EXPECT_THROW((mteval::runInOrder<std::size_t, int>(
                   counting(1000), 2, 4,
                   [&]() -> std::function<int(std::size_t&)> {
                     return [&](std::size_t&) {
                       std::this_thread::sleep_for(std::chrono::microseconds(100));
                       return ++done;
                     };
                   },
                   [](int&) { throw std::logic_error("stop"); })),
               std::logic_error);
  EXPECT_LT(done.load(), 1000);
}

// The end of the run is seen once every result is delivered, those of a delivery's own source
// included, while the threads still stand (so that a caller may end the process there without
// waiting for them); a failure there reaches the caller.
TEST(InOrderTest, AllDeliveredComesAfterTheLastResultWhileTheThreadsStand) {
  for (unsigned threads : {1u, 4u}) {
    for (const bool failing : {false, true}) {
      std::atomic<int> made{0};
      auto ended = std::make_shared<std::atomic<int>>(0);
      // Lives as long as the work function of its thread, which ends with the thread.
      struct CountsEnd {
        explicit CountsEnd(std::shared_ptr<std::atomic<int>> counter) : ended(std::move(counter)) {}
        ~CountsEnd() { ++*ended; }
        std::shared_ptr<std::atomic<int>> ended;
      };
      std::vector<std::string> delivered;
      std::vector<std::string> seenAtEnd;
      int madeAtEnd = -1;
      int endedAtEnd = -1;
      mteval::InOrderRunner<std::size_t, std::string> runner(threads, 4, [&]() -> Work {
        ++made;
        auto counts = std::make_shared<CountsEnd>(ended);
        return [counts](std::size_t& index) { return slowFirst(index % 5, 5); };
      });
      const auto run = [&] {
        runner.run(
            counting(9),
            [&](std::string& result) {
              delivered.push_back(result);
              if (delivered.size() != 9) return;
              runner.runInPlace(counting(3),
                                [&](std::string& inner) { delivered.push_back("in " + inner); });
            },
            [&] {
              seenAtEnd = delivered;
              madeAtEnd = made.load();
              endedAtEnd = ended->load();
              if (failing) throw std::runtime_error("cannot write");
            });
      };
      if (failing) {
        EXPECT_THROW(run(), std::runtime_error);
      } else {
        run();
      }
      EXPECT_EQ(seenAtEnd.size(), 12u) << threads;
      EXPECT_EQ(seenAtEnd, delivered);
      EXPECT_GE(madeAtEnd, 1);
      EXPECT_EQ(endedAtEnd, 0) << "no thread ended before the end was seen";
      EXPECT_EQ(ended->load(), made.load()) << "every thread ended when run() returned";
    }
  }
}

// The threads start before their work can be made: while the setup runs on the calling thread
// they prepare what the window lets them take, and make their work only once it returned; every
// item is prepared once, before its work. A failed setup fails the run, even one of no item.
TEST(InOrderTest, ThreadsPrepareItemsWhileTheSetupRunsAndWorkOnlyAfterIt) {
  constexpr std::size_t kWindow = 8;
  for (unsigned threads : {1u, 4u}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{20}}) {
      for (const bool failing : {false, true}) {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t prepared = 0;
        bool setupDone = false;
        bool workMadeEarly = false;
        std::size_t preparedDuringSetup = 0;
        std::vector<std::string> delivered;
        mteval::InOrderRunner<std::size_t, std::string> runner(threads, kWindow, [&]() -> Work {
          std::lock_guard<std::mutex> lock(mutex);
          if (!setupDone) workMadeEarly = true;
          return [](std::size_t& item) { return std::to_string(item); };
        });
        runner.prepareDuring(
            [&] {
              std::unique_lock<std::mutex> lock(mutex);
              // As many as the window holds are prepared before the work can be made.
              changed.wait_for(lock, std::chrono::seconds(10),
                               [&] { return prepared == std::min(count, kWindow); });
              preparedDuringSetup = prepared;
              setupDone = true;
              if (failing) throw std::runtime_error("no plugin");
            },
            [&](std::size_t& item) {
              item += 1000;
              std::lock_guard<std::mutex> lock(mutex);
              ++prepared;
              changed.notify_all();
            });
        const auto run = [&] {
          runner.run(counting(count), [&](std::string& result) { delivered.push_back(result); });
        };
        const std::string label = std::to_string(threads) + " threads, " + std::to_string(count) +
                                  " items" + (failing ? ", failing" : "");
        if (failing) {
          EXPECT_THROW(run(), std::runtime_error) << label;
          EXPECT_TRUE(delivered.empty()) << label;
        } else {
          run();
          std::vector<std::string> expected;
          for (std::size_t i = 0; i < count; ++i) expected.push_back(std::to_string(1000 + i));
          EXPECT_EQ(delivered, expected) << label;
        }
        EXPECT_EQ(preparedDuringSetup, std::min(count, kWindow)) << label;
        EXPECT_FALSE(workMadeEarly) << label;
      }
    }
  }
}

#ifndef NDEBUG
// The checked (sanitizer) build asserts the contracts; this one stands for them all.
TEST(InOrderDeathTest, NoThreadBreaksTheContract) {
  EXPECT_DEATH((mteval::runInOrder<std::string>(
                   1, 0,
                   []() -> std::function<std::string(std::size_t)> {
                     return [](std::size_t) { return std::string(); };
                   },
                   [](std::string&) {})),
               "threads >= 1");
}
#endif

}  // namespace
