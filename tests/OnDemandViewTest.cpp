// The view the evaluator base supplies: what it hands out must answer as the nodes of a Xalan
// wrapper of the same document do, and read the document as it is at every call.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <xalanc/XalanDOM/XalanAttr.hpp>
#include <xalanc/XalanDOM/XalanElement.hpp>
#include <xalanc/XercesParserLiaison/XercesDocumentWrapper.hpp>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "Evaluation.h"
#include "OnDemandView.h"
#include "XPathEngine.h"
#include "XPathHelper.h"
#include "runtime/Utf.h"

namespace {

using Orvane::OnDemandView;
using Orvane::XPathHelper;

const char* const kMessage =
    "<sg:S xmlns:sg='urn:xmlns:SWIFTMTs' xmlns:o='urn:other'>"
    "<sg:H T='first' o:T='other'><sg:I IO='O'/></sg:H>"
    "<sg:H T='second'/><sg:B v='a&amp;b'>text</sg:B></sg:S>";

std::string text(const xalanc::XalanDOMString& value) {
  return Orvane::toUtf8(value.c_str(), value.length());
}

TEST(OnDemandViewTest, AnswersAsXalanDoesOnAWrapperOfTheDocument) {
  auto document = testsupport::parse(kMessage);
  OnDemandView view(document.get());
  auto reference = std::make_unique<xalanc::XercesDocumentWrapper>(
      *xercesc::XMLPlatformUtils::fgMemoryManager, document.get(), true, true, true);
  // Walked paths, paths only Xalan's engine answers, and selections of other node kinds.
  const char* const expressions[] = {
      "//sg:H/@T",     "//sg:H[2]/@T",       "//sg:H/@o:T",   "//sg:I/@IO",
      "//sg:B/@v",     "//sg:H[3]/@T",       "//sg:X/@T",     "//sg:H",
      "//sg:B/text()", "/sg:S/sg:H[last()]", "//@*[. = 'O']", "//sg:H/@T | //sg:B/@v",
  };
  for (const char* xpath : expressions) {
    const xalanc::XalanNode* node = XPathHelper::Evaluate(xpath, &view, "o=urn:other");
    const xalanc::XalanNode* expected =
        Orvane::evaluateWithXalan(xpath, reference.get(), "o=urn:other");
    ASSERT_EQ(node == nullptr, expected == nullptr) << xpath;
    if (node == nullptr) continue;
    EXPECT_EQ(node->getNodeType(), expected->getNodeType()) << xpath;
    EXPECT_EQ(text(node->getNodeName()), text(expected->getNodeName())) << xpath;
    EXPECT_EQ(text(node->getNamespaceURI()), text(expected->getNamespaceURI())) << xpath;
    EXPECT_EQ(text(node->getLocalName()), text(expected->getLocalName())) << xpath;
    EXPECT_EQ(XPathHelper::SerializeToString(node), XPathHelper::SerializeToString(expected))
        << xpath;
    EXPECT_EQ(Orvane::evaluateToText(xpath, &view, "o=urn:other"),
              XPathHelper::SerializeToString(expected))
        << xpath;
    if (node->getNodeType() != xalanc::XalanNode::ATTRIBUTE_NODE) continue;
    // An attribute navigates as the wrapper's does: to its element, and from there on.
    const auto* attribute = static_cast<const xalanc::XalanAttr*>(node);
    const auto* expectedAttribute = static_cast<const xalanc::XalanAttr*>(expected);
    EXPECT_EQ(text(attribute->getValue()), text(expectedAttribute->getValue())) << xpath;
    EXPECT_EQ(attribute->getParentNode(), nullptr) << xpath;
    EXPECT_EQ(attribute->getOwnerDocument(), &view) << xpath;
    ASSERT_NE(attribute->getOwnerElement(), nullptr) << xpath;
    EXPECT_EQ(XPathHelper::SerializeToString(attribute->getOwnerElement()),
              XPathHelper::SerializeToString(expectedAttribute->getOwnerElement()))
        << xpath;
  }
  // The view itself is the document.
  EXPECT_EQ(view.getNodeType(), xalanc::XalanNode::DOCUMENT_NODE);
  EXPECT_EQ(view.getParentNode(), nullptr);
  EXPECT_EQ(view.getOwnerDocument(), nullptr);
  ASSERT_NE(view.getDocumentElement(), nullptr);
  EXPECT_EQ(text(view.getDocumentElement()->getNodeName()), "sg:S");
  EXPECT_EQ(XPathHelper::SerializeToString(&view), XPathHelper::SerializeToString(reference.get()));
}

TEST(OnDemandViewTest, OneNodePerAttributeWhoeverSelectsIt) {
  auto document = testsupport::parse(kMessage);
  OnDemandView view(document.get());
  const xalanc::XalanNode* walked = XPathHelper::Evaluate("//sg:H/@T", &view, "");
  ASSERT_NE(walked, nullptr);
  EXPECT_EQ(XPathHelper::Evaluate("//sg:H/@T", &view, ""), walked);
  // A predicate leaves the selection to Xalan's engine; the node is still the view's.
  EXPECT_EQ(XPathHelper::Evaluate("//sg:H[1]/@T", &view, ""), walked);
  EXPECT_NE(XPathHelper::Evaluate("//sg:H[2]/@T", &view, ""), walked);
}

TEST(OnDemandViewTest, ReadsTheDocumentAsItIsAtEveryCall) {
  auto document = testsupport::parse(kMessage);
  OnDemandView view(document.get());
  const xalanc::XalanNode* node = XPathHelper::Evaluate("//sg:H/@T", &view, "");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(XPathHelper::SerializeToString(node), "first");

  auto* first = static_cast<xercesc::DOMElement*>(document->getDocumentElement()->getFirstChild());
  first->setAttribute(u"T", u"changed");
  EXPECT_EQ(XPathHelper::SerializeToString(node), "changed");
  EXPECT_EQ(text(static_cast<const xalanc::XalanAttr*>(node)->getValue()), "changed");
  EXPECT_EQ(Orvane::evaluateToText("//sg:H/@T", &view, ""), "changed");

  // An attribute of several text pieces reads as one.
  xercesc::DOMAttr* attribute = first->getAttributeNode(u"T");
  attribute->appendChild(document->createTextNode(u" and more"));
  EXPECT_EQ(XPathHelper::SerializeToString(node), "changed and more");

  first->removeAttribute(u"T");
  const xalanc::XalanNode* second = XPathHelper::Evaluate("//sg:H/@T", &view, "");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(XPathHelper::SerializeToString(second), "second");
}

// A node that the element table cannot hold (an element made without a namespace, which has no
// local name) added since the last question: the answers still come from the whole document.
TEST(OnDemandViewTest, AnswersForElementsBeyondWhatTheTableCanHold) {
  auto document = testsupport::parse(kMessage);
  OnDemandView view(document.get());
  EXPECT_EQ(Orvane::evaluateToText("//sg:B/@v", &view, ""), "a&b");
  xercesc::DOMElement* root = document->getDocumentElement();
  root->insertBefore(document->createElement(u"plain"), root->getFirstChild());
  EXPECT_EQ(Orvane::evaluateToText("//sg:B/@v", &view, ""), "a&b");
  EXPECT_EQ(Orvane::evaluateToText("//sg:H/@T", &view, ""), "first");
}

}  // namespace
