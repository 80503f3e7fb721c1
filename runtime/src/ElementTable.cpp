#include "ElementTable.h"

#include <cassert>
#include <limits>
#include <string>
#include <typeinfo>

// Xerces-C internals: the configuration (CMakeLists.txt) admits only the series they were
// checked against.
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/dom/impl/DOMElementNSImpl.hpp>

namespace Orvane {
namespace {

// Xerces's own document counts every insertion and removal of a child anywhere in its tree; a
// renamed element keeps its place, which the names kept in the table tell.
const xercesc::DOMDocumentImpl* tracking(const xercesc::DOMDocument* document) {
  if (typeid(*document) != typeid(xercesc::DOMDocumentImpl)) return nullptr;
  return static_cast<const xercesc::DOMDocumentImpl*>(document);
}

// The names of an element, read from its members: the check that a table still stands reads
// them for every element at every question, where the node interface's virtual calls would
// cost three times as much. Every element of a Xerces document whose local name is not null is
// one of these (DOMElementNSImpl or its schema-typed subclass).
struct ElementNames : xercesc::DOMElementNSImpl {
  static const XMLCh* localName(const xercesc::DOMElementNSImpl& element) {
    return element.*(&ElementNames::fLocalName);
  }
  static const XMLCh* namespaceUri(const xercesc::DOMElementNSImpl& element) {
    return element.*(&ElementNames::fNamespaceURI);
  }
};

const xercesc::DOMElementNSImpl& namesOf(const xercesc::DOMNode* element) {
  return *static_cast<const xercesc::DOMElementNSImpl*>(element);
}

// Enough for a message of a few kilobytes without growing.
const std::size_t kReservedElements = 64;
const std::size_t kReservedPaths = 32;

// FNV-1a over the units, the length mixed in last, so that one pass over a null-terminated name
// gives both.
std::uint32_t finishedHash(std::uint64_t hash, std::size_t length) {
  hash = (hash ^ length) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint32_t>(hash >> 32);
}
const std::uint64_t kHashBasis = 0xCBF29CE484222325ull;
const std::uint64_t kHashPrime = 0x100000001B3ull;

std::uint16_t heldLength(std::size_t length) {
  return length < ElementTable::kLongName ? static_cast<std::uint16_t>(length)
                                          : ElementTable::kLongName;
}

// The storage of the last table that a thread released, taken by the next table it builds: each
// evaluation makes a table, and would otherwise allocate what the one before just freed. Only
// a message's worth is kept.
const std::size_t kSparedElements = 1024;
const std::size_t kSparedPaths = 256;
const std::size_t kSparedCandidates = 4096;

struct SpareStorage {
  ~SpareStorage();
  std::vector<ElementTable::Entry> elements;
  std::vector<ElementTable::Kept> kept;
  std::vector<std::uint32_t> candidates;
};
// Set once the thread's spare storage is gone, so that a table released later in the thread's
// exit does not touch it. Trivially destructible, so readable to the end.
thread_local bool spareGone = false;
thread_local SpareStorage spare;
SpareStorage::~SpareStorage() { spareGone = true; }

}  // namespace

std::uint32_t nameHash(const XMLCh* text, std::size_t length) {
  std::uint64_t hash = kHashBasis;
  for (std::size_t i = 0; i < length; ++i) hash = (hash ^ text[i]) * kHashPrime;
  return finishedHash(hash, length);
}

std::uint32_t nameHashAndLength(const XMLCh* text, std::size_t& length) {
  std::uint64_t hash = kHashBasis;
  std::size_t i = 0;
  for (; text[i] != 0; ++i) hash = (hash ^ text[i]) * kHashPrime;
  length = i;
  return finishedHash(hash, i);
}

ElementTable::ElementTable(const xercesc::DOMDocument* document)
    : m_Document(document), m_Tracked(tracking(document)) {}

ElementTable::~ElementTable() {
  if (m_Elements.capacity() == 0 || m_Elements.capacity() > kSparedElements ||
      m_Kept.capacity() > kSparedPaths || m_Candidates.capacity() > kSparedCandidates ||
      spareGone || spare.elements.capacity() != 0) {
    return;
  }
  m_Elements.clear();
  m_Kept.clear();
  m_Candidates.clear();
  spare.elements.swap(m_Elements);
  spare.kept.swap(m_Kept);
  spare.candidates.swap(m_Candidates);
}

const std::vector<ElementTable::Entry>* ElementTable::elements() {
  if (m_Tracked == nullptr) return nullptr;
  const int changes = m_Tracked->changes();
  if (!m_Built || changes != m_Changes || !unchanged()) {
    build();
    m_Built = true;
    m_Changes = changes;
  }
  return m_Usable ? &m_Elements : nullptr;
}

ElementTable::Kept* ElementTable::kept(std::uint64_t pathId) {
  // The paths asked last are searched first: an evaluation asks its questions in turn.
  for (std::size_t i = m_Kept.size(); i > 0; --i) {
    if (m_Kept[i - 1].pathId == pathId) return &m_Kept[i - 1];
  }
  return nullptr;
}

ElementTable::Kept& ElementTable::keep(std::uint64_t pathId, std::size_t first) {
  m_Kept.push_back(Kept{pathId, first, m_Candidates.size()});
  return m_Kept.back();
}

bool ElementTable::unchanged() const {
  for (const Entry& entry : m_Elements) {
    const xercesc::DOMElementNSImpl& names = namesOf(entry.element);
    if (ElementNames::localName(names) != entry.localName ||
        ElementNames::namespaceUri(names) != entry.namespaceUri) {
      return false;
    }
  }
  return true;
}

void ElementTable::build() {
  if (m_Elements.capacity() == 0 && !spareGone) {
    m_Elements.swap(spare.elements);
    m_Kept.swap(spare.kept);
    m_Candidates.swap(spare.candidates);
  }
  m_Elements.clear();
  m_Elements.reserve(kReservedElements);
  m_Kept.clear();
  m_Kept.reserve(kReservedPaths);
  m_Candidates.clear();
  m_Candidates.reserve(kReservedPaths);
  m_Usable = false;
  // Pre-order, without recursion: `parent` is the entry whose children are being read.
  std::uint32_t parent = kNoParent;
  // Tags repeat in runs, and most elements share a namespace: the last name's hash and length,
  // and the last namespace's length, are kept.
  const XMLCh* lastName = nullptr;
  std::uint32_t lastHash = 0;
  std::uint16_t lastLength = 0;
  const XMLCh* lastNamespace = nullptr;
  std::uint16_t lastNamespaceLength = 0;
  const xercesc::DOMNode* node = m_Document->getFirstChild();
  while (node != nullptr) {
    const xercesc::DOMNode::NodeType type = node->getNodeType();
    if (type == xercesc::DOMNode::ENTITY_REFERENCE_NODE) return;
    if (type == xercesc::DOMNode::ELEMENT_NODE) {
      const XMLCh* localName = node->getLocalName();
      if (localName == nullptr) return;
      if (m_Elements.size() >= std::numeric_limits<std::uint32_t>::max() - 1) return;
      if (localName != lastName) {
        std::size_t length;
        lastName = localName;
        lastHash = nameHashAndLength(localName, length);
        lastLength = heldLength(length);
      }
      const XMLCh* namespaceUri = node->getNamespaceURI();
      if (namespaceUri != lastNamespace) {
        lastNamespace = namespaceUri;
        lastNamespaceLength =
            heldLength(namespaceUri == nullptr ? 0 : std::char_traits<XMLCh>::length(namespaceUri));
      }
      m_Elements.push_back(Entry{node, localName, namespaceUri, lastHash, lastLength,
                                 lastNamespaceLength, parent, 0});
      assert(ElementNames::localName(namesOf(node)) == localName &&
             ElementNames::namespaceUri(namesOf(node)) == m_Elements.back().namespaceUri);
      const xercesc::DOMNode* child = node->getFirstChild();
      if (child != nullptr) {
        parent = static_cast<std::uint32_t>(m_Elements.size() - 1);
        node = child;
        continue;
      }
      m_Elements.back().end = static_cast<std::uint32_t>(m_Elements.size());
    }
    // On to the next sibling, closing the subtrees that end here.
    node = node->getNextSibling();
    while (node == nullptr && parent != kNoParent) {
      Entry& closed = m_Elements[parent];
      closed.end = static_cast<std::uint32_t>(m_Elements.size());
      parent = closed.parent;
      node = closed.element->getNextSibling();
    }
  }
  m_Usable = true;
}

}  // namespace Orvane
