#include "DocumentLinks.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>

namespace testsupport {

void expectLinked(const xercesc::DOMNode* node, const std::string& where) {
  const xercesc::DOMNode* previous = nullptr;
  for (const xercesc::DOMNode* child = node->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    EXPECT_EQ(child->getParentNode(), node) << where;
    EXPECT_EQ(child->getPreviousSibling(), previous) << where;
    EXPECT_EQ(child->getOwnerDocument(), node->getOwnerDocument() != nullptr
                                             ? node->getOwnerDocument()
                                             : static_cast<const xercesc::DOMDocument*>(node))
        << where;
    expectLinked(child, where);
    previous = child;
  }
  EXPECT_EQ(node->getLastChild(), previous) << where;
  const xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
  for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
    const auto* attribute = static_cast<const xercesc::DOMAttr*>(attributes->item(i));
    EXPECT_EQ(attribute->getOwnerElement(), node) << where;
    EXPECT_TRUE(attribute->getSpecified()) << where;
    ASSERT_NE(attribute->getFirstChild(), nullptr) << where;
    EXPECT_EQ(attribute->getFirstChild()->getParentNode(), attribute) << where;
    EXPECT_EQ(attribute->getLastChild(), attribute->getFirstChild()) << where;
    EXPECT_EQ(attributes->getNamedItemNS(attribute->getNamespaceURI(), attribute->getLocalName()),
              attribute)
        << where;
  }
}

}  // namespace testsupport
