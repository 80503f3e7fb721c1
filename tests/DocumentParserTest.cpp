#include "runtime/DocumentParser.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "runtime/Utf.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#define ORVANE_ADDRESS_SANITIZER __has_feature(address_sanitizer)
#else
#define ORVANE_ADDRESS_SANITIZER 0
#endif
#if ORVANE_ADDRESS_SANITIZER
// The sanitizer runtime's, declared here: GCC installs no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using Orvane::DocumentParser;
using Orvane::ParseError;

TEST(DocumentParserTest, ParsesNamespacesAndReusesTheParser) {
  DocumentParser parser;
  for (int i = 0; i < 3; ++i) {
    auto document = parser.parse("<a:m xmlns:a='urn:xmlns:SWIFTMTs'><a:b/></a:m>", "mem");
    const xercesc::DOMElement* root = document->getDocumentElement();
    EXPECT_EQ(Orvane::toUtf8(root->getNamespaceURI()), "urn:xmlns:SWIFTMTs");
    EXPECT_EQ(Orvane::toUtf8(root->getLocalName()), "m");
  }
}

TEST(DocumentParserTest, ReportsWhatAndWhere) {
  const struct {
    const char* bytes;
    std::uint64_t line;
  } cases[] = {
      {"<a>\n<b></a>", 2}, {"", 0}, {"<a", 1}, {"not xml", 1}, {"<a>\xff\xfe</a>", 1},
  };
  DocumentParser parser;
  for (const auto& c : cases) {
    try {
      parser.parse(c.bytes, "input.xml");
      ADD_FAILURE() << "parsed: " << c.bytes;
    } catch (const ParseError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("input.xml:", 0), 0u) << e.what();
      if (c.line != 0) {
        EXPECT_EQ(e.line(), c.line) << e.what();
      }
    }
  }
}

TEST(DocumentParserTest, RefusesEveryDoctype) {
  const char* const documents[] = {
      "<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><a>&x;</a>",
      "<!DOCTYPE a SYSTEM 'http://127.0.0.1:1/a.dtd'><a/>",
      "<!DOCTYPE a [<!ENTITY a 'aaaa'><!ENTITY b '&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;'>]>"
      "<a>&c;</a>",
  };
  DocumentParser parser;
  for (const char* document : documents) {
    EXPECT_THROW(parser.parse(document, "doctype"), ParseError) << document;
  }
}

// `ascii` in UTF-16, each character beside a zero byte.
std::string utf16(const std::string& ascii, bool bigEndian) {
  std::string bytes;
  for (char c : ascii) bytes += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
  return bytes;
}

// `ascii` in UTF-32, each character beside three zero bytes.
std::string utf32(const std::string& ascii, bool bigEndian) {
  std::string bytes;
  for (char c : ascii) {
    bytes += bigEndian ? std::string(3, '\0') + c : std::string(1, c) + std::string(3, '\0');
  }
  return bytes;
}

// `utf8` in UTF-8, UTF-16 or UTF-32 (`unitBytes` 1, 2 or 4) in the byte order asked, after its
// byte order mark.
std::string withByteOrderMark(const std::string& utf8, std::size_t unitBytes, bool bigEndian) {
  if (unitBytes == 1) return "\xEF\xBB\xBF" + utf8;
  const std::u16string units = u"\uFEFF" + Orvane::toUtf16(utf8);
  std::string bytes;
  const auto put = [&](char32_t unit) {
    for (std::size_t i = 0; i < unitBytes; ++i) {
      bytes += static_cast<char>(unit >> 8 * (bigEndian ? unitBytes - 1 - i : i));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool pair = unitBytes == 4 && units[i] >= 0xD800 && units[i] < 0xDC00;
    put(pair ? 0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00) : units[i]);
    i += pair;
  }
  return bytes;
}

// The cause is named however the document is encoded: the position Xerces reports counts
// characters as it read them.
TEST(DocumentParserTest, NamesARefusedDoctypeAsTheCause) {
  const char* const kRefused = ": DOCTYPE is not allowed: no DTD or entity is processed";
  const struct {
    const char* document;  // UTF-8
    const char* where;
  } cases[] = {
      {"<!DOCTYPE a><a/>", "doctype:1:10"},
      {"<?xml version='1.0'?>\n<!-- \xc3\xa9t\xc3\xa9 -->\r\n  <!DOCTYPE a><a/>", "doctype:3:12"},
      {"<!-- x --><!DOCTYPE a><a/>", "doctype:1:20"},
      // A carriage return alone ends a line too, as XML reads it.
      {"<?xml version='1.0'?>\r<!-- x -->\r\r\n<!DOCTYPE a><a/>", "doctype:4:10"},
      // A character beyond 16 bits is two columns, as two UTF-16 units.
      {"<?xml version='1.0'?>\n<!-- \xf0\x9f\x98\x80 --><!DOCTYPE a><a/>", "doctype:2:21"},
      // NEL and LINE SEPARATOR end lines in XML 1.1; XML 1.0 counts no column for them.
      {"<!-- \xc2\x85\xe2\x80\xa8 --><!DOCTYPE a><a/>", "doctype:1:19"},
      {"<?xml version='1.1'?><!-- \xc2\x85\xe2\x80\xa8\r\xc2\x85 --><!DOCTYPE a><a/>",
       "doctype:4:14"},
  };
  DocumentParser parser;
  const auto expectRefused = [&](const std::string& bytes, const std::string& where,
                                 const std::string& form) {
    try {
      parser.parse(bytes, "doctype");
      ADD_FAILURE() << form << " parsed " << bytes;
    } catch (const ParseError& e) {
      EXPECT_EQ(e.what(), where + kRefused) << form << ": " << bytes;
    }
  };
  for (const auto& c : cases) {
    expectRefused(c.document, c.where, "UTF-8");
    for (const std::size_t unitBytes : {1, 2, 4}) {
      for (const bool bigEndian : {false, true}) {
        if (unitBytes == 1 && bigEndian) continue;
        expectRefused(withByteOrderMark(c.document, unitBytes, bigEndian), c.where,
                      "UTF-" + std::to_string(8 * unitBytes) +
                          (unitBytes == 1 ? " with a byte order mark"
                           : bigEndian    ? "BE"
                                          : "LE"));
      }
    }
  }
  // A declaration that tells the encoding, without a byte order mark.
  expectRefused(utf16("<?xml version='1.0' encoding='UTF-16'?><!DOCTYPE a><a/>", true),
                "doctype:1:49", "UTF-16BE");
  expectRefused(utf32("<?xml version='1.0' encoding='UTF-32'?><!DOCTYPE a><a/>", false),
                "doctype:1:49", "UTF-32LE");
  // Latin-1 bytes that would be continuation bytes in UTF-8.
  expectRefused(
      "<?xml version='1.0' encoding='ISO-8859-1'?>\n<!-- \xa3\xa9\xbf --><!DOCTYPE a><a/>",
      "doctype:2:22", "ISO-8859-1");
  // Other errors keep the parser's own words, also right after "<!DOCTYPE" in a comment.
  for (const char* document : {"<a/><b/>", "<!--<!DOCTYPE"}) {
    try {
      parser.parse(document, "other");
      ADD_FAILURE() << "parsed " << document;
    } catch (const ParseError& e) {
      EXPECT_EQ(std::string(e.what()).find("DOCTYPE is not"), std::string::npos) << e.what();
    }
  }
}

// UTF-16 and UTF-32 need a byte order mark or a declaration to be told; without either, the
// error says what the bytes look like instead of naming the zero byte the parser stumbled on.
TEST(DocumentParserTest, NamesUtf16AndUtf32WithoutAByteOrderMark) {
  const std::string root = "<m xmlns='urn:xmlns:SWIFTMTs'/>";
  const struct {
    const char* form;
    std::string (*encode)(const std::string&, bool);
    std::string littleMark, bigMark;
  } encodings[] = {
      {"UTF-16", utf16, "\xFF\xFE", "\xFE\xFF"},
      {"UTF-32", utf32, std::string("\xFF\xFE\0\0", 4), std::string("\0\0\xFE\xFF", 4)},
  };
  DocumentParser parser;
  for (const auto& encoding : encodings) {
    const std::string form = encoding.form;
    const std::string declared = "<?xml version='1.0' encoding='" + form + "'?>";
    const std::string unmarked = "wide:1:1: the bytes look like " + form +
                                 " without a byte order mark: a document in " + form +
                                 " must begin with one, or with an XML declaration";
    const struct {
      std::string bytes;
      const char* error;  // nullptr: parses
    } cases[] = {
        {encoding.encode(root, false), unmarked.c_str()},
        {encoding.encode(root, true), unmarked.c_str()},
        {encoding.encode("<", false), unmarked.c_str()},
        {encoding.littleMark + encoding.encode(root, false), nullptr},
        {encoding.bigMark + encoding.encode(root, true), nullptr},
        {encoding.encode(declared + root, false), nullptr},
        {encoding.encode(declared + root, true), nullptr},
        // Told by its declaration, a document's own faults keep the parser's words.
        {encoding.encode(declared + "<m>", false), "wide:1:"},
        // Only ASCII beside zeros is judged, and only the first 32 characters: a character
        // past them may be anything.
        {encoding.encode("<\x7F", false), unmarked.c_str()},
        {encoding.encode("<\x80", false), "wide:1:"},
        {encoding.encode(std::string(31, '<') + "\x80", false), "wide:1:"},
        {encoding.encode(std::string(32, '<') + "\x80", false), unmarked.c_str()},
    };
    for (const auto& c : cases) {
      try {
        parser.parse(c.bytes, "wide");
        EXPECT_EQ(c.error, nullptr) << form << " parsed";
      } catch (const ParseError& e) {
        ASSERT_NE(c.error, nullptr) << e.what();
        const std::string error = c.error;
        if (error == unmarked) {
          EXPECT_EQ(e.what(), unmarked);
          EXPECT_EQ(e.line(), 1u);
          EXPECT_EQ(e.column(), 1u);
        } else {
          EXPECT_EQ(std::string(e.what()).rfind(error, 0), 0u) << e.what();
          EXPECT_EQ(std::string(e.what()).find("byte order mark"), std::string::npos) << e.what();
        }
      }
    }
  }
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::string nestedElements(std::size_t depth) {
  return repeated("<a>", depth) + repeated("</a>", depth);
}

std::string elementWithAttributes(std::size_t count) {
  std::string xml = "<a";
  for (std::size_t i = 0; i < count; ++i) xml += " b" + std::to_string(i) + "='1'";
  return xml + "/>";
}

// Elements and attributes in all: the root, then elements of one attribute each.
std::string nodes(std::size_t count) {
  return "<r>" + repeated("<b c='1'/>", (count - 1) / 2) + ((count - 1) % 2 ? "<b/>" : "") + "</r>";
}

// Siblings under one root, each made by `element` from its index.
std::string siblings(std::size_t count, std::string (*element)(std::size_t)) {
  std::string xml = "<r>";
  for (std::size_t i = 0; i < count; ++i) xml += element(i);
  return xml + "</r>";
}

// The root's name and `count - 1` more.
std::string distinctNames(std::size_t count) {
  return siblings(count - 1, [](std::size_t i) { return "<e" + std::to_string(i) + "/>"; });
}

// Each its own prefix, bound to one URI: `count` declarations, 2 * count + 1 names.
std::string declaredPrefixes(std::size_t count) {
  return siblings(count, [](std::size_t i) {
    const std::string prefix = "p" + std::to_string(i);
    return "<" + prefix + ":e xmlns:" + prefix + "='urn:n'/>";
  });
}

TEST(DocumentParserTest, AcceptsDocumentsUpToEachLimitAndRefusesOneMore) {
  const std::size_t depth = DocumentParser::kMaxElementDepth;
  const std::size_t attributes = DocumentParser::kMaxAttributesPerElement;
  const std::size_t nodeCount = DocumentParser::kMaxNodes;
  const struct {
    std::string within;
    std::string beyond;
    const char* reason;
  } cases[] = {
      {nestedElements(depth), nestedElements(depth + 1), "elements nested deeper than 256 levels"},
      {"<r>" + repeated(nestedElements(depth - 1), 3) + "</r>",
       "<r>" + nestedElements(depth) + "</r>", "elements nested deeper than 256 levels"},
      {elementWithAttributes(attributes), elementWithAttributes(attributes + 1),
       "an element with more than 256 attributes"},
      {nodes(nodeCount), nodes(nodeCount + 1), "more than 500000 nodes"},
      // Every kind of node counts: text (a run of it is one node), CDATA, comments and PIs.
      {"<r>" + repeated("x<b/>", (nodeCount - 1) / 2) + "x</r>",
       "<r>" + repeated("x<b/>", nodeCount / 2) + "</r>", "more than 500000 nodes"},
      {"<r>" + repeated("x&amp;&#65;", nodeCount) + "</r>",
       "<r>" + repeated("<![CDATA[x]]>", nodeCount) + "</r>", "more than 500000 nodes"},
      {"<r>" + repeated("<!---->", nodeCount - 1) + "</r>",
       "<r>" + repeated("<!---->", nodeCount) + "</r>", "more than 500000 nodes"},
      {"<r/>" + repeated("<?p?>", nodeCount - 1), "<r/>" + repeated("<?p?>", nodeCount),
       "more than 500000 nodes"},
      {distinctNames(DocumentParser::kMaxDistinctNames),
       distinctNames(DocumentParser::kMaxDistinctNames + 1),
       "more than 4096 distinct element and attribute names"},
      // An attribute's name counts as well as an element's.
      {"<r>" + repeated(elementWithAttributes(200), 20) + "</r>",
       "<r>" + distinctNames(DocumentParser::kMaxDistinctNames - 200) + elementWithAttributes(200) +
           "</r>",
       "more than 4096 distinct element and attribute names"},
      {declaredPrefixes(DocumentParser::kMaxNamespaceDeclarations),
       declaredPrefixes(DocumentParser::kMaxNamespaceDeclarations + 1),
       "more than 256 distinct namespace declarations"},
      // A declaration repeated counts once; the same prefix bound to another URI, or another
      // default namespace, is one more.
      {siblings(10000, [](std::size_t) { return std::string("<e xmlns='urn:a'/>"); }),
       siblings(DocumentParser::kMaxNamespaceDeclarations + 1,
                [](std::size_t i) { return "<e xmlns='urn:" + std::to_string(i) + "'/>"; }),
       "more than 256 distinct namespace declarations"},
      {siblings(10000, [](std::size_t) { return std::string("<p:e xmlns:p='urn:a'/>"); }),
       siblings(DocumentParser::kMaxNamespaceDeclarations + 1,
                [](std::size_t i) { return "<p:e xmlns:p='urn:" + std::to_string(i) + "'/>"; }),
       "more than 256 distinct namespace declarations"},
  };
  DocumentParser parser;
  for (const auto& c : cases) {
    EXPECT_NO_THROW(parser.parse(c.within, "within")) << c.reason;
    try {
      parser.parse(c.beyond, "beyond");
      ADD_FAILURE() << "parsed beyond the limit: " << c.reason << ": " << c.beyond.substr(0, 40);
    } catch (const ParseError& e) {
      // Where the limit was passed, as for any other error.
      EXPECT_EQ(std::string(e.what()).rfind("beyond:1:", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_EQ(e.line(), 1u);
      EXPECT_GT(e.column(), 1u);
    }
  }
  // A refusal leaves the parser fit for the next document.
  EXPECT_EQ(Orvane::toUtf8(parser.parse("<ok/>", "after")->getDocumentElement()->getLocalName()),
            "ok");
}

// Xerces scans every attribute of a tag before it reports the element; the parser stops the
// scan soon after the limit, not at the tag's end.
TEST(DocumentParserTest, StopsATagsAttributesSoonAfterTheLimit) {
  for (const std::string& attribute : {std::string(" a=''"), std::string(" abcdefghij=''")}) {
    const std::string tag = "<r" + repeated(attribute, 500000) + "/>";
    DocumentParser parser;
    try {
      parser.parse(tag, "tag");
      ADD_FAILURE() << "parsed a tag of 500000 attributes";
    } catch (const ParseError& e) {
      EXPECT_NE(std::string(e.what()).find("an element with more than 256 attributes"),
                std::string::npos)
          << e.what();
      EXPECT_LT(e.column(), tag.size() / 20) << e.what();
    }
  }
}

// Only blanks, comments and processing instructions may follow the root element; Xerces alone
// takes a NUL byte there for the end of the input and reads no further.
TEST(DocumentParserTest, RefusesAnythingElseAfterTheRoot) {
  DocumentParser parser;
  for (const std::string after : {" \r\n\t", "<!-- c --> <?p d?>\n"}) {
    EXPECT_NO_THROW(parser.parse("<r/>" + after, "after")) << after;
  }
  const std::string refused[] = {std::string("\0", 1),
                                 std::string(" \0<r>", 6),
                                 std::string("\0<!DOCTYPE r>\xff", 15),
                                 "x",
                                 "<r/>",
                                 "<r"};
  for (const std::string& after : refused) {
    try {
      parser.parse("<r><a/></r>" + after, "after");
      ADD_FAILURE() << "parsed a document followed by: " << after;
    } catch (const ParseError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("after:1:", 0), 0u) << e.what();
    }
  }
}

// A document is read as it stands, whatever the parser read before it: after an XML 1.1
// document, a document without a declaration is XML 1.0 again.
TEST(DocumentParserTest, TheXmlVersionOfOneDocumentDoesNotReachTheNext) {
  DocumentParser parser;
  const auto value = [](const Orvane::DocumentPtr& document) {
    return Orvane::toUtf8(document->getDocumentElement()->getAttribute(u"v"));
  };
  EXPECT_EQ(value(parser.parse("<?xml version='1.1'?><r v='1.1'/>", "1.1")), "1.1");
  // NEL is a line end in XML 1.1 only, which an attribute value would make a space.
  EXPECT_EQ(value(parser.parse("<r v='a\xC2\x85'/>", "nel")), "a\xC2\x85");
  EXPECT_EQ(value(parser.parse("<?xml version='1.1'?><r v='1.1'/>", "1.1")), "1.1");
  // DEL may stand as it is in XML 1.0 only.
  EXPECT_EQ(value(parser.parse("<r v='a\x7F'/>", "del")), "a\x7F");
  EXPECT_EQ(value(parser.parse("<?xml version='1.1'?><r v='1.1'/>", "1.1")), "1.1");
  // A reference to a control character is well-formed in XML 1.1 only.
  EXPECT_THROW(parser.parse("<r v='&#1;'/>", "control"), ParseError);
}

// The memory the process holds: its resident set, or under AddressSanitizer, whose quarantine
// keeps freed memory resident for a while, the bytes allocated and not yet freed.
std::size_t heldBytes() {
#if ORVANE_ADDRESS_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t residentPages = 0;
  statm >> size >> residentPages;
  return residentPages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// A refused document is still reachable from the parser, so a leak check cannot see one that is
// kept; what the process holds after many refusals can.
TEST(DocumentParserTest, ARefusedDocumentGivesBackItsMemory) {
  const struct {
    const char* refusal;
    std::string document;
    int times;
  } cases[] = {
      {"depth", nestedElements(DocumentParser::kMaxElementDepth + 44), 1000},
      {"attributes",
       "<r>" + repeated(elementWithAttributes(200), 100) +
           elementWithAttributes(DocumentParser::kMaxAttributesPerElement + 1) + "</r>",
       10},
      {"nodes", "<r>" + repeated("<a/>", DocumentParser::kMaxNodes) + "</r>", 2},
      {"malformed", "<r>" + repeated("<b c='1'/>", 100000) + "</x>", 10},
  };
  DocumentParser parser;
  for (const auto& c : cases) {
    // The first refusal may grow pools that are reused afterwards.
    EXPECT_THROW(parser.parse(c.document, c.refusal), ParseError);
    const std::size_t before = heldBytes();
    for (int i = 0; i < c.times; ++i) EXPECT_THROW(parser.parse(c.document, c.refusal), ParseError);
    const std::size_t after = heldBytes();
    EXPECT_LT(after, before + (16u << 20)) << c.refusal << ": " << ((after - before) >> 20)
                                           << " MiB more after " << c.times << " refusals";
  }
}

TEST(DocumentParserTest, RefusesADocumentLargerThanTheLimitWithoutReadingItAll) {
  const std::size_t limit = DocumentParser::kMaxDocumentBytes;
  const std::string padding = "<a>" + std::string(limit - 7, ' ') + "</a>";
  ASSERT_EQ(padding.size(), limit);
  DocumentParser parser;
  EXPECT_NO_THROW(parser.parse(padding, "at the limit"));
  EXPECT_THROW(parser.parse(padding + " ", "over the limit"), ParseError);

  // A file far larger than the limit, mostly holes: reading it all would take 1 GiB.
  const std::string path = ::testing::TempDir() + "document_parser_large.xml";
  {
    std::ofstream file(path, std::ios::binary);
    file << "<a>";
    file.seekp(1 << 30);
    file << "</a>";
  }
  try {
    parser.parseFile(path);
    ADD_FAILURE() << "parsed a 1 GiB file";
  } catch (const ParseError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": larger than 8388608 bytes");
  }
  std::remove(path.c_str());
}

TEST(DocumentParserTest, ParseFileNamesAFileThatCannotBeRead) {
  DocumentParser parser;
  try {
    parser.parseFile("/nonexistent/message.xml");
    ADD_FAILURE() << "read a file that does not exist";
  } catch (const ParseError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/message.xml"), std::string::npos);
  }
}

}  // namespace
