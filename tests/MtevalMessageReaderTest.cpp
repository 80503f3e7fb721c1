#include "MessageReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "ForEachMessage.h"
#include "InputFile.h"
#include "TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string kHeaders = "{1:F01BANKBEBBAXXX2222123456}{2:I103BANKDEFFXXXXN}";

std::string finMessage(const std::string& reference) {
  return kHeaders + "{4:\r\n:20:" + reference + "\r\n-}";
}

class InputTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = (m_Directory / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  testsupport::TemporaryFolder m_Folder{"mteval-input"};
  const fs::path& m_Directory = m_Folder.path();
};

std::string failureOf(const mteval::InputMessage& message) {
  return message.failure ? mteval::failureText(message.name, message.failure) : std::string();
}

TEST_F(InputTest, NamesMessagesByTheirPlaceWhenAnInputHoldsSeveral) {
  const struct {
    const char* what;
    std::string content;
    std::vector<std::string> names;  // after the path
    std::vector<std::string> failures;
  } cases[] = {
      {"XML", "<a/>", {""}, {""}},
      {"one FIN message", "\r\n" + finMessage("A") + "\r\n$\r\n", {""}, {""}},
      {"three FIN messages",
       finMessage("A") + "$" + finMessage("B") + finMessage("C"),
       {"#1", "#2", "#3"},
       {"", "", ""}},
      {"neither",
       "hello",
       {""},
       {": neither XML nor FIN: at offset 0 it holds \"hello\", where XML begins with '<'"}},
  };
  for (const auto& c : cases) {
    const std::string path = write("input", c.content);
    mteval::MessageReader reader(path);
    std::vector<std::string> names;
    std::vector<std::string> failures;
    for (std::size_t number = 1; auto message = reader.next(); ++number) {
      EXPECT_EQ(message->number, number) << c.what;
      names.push_back(message->name.substr(path.size()));
      const std::string failure = failureOf(*message);
      failures.push_back(failure.empty() ? failure
                                         : failure.substr(path.size(), c.failures[0].size()));
    }
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(failures, c.failures) << c.what;
  }
}

TEST_F(InputTest, AnInputThatCannotBeOpenedIsOneFailureNamedAfterIt) {
  const std::string missing = (m_Directory / "missing").string();
  for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
           {missing, ": cannot open: No such file or directory"},
           {m_Directory.string(), ": is a directory"}}) {
    mteval::MessageReader reader(path);
    const auto message = reader.next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->name, path);
    EXPECT_EQ(failureOf(*message), path + reason);
    EXPECT_FALSE(reader.next());
  }
}

// A replay reads its messages from files, coming back to their places: whatever else stands at
// a name (put there after it looked, say) is refused as it is opened, never waited on.
TEST_F(InputTest, AReaderOfFilesOnlyRefusesAnyOtherInputWithoutWaitingForAWriter) {
  const std::string fifo = (m_Directory / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = m_Directory.string();
  for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
           {"/dev/null", ": not a regular file"},
           {fifo, ": not a regular file"},  // without a writer: opened as any input, it waits
           {folder, ": is a directory"}}) {
    mteval::MessageReader reader(path, mteval::InputKinds::kFilesOnly);
    const auto message = reader.next();
    ASSERT_TRUE(message);
    ASSERT_EQ(failureOf(*message), path + reason);
    EXPECT_FALSE(reader.next());
  }
  const std::string file = write("one.fin", finMessage("ONE"));
  mteval::MessageReader reader(file, mteval::InputKinds::kFilesOnly);
  const auto message = reader.next();
  ASSERT_TRUE(message);
  EXPECT_EQ(failureOf(*message), "");
  EXPECT_EQ(message->bytes, finMessage("ONE"));
}

TEST_F(InputTest, MessageAtGivesTheNthMessageOfAFile) {
  const std::string path =
      write("bulk.fin", finMessage("A") + "\r\n$\r\n" + finMessage("B") + "\r\n" + finMessage("C"));
  const auto second = mteval::messageAt(path, 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, path + "#2");
  EXPECT_EQ(second->offset, finMessage("A").size() + 5);
  EXPECT_NE(mteval::documentText(*second).find("tagValue=\"B\""), std::string::npos);
  EXPECT_FALSE(mteval::messageAt(path, 4));
  EXPECT_FALSE(mteval::messageAt(path, 0));
}

// An XML file is one message holding every byte, however its size falls against the reads; past
// the parser's limit, reading stops within one read of it, whatever the size of the file.
TEST_F(InputTest, AnXmlFileIsReadWholeUpToTheLimit) {
  const std::size_t limit = Orvane::DocumentParser::kMaxDocumentBytes;
  for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{65535},
                                 std::size_t{65536}, std::size_t{65537}, std::size_t{300001}}) {
    std::string content = "<" + std::string(size - 1, 'x');
    for (std::size_t i = 1; i < content.size(); i += 997)
      content[i] = static_cast<char>('a' + i % 26);
    const std::string path = write("whole.xml", content);
    mteval::MessageReader reader(path);
    const auto message = reader.next();
    ASSERT_TRUE(message) << size;
    EXPECT_FALSE(message->failure) << size;
    EXPECT_EQ(message->bytes, content) << size;
    EXPECT_EQ(message->inputBytesDone, size);
    EXPECT_FALSE(reader.next()) << size;
  }
  const std::string huge = write("huge.xml", "<a>");
  fs::resize_file(huge, std::uintmax_t{1} << 30);  // mostly a hole: reading it all takes 1 GiB
  mteval::MessageReader reader(huge);
  const auto message = reader.next();
  ASSERT_TRUE(message);
  EXPECT_GT(message->bytes.size(), limit);
  EXPECT_LE(message->bytes.size(), limit + 64 * 1024);
  EXPECT_EQ(message->bytes.compare(0, 3, "<a>"), 0);
}

// A file that shrinks while it is read is an error, never a short input.
TEST_F(InputTest, AFileThatShrinksWhileReadIsAReadError) {
  const std::string path = write("shrinking", std::string(100000, 'x'));
  mteval::InputFile file(path);
  char buffer[4096];
  EXPECT_EQ(file.read(buffer, sizeof buffer), sizeof buffer);
  fs::resize_file(path, 50000);
  try {
    while (file.read(buffer, sizeof buffer) > 0) {
    }
    ADD_FAILURE() << "read to the end without an error";
  } catch (const mteval::InputError& e) {
    EXPECT_EQ(
        std::string(e.what()),
        path + ": cannot read: the file shrank to 50000 of its 100000 bytes while it was read");
  }
}

// Every input is opened on a thread; small files are read there, larger ones given back and cut
// into messages spread over the threads: at every job count the results come in input order,
// each message named and placed as MessageReader names and places it, failures in their place.
TEST_F(InputTest, ForEachMessageGivesEveryInputInOrderWhereverItIsRead) {
  std::string large;
  for (int i = 0; large.size() <= mteval::kReadOnThreadBytes; ++i) {
    large += (i > 0 ? "\r\n$\r\n" : "") + finMessage("LARGE" + std::to_string(i));
  }
  std::vector<std::string> paths;
  for (int i = 0; i < 100; ++i) {
    const std::string name = "f" + std::to_string(i);
    switch (i % 5) {
      case 0:
        paths.push_back(write(name + ".fin", finMessage("ONE" + std::to_string(i))));
        break;
      case 1:
        paths.push_back(write(name + ".fin", finMessage("A") + "\r\n$\r\n" + finMessage("B")));
        break;
      case 2:
        paths.push_back(write(name + ".xml", "<m n='" + std::to_string(i) + "'/>"));
        break;
      case 3:
        paths.push_back((m_Directory / (name + ".missing")).string());
        break;
      default:
        paths.push_back(i == 4 ? write(name + ".fin", large) : write(name + ".txt", "neither"));
        break;
    }
  }
  // What each message is: its place, and its bytes or failure.
  const auto run = [&](unsigned jobs) {
    std::vector<std::string> seen;
    mteval::forEachMessage<std::string>(
        paths, jobs,
        [] {
          return [](const mteval::InputMessage& message) {
            return message.failure ? mteval::failureText(message.name, message.failure)
                                   : message.bytes;
          };
        },
        [&](const mteval::MessageOrigin& place, std::string& result) {
          seen.push_back(std::to_string(place.input) + " " + place.name + " " +
                         std::to_string(place.number) + " " + std::to_string(place.inputBytesDone) +
                         " " + result);
        });
    return seen;
  };
  std::vector<std::string> expected;
  for (std::size_t input = 0; input < paths.size(); ++input) {
    mteval::MessageReader reader(paths[input]);
    while (std::optional<mteval::InputMessage> message = reader.next()) {
      expected.push_back(std::to_string(input) + " " + message->name + " " +
                         std::to_string(message->number) + " " +
                         std::to_string(message->inputBytesDone) + " " +
                         (message->failure ? mteval::failureText(message->name, message->failure)
                                           : message->bytes));
    }
  }
  ASSERT_GT(expected.size(), paths.size() + 20);
  EXPECT_EQ(run(1), expected);
  EXPECT_EQ(run(4), expected);
}

TEST(FailureTextTest, NamesTheMessageWhateverWentWrong) {
  const auto text = [](auto exception) {
    return mteval::failureText("f#2", std::make_exception_ptr(exception));
  };
  EXPECT_EQ(text(std::bad_alloc()), "f#2: out of memory");
  EXPECT_EQ(text(std::runtime_error("boom")), "f#2: boom");
  EXPECT_EQ(text(42), "f#2: failed for an unknown reason");
  EXPECT_EQ(text(mteval::InputError("f: cannot read: Input/output error")),
            "f: cannot read: Input/output error");
}

}  // namespace
