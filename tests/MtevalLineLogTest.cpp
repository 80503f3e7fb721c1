#include "LineLog.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LineLogTest, LinesOfConcurrentWritersArriveWhole) {
  std::ostringstream target;
  const int threads = 8;
  const int lines = 200;
  {
    mteval::LineLog log(target);
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
      writers.emplace_back([&log, t] {
        for (int i = 0; i < lines; ++i) {
          // Several writes per line, then a flush, as the host's log lines are written.
          log.stream().rdbuf()->sputn("thread ", 7);
          const std::string id = std::to_string(t);
          log.stream().rdbuf()->sputn(id.data(), static_cast<std::streamsize>(id.size()));
          log.stream().rdbuf()->sputn(" line ", 6);
          const std::string n = std::to_string(i) + "\n";
          log.stream().rdbuf()->sputn(n.data(), static_cast<std::streamsize>(n.size()));
          log.stream().rdbuf()->pubsync();
        }
      });
    }
    for (std::thread& writer : writers) writer.join();
  }
  std::istringstream written(target.str());
  std::vector<int> next(threads, 0);
  std::string line;
  int count = 0;
  while (std::getline(written, line)) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < threads) << line;
    EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i));
    EXPECT_EQ(i, next[t]++) << "a thread's lines keep their order";
    ++count;
  }
  EXPECT_EQ(count, threads * lines);
}

TEST(LineLogTest, NothingReachesTheTargetBeforeAFlushAndLeftoversAtTheEnd) {
  std::ostringstream target;
  {
    mteval::LineLog log(target);
    log.stream() << "DEBUG [file] - 1 : partial";
    EXPECT_EQ(target.str(), "");
    log.stream() << '\n' << std::flush;
    EXPECT_EQ(target.str(), "DEBUG [file] - 1 : partial\n");
    log.stream() << "unflushed";
  }
  EXPECT_EQ(target.str(), "DEBUG [file] - 1 : partial\nunflushed");
}

// A run that ends without destroying its log writes what every thread left, once.
TEST(LineLogTest, FlushAllWritesEveryThreadsLeftoversOnce) {
  std::ostringstream target;
  {
    mteval::LineLog log(target);
    std::thread([&] { log.stream() << "from a thread "; }).join();
    log.stream() << "from the caller ";
    log.flushAll();
    const std::string all = target.str();
    EXPECT_NE(all.find("from a thread "), std::string::npos);
    EXPECT_NE(all.find("from the caller "), std::string::npos);
    EXPECT_EQ(all.size(), std::string("from a thread from the caller ").size());
  }
  EXPECT_EQ(target.str().size(), std::string("from a thread from the caller ").size());
}

}  // namespace
