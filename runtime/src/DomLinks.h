#ifndef ORVANE_RUNTIME_SRC_DOMLINKS_H_
#define ORVANE_RUNTIME_SRC_DOMLINKS_H_

// Xerces-C internals: the configuration (CMakeLists.txt) admits only the series they were
// checked against.
#include <cassert>
#include <type_traits>

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/impl/DOMAttrImpl.hpp>
#include <xercesc/dom/impl/DOMAttrMapImpl.hpp>
#include <xercesc/dom/impl/DOMCasts.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/dom/impl/DOMElementImpl.hpp>
#include <xercesc/dom/impl/DOMNodeVector.hpp>
#include <xercesc/dom/impl/DOMTextImpl.hpp>

namespace Orvane {
namespace detail {

// The links that a document under construction is built with, as Xerces's own parser makes them
// (DOMParentNode::appendChildFast, DOMAttrImpl::setValueFast, DOMAttrMapImpl::setNamedItemNSFast),
// but reached through the members of the implementation types: Xerces reaches them from the node
// interface by dynamic_casts (DOMCasts.hpp), several a link, which cost about half of a parse.

// The sibling links of `node`, a child of an element or an attribute.
inline xercesc::DOMChildNode& siblingLinksOf(xercesc::DOMNode* node) {
  switch (node->getNodeType()) {
    case xercesc::DOMNode::ELEMENT_NODE:
      return static_cast<xercesc::DOMElementImpl*>(node)->fChild;
    case xercesc::DOMNode::TEXT_NODE:
      return static_cast<xercesc::DOMTextImpl*>(node)->fChild;
    default:  // rare in a message: comments, processing instructions, CDATA sections
      return *xercesc::castToChildImpl(node);
  }
}

// The sibling links of `node`, taken for a `Sibling` when that is more than a node (a builder
// whose parents hold elements alone), found by the node's kind otherwise.
template <typename Sibling>
xercesc::DOMChildNode& siblingLinksAs(xercesc::DOMNode* node) {
  if constexpr (std::is_same_v<Sibling, xercesc::DOMNode>) {
    return siblingLinksOf(node);
  } else {
    return static_cast<Sibling*>(node)->fChild;
  }
}

// Links `child` as the last child of `parent`.
// REQUIRES: `child` is made for the parent's document and is in no tree; `Parent` is an element
// or attribute type, `Child` an element or text type; every child of `parent` is a `Sibling`.
template <typename Sibling = xercesc::DOMNode, typename Parent, typename Child>
void appendChild(Parent* parent, Child* child) {
  child->fNode.fOwnerNode = parent;
  child->fNode.isOwned(true);
  xercesc::DOMNode* const first = parent->fParent.fFirstChild;
  if (first == nullptr) {
    parent->fParent.fFirstChild = child;
    child->fNode.isFirstChild(true);
    child->fChild.previousSibling = child;  // the first child's previous sibling is the last
    return;
  }
  xercesc::DOMChildNode& firstLinks = siblingLinksAs<Sibling>(first);
  xercesc::DOMNode* const last = firstLinks.previousSibling;
  siblingLinksAs<Sibling>(last).nextSibling = child;
  child->fChild.previousSibling = last;
  firstLinks.previousSibling = child;
}

// Gives `attribute`, which has no value yet, the one text child that holds `value` (`length`
// code units), and marks it specified.
inline void setAttributeValue(xercesc::DOMDocumentImpl* document, xercesc::DOMAttrImpl* attribute,
                              const XMLCh* value, XMLSize_t length) {
  auto* text = new (document, xercesc::DOMMemoryManager::TEXT_OBJECT)
      xercesc::DOMTextImpl(document, value, length);
  appendChild(attribute, text);
  attribute->fNode.isSpecified(true);
}

// The attribute map's vector of nodes, which Xerces keeps to itself.
struct AttributeMapNodes : xercesc::DOMAttrMapImpl {
  static xercesc::DOMNodeVector* of(xercesc::DOMAttrMapImpl& map) {
    return map.*(&AttributeMapNodes::fNodes);
  }
};

// Puts `attribute` into the attributes of `element` at its place by name.
// REQUIRES: the element's map has room reserved (DOMAttrMapImpl::reserve) and holds no attribute
// of the namespace and local name of `attribute`, which is in no map.
inline void addNewAttribute(xercesc::DOMElementImpl* element, xercesc::DOMAttrImpl* attribute) {
  assert(element->fAttributes->findNamePoint(attribute->getNamespaceURI(),
                                             attribute->getLocalName()) < 0);
  attribute->fNode.fOwnerNode = element;
  attribute->fNode.isOwned(true);
  xercesc::DOMNodeVector* const nodes = AttributeMapNodes::of(*element->fAttributes);
  if (nodes->size() == 0) {  // the first: no name to look for (most elements have one)
    nodes->addElement(attribute);
    return;
  }
  const int at = element->fAttributes->findNamePoint(attribute->getNodeName());
  nodes->insertElementAt(attribute, static_cast<XMLSize_t>(at < 0 ? -1 - at : at));
}

// Puts `attribute` into the attributes of `element`: in place of one of its namespace and local
// name, else at its place by name.
// REQUIRES: the element's map has room reserved (DOMAttrMapImpl::reserve); `attribute` is in no
// map.
inline void addAttribute(xercesc::DOMElementImpl* element, xercesc::DOMAttrImpl* attribute) {
  xercesc::DOMAttrMapImpl* const map = element->fAttributes;
  xercesc::DOMNodeVector* const nodes = AttributeMapNodes::of(*map);
  const int at = nodes->size() == 0
                     ? -1
                     : map->findNamePoint(attribute->getNamespaceURI(), attribute->getLocalName());
  if (at < 0) {
    addNewAttribute(element, attribute);
    return;
  }
  attribute->fNode.fOwnerNode = element;
  attribute->fNode.isOwned(true);
  nodes->setElementAt(attribute, static_cast<XMLSize_t>(at));
}

}  // namespace detail
}  // namespace Orvane

#endif  // ORVANE_RUNTIME_SRC_DOMLINKS_H_
