// The walk of location paths against Xalan's XPath engine: on every document and expression of
// the walked form, both must select the very same node of the same view.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <xalanc/XercesParserLiaison/XercesDocumentWrapper.hpp>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "Evaluation.h"
#include "LocationPath.h"
#include "OnDemandView.h"
#include "PathWalker.h"
#include "SwiftPrefixResolver.h"
#include "XPathEngine.h"
#include "XPathHelper.h"
#include "runtime/Utf.h"

namespace {

using Orvane::XPathHelper;

const char* const kSwift = "urn:xmlns:SWIFTMTs";
const char* const kOther = "urn:other";

// The views a host may evaluate on: built whole with maps (the evaluator's own), built on
// demand (the base's), and built whole without maps (walked on the view's own nodes).
struct ViewKind {
  const char* name;
  bool threadSafe, buildWhole, buildMaps;
};
const ViewKind kViews[] = {{"whole with maps", true, true, true},
                           {"on demand", false, false, true},
                           {"whole without maps", true, true, false}};

std::unique_ptr<xalanc::XercesDocumentWrapper> makeView(const DOMDocument* document,
                                                        const ViewKind& kind) {
  return std::make_unique<xalanc::XercesDocumentWrapper>(
      *xercesc::XMLPlatformUtils::fgMemoryManager, document, kind.threadSafe, kind.buildWhole,
      kind.buildMaps);
}

// Expects the walk to answer `xpath` by itself with Xalan's node, and Evaluate to return it too.
// Returns that node.
xalanc::XalanNode* expectSameNode(xalanc::XalanDocument* view, const std::string& xpath,
                                  const std::string& namespaces, const std::string& where) {
  const Orvane::SwiftPrefixResolver resolver(namespaces);
  const auto path = Orvane::parseLocationPath(xpath);
  EXPECT_TRUE(path.has_value()) << where;
  if (!path) return nullptr;
  const auto resolved = Orvane::resolvePath(*path, resolver);
  EXPECT_TRUE(resolved.has_value()) << where;
  if (!resolved) return nullptr;
  // The walk goes first, so that on a view built on demand it is the walk that maps the node.
  const Orvane::WalkResult walked = Orvane::selectFirst(*resolved, view);
  xalanc::XalanNode* const evaluated = XPathHelper::Evaluate(xpath, view, namespaces);
  xalanc::XalanNode* const expected = Orvane::evaluateWithXalan(xpath, view, namespaces);
  EXPECT_TRUE(walked.answered) << where;
  EXPECT_EQ(walked.node, expected)
      << where << "\n  walk: " << XPathHelper::SerializeToString(walked.node)
      << "\n  xalan: " << XPathHelper::SerializeToString(expected);
  EXPECT_EQ(evaluated, expected) << where;
  // The base's text answers read the selected attribute without the view.
  EXPECT_EQ(Orvane::evaluateToText(xpath, view, namespaces),
            XPathHelper::SerializeToString(expected))
      << where;
  return expected;
}

// Expects the base's view, which walks its table of the document's elements, to select for
// `xpath` the Xerces node behind what Xalan's engine selects on a wrapper of the same document as
// it is now; `view` may have answered other questions before. Returns the selected text.
std::string expectSameOnDemand(Orvane::OnDemandView& view, const std::string& xpath,
                               const std::string& namespaces, const std::string& where) {
  const auto reference = std::make_unique<xalanc::XercesDocumentWrapper>(
      *xercesc::XMLPlatformUtils::fgMemoryManager, view.xercesDocument(), true, true, true);
  xalanc::XalanNode* expected = Orvane::evaluateWithXalan(xpath, reference.get(), namespaces);
  xalanc::XalanNode* evaluated = XPathHelper::Evaluate(xpath, &view, namespaces);
  EXPECT_EQ(evaluated == nullptr, expected == nullptr) << where;
  const std::string text = XPathHelper::SerializeToString(expected);
  if (expected != nullptr && evaluated != nullptr) {
    const xercesc::DOMNode* selected = Orvane::OnDemandView::xercesAttributeOf(evaluated);
    EXPECT_EQ(selected != nullptr ? selected : view.wrapper().mapNode(evaluated),
              reference->mapNode(expected))
        << where;
  }
  EXPECT_EQ(Orvane::evaluateToText(xpath, &view, namespaces), text) << where;
  return text;
}

// `inner` inside `depth` nested elements named `name`.
std::string nested(const std::string& name, int depth, const std::string& inner) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<" + name + ">";
  xml += inner;
  for (int i = 0; i < depth; ++i) xml += "</" + name + ">";
  return xml;
}

// `depth` nested elements "a", each followed by a sibling "b", but the one closing at depth
// `marked` followed by <d v='marked'/>: a walk back up must resume each level where it left it.
std::string nestedWithSiblings(int depth, int marked) {
  std::string xml = "<m>";
  for (int i = 0; i < depth; ++i) xml += "<a>";
  xml += "<c/>";
  for (int i = depth; i > 0; --i) {
    xml += "</a>";
    xml += i == marked ? "<d v='" + std::to_string(i) + "'/>" : std::string("<b/>");
  }
  return xml + "</m>";
}

// Names around the longest that the element table holds the length of (65,535 units and more
// are compared without it): `length` units, the last one `last`.
std::string longName(std::size_t length, char last) { return std::string(length - 1, 'n') + last; }

struct Case {
  std::string xml;
  std::string xpath;
  std::string namespaces;
  std::string expected;  // the selected attribute's value; empty for none
};

TEST(XPathDifferentialTest, ChosenCasesSelectWhatXalanSelects) {
  const std::string sg = std::string("xmlns:sg='") + kSwift + "'";
  const Case cases[] = {
      // An attribute of the element that "//" starts from counts.
      {"<sg:m " + sg + "><sg:a x='self'><sg:b x='child'/></sg:a></sg:m>", "//sg:a//@x", "", "self"},
      {"<sg:m " + sg + "><sg:a><sg:b x='child'/></sg:a><sg:a x='later'/></sg:m>", "//sg:a//@x", "",
       "child"},
      // Several matches: the first in document order, whatever the depth.
      {"<m><a><b v='1'/></a><b v='2'/></m>", "//b/@v", "", "1"},
      {"<m><a><b v='1'/></a><b v='2'/></m>", "/m/b/@v", "", "2"},
      {"<m><a><b/></a><b v='2'/><a><b v='3'/></a></m>", "//a/b/@v", "", "3"},
      // Nested headers: the inner one answers when the outer lacks the attribute.
      {"<sg:S " + sg + "><sg:H><sg:H T='inner'/></sg:H><sg:H T='second'/></sg:S>", "//sg:H/@T", "",
       "inner"},
      {"<sg:S " + sg + "><sg:H T='outer'><sg:H T='inner'/></sg:H></sg:S>", "//sg:H//sg:H/@T", "",
       "inner"},
      // Missing elements and attributes.
      {"<sg:m " + sg + "><sg:a v='1'/></sg:m>", "//sg:b/@v", "", ""},
      {"<sg:m " + sg + "><sg:a v='1'/></sg:m>", "//sg:a/@w", "", ""},
      {"<sg:m " + sg + "><sg:a v='1'/></sg:m>", "/sg:a/@v", "", ""},
      {"<sg:m " + sg + " v='root'/>", "/@v", "", ""},
      {"<sg:m " + sg + "><sg:a><sg:b v='1'/></sg:a></sg:m>", "/sg:m/sg:b/@v", "", ""},
      // The default namespace is a namespace; a name without a prefix asks for none.
      {std::string("<m xmlns='") + kSwift + "'><a v='1'/></m>", "//sg:a/@v", "", "1"},
      {std::string("<m xmlns='") + kSwift + "'><a v='1'/></m>", "//a/@v", "", ""},
      {std::string("<m xmlns='") + kSwift + "'><a xmlns='' v='2'/><a v='1'/></m>", "//a/@v", "",
       "2"},
      // Other namespaces, on elements and on attributes.
      {std::string("<m xmlns:o='") + kOther + "'><o:a v='1' o:v='2'/></m>", "//o:a/@o:v",
       std::string("o=") + kOther, "2"},
      {std::string("<m xmlns:o='") + kOther + "'><o:a o:v='2'/><o:a v='1'/></m>", "//o:a/@v",
       std::string("o=") + kOther, "1"},
      {std::string("<m xmlns:o='") + kOther + "'><o:a v='1'/></m>", "//sg:a/@v", "", ""},
      // Bindings given with the call come before the two defaults.
      {std::string("<m xmlns:o='") + kOther + "' " + sg + "><sg:a v='s'/><o:a v='o'/></m>",
       "//sg:a/@v", std::string("sg=") + kOther, "o"},
      {"<m " + sg + "><sg:a v='s'/></m>", "//p:a/@v", std::string("p=") + kSwift, "s"},
      // Namespace declarations are not attributes.
      {std::string("<m xmlns='") + kSwift + "' " + sg + "/>", "//@xmlns", "", ""},
      // Names that are also operator or node-type names, and the other name characters.
      {"<m><div mod='1'/><text node='2'/><and or='3'/><a-b c.d='4'/><_x _y='5'/></m>", "//div/@mod",
       "", "1"},
      {"<m><text node='2'/></m>", "//text/@node", "", "2"},
      {"<m><and or='3'/></m>", "/m/and/@or", "", "3"},
      {"<m><a-b c.d='4'/></m>", "//a-b/@c.d", "", "4"},
      {"<m><_x _y='5'/></m>", "//m//_x//@_y", "", "5"},
      {"<m><a v='1'/></m>", "//@v", "", "1"},
      // Deeper than the depths that a walk keeps in place, and back up through them.
      {"<m>" + nested("a", 40, "<b v='deep'/>") + "<b v='top'/></m>", "//b/@v", "", "deep"},
      {"<m>" + nested("a", 40, "<b v='deep'/>") + "<b v='top'/></m>", "/m/b/@v", "", "top"},
      {"<m>" + nested("a", 40, "<b v='deep'/>") + "<b v='top'/></m>", "//a/b/@v", "", "deep"},
      {"<m>" + nested("a", 40, "<c/>") + "<b v='after'/></m>", "//b/@v", "", "after"},
      {"<m>" + nested("a", 40, "<c/>") + "<a><b v='after'/></a></m>", "//a/b/@v", "", "after"},
      {"<m>" + nested("a", 40, "<c v='1'/>") + "</m>", "//b/@v", "", ""},
      {nestedWithSiblings(40, 33), "//d/@v", "", "33"},
      {nestedWithSiblings(40, 2), "//a/d/@v", "", "2"},
      // A local name that a "//" step looks for, in another namespace, all the way down.
      {std::string("<m xmlns:o='") + kOther + "'>" + nested("o:b", 40, "<b v='plain'/>") +
           "<b v='later'/></m>",
       "//b/@v", "", "plain"},
      {std::string("<m xmlns:o='") + kOther + "'>" + nested("o:b", 40, "<b v='plain'/>") +
           "<b v='later'/></m>",
       "//m/b/@v", "", "later"},
      // Long names and namespaces that differ in their last unit only.
      {"<m><" + longName(65534, 'a') + " v='1'/><" + longName(65534, 'b') + " v='2'/></m>",
       "//" + longName(65534, 'b') + "/@v", "", "2"},
      {"<m><" + longName(70000, 'a') + " v='1'/><" + longName(70000, 'b') + " v='2'/></m>",
       "//" + longName(70000, 'b') + "/@v", "", "2"},
      {"<m><" + longName(70000, 'a') + " v='1'/></m>", "//" + longName(70000, 'b') + "/@v", "", ""},
      {"<m xmlns:o='urn:" + longName(70000, 'a') + "'><o:a v='1'/></m>", "//o:a/@v",
       "o=urn:" + longName(70000, 'a'), "1"},
      {"<m xmlns:o='urn:" + longName(70000, 'a') + "'><o:a v='1'/></m>", "//o:a/@v",
       "o=urn:" + longName(70000, 'b'), ""},
  };
  for (const Case& c : cases) {
    auto document = testsupport::parse(c.xml);
    Orvane::OnDemandView onDemand(document.get());
    EXPECT_EQ(expectSameOnDemand(onDemand, c.xpath, c.namespaces, c.xpath + ": " + c.xml),
              c.expected);
    for (const ViewKind& kind : kViews) {
      auto view = makeView(document.get(), kind);
      const std::string where = c.xpath + " [" + c.namespaces + "] on " + kind.name + ": " + c.xml;
      EXPECT_EQ(
          XPathHelper::SerializeToString(expectSameNode(view.get(), c.xpath, c.namespaces, where)),
          c.expected)
          << where;
    }
  }
}

// Random documents of nested elements in several namespaces (prefixed, default, none) with
// attributes with and without a namespace, every value unique.
class DocumentGenerator {
 public:
  explicit DocumentGenerator(unsigned seed) : m_Random(seed) {}

  std::string document() {
    m_NextValue = 0;
    std::string xml = std::string("<sg:m xmlns:sg='") + kSwift + "' xmlns:smt='" + kSwift +
                      "' xmlns:o='" + kOther + "'" + attributes() + ">";
    xml += children(3);
    return xml + "</sg:m>";
  }

 private:
  std::size_t pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_Random);
  }

  std::string attributes() {
    static const char* const names[] = {"v", "w", "o:v", "sg:v"};
    std::string text;
    for (const char* name : names) {
      if (pick(2) == 0)
        text += std::string(" ") + name + "='" + std::to_string(m_NextValue++) + "'";
    }
    return text;
  }

  std::string children(int depth) {
    static const char* const names[] = {"a", "b", "H", "tag20"};
    // How an element gets its namespace: a prefix, a default declaration, or none at all.
    static const char* const forms[] = {"sg:", "smt:", "o:", "", "default-swift", "default-other"};
    std::string xml;
    const std::size_t count = depth == 0 ? 0 : pick(4);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string form = forms[pick(6)];
      std::string name = names[pick(4)];
      std::string declaration = " xmlns=''";
      if (form == "default-swift") declaration = std::string(" xmlns='") + kSwift + "'";
      if (form == "default-other") declaration = std::string(" xmlns='") + kOther + "'";
      if (form.back() == ':') {
        name = form + name;
        declaration = " xmlns=''";
      }
      xml +=
          "<" + name + declaration + attributes() + ">" + children(depth - 1) + "</" + name + ">";
    }
    return xml;
  }

  std::mt19937 m_Random;
  int m_NextValue = 0;
};

class ExpressionGenerator {
 public:
  explicit ExpressionGenerator(unsigned seed) : m_Random(seed) {}

  std::string expression() {
    static const char* const names[] = {"m", "a", "b", "H", "tag20"};
    static const char* const prefixes[] = {"", "sg:", "smt:", "o:", "p:"};
    static const char* const attributes[] = {"v", "w", "o:v", "sg:v", "p:v"};
    std::string xpath;
    const std::size_t steps = pick(4);
    for (std::size_t i = 0; i < steps; ++i) {
      xpath += pick(2) == 0 ? "/" : "//";
      xpath += std::string(prefixes[pick(5)]) + names[pick(5)];
    }
    return xpath + (pick(2) == 0 ? "/@" : "//@") + attributes[pick(5)];
  }

  // Every set binds "o" and "p"; some rebind the defaults.
  std::string namespaces() {
    static const std::string sets[] = {
        std::string("o=") + kOther + " p=" + kSwift,
        std::string("sg=") + kOther + " o=" + kSwift + " p=" + kOther,
        std::string("o=") + kOther + " smt=" + kOther + " p=urn:nowhere",
    };
    return sets[pick(3)];
  }

 private:
  std::size_t pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_Random);
  }
  std::mt19937 m_Random;
};

TEST(XPathDifferentialTest, GeneratedDocumentsAndPathsSelectWhatXalanSelects) {
  DocumentGenerator documents(20261220);
  ExpressionGenerator expressions(1220);
  int selected = 0;
  int total = 0;
  for (int d = 0; d < 60; ++d) {
    const std::string xml = documents.document();
    auto document = testsupport::parse(xml);
    // One base's view answers all the questions on a document, as an evaluator's does.
    Orvane::OnDemandView onDemand(document.get());
    for (int e = 0; e < 30; ++e) {
      const std::string xpath = expressions.expression();
      const std::string namespaces = expressions.namespaces();
      expectSameOnDemand(onDemand, xpath, namespaces, xpath + " [" + namespaces + "]: " + xml);
      for (const ViewKind& kind : kViews) {
        auto view = makeView(document.get(), kind);
        const std::string where = xpath + " [" + namespaces + "] on " + kind.name + ": " + xml;
        selected += expectSameNode(view.get(), xpath, namespaces, where) != nullptr;
        ++total;
      }
    }
  }
  // Paths that select nothing everywhere would prove little.
  EXPECT_GT(selected, total / 10) << selected << " of " << total;
}

TEST(XPathDifferentialTest, EveryViewGivesTheSameTextForWhatXalanSelects) {
  auto document = testsupport::parse(
      "<sg:m xmlns:sg='urn:xmlns:SWIFTMTs'><sg:a v='1'>x<sg:b w='2'/><!--c--></sg:a></sg:m>");
  for (const char* xpath : {"//sg:a", "/sg:m", "//sg:b/@w", "//sg:a/text()", "//comment()"}) {
    std::vector<std::string> texts;
    for (const ViewKind& kind : kViews) {
      auto view = makeView(document.get(), kind);
      texts.push_back(XPathHelper::SerializeToString(XPathHelper::Evaluate(xpath, view.get(), "")));
    }
    EXPECT_NE(texts[0], "") << xpath;
    EXPECT_EQ(texts[1], texts[0]) << xpath << " on " << kViews[1].name;
    EXPECT_EQ(texts[2], texts[0]) << xpath << " on " << kViews[2].name;
  }
}

TEST(XPathDifferentialTest, EntityReferencesAreLeftToXalan) {
  const std::string doctype =
      "<!DOCTYPE sg:S [<!ENTITY header \"<sg:ApplicationHeader " + std::string("xmlns:sg='") +
      kSwift +
      "' MessageType='012'><sg:I IOIdentifier='O'/></sg:ApplicationHeader>\">"
      "<!ENTITY text \"<sg:T v='inside'/>\">]>";
  const std::string sg = std::string("xmlns:sg='") + kSwift + "'";
  const Case cases[] = {
      // The reference stands before the element that the walk would find.
      {doctype + "<sg:S " + sg + ">&header;<sg:ApplicationHeader MessageType='103'/></sg:S>",
       "//sg:ApplicationHeader/@MessageType", "", "012"},
      {doctype + "<sg:S " + sg + ">&header;</sg:S>", "//sg:ApplicationHeader//@IOIdentifier", "",
       "O"},
      {doctype + "<sg:S " + sg + "><sg:M>&text;</sg:M><sg:T v='after'/></sg:S>", "//sg:T/@v", "",
       "inside"},
  };
  for (const Case& c : cases) {
    auto document = testsupport::parseKeepingEntityReferences(c.xml);
    for (const ViewKind& kind : kViews) {
      auto view = makeView(document.get(), kind);
      const std::string where = c.xpath + " on " + kind.name + ": " + c.xml;
      const Orvane::SwiftPrefixResolver resolver(c.namespaces);
      const auto resolved = Orvane::resolvePath(*Orvane::parseLocationPath(c.xpath), resolver);
      ASSERT_TRUE(resolved.has_value()) << where;
      EXPECT_FALSE(Orvane::selectFirst(*resolved, view.get()).answered) << where;
      xalanc::XalanNode* const expected = Orvane::evaluateWithXalan(c.xpath, view.get(), "");
      EXPECT_EQ(XPathHelper::SerializeToString(expected), c.expected) << where;
      EXPECT_EQ(XPathHelper::Evaluate(c.xpath, view.get(), ""), expected) << where;
      EXPECT_EQ(Orvane::evaluateToText(c.xpath, view.get(), ""), c.expected) << where;
    }
  }
}

// An element built without namespace support has no local name: Xalan's engine decides what it
// matches wherever the walk would have to test it, and the walk answers where it does not reach
// it or finds the answer first.
TEST(XPathDifferentialTest, ElementsWithoutNamespaceSupportAreLeftToXalan) {
  struct LevelOneCase {
    std::string xml;
    const char16_t* parent;  // gets the element as its first child
    std::string xpath;
    bool walked;
  };
  const std::string sg = std::string("xmlns:sg='") + kSwift + "'";
  const std::string later = "<sg:S " + sg + "><sg:M><sg:N/></sg:M><sg:T v='after'/></sg:S>";
  const LevelOneCase cases[] = {
      // Met while no "//" step passes, at the top and further down.
      {later, u"sg:S", "//sg:T/@v", false},
      {later, u"sg:N", "//sg:T/@v", false},
      // Met as a child that a "/" step tests, and below an element that "//@" starts from.
      {later, u"sg:S", "/sg:S/sg:T/@v", false},
      {later, u"sg:N", "//sg:M//@v", false},
      // Below an element from which no step goes on, or after the answer.
      {later, u"sg:N", "/sg:S/sg:T/@v", true},
      {"<sg:S " + sg + "><sg:T v='before'/><sg:M/></sg:S>", u"sg:M", "//sg:T/@v", true},
  };
  for (const LevelOneCase& c : cases) {
    auto document = testsupport::parse(c.xml);
    xercesc::DOMNode* parent = document->getElementsByTagName(c.parent)->item(0);
    ASSERT_NE(parent, nullptr) << c.xml;
    xercesc::DOMElement* levelOne = document->createElement(u"sg:T");
    levelOne->setAttribute(u"v", u"level one");
    parent->insertBefore(levelOne, parent->getFirstChild());
    for (const ViewKind& kind : kViews) {
      auto view = makeView(document.get(), kind);
      const std::string where =
          c.xpath + " on " + kind.name + ", below " + Orvane::toUtf8(c.parent) + ": " + c.xml;
      const Orvane::SwiftPrefixResolver resolver("");
      const auto resolved = Orvane::resolvePath(*Orvane::parseLocationPath(c.xpath), resolver);
      ASSERT_TRUE(resolved.has_value()) << where;
      const Orvane::WalkResult walk = Orvane::selectFirst(*resolved, view.get());
      EXPECT_EQ(walk.answered, c.walked) << where;
      xalanc::XalanNode* const expected = Orvane::evaluateWithXalan(c.xpath, view.get(), "");
      if (walk.answered) {
        EXPECT_EQ(walk.node, expected) << where;
      }
      EXPECT_EQ(XPathHelper::Evaluate(c.xpath, view.get(), ""), expected) << where;
      EXPECT_EQ(Orvane::evaluateToText(c.xpath, view.get(), ""),
                XPathHelper::SerializeToString(expected))
          << where;
    }
  }
}

// The base's view keeps a table of the elements from one question to the next: after every kind
// of change to the document between two questions it answers as a fresh read does.
TEST(XPathDifferentialTest, TheBaseViewAnswersTheDocumentAsItIsAfterEveryChange) {
  const std::string sg = std::string("xmlns:sg='") + kSwift + "'";
  auto document = testsupport::parse("<sg:S " + sg +
                                     "><sg:A><sg:T v='1'/></sg:A><sg:M><sg:T v='2'/></sg:M>"
                                     "<sg:T w='3'/></sg:S>");
  xercesc::DOMElement* root = document->getDocumentElement();
  const auto first = [&](const char16_t* name) {
    return static_cast<xercesc::DOMElement*>(document->getElementsByTagName(name)->item(0));
  };
  const std::string paths[] = {"//sg:T/@v", "/sg:S/sg:T/@w", "//sg:A/sg:T/@v", "//sg:M//@v",
                               "//sg:N/sg:T/@v"};
  const std::function<void()> changes[] = {
      [] {},
      // The tree: an element added first, one removed, one moved.
      [&] {
        xercesc::DOMElement* added = document->createElementNS(u"urn:xmlns:SWIFTMTs", u"sg:T");
        added->setAttribute(u"v", u"added");
        root->insertBefore(added, root->getFirstChild());
      },
      [&] { root->removeChild(root->getFirstChild()); },
      [&] { first(u"sg:M")->appendChild(first(u"sg:A")); },
      // Attributes: added, changed, removed.
      [&] { first(u"sg:M")->setAttribute(u"v", u"on M"); },
      [&] { first(u"sg:T")->setAttribute(u"v", u"changed"); },
      [&] { first(u"sg:T")->removeAttribute(u"v"); },
      // Names: an element renamed into a path and out of one, in place.
      [&] { document->renameNode(first(u"sg:M"), u"urn:xmlns:SWIFTMTs", u"sg:N"); },
      [&] { document->renameNode(first(u"sg:A"), u"urn:other", u"sg:A"); },
  };
  Orvane::OnDemandView view(document.get());
  for (std::size_t i = 0; i < sizeof changes / sizeof changes[0]; ++i) {
    changes[i]();
    for (const std::string& xpath : paths) {
      expectSameOnDemand(view, xpath, "", xpath + " after change " + std::to_string(i));
    }
  }
}

// A parsed attribute holds its value as one text node; one with an entity reference, or one
// that a host extended, holds several, and is read whole.
TEST(XPathDifferentialTest, AttributeValuesOfSeveralNodesAreReadWhole) {
  const std::string sg = std::string("xmlns:sg='") + kSwift + "'";
  auto withReference = testsupport::parseKeepingEntityReferences(
      "<!DOCTYPE sg:S [<!ENTITY mid \"-middle-\">]><sg:S " + sg + "><sg:T v='a&mid;b'/></sg:S>");
  auto extended = testsupport::parse("<sg:S " + sg + "><sg:T v='a'/></sg:S>");
  xercesc::DOMElement* element =
      static_cast<xercesc::DOMElement*>(extended->getDocumentElement()->getFirstChild());
  element->getAttributeNode(u"v")->appendChild(extended->createTextNode(u"-more"));
  const std::pair<const DOMDocument*, const char*> cases[] = {{withReference.get(), "a-middle-b"},
                                                              {extended.get(), "a-more"}};
  for (const auto& c : cases) {
    for (const ViewKind& kind : kViews) {
      auto view = makeView(c.first, kind);
      EXPECT_EQ(XPathHelper::SerializeToString(
                    Orvane::evaluateWithXalan("//sg:T/@v", view.get(), std::string())),
                c.second)
          << kind.name;
      EXPECT_EQ(Orvane::evaluateToText("//sg:T/@v", view.get(), std::string()), c.second)
          << kind.name;
    }
  }
}

// The first value with a prefix, by the walk and, where it cannot answer, by the engine's node
// list: what the engine selects with the test written as a predicate.
TEST(XPathDifferentialTest, TheFirstValueWithAPrefixIsWhatAPredicateSelects) {
  const std::string smt = std::string("xmlns:smt='") + kSwift + "'";
  const std::string doctype = "<!DOCTYPE smt:S [<!ENTITY ref \"<smt:T v=':P//inside'/>\">]>";
  const std::string documents[] = {
      "<smt:S " + smt + "><smt:T v=':Q//1'/><smt:T v=':P//2'/><smt:T v=':P//3'/></smt:S>",
      "<smt:S " + smt + "><smt:M><smt:T v=':P//deep'/></smt:M><smt:T v=':P//top'/></smt:S>",
      "<smt:S " + smt + "><smt:T v=':Q//1'/><smt:T/><smt:T v=':P'/></smt:S>",
      "<smt:S " + smt + "><smt:T v=':P//'/></smt:S>",
      doctype + "<smt:S " + smt + "><smt:T v=':Q//'/>&ref;<smt:T v=':P//after'/></smt:S>",
  };
  for (const std::string& xml : documents) {
    auto document = testsupport::parseKeepingEntityReferences(xml);
    for (const ViewKind& kind : kViews) {
      auto view = makeView(document.get(), kind);
      const std::string where = std::string(kind.name) + ": " + xml;
      const std::string expected = XPathHelper::SerializeToString(Orvane::evaluateWithXalan(
          "//smt:T[starts-with(@v, ':P//')]/@v", view.get(), std::string()));
      EXPECT_EQ(Orvane::evaluateToTextStartingWith("//smt:T/@v", view.get(), ":P//"), expected)
          << where;
    }
  }
}

TEST(XPathDifferentialTest, UnboundPrefixesAreErrorsOnBothPaths) {
  auto document = testsupport::parse("<m><a v='1'/></m>");
  auto view = makeView(document.get(), kViews[1]);
  EXPECT_THROW(XPathHelper::Evaluate("//q:a/@v", view.get(), ""), std::invalid_argument);
  EXPECT_THROW(XPathHelper::Evaluate("//a/@q:v", view.get(), "o=urn:other"), std::invalid_argument);
  EXPECT_THROW(Orvane::evaluateWithXalan("//q:a/@v", view.get(), ""), std::invalid_argument);
  // The same expression is fine once the prefix is bound, and an error again without it.
  EXPECT_EQ(XPathHelper::Evaluate("//q:a/@v", view.get(), "q=urn:other"), nullptr);
  EXPECT_THROW(XPathHelper::Evaluate("//q:a/@v", view.get(), ""), std::invalid_argument);
}

}  // namespace
