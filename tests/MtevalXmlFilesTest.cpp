#include "XmlFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using mteval::XmlFiles;

using testsupport::TemporaryFolder;

std::string contentOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(MtevalXmlFilesTest, NamesAreTheMessagesNamesInTheFolder) {
  const struct {
    const char* input;
    const char* message;
    const char* file;
  } cases[] = {
      {"a.xml", "a.xml", "a.xml"},
      {"in/A.XML", "in/A.XML", "A.XML"},
      {"a.xmlx", "a.xmlx", "a.xmlx.xml"},
      {"in/day/bulk.fin", "in/day/bulk.fin#12", "bulk.fin#12.xml"},
      {"in/day/bulk.fin", "in/day/bulk.fin", "bulk.fin.xml"},
      {"-", "-#3", "stdin#3.xml"},
      {"-", "-", "stdin.xml"},
      {"odd#name.fin", "odd#name.fin", "odd#name.fin.xml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XmlFiles::fileName(c.input, c.message), c.file) << c.message;
  }
}

TEST(MtevalXmlFilesTest, WritesEachMessageWholeAndReplacesEarlierRuns) {
  TemporaryFolder temporary;
  const fs::path folder = temporary.path() / "new" / "out";
  fs::create_directories(temporary.path() / "new");
  std::ofstream(temporary.path() / "new" / "stale") << "x";
  {
    XmlFiles files(folder.string());
    EXPECT_EQ(files.write("d/b.fin", "d/b.fin#1", "<one/>"), (folder / "b.fin#1.xml").string());
    files.write("d/b.fin", "d/b.fin#2", "<two/>");
  }
  XmlFiles again(folder.string());
  again.write("d/b.fin", "d/b.fin#2", "<second run/>");
  EXPECT_EQ(contentOf(folder / "b.fin#1.xml"), "<one/>");
  EXPECT_EQ(contentOf(folder / "b.fin#2.xml"), "<second run/>");
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().extension(), ".xml") << "no part file left: " << entry.path();
    ++entries;
  }
  EXPECT_EQ(entries, 2u);
}

TEST(MtevalXmlFilesTest, WhatStandsInTheFolderIsReplacedNeverWrittenThrough) {
  // A shared folder: anyone may leave a link where a document or its part will be written.
  TemporaryFolder temporary;
  const fs::path folder = temporary.path() / "out";
  fs::create_directory(folder);
  const fs::path victim = temporary.path() / "victim";
  std::ofstream(victim) << "keep";
  const struct {
    const char* planted;  // a link to the victim, beside or in place of the document
    const char* name;     // of the message
  } cases[] = {{"a.xml.part", "a.xml"}, {"b.xml", "b.xml"}, {"c.xml.part", "c.xml"}};
  XmlFiles files(folder.string());
  for (const auto& c : cases) {
    fs::create_symlink(victim, folder / c.planted);
    files.write(c.name, c.name, std::string("<") + c.name + "/>");
    EXPECT_EQ(contentOf(victim), "keep") << c.planted;
    EXPECT_FALSE(fs::is_symlink(folder / c.name)) << c.name;
    EXPECT_EQ(contentOf(folder / c.name), std::string("<") + c.name + "/>");
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / (std::string(c.name) + ".part"))));
  }
  // A part that a killed run left is replaced too.
  std::ofstream(folder / "d.xml.part") << "<half";
  files.write("d.xml", "d.xml", "<d/>");
  EXPECT_EQ(contentOf(folder / "d.xml"), "<d/>");
}

TEST(MtevalXmlFilesTest, AnInputInTheFolderUnderTheDocumentsNameIsKept) {
  TemporaryFolder temporary;
  const fs::path fin = temporary.path() / "a.xml";  // FIN, named as its document would be
  std::ofstream(fin) << "{1:F01BANKBEBBAXXX2222123456}";
  const fs::path link = temporary.path() / "b.xml";
  fs::create_symlink(fin, link);
  XmlFiles files(temporary.path().string());
  for (const fs::path& input : {fin, link}) {
    const std::string document = (temporary.path() / input.filename()).string();
    try {
      files.write(input.string(), input.string(), "<a/>");
      ADD_FAILURE() << "replaced " << input;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                document + ": is the input " + input.string() + " itself, not replaced");
    }
  }
  EXPECT_EQ(contentOf(fin), "{1:F01BANKBEBBAXXX2222123456}");
  EXPECT_TRUE(fs::is_symlink(link));
  // The same input written to another folder is written.
  XmlFiles elsewhere((temporary.path() / "out").string());
  elsewhere.write(fin.string(), fin.string(), "<a/>");
  EXPECT_EQ(contentOf(temporary.path() / "out" / "a.xml"), "<a/>");
}

TEST(MtevalXmlFilesTest, OneRunNeverOverwritesItsOwnFile) {
  TemporaryFolder temporary;
  XmlFiles files(temporary.path().string());
  files.write("a/x.fin", "a/x.fin", "<from-a/>");
  try {
    files.write("b/x.fin", "b/x.fin", "<from-b/>");
    FAIL() << "the second x.fin overwrote the first";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("a/x.fin"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("b/x.fin"), std::string::npos) << e.what();
  }
  EXPECT_EQ(contentOf(temporary.path() / "x.fin.xml"), "<from-a/>");
}

TEST(MtevalXmlFilesTest, FailuresNameTheFolderOrTheFile) {
  TemporaryFolder temporary;
  const fs::path file = temporary.path() / "a-file";
  std::ofstream(file) << "x";
  EXPECT_THROW(XmlFiles{file.string()}, std::runtime_error);

  // A folder that cannot be written to (root may write anywhere, so only for other users).
  const fs::path locked = temporary.path() / "locked";
  XmlFiles files(locked.string());
  chmod(locked.c_str(), 0500);
  if (geteuid() != 0) {
    EXPECT_THROW(files.write("m.xml", "m.xml", "<m/>"), std::runtime_error);
  }
  chmod(locked.c_str(), 0700);
  // A file name that is a folder already cannot be replaced by a document.
  fs::create_directory(locked / "m.xml");
  try {
    files.write("m.xml", "m.xml", "<m/>");
    FAIL() << "a folder was replaced by a document";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("m.xml"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_directory(locked / "m.xml"));
  EXPECT_FALSE(fs::exists(locked / "m.xml.part"));
}

}  // namespace
