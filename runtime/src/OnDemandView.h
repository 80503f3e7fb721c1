#ifndef ORVANE_RUNTIME_ONDEMANDVIEW_H_
#define ORVANE_RUNTIME_ONDEMANDVIEW_H_

#include <memory>
#include <vector>

#include <xalanc/XalanDOM/XalanAttr.hpp>
#include <xalanc/XalanDOM/XalanDocument.hpp>
#include <xalanc/XalanDOM/XalanElement.hpp>
#include <xalanc/XercesParserLiaison/XercesDocumentWrapper.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "ElementTable.h"

namespace Orvane {

// Returns the value of `attribute`, a Xerces attribute node. Xerces's own getValue pays a
// dynamic_cast on every call; a parsed attribute holds its value as one text child, read directly.
const XMLCh* xercesAttributeValue(const xercesc::DOMNode* attribute);

namespace detail {

// A Xalan node whose every answer is that of another node of the same kind, `target()`; a
// subclass overrides what it answers itself.
template <typename Kind>
class ForwardingNode : public Kind {
 public:
  const xalanc::XalanDOMString& getNodeName() const override { return target().getNodeName(); }
  const xalanc::XalanDOMString& getNodeValue() const override { return target().getNodeValue(); }
  xalanc::XalanNode::NodeType getNodeType() const override { return target().getNodeType(); }
  xalanc::XalanNode* getParentNode() const override { return target().getParentNode(); }
  const xalanc::XalanNodeList* getChildNodes() const override { return target().getChildNodes(); }
  xalanc::XalanNode* getFirstChild() const override { return target().getFirstChild(); }
  xalanc::XalanNode* getLastChild() const override { return target().getLastChild(); }
  xalanc::XalanNode* getPreviousSibling() const override { return target().getPreviousSibling(); }
  xalanc::XalanNode* getNextSibling() const override { return target().getNextSibling(); }
  const xalanc::XalanNamedNodeMap* getAttributes() const override {
    return target().getAttributes();
  }
  xalanc::XalanDocument* getOwnerDocument() const override { return target().getOwnerDocument(); }
  const xalanc::XalanDOMString& getNamespaceURI() const override {
    return target().getNamespaceURI();
  }
  const xalanc::XalanDOMString& getPrefix() const override { return target().getPrefix(); }
  const xalanc::XalanDOMString& getLocalName() const override { return target().getLocalName(); }
  bool isIndexed() const override { return target().isIndexed(); }
  xalanc::XalanNode::IndexType getIndex() const override { return target().getIndex(); }

 protected:
  virtual Kind& target() const = 0;
};

}  // namespace detail

// The XPath view that the evaluator base supplies over a Xerces document. The queries' walk reads
// the Xerces nodes, and an attribute it selects is handed out as a light node of this view that
// reads its value from the Xerces attribute at every call; so a message whose queries all end in
// attributes costs no Xalan node at all. Everything else (navigation, Xalan's engine, markup) is
// answered by a Xalan wrapper of the document, built on demand at its first use; the light nodes
// answer navigation with that wrapper's nodes. Not safe for two threads at once, as no evaluator
// is. REQUIRES: the document outlives the view and the nodes it hands out.
class OnDemandView final : public detail::ForwardingNode<xalanc::XalanDocument> {
 public:
  explicit OnDemandView(const xercesc::DOMDocument* document);
  ~OnDemandView() override;
  OnDemandView(const OnDemandView&) = delete;
  OnDemandView& operator=(const OnDemandView&) = delete;

  // Returns `view` as an OnDemandView, or null when it is a node of another kind.
  static const OnDemandView* of(const xalanc::XalanNode* view);

  // Returns the Xerces attribute behind `node` when it is an attribute node of a view of this
  // kind, or null.
  static const xercesc::DOMNode* xercesAttributeOf(const xalanc::XalanNode* node);

  const xercesc::DOMDocument* xercesDocument() const { return m_Document; }
  // Returns the table of the document's elements that the queries' walk reads.
  ElementTable& elementTable() const { return m_Elements; }
  // Returns the wrapper that answers for the document, built on the first call.
  xalanc::XercesDocumentWrapper& wrapper() const;
  // Returns this view's node for `attribute`, an attribute node of the document: the same node
  // for the same attribute as long as the view lives.
  xalanc::XalanNode* attributeNode(const xercesc::DOMNode* attribute) const;

  xalanc::XalanNode::NodeType getNodeType() const override;
  xalanc::XalanNode* getParentNode() const override { return nullptr; }
  xalanc::XalanDocument* getOwnerDocument() const override { return nullptr; }
  xalanc::XalanElement* getDocumentElement() const override;
  xalanc::XalanElement* getElementById(const xalanc::XalanDOMString& elementId) const override;

 protected:
  xalanc::XalanDocument& target() const override { return wrapper(); }

 private:
  class Attribute;

  const xercesc::DOMDocument* m_Document;
  // Built at the first query and again after the tree changed; no answer depends on when.
  mutable ElementTable m_Elements;
  mutable std::unique_ptr<xalanc::XercesDocumentWrapper> m_Wrapper;
  // The attribute nodes handed out. Handing one out changes no answer of the view. Found by a
  // scan: there are never more than the document has attributes, so no more than the walk that
  // selected one passed.
  mutable std::vector<std::unique_ptr<Attribute>> m_Attributes;
};

// Returns the view that Xalan's engine reads for `view`: the wrapper behind an OnDemandView,
// `view` itself otherwise.
xalanc::XalanNode* engineView(xalanc::XalanNode* view);

// Returns the Xerces document that the walk may read in place of `view`'s own nodes, because the
// view answers for that document: an OnDemandView's, or that of a wrapper of a Xerces document;
// null for any other view.
const xercesc::DOMDocument* walkedXercesDocument(xalanc::XalanDocument* view);

// Returns the table of elements that the walk reads for `view` with walkedXercesDocument(view):
// an OnDemandView's; null for any other view.
ElementTable* walkedElementTable(xalanc::XalanDocument* view);

}  // namespace Orvane

#endif  // ORVANE_RUNTIME_ONDEMANDVIEW_H_
