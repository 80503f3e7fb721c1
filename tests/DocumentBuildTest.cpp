// The host parser makes the nodes of a document itself and links them through Xerces's
// implementation types; its documents must be those that Xerces's own parser builds with the
// same settings, to every link, name, value and attribute's place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "DocumentLinks.h"
#include "XmlUtil.h"
#include "runtime/DocumentParser.h"
#include "runtime/Utf.h"

namespace {

using Orvane::DocumentParser;
using Orvane::DocumentPtr;

// Xerces's own DOM parser with the host parser's settings and none of its limits.
class XercesParser : private xercesc::DOMErrorHandler {
 public:
  XercesParser() {
    static const XMLCh kLs[] = u"LS";
    auto* implementation = static_cast<xercesc::DOMImplementationLS*>(
        xercesc::DOMImplementationRegistry::getDOMImplementation(kLs));
    m_Parser =
        implementation->createLSParser(xercesc::DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
    DocumentParser::applySettings(*m_Parser->getDomConfig());
    m_Parser->getDomConfig()->setParameter(xercesc::XMLUni::fgDOMErrorHandler,
                                           static_cast<xercesc::DOMErrorHandler*>(this));
  }
  ~XercesParser() override { m_Parser->release(); }
  XercesParser(const XercesParser&) = delete;
  XercesParser& operator=(const XercesParser&) = delete;

  // Returns the document of `bytes`, or null when Xerces finds an error in them.
  DocumentPtr parse(const std::string& bytes, const std::string& name) {
    const std::u16string systemId = Orvane::toUtf16(name);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                      systemId.c_str(), false);
    xercesc::Wrapper4InputSource input(&source, false);
    m_Failed = false;
    try {
      DocumentPtr document(m_Parser->parse(&input));
      if (!m_Failed) return document;
    } catch (const xercesc::DOMException&) {  // DOMLSException too
    } catch (const xercesc::XMLException&) {
    }
    return nullptr;
  }

 private:
  bool handleError(const xercesc::DOMError& error) override {
    const bool warning = error.getSeverity() == xercesc::DOMError::DOM_SEVERITY_WARNING;
    m_Failed = m_Failed || !warning;
    return warning;
  }

  bool m_Failed = false;
  xercesc::DOMLSParser* m_Parser;
};

std::string text(const XMLCh* value) { return value == nullptr ? "(null)" : Orvane::toUtf8(value); }

// Expects `ours` and `theirs` to be one tree node for node: kinds, names, namespaces, values,
// and attributes in the same order with the same flags.
void expectSameNodes(const xercesc::DOMNode* ours, const xercesc::DOMNode* theirs,
                     const std::string& where) {
  const std::string at = where + " at " + text(theirs->getNodeName());
  ASSERT_EQ(ours->getNodeType(), theirs->getNodeType()) << at;
  EXPECT_EQ(text(ours->getNodeName()), text(theirs->getNodeName())) << at;
  EXPECT_EQ(text(ours->getNamespaceURI()), text(theirs->getNamespaceURI())) << at;
  EXPECT_EQ(text(ours->getPrefix()), text(theirs->getPrefix())) << at;
  EXPECT_EQ(text(ours->getLocalName()), text(theirs->getLocalName())) << at;
  EXPECT_EQ(text(ours->getNodeValue()), text(theirs->getNodeValue())) << at;
  const xercesc::DOMNamedNodeMap* ourAttributes = ours->getAttributes();
  const xercesc::DOMNamedNodeMap* theirAttributes = theirs->getAttributes();
  ASSERT_EQ(ourAttributes == nullptr, theirAttributes == nullptr) << at;
  if (theirAttributes != nullptr) {
    ASSERT_EQ(ourAttributes->getLength(), theirAttributes->getLength()) << at;
    for (XMLSize_t i = 0; i < theirAttributes->getLength(); ++i) {
      const auto* our = static_cast<const xercesc::DOMAttr*>(ourAttributes->item(i));
      const auto* their = static_cast<const xercesc::DOMAttr*>(theirAttributes->item(i));
      expectSameNodes(our, their, at);
      EXPECT_EQ(our->getSpecified(), their->getSpecified()) << at;
      EXPECT_EQ(our->isId(), their->isId()) << at;
    }
  }
  const xercesc::DOMNode* our = ours->getFirstChild();
  const xercesc::DOMNode* their = theirs->getFirstChild();
  for (; our != nullptr && their != nullptr;
       our = our->getNextSibling(), their = their->getNextSibling()) {
    expectSameNodes(our, their, where);
  }
  EXPECT_EQ(our == nullptr, their == nullptr) << at << ": a child more on one side";
}

// Expects `ours` to be `theirs` in every node, link and property that a reader meets.
void expectSameDocuments(const DocumentPtr& ours, const DocumentPtr& theirs,
                         const std::string& name) {
  expectSameNodes(ours.get(), theirs.get(), name);
  EXPECT_TRUE(ours->isEqualNode(theirs.get())) << name;
  testsupport::expectLinked(ours.get(), name);
  EXPECT_EQ(Orvane::XmlUtil::SerializeToString(ours.get()),
            Orvane::XmlUtil::SerializeToString(theirs.get()))
      << name;
  EXPECT_EQ(text(ours->getXmlVersion()), text(theirs->getXmlVersion())) << name;
  EXPECT_EQ(text(ours->getInputEncoding()), text(theirs->getInputEncoding())) << name;
  // Views of the document keep their answers while its count of changes stands.
  EXPECT_EQ(static_cast<const xercesc::DOMDocumentImpl*>(ours.get())->changes(),
            static_cast<const xercesc::DOMDocumentImpl*>(theirs.get())->changes())
      << name;
}

// Expects the host parser's document of `xml` to be Xerces's.
void expectXercesDocument(DocumentParser& host, XercesParser& xerces, const std::string& xml,
                          const std::string& name) {
  const DocumentPtr ours = host.parse(xml, name);
  const DocumentPtr theirs = xerces.parse(xml, name);
  ASSERT_NE(theirs, nullptr) << name;
  expectSameDocuments(ours, theirs, name);
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST(DocumentBuildTest, EveryExampleBuildsAsXercesBuildsIt) {
  DocumentParser host;
  XercesParser xerces;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           std::string(ORVANE_SOURCE_DIR) + "/examples")) {
    if (entry.path().extension() != ".xml") continue;
    ++files;
    expectXercesDocument(host, xerces, fileText(entry.path()), entry.path().string());
  }
  EXPECT_GT(files, 5u);
}

// Every kind of node and link the builder makes, or leaves to Xerces, one parser for all in
// turn (an XML 1.1 document among them), as a thread's parser reads them.
TEST(DocumentBuildTest, EveryKindOfNodeBuildsAsXercesBuildsIt) {
  const std::string longText(40 * 1024, 'x');  // read in several slices, given in several pieces
  std::string deep;
  for (int i = 0; i < 60; ++i)
    deep += "<d" + std::to_string(i % 7) + " n='" + std::to_string(i) + "'>t";
  for (int i = 59; i >= 0; --i) deep += "u</d" + std::to_string(i % 7) + ">";
  const std::vector<std::string> cases = {
      "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><!-- before --><?pi before?>"
      "<r xmlns='urn:d' xmlns:p='urn:p' a='1' p:b='2' c=''><p:x xml:lang='en'>t&amp;u&#x41;"
      "<![CDATA[<c>]]>v<!--c--><?pi d?>w</p:x><y/>  <z>  </z></r><!-- after --><?pi after?>",
      // Attributes kept in order of their names, whatever the order written.
      "<r z='1' a='2' m='3'><e b:n='1' xmlns:b='urn:b' a:n='2' xmlns:a='urn:a' n='3'/></r>",
      // Namespaces bound, rebound and undeclared on the way down.
      "<r xmlns='urn:a'><e xmlns=''><f/><g xmlns='urn:b'><h/></g></e><s:e xmlns:s='urn:s'/></r>",
      // Values normalised, references resolved, quotes of both kinds.
      "<r><e v='a&#9;b&#10;c\td\ne' w='\"' q=\"'&lt;&gt;&amp;&apos;&quot;\"/></r>",
      // Children of every kind first, last and between elements; text split by references.
      "<r><!--1--><a/><?p?><b/><![CDATA[x]]><c/>a&lt;b&#x20AC;c<d/>&amp;<!--2--></r>",
      "<?xml version='1.1'?><r><e v='1.1\xC2\x85'/>x\xC2\x85y</r>",
      "<r><a/><b></b><c>  </c>\n  <d>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</d></r>",
      "<r v='" + longText + "'><t>" + longText + "&amp;" + longText + "</t></r>",
      "<r>" + deep + "</r>",
      "<sg:SwiftMessage xmlns:sg='urn:xmlns:SWIFTMTs'/>",
  };
  DocumentParser host;
  XercesParser xerces;
  for (const std::string& xml : cases) {
    expectXercesDocument(host, xerces, xml, xml.substr(0, 48));
  }
  // In UTF-16, the form that Xerces decodes in pieces of its own.
  const std::u16string utf16 = u"\uFEFF<r a='\u00E9'><e>\u20AC</e></r>";
  expectXercesDocument(host, xerces,
                       std::string(reinterpret_cast<const char*>(utf16.data()), 2 * utf16.size()),
                       "utf-16");
}

// Documents made at random from names that share local names across prefixes and namespaces
// (two prefixes of one namespace among them), declarations repeated and undone below, with
// text, references, comments, processing instructions and CDATA sections between elements:
// what Xerces refuses, the host refuses too; what it builds, the host builds alike.
class RandomDocument {
 public:
  explicit RandomDocument(unsigned seed) : m_Random(seed) {}

  std::string make() {
    std::string xml = pick(2) == 0 ? "<?xml version='1.0'?>" : "";
    if (pick(3) == 0) xml += "<!--c--><?p d?>";
    element(xml, 0);
    if (pick(3) == 0) xml += "<!--after--> ";
    return xml;
  }

 private:
  std::size_t pick(std::size_t count) { return m_Random() % count; }

  void element(std::string& xml, int depth) {
    static const char* const kNames[] = {"a", "b", "p:a", "q:a", "r:b", "sg:tag20", "x"};
    static const char* const kAttributes[] = {"n", "m", "p:n", "q:n", "r:n", "xml:lang", "z"};
    static const char* const kDeclarations[] = {
        " xmlns:p='urn:p'", " xmlns:q='urn:q'", " xmlns:r='urn:p'",
        " xmlns='urn:d'",   " xmlns=''",        " xmlns:sg='urn:xmlns:SWIFTMTs'"};
    const std::string name = depth == 0 ? "sg:m" : kNames[pick(std::size(kNames))];
    xml += "<" + name;
    if (depth == 0) {
      xml += " xmlns:p='urn:p' xmlns:q='urn:q' xmlns:r='urn:r' xmlns:sg='urn:xmlns:SWIFTMTs'";
    }
    // Each declaration and attribute at most once a tag, one default namespace at most.
    bool defaultDeclared = false;
    for (const char* declaration : kDeclarations) {
      const bool isDefault = std::string(declaration).rfind(" xmlns=", 0) == 0;
      if (pick(6) != 0 || (isDefault && defaultDeclared)) continue;
      defaultDeclared = defaultDeclared || isDefault;
      xml += declaration;
    }
    for (const char* attribute : kAttributes) {
      if (pick(3) == 0) xml += std::string(" ") + attribute + "='" + value() + "'";
    }
    if (depth >= 5 || pick(4) == 0) {
      xml += "/>";
      return;
    }
    xml += ">";
    for (std::size_t i = pick(6); i > 0; --i) {
      switch (pick(8)) {
        case 0:
          xml += "<!--" + value() + "-->";
          break;
        case 1:
          xml += "<?t " + value() + "?>";
          break;
        case 2:
          xml += "<![CDATA[" + value() + "]]>";
          break;
        case 3:
          xml += "\n  ";
          break;
        case 4:
        case 5:
          xml += value();
          break;
        default:
          element(xml, depth + 1);
          break;
      }
    }
    xml += "</" + name + ">";
  }

  std::string value() {
    static const char* const kPieces[] = {
        "v", "1", " ", "&amp;", "&lt;", "&#x41;", "&#233;", "\xE2\x82\xAC", "\t", "&quot;", "x y"};
    std::string made;
    for (std::size_t i = pick(4); i > 0; --i) made += kPieces[pick(std::size(kPieces))];
    return made;
  }

  std::mt19937 m_Random;
};

TEST(DocumentBuildTest, RandomDocumentsBuildAsXercesBuildsThem) {
  DocumentParser host;
  XercesParser xerces;
  RandomDocument random(2026);
  std::size_t built = 0;
  std::size_t refused = 0;
  for (int i = 0; i < 2000 && !testing::Test::HasFailure(); ++i) {
    const std::string xml = random.make();
    const DocumentPtr theirs = xerces.parse(xml, "random");
    if (theirs == nullptr) {
      // Mostly an attribute named twice in one namespace, through two prefixes.
      EXPECT_THROW(host.parse(xml, "random"), Orvane::ParseError) << xml;
      ++refused;
      continue;
    }
    ++built;
    expectSameDocuments(host.parse(xml, "random"), theirs, xml);
  }
  EXPECT_GT(built, 500u);
  EXPECT_GT(refused, 100u);
}

}  // namespace
