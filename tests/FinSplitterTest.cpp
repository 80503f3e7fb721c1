#include "fin/FinSplitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fin/FinConverter.h"

namespace {

using Orvane::FinError;
using Orvane::FinSplitter;

const std::string kHeaders = "{1:F01BANKBEBBAXXX2222123456}{2:I103BANKDEFFXXXXN}";
const std::string kAck = "{1:F21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:0}}";
const std::string kGood = kHeaders + "{4:\r\n:20:GOOD\r\n-}";

// Reads `text` at most `chunk` bytes at a time, failing with "disk gone" after `failAfter`.
FinSplitter::ReadBytes reading(const std::string& text, std::size_t chunk,
                               std::size_t failAfter = std::string::npos) {
  auto position = std::make_shared<std::size_t>(0);
  return [=, &text](char* buffer, std::size_t size) {
    if (*position >= failAfter) throw std::runtime_error("disk gone");
    const std::size_t count =
        std::min({size, chunk, text.size() - *position, failAfter - *position});
    std::memcpy(buffer, text.data() + *position, count);
    *position += count;
    return count;
  };
}

// One part of an input and what its entry gives: "" when it converts, else words of the error.
struct Part {
  std::string text;
  std::string outcome;
};

// Every entry of the parts' concatenation: its offset and its outcome, as the parts predict.
std::vector<std::pair<std::size_t, std::string>> predicted(const std::vector<Part>& parts) {
  std::vector<std::pair<std::size_t, std::string>> entries;
  std::size_t offset = 0;
  for (const Part& part : parts) {
    entries.emplace_back(offset + Orvane::finContentStart(part.text), part.outcome);
    offset += part.text.size();
  }
  return entries;
}

std::vector<std::pair<std::size_t, std::string>> cut(const std::string& fin, std::size_t chunk,
                                                     const std::vector<Part>& parts) {
  FinSplitter splitter(reading(fin, chunk), 1 << 20);
  std::vector<std::pair<std::size_t, std::string>> entries;
  while (auto entry = splitter.next()) {
    std::string outcome;
    try {
      Orvane::convertFinEntry(*entry);
    } catch (const FinError& e) {
      outcome = e.reason();
      EXPECT_GE(e.offset(), entry->offset);
    }
    // Keep only the words the case names, so that the comparison shows the place of a mismatch.
    const std::size_t index = entries.size();
    if (index < parts.size() && !parts[index].outcome.empty() &&
        outcome.find(parts[index].outcome) != std::string::npos) {
      outcome = parts[index].outcome;
    }
    entries.emplace_back(entry->offset, outcome);
  }
  return entries;
}

// After a bad message the next one is found at the next boundary, whatever the fault; and the
// size of the reads never moves a boundary.
TEST(FinSplitterTest, ABadMessageCostsOnlyItself) {
  const std::string noBlock2 = "{1:F01BANKBEBBAXXX2222123457}{4:\r\n:20:X\r\n-}";
  const std::vector<std::vector<Part>> cases = {
      {{kGood, ""}, {"\r\n$\r\n" + noBlock2, "has no block 2"}, {"\r\n$\r\n" + kGood, ""}},
      {{kGood, ""}, {noBlock2, "has no block 2"}, {kGood, ""}},
      // A text block without its end: the next "{1:" or a line holding "$" ends the message.
      {{kGood, ""}, {kHeaders + "{4:\r\n:20:X\r\n", "without its \"-}\" end"}, {kGood, ""}},
      {{kHeaders + "{4:\r\n:20:X\r\n", "without its \"-}\" end"}, {"$\r\n" + kGood, ""}},
      {{kHeaders + "{4:\r\n:20:X\r\n", "without its \"-}\" end"},
       {"$ \t\r\nxyz\r\n", "unexpected 'x' between messages"},
       {kGood, ""}},
      // A line that begins with "$" but holds more belongs to the value.
      {{kHeaders + "{4:\r\n:20:X\r\n$ X\r\n-}", ""}, {kGood, ""}},
      // Braces that do not balance, in a header, a tag or a value.
      {{"{1:F01BANKBEBBAXXX2222123456{2:I103BANKDEFFXXXXN}{4:\r\n:20:X\r\n-}",
        "block 1 is not closed before the '{'"},
       {kGood, ""}},
      {{kHeaders + "{3:{108:X}{4:\r\n:20:X\r\n-}\r\n", "block 3 is not closed"},
       {"$\r\n" + kGood, ""}},
      {{kHeaders + "{3:{108:X}{4:\r\n:20:X\r\n-}", "block 3 is not closed"}, {kGood, ""}},
      // So does a line holding "$" that ends the input without a line break.
      {{kHeaders + "{3:{108:X}\r\n", "block 3 is not closed"}, {"$", "<no entry>"}},
      // A "$" that does not begin its line is no separator, even with blanks after it.
      {{kHeaders + "{3:{108:X}$\r\n}{4:\r\n:20:X\r\n-}", "unexpected '$' in block 3"},
       {"$\r\n" + kGood, ""}},
      // Bytes between messages are an entry of their own.
      {{kGood, ""}, {"\r\ngarbage\r\n", "unexpected 'g' between messages"}, {kGood, ""}},
      {{kGood, ""}, {"}", "'}' closes no block"}, {kGood, ""}},
      {{kGood, ""}, {"\r\nxx", "unexpected 'x'"}, {"\x03yy", "unexpected 'y'"}, {kGood, ""}},
      {{kGood, ""}, {"$\r\n{2:I103BANKDEFFXXXXN}", "must begin with block 1"}, {kGood, ""}},
      // A block after the last one still belongs to the message.
      {{kGood + "{2:I103BANKDEFFXXXXN}", "block 2 after block 4"}, {kGood, ""}},
      // Framing: SOH before, ETX after each message, Ctrl-Z at the end; a frame cut short.
      {{"\x01" + kGood, ""}, {"\x03\x01" + kGood, ""}, {"\x03\x1a", "<no entry>"}},
      // The frame's ETX inside the open text block is not the fault but what follows from it.
      {{"\x01" + kHeaders + "{4:\r\n:20:X\x03\x01", "without its \"-}\" end"},
       {kGood + "\x03", ""}},
      // An ACK/NACK joins the message right after it, else stands alone.
      {{kAck + "\r\n" + kGood, ""}, {kAck, ""}},
      {{"{1:F21BANKBEBBAXXX2222123456}{4:\r\n  {177:2612201200}\r\n  {451:0}\r\n}\r\n" + kGood,
        ""}},
      {{kAck, ""}, {"\r\n$\r\n" + kGood, ""}},
      {{kAck, ""}, {kAck + kGood, ""}},
      {{"{1:F21BANKBEBBAXXX2222123456}{2:I103BANKDEFFXXXXN}" + kGood, "carries no block 2"}},
  };
  for (const auto& parts : cases) {
    std::string fin;
    for (const Part& part : parts) fin += part.text;
    auto expected = predicted(parts);
    if (parts.back().outcome == "<no entry>") expected.pop_back();
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16}) {
      EXPECT_EQ(cut(fin, chunk, parts), expected) << "chunk " << chunk << ":\n" << fin;
    }
  }
}

// A network ACK/NACK cut short anywhere pairs with nothing: the message after it is an entry of
// its own, found where it begins, with nothing, a line break or ETX and SOH before it. Only an
// ACK/NACK whose blocks are closed joins the message right after it.
TEST(FinSplitterTest, ABrokenAckNackLeavesTheNextMessageAlone) {
  const std::string closedBlock1 = kAck.substr(0, kAck.find('}') + 1);
  for (const std::string between : {"", "\r\n", "\x03\x01"}) {
    for (std::size_t length = 1; length <= kAck.size(); ++length) {
      const std::string ack = kAck.substr(0, length);
      const std::string fin = ack + between + kGood;
      FinSplitter splitter(reading(fin, 7), 1 << 20);
      std::vector<Orvane::FinText> entries;
      while (auto entry = splitter.next()) entries.push_back(*entry);
      const bool joins = (ack == kAck || ack == closedBlock1) && between != "\x03\x01";
      ASSERT_EQ(entries.size(), joins ? 1u : 2u) << fin;
      EXPECT_EQ(entries.back().offset, joins ? 0 : ack.size() + between.size()) << fin;
      EXPECT_NO_THROW(Orvane::convertFinEntry(entries.back())) << fin;
    }
  }
}

// Every entry of `fin` as the splitter gives it with entries of at most `bound` bytes: "ok at
// OFFSET" or the error.
std::vector<std::string> outcomesOf(const std::string& fin, std::size_t bound) {
  FinSplitter splitter(reading(fin, 100), bound);
  std::vector<std::string> outcomes;
  for (;;) {
    try {
      const auto entry = splitter.next();
      if (!entry) break;
      EXPECT_LE(entry->text.size(), bound);
      outcomes.push_back("ok at " + std::to_string(entry->offset));
    } catch (const FinError& e) {
      outcomes.push_back(e.what());
    }
  }
  return outcomes;
}

std::string textOfSize(std::size_t size) {
  const std::string start = kHeaders + "{4:\r\n:20:";
  return start + std::string(size - start.size() - 4, 'A') + "\r\n-}";
}

TEST(FinSplitterTest, RefusesAnEntryPastTheBoundAndGoesOn) {
  const std::string big = textOfSize(1500);
  const std::string fin = kGood + "$" + big + "$" + kGood + kAck + big + kGood;
  const std::size_t second = kGood.size() + 1;
  const std::size_t fourth = second + big.size() + 1 + kGood.size();
  EXPECT_EQ(outcomesOf(fin, 1000),
            (std::vector<std::string>{
                "ok at 0",
                "offset " + std::to_string(second) + ": message larger than 1000 bytes",
                "ok at " + std::to_string(second + big.size() + 1),
                "offset " + std::to_string(fourth) + ": message larger than 1000 bytes",
                "ok at " + std::to_string(fourth + kAck.size() + big.size()),
            }));
}

// The bound holds the entry's bytes wherever they stand, also those only looked at ahead (blanks
// after a line's "$", or before the content of block 4); an entry of exactly the bound is taken.
TEST(FinSplitterTest, EveryByteReadForAnEntryCountsTowardItsBound) {
  const std::string blanks(1500, ' ');
  const std::string exact = textOfSize(1000);
  // A text block left open, ended by a line holding "$": that line is read to its end.
  const auto unended = [](std::size_t size) {
    const std::string start = kHeaders + "{4:\r\n:20:";
    return start + std::string(size - start.size() - 2, 'A') + "\r\n";
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {exact, "ok at 0"},
      {textOfSize(1001), "offset 0: message larger than 1000 bytes"},
      {kHeaders + "{4:\r\n:20:X\r\n$" + blanks + "\r\n-}",
       "offset 0: message larger than 1000 bytes"},
      {kHeaders + "{4:" + blanks + "{177:1}}", "offset 0: message larger than 1000 bytes"},
      {kHeaders + "{3:{108:X}" + blanks + "}", "offset 0: message larger than 1000 bytes"},
      {unended(997) + "$\r\n", "ok at 0"},
      {unended(998) + "$\r\n", "offset 0: message larger than 1000 bytes"},
  };
  for (const auto& [message, outcome] : cases) {
    EXPECT_EQ(outcomesOf(message + "$" + kGood, 1000),
              (std::vector<std::string>{outcome, "ok at " + std::to_string(message.size() + 1)}))
        << message.substr(0, 80);
  }
}

// An entry that has not ended within twice the bound ends the input: an endless stream after
// "{1:" is refused after a bounded read, not followed forever.
TEST(FinSplitterTest, AnEntryWithoutEndWithinTwiceTheBoundEndsTheInput) {
  std::size_t served = 0;
  FinSplitter splitter(
      [&](char* buffer, std::size_t size) {
        const std::string start = served == 0 ? "{1:" : "";
        std::memset(buffer, 0, size);
        std::memcpy(buffer, start.data(), start.size());
        served += size;
        return size;
      },
      1000);
  try {
    splitter.next();
    ADD_FAILURE() << "an endless entry was returned";
  } catch (const FinError& e) {
    EXPECT_STREQ(e.what(),
                 "offset 0: message larger than 1000 bytes, with no end within 1000 more: the "
                 "rest of the input is not read");
  }
  EXPECT_EQ(splitter.next(), std::nullopt);
  EXPECT_LE(served, 2000u + 64 * 1024);
  const std::string fin = textOfSize(1999) + "$" + kGood + "$" + textOfSize(2002) + "$" + kGood;
  EXPECT_EQ(outcomesOf(fin, 1000),
            (std::vector<std::string>{
                "offset 0: message larger than 1000 bytes",
                "ok at 2000",
                "offset " + std::to_string(2001 + kGood.size()) +
                    ": message larger than 1000 bytes, with no end within 1000 more: the rest of "
                    "the input is not read",
            }));
  // Blanks looked at ahead count here too: a line holding "$" that would end the entry only
  // past twice the bound does not end it.
  const std::string tooLarge = kHeaders + "{4:\r\n:20:" + std::string(1500, 'A') + "\r\n";
  EXPECT_EQ(outcomesOf(tooLarge + "$" + std::string(1200, ' ') + "\r\n" + kGood, 1000),
            (std::vector<std::string>{
                "offset 0: message larger than 1000 bytes, with no end within 1000 more: the rest "
                "of the input is not read",
            }));
  EXPECT_EQ(outcomesOf(tooLarge + "$" + std::string(400, ' ') + "\r\n" + kGood, 1000),
            (std::vector<std::string>{
                "offset 0: message larger than 1000 bytes",
                "ok at " + std::to_string(tooLarge.size() + 403),
            }));
}

TEST(FinSplitterTest, AReadFailureEndsTheInputAndGivesNoPartialEntry) {
  const std::string fin = kGood + "\r\n$\r\n" + kGood + "\r\n$\r\n" + kGood;
  // Also failures while the splitter looks ahead (at an ACK/NACK's service id, after "{1:F0"),
  // past the bytes it has passed.
  for (const std::size_t failAfter :
       {std::size_t{0}, std::size_t{5}, kGood.size() + 3, kGood.size() + 8, 2 * kGood.size() + 3}) {
    FinSplitter splitter(reading(fin, 16, failAfter), 1 << 20);
    std::size_t whole = 0;
    try {
      while (const auto entry = splitter.next()) {
        EXPECT_EQ(entry->text.substr(0, kGood.size()), kGood);
        ++whole;
      }
      ADD_FAILURE() << "no failure after " << failAfter << " bytes";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "disk gone");
    }
    // A message is whole only once what follows it was read.
    EXPECT_EQ(whole, failAfter / (kGood.size() + 3)) << failAfter;
    EXPECT_EQ(splitter.next(), std::nullopt);
  }
}

}  // namespace
