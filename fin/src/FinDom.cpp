#include "FinDom.h"

#include <cassert>
#include <string>
#include <unordered_map>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
// Xerces-C internals: the configuration (CMakeLists.txt) admits only the series they were
// checked against.
#include <xercesc/dom/impl/DOMAttrMapImpl.hpp>
#include <xercesc/dom/impl/DOMAttrNSImpl.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/dom/impl/DOMElementNSImpl.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "FinLayout.h"
#include "FinXml.h"
#include "XmlPlatformState.h"
#include "runtime/Utf.h"

namespace Orvane {
namespace {

// A name as the document's nodes hold it.
struct NodeName {
  std::u16string qualified;
  std::u16string prefix;  // empty without one
  std::u16string local;
};

// Builds the elements that the layout hands over, counting what the parser would count. The
// nodes are made as Xerces's own parser makes them, through the constructors and insertions
// that skip the checks of names and of the tree, which public DOM calls repeat for every node
// (and which cost most of the build): the names are well formed, each attribute is new to its
// element and each element to its parent.
class DomBuilder {
 public:
  explicit DomBuilder(const std::string& name)
      : m_Name(name),
        m_Owned(xercesc::DOMImplementation::getImplementation()->createDocument()),
        m_Document(static_cast<xercesc::DOMDocumentImpl*>(m_Owned.get())) {
    m_Document->setDocumentURI(toUtf16(name).c_str());
  }

  void open(const std::string& element, const std::vector<FinAttribute>& attributes, int depth) {
    m_Open.push_back(add(element, attributes, nullptr, nullptr, depth));
  }
  void close(const std::string& /*element*/, int /*depth*/) { m_Open.pop_back(); }
  void empty(const std::string& element, const std::vector<FinAttribute>& attributes, int depth) {
    add(element, attributes, nullptr, nullptr, depth);
  }
  void valued(const std::string& element, const char* attribute, const std::string& value,
              int depth) {
    add(element, {}, attribute, &value, depth);
  }

  DocumentPtr take() { return std::move(m_Owned); }

 private:
  // Adds `element` with `attributes`, and `extra` = `extraValue` after them when given.
  xercesc::DOMElementImpl* add(const std::string& element,
                               const std::vector<FinAttribute>& attributes, const char* extra,
                               const std::string* extraValue, int depth) {
    const std::size_t count = attributes.size() + (extra != nullptr ? 1 : 0);
    if (static_cast<std::size_t>(depth) + 1 > DocumentParser::kMaxElementDepth) {
      refuse("elements nested deeper than " + std::to_string(DocumentParser::kMaxElementDepth) +
             " levels");
    }
    if (count > DocumentParser::kMaxAttributesPerElement) {
      refuse("an element with more than " +
             std::to_string(DocumentParser::kMaxAttributesPerElement) + " attributes");
    }
    // Declarations come first, so that the element's own prefix is bound when it is made.
    for (const auto& attribute : attributes) {
      if (attribute.first.compare(0, 6, "xmlns:") == 0) {
        m_Namespaces[toUtf16(attribute.first.substr(6))] = toUtf16(attribute.second);
      }
    }
    const NodeName& name = nameOf(element);
    countNode();
    auto* made = new (m_Document, xercesc::DOMMemoryManager::ELEMENT_NS_OBJECT)
        xercesc::DOMElementNSImpl(m_Document, namespaceOf(name.prefix), name.prefix.c_str(),
                                  name.local.c_str(), name.qualified.c_str());
    if (count > 0) made->fAttributes->reserve(count);
    for (const auto& attribute : attributes) setAttribute(made, attribute.first, attribute.second);
    if (extra != nullptr) setAttribute(made, extra, *extraValue);
    if (m_Open.empty()) {
      m_Document->appendChild(made);
    } else {
      m_Open.back()->fParent.appendChildFast(made);
    }
    return made;
  }

  void setAttribute(xercesc::DOMElementImpl* element, const std::string& name,
                    const std::string& value) {
    const NodeName& attributeName = nameOf(name);
    countNode();
    // A name without a prefix is in no namespace; "xmlns:" declares one.
    const XMLCh* uri = attributeName.prefix == u"xmlns" ? xercesc::XMLUni::fgXMLNSURIName : nullptr;
    auto* made = new (m_Document, xercesc::DOMMemoryManager::ATTR_NS_OBJECT)
        xercesc::DOMAttrNSImpl(m_Document, uri, attributeName.prefix.c_str(),
                               attributeName.local.c_str(), attributeName.qualified.c_str());
    made->setValueFast(toUtf16(value).c_str());
    element->fAttributes->setNamedItemNSFast(made);
  }

  const XMLCh* namespaceOf(const std::u16string& prefix) const {
    const auto bound = m_Namespaces.find(prefix);
    return bound == m_Namespaces.end() ? nullptr : bound->second.c_str();
  }

  // Returns `name` split as the nodes hold it, counting it among the document's distinct names.
  const NodeName& nameOf(const std::string& name) {
    auto known = m_Names.find(name);
    if (known != m_Names.end()) return known->second;
    if (m_Names.size() == DocumentParser::kMaxDistinctNames) {
      refuse("more than " + std::to_string(DocumentParser::kMaxDistinctNames) +
             " distinct element and attribute names");
    }
    NodeName split;
    split.qualified = toUtf16(name);
    const std::size_t colon = split.qualified.find(u':');
    if (colon != std::u16string::npos) split.prefix = split.qualified.substr(0, colon);
    split.local =
        colon == std::u16string::npos ? split.qualified : split.qualified.substr(colon + 1);
    return m_Names.emplace(name, std::move(split)).first->second;
  }

  void countNode() {
    if (++m_Nodes > DocumentParser::kMaxNodes) {
      refuse("more than " + std::to_string(DocumentParser::kMaxNodes) + " elements and attributes");
    }
  }

  [[noreturn]] void refuse(const std::string& what) const {
    throw ParseError(m_Name + ": " + what, 0, 0);
  }

  const std::string& m_Name;
  DocumentPtr m_Owned;
  xercesc::DOMDocumentImpl* m_Document;
  std::vector<xercesc::DOMElementImpl*> m_Open;
  std::unordered_map<std::u16string, std::u16string> m_Namespaces;  // by prefix
  std::unordered_map<std::string, NodeName> m_Names;
  std::size_t m_Nodes = 0;
};

}  // namespace

DocumentPtr buildFinDocument(const FinEntry& entry, const std::string& name) {
  assert(detail::xmlPlatformInitialised());
  if (finXmlLength(entry) > DocumentParser::kMaxDocumentBytes) {
    throw ParseError(
        name + ": larger than " + std::to_string(DocumentParser::kMaxDocumentBytes) + " bytes", 0,
        0);
  }
  DomBuilder builder(name);
  layOutFinEntry(builder, entry);
  return builder.take();
}

}  // namespace Orvane
