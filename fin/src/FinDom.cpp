#include "FinDom.h"

#include <cassert>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
// Xerces-C internals: the configuration (CMakeLists.txt) admits only the series they were
// checked against.
#include <xercesc/dom/impl/DOMAttrNSImpl.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/dom/impl/DOMElementNSImpl.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "DomLinks.h"
#include "FinLayout.h"
#include "XmlPlatformState.h"
#include "runtime/Utf.h"

namespace Orvane {
namespace {

// A name as the document's nodes hold it.
struct NodeName {
  std::u16string qualified;
  std::u16string prefix;  // empty without one
  std::u16string local;
  std::uint64_t document = 0;  // the last document of the thread that counted it
};

// The names split so far on this thread: a FIN message bears the same few dozen names as the one
// before, so each is split once, not once a document. Bounded by emptying it when full.
struct SplitNames {
  std::unordered_map<std::string, NodeName> byName;
  std::uint64_t documents = 0;  // documents begun on this thread
};
const std::size_t kMaxSplitNames = 4096;
thread_local SplitNames splitNames;

// Sets `out` to `text` in UTF-16; ASCII, most of a FIN message, is copied as it is.
void assignUtf16(std::u16string& out, const std::string& text) {
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      out = toUtf16(text);
      return;
    }
    out[i] = static_cast<char16_t>(byte);
  }
}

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
        m_Document(static_cast<xercesc::DOMDocumentImpl*>(m_Owned.get())),
        m_Serial(++splitNames.documents) {
    m_Document->setDocumentURI(toUtf16(name).c_str());
    if (splitNames.byName.size() >= kMaxSplitNames) splitNames.byName.clear();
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

  DocumentPtr take() {
    // The insertions went past the document's count of changes to its tree; it moves once.
    m_Document->changed();
    return std::move(m_Owned);
  }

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
      detail::appendChild<xercesc::DOMElementImpl>(m_Open.back(), made);  // elements alone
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
    assignUtf16(m_Value, value);
    detail::setAttributeValue(m_Document, made, m_Value.c_str(), m_Value.size());
    // The layout names each attribute of an element once; add reserved the room.
    detail::addNewAttribute(element, made);
  }

  const XMLCh* namespaceOf(const std::u16string& prefix) const {
    const auto bound = m_Namespaces.find(prefix);
    return bound == m_Namespaces.end() ? nullptr : bound->second.c_str();
  }

  // Returns `name` split as the nodes hold it, counting it among the document's distinct names.
  const NodeName& nameOf(const std::string& name) {
    auto known = splitNames.byName.find(name);
    if (known == splitNames.byName.end()) {
      NodeName split;
      split.qualified = toUtf16(name);
      const std::size_t colon = split.qualified.find(u':');
      if (colon != std::u16string::npos) split.prefix = split.qualified.substr(0, colon);
      split.local =
          colon == std::u16string::npos ? split.qualified : split.qualified.substr(colon + 1);
      known = splitNames.byName.emplace(name, std::move(split)).first;
    }
    NodeName& split = known->second;
    if (split.document != m_Serial) {
      if (m_DistinctNames == DocumentParser::kMaxDistinctNames) {
        refuse("more than " + std::to_string(DocumentParser::kMaxDistinctNames) +
               " distinct element and attribute names");
      }
      ++m_DistinctNames;
      split.document = m_Serial;
    }
    return split;
  }

  void countNode() {
    if (++m_Nodes > DocumentParser::kMaxNodes) {
      refuse("more than " + std::to_string(DocumentParser::kMaxNodes) + " nodes");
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
  std::uint64_t m_Serial;  // this document's number among the thread's
  std::size_t m_DistinctNames = 0;
  std::u16string m_Value;  // an attribute's value, converted in a buffer kept from one to the next
  std::size_t m_Nodes = 0;
};

}  // namespace

DocumentPtr buildFinDocument(const FinEntry& entry, const std::string& name) {
  assert(detail::xmlPlatformInitialised());
  DomBuilder builder(name);
  layOutFinEntry(builder, entry);
  return builder.take();
}

}  // namespace Orvane
