#include "MessageIndex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MessageReader.h"

namespace {

namespace fs = std::filesystem;

std::string finMessage(const std::string& reference) {
  return "{1:F01BANKBEBBAXXX2222123456}{2:I103BANKDEFFXXXXN}{4:\r\n:20:" + reference + "\r\n-}";
}

// What a test compares of a message: all that the replay uses.
struct Seen {
  std::string name;
  std::size_t number;
  std::size_t offset;
  mteval::InputFormat format;
  std::string bytes;
  std::string failure;
  bool operator==(const Seen& other) const {
    return name == other.name && number == other.number && offset == other.offset &&
           format == other.format && bytes == other.bytes && failure == other.failure;
  }
};

Seen seen(const mteval::InputMessage& message) {
  return Seen{
      message.name,   message.number,
      message.offset, message.format,
      message.bytes,  message.failure ? mteval::failureText(message.name, message.failure) : ""};
}

std::vector<Seen> readerMessages(const std::string& path) {
  std::vector<Seen> messages;
  mteval::MessageReader reader(path);
  while (std::optional<mteval::InputMessage> message = reader.next()) {
    messages.push_back(seen(*message));
  }
  return messages;
}

std::string errorOf(mteval::MessageIndex& index, const std::string& path,
                    std::optional<std::size_t> number) {
  try {
    index.message(mteval::MessagePlace{path, number}, "F");
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

class MessageIndexTest : public ::testing::Test {
 protected:
  // More files than any small cache would hold, of different lengths and separators, with an
  // entry that is no message among them.
  void SetUp() override {
    fs::create_directories(m_Directory);
    for (int f = 0; f < 12; ++f) {
      std::string text = f % 2 ? "\xEF\xBB\xBF\r\n" : "";
      for (int m = 0; m < 3 + f % 3; ++m) {
        text += finMessage("REF-" + std::to_string(f) + "-" + std::to_string(m));
        text += m == 1 && f % 4 == 0 ? "\r\n$\r\n{9:stray}" : "\r\n$\r\n";
      }
      m_Files.push_back(write("bulk-" + std::to_string(f) + ".fin", text));
    }
  }
  void TearDown() override { fs::remove_all(m_Directory); }

  std::string write(const std::string& name, const std::string& content) {
    const fs::path path = m_Directory / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(content.data(), content.size());
    return path.string();
  }

  const fs::path m_Directory =
      fs::temp_directory_path() / ("mteval-index-" + std::to_string(::getpid()));
  std::vector<std::string> m_Files;
};

TEST_F(MessageIndexTest, GivesEachMessageAsTheReaderCutsItInAnyOrderOfFiles) {
  mteval::MessageIndex index;
  std::vector<std::vector<Seen>> expected;
  for (const std::string& path : m_Files) expected.push_back(readerMessages(path));
  // Every file in turn, then every file backwards: each message named once per pass.
  for (const bool backwards : {false, true}) {
    for (std::size_t m = 0; m < 6; ++m) {
      for (std::size_t i = 0; i < m_Files.size(); ++i) {
        const std::size_t f = backwards ? m_Files.size() - 1 - i : i;
        if (m >= expected[f].size()) continue;
        const std::size_t n = backwards ? expected[f].size() - 1 - m : m;
        SCOPED_TRACE(expected[f][n].name);
        EXPECT_EQ(seen(index.message(mteval::MessagePlace{m_Files[f], n + 1}, "F")),
                  expected[f][n]);
      }
    }
  }
}

TEST_F(MessageIndexTest, SeveralThreadsShareOneReadingAndGetTheSameMessages) {
  mteval::MessageIndex index;
  std::vector<std::vector<Seen>> expected;
  for (const std::string& path : m_Files) expected.push_back(readerMessages(path));
  std::vector<std::vector<std::vector<Seen>>> got(8,
                                                  std::vector<std::vector<Seen>>(m_Files.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < m_Files.size(); ++i) {
        const std::size_t f = (i + t) % m_Files.size();
        for (std::size_t n = 0; n < expected[f].size(); ++n) {
          got[t][f].push_back(seen(index.message(mteval::MessagePlace{m_Files[f], n + 1}, "F")));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& files : got) EXPECT_EQ(files, expected);
}

TEST_F(MessageIndexTest, NamesTheFileWhenThePlaceDoesNotFitIt) {
  mteval::MessageIndex index;
  const std::string xml = write("one.xml", "<a/>");
  const std::string missing = (m_Directory / "missing.fin").string();
  EXPECT_EQ(errorOf(index, m_Files[1], std::nullopt), "F: holds 4 messages; name one as F#N");
  EXPECT_EQ(errorOf(index, m_Files[1], 5), "F: the file holds 4 messages");
  EXPECT_EQ(errorOf(index, xml, 2), "F: the file holds 1 message");
  // A file of one message is that message, with or without its place; an input that cannot be
  // read is its failure, whichever place is named.
  EXPECT_EQ(index.message(mteval::MessagePlace{xml, std::nullopt}, "F").bytes, "<a/>");
  EXPECT_EQ(index.message(mteval::MessagePlace{xml, 1}, "F").bytes, "<a/>");
  for (const std::optional<std::size_t> place : {std::optional<std::size_t>(), {1}, {3}}) {
    EXPECT_EQ(seen(index.message(mteval::MessagePlace{missing, place}, "F")).failure,
              missing + ": cannot open: No such file or directory");
  }
}

TEST_F(MessageIndexTest, ReadsAFileAgainThatChangedSinceItWasRead) {
  mteval::MessageIndex index;
  const std::string path = m_Files[0];
  EXPECT_EQ(seen(index.message(mteval::MessagePlace{path, 2}, "F")), readerMessages(path)[1]);
  // Other messages at other places, and a size of its own so the change shows whatever the
  // clock's resolution.
  write("bulk-0.fin", "$\r\n" + finMessage("NEW-A") + "$" + finMessage("NEW-BB"));
  const Seen changed = seen(index.message(mteval::MessagePlace{path, 2}, "F"));
  EXPECT_EQ(changed, readerMessages(path)[1]);
  EXPECT_NE(changed.bytes.find("NEW-BB"), std::string::npos);
  EXPECT_EQ(errorOf(index, path, 3), "F: the file holds 2 messages");
}

}  // namespace
