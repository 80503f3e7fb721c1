#include "runtime/DocumentParser.h"

#include <gtest/gtest.h>

#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "runtime/Utf.h"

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

TEST(DocumentParserTest, NamesARefusedDoctypeAsTheCause) {
  const char* const kRefused = ": DOCTYPE is not allowed: no DTD or entity is processed";
  const struct {
    const char* document;
    const char* where;
  } cases[] = {
      {"<!DOCTYPE a><a/>", "doctype:1:10"},
      {"<?xml version='1.0'?>\n<!-- \xc3\xa9t\xc3\xa9 -->\r\n  <!DOCTYPE a><a/>", "doctype:3:12"},
      {"<!-- x --><!DOCTYPE a><a/>", "doctype:1:20"},
  };
  DocumentParser parser;
  for (const auto& c : cases) {
    try {
      parser.parse(c.document, "doctype");
      ADD_FAILURE() << "parsed " << c.document;
    } catch (const ParseError& e) {
      EXPECT_EQ(e.what(), std::string(c.where) + kRefused) << c.document;
    }
  }
  // Other structure errors keep the parser's own words.
  try {
    parser.parse("<a/><b/>", "two roots");
    ADD_FAILURE() << "parsed two roots";
  } catch (const ParseError& e) {
    EXPECT_EQ(std::string(e.what()).find("DOCTYPE"), std::string::npos) << e.what();
  }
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
