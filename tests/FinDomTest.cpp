// The FIN path builds its documents straight from the FIN fields; they must be the documents
// that writing the XML text and parsing it gives, less the blank text between elements.
#include "FinDom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNodeList.hpp>

#include "DocumentLayout.h"
#include "DocumentLinks.h"
#include "FinReader.h"
#include "FinXml.h"
#include "XmlUtil.h"
#include "fin/FinError.h"
#include "fin/FinSplitter.h"
#include "runtime/DocumentParser.h"
#include "runtime/Utf.h"

namespace {

using Orvane::DocumentParser;

const std::string kHeaders = "{1:F01BANKBEBBAXXX2222123456}{2:I103BANKDEFFXXXXN}";

// The nodes that the parser's limit counts in the tree under `node`: elements, attributes, and
// the others.
std::size_t nodesOf(const xercesc::DOMNode* node) {
  std::size_t count = 1;
  if (const xercesc::DOMNamedNodeMap* attributes = node->getAttributes()) {
    count += attributes->getLength();
  }
  for (const xercesc::DOMNode* child = node->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    count += nodesOf(child);
  }
  return count;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The entries of `fin`, as the host reads them.
std::vector<Orvane::FinEntry> entriesOf(const std::string& fin) {
  std::size_t position = 0;
  Orvane::FinSplitter splitter(
      [&](char* buffer, std::size_t size) {
        const std::size_t count = std::min(size, fin.size() - position);
        fin.copy(buffer, count, position);
        position += count;
        return count;
      },
      DocumentParser::kMaxDocumentBytes);
  std::vector<Orvane::FinEntry> entries;
  while (auto text = splitter.next()) entries.push_back(Orvane::readFinEntry(text->text, 0));
  return entries;
}

// Expects every entry of `fin` to give the same document both ways.
void expectSameDocuments(const std::string& fin, const std::string& where) {
  DocumentParser parser;
  const std::vector<Orvane::FinEntry> entries = entriesOf(fin);
  ASSERT_FALSE(entries.empty()) << where;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string name = where + "#" + std::to_string(i + 1);
    const Orvane::DocumentPtr built = Orvane::buildFinDocument(entries[i], name);
    const Orvane::DocumentPtr parsed = parser.parse(Orvane::writeFinXml(entries[i]), name);
    testsupport::removeLayoutText(parsed.get());
    EXPECT_TRUE(parsed->getDocumentElement()->isEqualNode(built->getDocumentElement())) << name;
    testsupport::expectLinked(built.get(), name);
    // The text shows attribute order and the document's own properties too.
    EXPECT_EQ(Orvane::XmlUtil::SerializeToString(built.get()),
              Orvane::XmlUtil::SerializeToString(parsed.get()))
        << name;
  }
}

TEST(FinDomTest, EveryExampleBuildsTheDocumentThatItsTextParsesTo) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           std::string(ORVANE_SOURCE_DIR) + "/examples")) {
    if (entry.path().extension() != ".fin") continue;
    ++files;
    expectSameDocuments(fileText(entry.path()), entry.path().filename().string());
  }
  EXPECT_GT(files, 5u);
}

TEST(FinDomTest, EveryBlockAndCharacterBuildsAsItParses) {
  const std::string ack = "{1:F21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:1}{405:T27}}";
  const std::string cases[] = {
      // Text block with the XML special characters, line breaks in a field and non-ASCII text.
      kHeaders +
          "{3:{108:MUR0001}{119:STP}}{4:\r\n:20:REF1\r\n:50K:ACME & CO <\"Ltd\">\r\n"
          "'O''BRIEN'\tx\r\n:70:Zürich €\r\n-}{5:{MAC:01}{CHK:ABCDEF012345}}{S:{SAC:}}",
      // A network NACK with its message, and alone; an output message; empty blocks.
      ack + kHeaders + "{4:\r\n:20:REF2\r\n-}",
      ack,
      "{1:F01BANKBEBBAXXX2222123456}{2:O1031201261220BANKBEBBAXXX22221234562612201202N}"
      "{3:}{4:\r\n:20:REF3\r\n-}{5:}",
      kHeaders + "{4:}",
      // Tag form of block 4, as system messages carry it; several messages in one input.
      "{1:F01BANKBEBBAXXX2222123456}{2:O0120917261221SWFTXXXXXXXX00010023412612210917S}"
      "{4:{175:0915}{106:261221BANKBEBBAXXX2222123480}{103:}}\r\n$\r\n" +
          kHeaders + "{4:\r\n:20:REF4\r\n-}",
  };
  for (const std::string& fin : cases) expectSameDocuments(fin, fin.substr(0, 60));
}

// The size limit is on the FIN text: a message within it is built even when its document's text
// would be larger (here "&" written as "&amp;"); the limit on the tree holds as the parser's.
TEST(FinDomTest, TheLimitIsOnTheFinTextAndTheTreesLimitHolds) {
  const std::string field(DocumentParser::kMaxDocumentBytes / 4, '&');
  const std::vector<Orvane::FinEntry> big = entriesOf(kHeaders + "{4:\r\n:79:" + field + "\r\n-}");
  ASSERT_EQ(big.size(), 1u);
  ASSERT_GT(Orvane::writeFinXml(big.front()).size(), DocumentParser::kMaxDocumentBytes);
  const Orvane::DocumentPtr document = Orvane::buildFinDocument(big.front(), "big");
  const auto* tag79 = dynamic_cast<const xercesc::DOMElement*>(
      document->getElementsByTagNameNS(u"urn:xmlns:SWIFTMTs", u"tag79")->item(0));
  ASSERT_NE(tag79, nullptr);
  EXPECT_EQ(Orvane::toUtf8(tag79->getAttribute(u"tagValue")), field);

  std::string fields;
  for (std::size_t i = 0; i <= DocumentParser::kMaxNodes / 2; ++i) fields += ":20:X\r\n";
  const std::vector<Orvane::FinEntry> many = entriesOf(kHeaders + "{4:\r\n" + fields + "-}");
  ASSERT_EQ(many.size(), 1u);
  try {
    Orvane::buildFinDocument(many.front(), "many");
    ADD_FAILURE() << "a document past the parser's node limit was built";
  } catch (const Orvane::ParseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "many: more than " + std::to_string(DocumentParser::kMaxNodes) + " nodes");
  }

  // Nodes (elements and attributes): a document of exactly the limit is built, one with a field
  // more is not.
  const auto withFields = [](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += ":20:X\r\n";
    return entriesOf(kHeaders + "{4:\r\n" + text + "-}").front();
  };
  const std::size_t others =
      nodesOf(Orvane::buildFinDocument(withFields(1), "one")->getDocumentElement()) - 2;
  ASSERT_EQ((DocumentParser::kMaxNodes - others) % 2, 0u);
  const std::size_t fill = (DocumentParser::kMaxNodes - others) / 2;
  EXPECT_EQ(nodesOf(Orvane::buildFinDocument(withFields(fill), "full")->getDocumentElement()),
            DocumentParser::kMaxNodes);
  EXPECT_THROW(Orvane::buildFinDocument(withFields(fill + 1), "full"), Orvane::ParseError);

  // Distinct names: each tag of block 3 its own, up to either side of the parser's limit, which
  // the document's other names share.
  DocumentParser parser;
  bool accepted = false;
  bool refused = false;
  for (std::size_t count = 4072; count <= 4084; ++count) {
    std::string tags;
    for (std::size_t i = 0; i < count; ++i) tags += "{T" + std::to_string(i) + ":}";
    const std::vector<Orvane::FinEntry> named =
        entriesOf(kHeaders + "{3:" + tags + "}{4:\r\n:20:X\r\n-}");
    ASSERT_EQ(named.size(), 1u);
    std::string parsedError;
    std::string builtError;
    try {
      parser.parse(Orvane::writeFinXml(named.front()), "named");
    } catch (const Orvane::ParseError& e) {
      parsedError = e.what();
    }
    try {
      Orvane::buildFinDocument(named.front(), "named");
    } catch (const Orvane::ParseError& e) {
      builtError = e.what();
    }
    (parsedError.empty() ? accepted : refused) = true;
    if (!parsedError.empty()) {
      EXPECT_EQ(builtError, "named: more than " +
                                std::to_string(DocumentParser::kMaxDistinctNames) +
                                " distinct element and attribute names")
          << count << " tags";
    } else {
      EXPECT_EQ(builtError, "") << count << " tags";
    }
  }
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(refused);
}

}  // namespace
