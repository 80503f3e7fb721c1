#include "XPathHelper.h"

#include <sstream>
#include <stdexcept>

#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xalanc/PlatformSupport/XalanOutputStreamPrintWriter.hpp>
#include <xalanc/PlatformSupport/XalanStdOutputStream.hpp>
#include <xalanc/XMLSupport/FormatterToXML.hpp>
#include <xalanc/XMLSupport/FormatterTreeWalker.hpp>
#include <xalanc/XalanDOM/XalanDocument.hpp>
#include <xalanc/XalanDOM/XalanNode.hpp>
#include <xercesc/sax/SAXException.hpp>

#include "OnDemandView.h"
#include "PathWalker.h"
#include "XPathContext.h"
#include "runtime/Utf.h"

namespace Orvane {
namespace {

std::string markupOf(const xalanc::XalanNode* node) {
  std::ostringstream text;
  xalanc::XalanStdOutputStream stream(text);
  xalanc::XalanOutputStreamPrintWriter writer(stream);
  xalanc::FormatterToXML formatter(writer, xalanc::XalanDOMString(), false, 0,
                                   xalanc::XalanDOMString("UTF-8"));
  formatter.setShouldWriteXMLHeader(false);
  xalanc::FormatterTreeWalker walker(formatter);
  // Xalan's formatter reports with exceptions of its own, which must not reach the host.
  try {
    formatter.startDocument();
    walker.traverseSubtree(node);
    formatter.endDocument();
  } catch (const xercesc::SAXException& e) {
    throw std::runtime_error("cannot write the node as XML: " + toUtf8(e.getMessage()));
  } catch (const xalanc::XSLException& e) {
    throw std::runtime_error("cannot write the node as XML: " + toUtf8(e.getMessage().c_str()));
  }
  return text.str();
}

}  // namespace

xalanc::XalanNode* XPathHelper::Evaluate(const std::string& xpath, xalanc::XalanDocument* document,
                                         const std::string& namespaces) {
  requireDocument(document);
  return XPathContext::withThisThread([&](XPathContext& context) -> xalanc::XalanNode* {
    CompiledXPath& expression = context.compile(xpath, namespaces);
    const OnDemandView* onDemand = OnDemandView::of(document);
    if (onDemand == nullptr) {
      if (expression.path) {
        const WalkResult walked = selectFirst(*expression.path, document);
        if (walked.answered) return walked.node;
      }
      return context.selectWithXalan(expression, document);
    }
    if (expression.path) {
      const XercesWalkResult walked = selectFirstXerces(
          *expression.path, onDemand->xercesDocument(), &onDemand->elementTable());
      if (walked.answered) {
        return walked.node == nullptr ? nullptr : onDemand->attributeNode(walked.node);
      }
    }
    // The view hands out one node per attribute, whoever selected it.
    xalanc::XalanNode* node = context.selectWithXalan(expression, &onDemand->wrapper());
    if (node == nullptr || node->getNodeType() != xalanc::XalanNode::ATTRIBUTE_NODE) return node;
    return onDemand->attributeNode(onDemand->wrapper().mapNode(node));
  });
}

std::string XPathHelper::SerializeToString(const xalanc::XalanNode* node) {
  if (node == nullptr) return std::string();
  switch (node->getNodeType()) {
    case xalanc::XalanNode::ELEMENT_NODE:
    case xalanc::XalanNode::DOCUMENT_FRAGMENT_NODE:
      return markupOf(node);
    case xalanc::XalanNode::DOCUMENT_NODE: {
      // The view the base supplies has no nodes of its own to write.
      const OnDemandView* onDemand = OnDemandView::of(node);
      return markupOf(onDemand == nullptr ? node : &onDemand->wrapper());
    }
    default: {
      // The base's view reads its attributes' values from the Xerces nodes: converted from there.
      if (const xercesc::DOMNode* attribute = OnDemandView::xercesAttributeOf(node)) {
        return toUtf8(xercesAttributeValue(attribute));
      }
      const xalanc::XalanDOMString& value = node->getNodeValue();
      return toUtf8(value.c_str(), value.length());
    }
  }
}

}  // namespace Orvane
