#include "PathWalker.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>

#include <xalanc/XalanDOM/XalanNamedNodeMap.hpp>
#include <xalanc/XalanDOM/XalanNode.hpp>
#include <xalanc/XercesParserLiaison/XercesDocumentWrapper.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "runtime/Utf.h"

namespace Orvane {
namespace {

const char16_t kNamespaceDeclarations[] = u"http://www.w3.org/2000/xmlns/";

enum class Verdict { kMatch, kNoMatch, kUnsupported };
enum class NodeKind { kElement, kEntityReference, kOther };

// Bit k of a mask stands for the node set that the first k element steps select; bit 0 holds
// only the document node. Paths of more steps go to Xalan's engine.
using StepMask = std::uint64_t;
const std::size_t kMaxElementSteps = 62;
StepMask bit(std::size_t k) { return StepMask{1} << k; }

bool sameText(const XMLCh* text, const std::u16string& expected) {
  if (text == nullptr) return expected.empty();
  std::size_t i = 0;
  for (; i < expected.size(); ++i) {
    if (text[i] != expected[i]) return false;
  }
  return text[i] == 0;
}

bool sameText(const xalanc::XalanDOMString& text, const std::u16string& expected) {
  return text.length() == expected.size() &&
         std::char_traits<char16_t>::compare(text.c_str(), expected.data(), expected.size()) == 0;
}

// Name tests over the Xerces nodes under a wrapper. A name's key identifies its text for the
// length of one walk, during which the document does not change.
struct XercesTree {
  using Node = const xercesc::DOMNode*;
  using NameKey = const XMLCh*;
  static Node firstChild(Node node) { return node->getFirstChild(); }
  static Node nextSibling(Node node) { return node->getNextSibling(); }
  static NodeKind kindOf(Node node) {
    switch (node->getNodeType()) {
      case xercesc::DOMNode::ELEMENT_NODE:
        return NodeKind::kElement;
      case xercesc::DOMNode::ENTITY_REFERENCE_NODE:
        return NodeKind::kEntityReference;
      default:
        return NodeKind::kOther;
    }
  }
  static std::size_t attributeCount(Node element) {
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    return attributes == nullptr ? 0 : attributes->getLength();
  }
  static Node attribute(Node element, std::size_t index) {
    return element->getAttributes()->item(index);
  }
  // Returns null for a node built without namespace support.
  static NameKey localName(Node node) { return node->getLocalName(); }
  static bool sameLocalName(NameKey name, const std::u16string& expected) {
    return sameText(name, expected);
  }
  static bool inNamespace(Node node, const std::u16string& uri) {
    return sameText(node->getNamespaceURI(), uri);
  }
  // A key of the node's namespace, as localName is of its name.
  static const void* namespaceKey(Node node) { return node->getNamespaceURI(); }
};

// Name tests over any Xalan view's own nodes.
struct ViewTree {
  using Node = const xalanc::XalanNode*;
  using NameKey = const xalanc::XalanDOMString*;
  static Node firstChild(Node node) { return node->getFirstChild(); }
  static Node nextSibling(Node node) { return node->getNextSibling(); }
  static NodeKind kindOf(Node node) {
    switch (node->getNodeType()) {
      case xalanc::XalanNode::ELEMENT_NODE:
        return NodeKind::kElement;
      case xalanc::XalanNode::ENTITY_REFERENCE_NODE:
        return NodeKind::kEntityReference;
      default:
        return NodeKind::kOther;
    }
  }
  static std::size_t attributeCount(Node element) {
    const xalanc::XalanNamedNodeMap* attributes = element->getAttributes();
    return attributes == nullptr ? 0 : attributes->getLength();
  }
  static Node attribute(Node element, std::size_t index) {
    return element->getAttributes()->item(static_cast<xalanc::XalanSize_t>(index));
  }
  static NameKey localName(Node node) {
    const xalanc::XalanDOMString& name = node->getLocalName();
    return name.empty() ? nullptr : &name;
  }
  static bool sameLocalName(NameKey name, const std::u16string& expected) {
    return sameText(*name, expected);
  }
  static bool inNamespace(Node node, const std::u16string& uri) {
    return sameText(node->getNamespaceURI(), uri);
  }
  static const void* namespaceKey(Node node) { return &node->getNamespaceURI(); }
};

template <typename Tree>
Verdict matches(typename Tree::Node node, const ResolvedPath::NameTest& test) {
  const typename Tree::NameKey name = Tree::localName(node);
  if (name == nullptr) return Verdict::kUnsupported;
  if (!Tree::sameLocalName(name, test.localName)) return Verdict::kNoMatch;
  return Tree::inNamespace(node, test.namespaceUri) ? Verdict::kMatch : Verdict::kNoMatch;
}

// Which element steps an element's local name passes, remembered per name: a document repeats
// few names many times (one per tag), and the walk asks about each of its elements. Every name
// met is kept for the whole walk in a table that grows and never forgets, so each name's text is
// compared once, however many names the document has and wherever they lie in memory.
template <typename Tree>
class StepNames {
 public:
  explicit StepNames(const ResolvedPath& path) : m_Path(path) {}
  StepNames(const StepNames&) = delete;
  StepNames& operator=(const StepNames&) = delete;

  // The steps whose local name is `name`, whatever their namespace.
  StepMask byLocalName(typename Tree::NameKey name) {
    if (name == m_Last.name) return m_Last.steps;
    std::size_t at = slotOf(name);
    for (;;) {
      Entry& entry = m_Slots[at];
      if (entry.name == name) {
        m_Last = entry;
        return entry.steps;
      }
      if (entry.name == nullptr) break;
      at = (at + 1) & (m_Capacity - 1);
    }
    const StepMask steps = stepsNamed(name);
    m_Slots[at] = Entry{name, steps};
    m_Last = m_Slots[at];
    if (++m_Used * 2 > m_Capacity) grow();
    return steps;
  }

  // The steps among `byName`, which `element` passes by its local name, that it passes.
  StepMask passed(typename Tree::Node element, StepMask byName) {
    // The namespace is asked only of the few elements whose local name is right; most share
    // one namespace, whose steps are remembered.
    const void* uri = Tree::namespaceKey(element);
    if (uri != m_Namespace || !m_NamespaceKnown) {
      m_Namespace = uri;
      m_NamespaceKnown = true;
      m_InNamespace = 0;
      for (std::size_t k = 0; k < m_Path.elements.size(); ++k) {
        if (Tree::inNamespace(element, m_Path.elements[k].namespaceUri)) m_InNamespace |= bit(k);
      }
    }
    return byName & m_InNamespace;
  }

 private:
  struct Entry {
    typename Tree::NameKey name = nullptr;
    StepMask steps = 0;
  };
  // Enough for the names of a message; a document of more grows the table on the heap.
  static const std::size_t kInPlace = 64;

  std::size_t slotOf(typename Tree::NameKey name) const {
    const std::uint64_t key = reinterpret_cast<std::uintptr_t>(name);
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (m_Capacity - 1);
  }

  void grow() {
    std::vector<Entry> larger(m_Capacity * 2);
    const Entry* old = m_Slots;
    const std::size_t oldCapacity = m_Capacity;
    m_Capacity *= 2;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
      if (old[i].name == nullptr) continue;
      std::size_t at = slotOf(old[i].name);
      while (larger[at].name != nullptr) at = (at + 1) & (m_Capacity - 1);
      larger[at] = old[i];
    }
    m_Grown = std::move(larger);
    m_Slots = m_Grown.data();
  }

  StepMask stepsNamed(typename Tree::NameKey name) const {
    StepMask steps = 0;
    for (std::size_t k = 0; k < m_Path.elements.size(); ++k) {
      if (Tree::sameLocalName(name, m_Path.elements[k].localName)) steps |= bit(k);
    }
    return steps;
  }

  const ResolvedPath& m_Path;
  const void* m_Namespace = nullptr;  // the namespace met last, of the steps in m_InNamespace
  bool m_NamespaceKnown = false;
  StepMask m_InNamespace = 0;
  Entry m_Last;  // the name met last: tags repeat in runs
  Entry m_InPlaceSlots[kInPlace];
  std::vector<Entry> m_Grown;
  Entry* m_Slots = m_InPlaceSlots;
  std::size_t m_Capacity = kInPlace;
  std::size_t m_Used = 0;
};

// The node sets that the elements at one depth are tested against, and the next of them to visit.
template <typename Node>
struct Level {
  Node next;             // the next child to visit at that depth
  StepMask tested;       // the steps that the elements at that depth are tested against
  StepMask parentBelow;  // the sets their parent or one of its ancestors belongs to
};

// The depths above the one being visited. Messages nest a few levels deep: those are kept in
// place up to a bound, deeper ones on the heap.
template <typename Node>
class LevelStack {
 public:
  bool empty() const { return m_Depth == 0; }
  void push(const Level<Node>& level) {
    if (m_Depth < kKeptInPlace) {
      m_InPlace[m_Depth] = level;
    } else {
      m_Deeper.push_back(level);
    }
    ++m_Depth;
  }
  // REQUIRES: !empty()
  Level<Node> pop() {
    if (--m_Depth < kKeptInPlace) return m_InPlace[m_Depth];
    const Level<Node> level = m_Deeper.back();
    m_Deeper.pop_back();
    return level;
  }

 private:
  static const std::size_t kKeptInPlace = 32;
  std::size_t m_Depth = 0;
  Level<Node> m_InPlace[kKeptInPlace];
  std::vector<Level<Node>> m_Deeper;
};

// Visits, as the walk does, the nodes from `level.next` on for as long as the walk would only
// move on or descend: while the elements pass none of the tested steps by their local name. The
// children of such an element are tested against the "//" steps (`descendantSteps`) of the sets
// their parent is below. Most of a document is visited so, as most of its names are none that a
// path looks for. Returns kMatch at the first element that passes a tested step by its local
// name, with `element` at it, `byName` those steps and `level.next` at its next sibling;
// kNoMatch once no node is left; kUnsupported at a node that the walk leaves to Xalan's engine.
// REQUIRES: no attribute is asked for below the elements of `level` or of the levels on
// `stack`, which hold the sets of their ancestors, so fewer.
template <typename Tree>
Verdict skipWhileNothingPasses(Level<typename Tree::Node>& level,
                               LevelStack<typename Tree::Node>& stack, StepNames<Tree>& names,
                               StepMask descendantSteps, typename Tree::Node& element,
                               StepMask& byName) {
  using Node = typename Tree::Node;
  // Held in locals, which the stack cannot alias.
  Node node = level.next;
  StepMask tested = level.tested;
  StepMask parentBelow = level.parentBelow;
  for (;;) {
    if (node == nullptr) {
      if (stack.empty()) return Verdict::kNoMatch;
      const Level<Node> above = stack.pop();
      node = above.next;
      tested = above.tested;
      parentBelow = above.parentBelow;
      continue;
    }
    const Node next = Tree::nextSibling(node);
    const NodeKind kind = Tree::kindOf(node);
    if (kind == NodeKind::kElement && tested != 0) {
      const typename Tree::NameKey name = Tree::localName(node);
      if (name == nullptr) return Verdict::kUnsupported;
      const StepMask steps = names.byLocalName(name) & tested;
      if (steps != 0) {
        element = node;
        byName = steps;
        level = Level<Node>{next, tested, parentBelow};
        return Verdict::kMatch;
      }
      const StepMask childTested = parentBelow & descendantSteps;
      const Node child = childTested != 0 ? Tree::firstChild(node) : nullptr;
      if (child != nullptr) {
        stack.push(Level<Node>{next, tested, parentBelow});
        tested = childTested;
        node = child;
        continue;
      }
    } else if (kind == NodeKind::kEntityReference) {
      return Verdict::kUnsupported;
    }
    node = next;
  }
}

// Walks the elements below `document` in document order, tracking for each the node sets of
// `path` it belongs to, and stops at the first one that carries the attribute and whose
// attribute `accept` accepts. Subtrees from which no further step can be reached are skipped.
template <typename Tree, typename Accept>
Verdict walk(const ResolvedPath& path, typename Tree::Node document, const Accept& accept,
             typename Tree::Node& found) {
  using Node = typename Tree::Node;
  const std::size_t steps = path.elements.size();
  const StepMask last = bit(steps);
  // Bit k of a set's mask: step k looks at the children, or the descendants, of its members.
  StepMask childSteps = 0;
  StepMask descendantSteps = 0;
  for (std::size_t k = 0; k < steps; ++k) {
    (path.elements[k].descendant ? descendantSteps : childSteps) |= bit(k);
  }
  const StepMask attributeOfIn = path.attribute.descendant ? 0 : last;
  const StepMask attributeBelow = path.attribute.descendant ? last : 0;
  StepNames<Tree> names(path);

  // The depth being visited is held in `level`; the stack keeps the depths above it.
  LevelStack<Node> stack;
  Level<Node> level{Tree::firstChild(document), bit(0) & (childSteps | descendantSteps), bit(0)};
  // Levels below an element that "//@" starts from are walked element by element; the others
  // are skipped through as far as they can be. Asked when a level is entered, not of every node.
  const auto skips = [attributeBelow](const Level<Node>& at) {
    return (at.parentBelow & attributeBelow) == 0;
  };
  bool skipping = skips(level);
  for (;;) {
    Node node = nullptr;
    StepMask byName = 0;  // the tested steps that `node` passes by its local name
    if (skipping) {
      const Verdict verdict =
          skipWhileNothingPasses(level, stack, names, descendantSteps, node, byName);
      if (verdict != Verdict::kMatch) return verdict;
    } else {
      node = level.next;
      if (node == nullptr) {
        if (stack.empty()) break;
        level = stack.pop();
        skipping = skips(level);
        continue;
      }
      level.next = Tree::nextSibling(node);
      const NodeKind kind = Tree::kindOf(node);
      if (kind != NodeKind::kElement) {
        // Xalan's engine reads what an entity reference holds as if it stood in its place.
        if (kind == NodeKind::kEntityReference) return Verdict::kUnsupported;
        continue;
      }
      if (level.tested != 0) {
        const typename Tree::NameKey name = Tree::localName(node);
        if (name == nullptr) return Verdict::kUnsupported;
        byName = names.byLocalName(name) & level.tested;
      }
    }

    const StepMask passed = byName != 0 ? names.passed(node, byName) : 0;
    const StepMask in = passed << 1;
    const StepMask below = level.parentBelow | in;
    if (((in & attributeOfIn) | (below & attributeBelow)) != 0) {
      const std::size_t count = Tree::attributeCount(node);
      for (std::size_t i = 0; i < count; ++i) {
        const Node attribute = Tree::attribute(node, i);
        const Verdict verdict = matches<Tree>(attribute, path.attribute);
        if (verdict == Verdict::kNoMatch) continue;
        // An element holds one attribute of a name: one that is not accepted ends its search.
        if (verdict == Verdict::kMatch && !accept(attribute)) break;
        found = attribute;
        return verdict;
      }
    }
    const StepMask childTested = (in & childSteps) | (below & descendantSteps);
    if ((childTested | (below & attributeBelow)) != 0) {
      const Node child = Tree::firstChild(node);
      if (child != nullptr) {
        stack.push(level);
        level = Level<Node>{child, childTested, below};
        skipping = skips(level);
      }
    }
  }
  return Verdict::kNoMatch;
}

// Whether a name of the table, of the length it holds, is `expected`: compared whole, without
// a search for its end.
bool sameName(const XMLCh* text, std::uint16_t length, const std::u16string& expected) {
  if (length == ElementTable::kLongName) return sameText(text, expected);
  return length == expected.size() &&
         (length == 0 || std::memcmp(text, expected.data(), length * sizeof(char16_t)) == 0);
}

// Whether elements pass name tests, by the names the table keeps of them. Names are pooled, so
// an element of the local name and namespace (as pointers) of one that passed a test passes it
// too: the few that passed are remembered, and the texts compared once.
class TableNames {
 public:
  bool passes(const ElementTable::Entry& entry, const ResolvedPath::NameTest& test) {
    if (entry.hash != test.hash) return false;
    for (std::size_t i = 0; i < m_Count; ++i) {
      const Passed& known = m_Passed[i];
      if (known.test == &test && known.localName == entry.localName &&
          known.namespaceUri == entry.namespaceUri) {
        return true;
      }
    }
    if (!sameName(entry.localName, entry.localLength, test.localName) ||
        !sameName(entry.namespaceUri, entry.namespaceLength, test.namespaceUri)) {
      return false;
    }
    m_Passed[m_Count % kRemembered] = Passed{&test, entry.localName, entry.namespaceUri};
    if (m_Count < kRemembered) ++m_Count;
    return true;
  }

 private:
  struct Passed {
    const ResolvedPath::NameTest* test;
    const XMLCh* localName;
    const XMLCh* namespaceUri;
  };
  static const std::size_t kRemembered = 8;
  Passed m_Passed[kRemembered];
  std::size_t m_Count = 0;
};

// Appends to the table's store the elements whose attributes walk() tests for `path` on the tree
// that the table stands for, in the order it tests them. An element belongs to the sets that
// walk() tracks by its ancestors alone: so only the elements named as the last step are looked
// at, each with the sets of its ancestors worked out from the top, and a document that has no
// such element costs one look at each element's name hash.
void collectCandidates(const ResolvedPath& path, ElementTable& table,
                       const std::vector<ElementTable::Entry>& elements) {
  std::vector<std::uint32_t>& candidates = table.candidateStore();
  const auto count = static_cast<std::uint32_t>(elements.size());
  // Read through a pointer of its own, which the appends to `candidates` cannot move.
  const ElementTable::Entry* const entries = elements.data();
  const std::size_t steps = path.elements.size();
  if (steps == 0) {
    // "//@a" asks every element, "/@a" the document node, which has no attributes.
    if (path.attribute.descendant) {
      for (std::uint32_t i = 0; i < count; ++i) candidates.push_back(i);
    }
    return;
  }
  StepMask childSteps = 0;
  StepMask descendantSteps = 0;
  for (std::size_t k = 0; k < steps; ++k) {
    (path.elements[k].descendant ? descendantSteps : childSteps) |= bit(k);
  }
  const StepMask last = bit(steps);
  const ResolvedPath::NameTest& lastStep = path.elements[steps - 1];
  TableNames names;
  // An element's ancestors, then itself, from the top; in place for a message's few levels.
  std::uint32_t inPlace[32];
  std::vector<std::uint32_t> deeper;
  std::uint32_t covered = 0;  // for "//@": the elements before it are candidates already
  const std::uint32_t lastHash = lastStep.hash;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (entries[i].hash != lastHash) continue;
    if (i < covered || !names.passes(entries[i], lastStep)) continue;
    std::size_t depth = 0;
    for (std::uint32_t at = i; at != ElementTable::kNoParent; at = entries[at].parent) ++depth;
    std::uint32_t* chain = inPlace;
    if (depth > sizeof inPlace / sizeof inPlace[0]) {
      deeper.resize(depth);
      chain = deeper.data();
    }
    std::size_t filled = 0;
    for (std::uint32_t at = i; at != ElementTable::kNoParent; at = entries[at].parent) {
      chain[filled++] = at;
    }
    // The sets as walk() tracks them down the chain: `tested` are the steps tried on the next
    // element, `below` the sets it lies below.
    StepMask tested = bit(0) & (childSteps | descendantSteps);
    StepMask below = bit(0);
    StepMask in = 0;
    for (std::size_t c = depth; c > 0; --c) {
      const ElementTable::Entry& entry = entries[chain[c - 1]];
      StepMask passed = 0;
      for (StepMask left = tested; left != 0; left &= left - 1) {
        const std::size_t k = static_cast<std::size_t>(__builtin_ctzll(left));
        if (names.passes(entry, path.elements[k])) passed |= bit(k);
      }
      in = passed << 1;
      below |= in;
      tested = (in & childSteps) | (below & descendantSteps);
    }
    if ((in & last) == 0) continue;
    if (!path.attribute.descendant) {
      candidates.push_back(i);
      continue;
    }
    // "//@": the element and every element below it.
    for (std::uint32_t j = i; j < entries[i].end; ++j) candidates.push_back(j);
    covered = entries[i].end;
  }
}

// Tests the attributes of `path`'s candidates in `table` as walk() tests them on the way.
template <typename Accept>
Verdict walkTable(const ResolvedPath& path, ElementTable& table,
                  const std::vector<ElementTable::Entry>& elements, const Accept& accept,
                  const xercesc::DOMNode*& found) {
  ElementTable::Kept* kept = table.kept(path.id);
  if (kept == nullptr) {
    const std::size_t first = table.candidateStore().size();
    collectCandidates(path, table, elements);
    kept = &table.keep(path.id, first);
  }
  const std::vector<std::uint32_t>& store = table.candidateStore();
  for (std::size_t c = kept->first; c < kept->last; ++c) {
    const xercesc::DOMNode* node = elements[store[c]].element;
    const std::size_t attributes = XercesTree::attributeCount(node);
    for (std::size_t a = 0; a < attributes; ++a) {
      const xercesc::DOMNode* attribute = XercesTree::attribute(node, a);
      const XMLCh* name = attribute->getLocalName();
      Verdict verdict = Verdict::kMatch;
      if (name == nullptr || name != kept->attributeName ||
          attribute->getNamespaceURI() != kept->attributeUri) {
        verdict = matches<XercesTree>(attribute, path.attribute);
        if (verdict == Verdict::kNoMatch) continue;
        if (verdict == Verdict::kMatch) {
          kept->attributeName = name;
          kept->attributeUri = attribute->getNamespaceURI();
        }
      }
      // An element holds one attribute of a name: one that is not accepted ends its search.
      if (verdict == Verdict::kMatch && !accept(attribute)) break;
      found = attribute;
      return verdict;
    }
  }
  return Verdict::kNoMatch;
}

const auto acceptAll = [](const auto*) { return true; };

// One walk of Xerces nodes serves both selections, each with its test inlined.
template <typename Accept>
XercesWalkResult walkXerces(const ResolvedPath& path, const xercesc::DOMDocument* document,
                            const Accept& accept, ElementTable* table) {
  const xercesc::DOMNode* found = nullptr;
  const std::vector<ElementTable::Entry>* elements = table != nullptr ? table->elements() : nullptr;
  const Verdict verdict = elements != nullptr ? walkTable(path, *table, *elements, accept, found)
                                              : walk<XercesTree>(path, document, accept, found);
  if (verdict == Verdict::kUnsupported) return XercesWalkResult();
  return XercesWalkResult{true, verdict == Verdict::kMatch ? found : nullptr};
}

WalkResult answer(Verdict verdict, xalanc::XalanNode* node) {
  if (verdict == Verdict::kUnsupported) return WalkResult();
  return WalkResult{true, verdict == Verdict::kMatch ? node : nullptr};
}

std::optional<ResolvedPath::NameTest> resolve(const LocationPath::NameTest& test,
                                              const xalanc::PrefixResolver& resolver) {
  ResolvedPath::NameTest resolved;
  resolved.descendant = test.descendant;
  resolved.localName = toUtf16(test.localName);
  resolved.hash = nameHash(resolved.localName.data(), resolved.localName.size());
  if (test.prefix.empty()) return resolved;
  const std::u16string prefix = toUtf16(test.prefix);
  const xalanc::XalanDOMString* uri = resolver.getNamespaceForPrefix(
      xalanc::XalanDOMString(prefix.c_str(), xalanc::XalanMemMgrs::getDefaultXercesMemMgr(),
                             static_cast<xalanc::XalanDOMString::size_type>(prefix.size())));
  if (uri == nullptr || uri->empty() || sameText(*uri, kNamespaceDeclarations)) {
    return std::nullopt;
  }
  resolved.namespaceUri.assign(uri->c_str(), uri->length());
  return resolved;
}

}  // namespace

std::optional<ResolvedPath> resolvePath(const LocationPath& path,
                                        const xalanc::PrefixResolver& resolver) {
  if (path.elements.size() > kMaxElementSteps) return std::nullopt;
  static std::atomic<std::uint64_t> resolvedPaths{0};
  ResolvedPath resolved;
  resolved.id = ++resolvedPaths;
  for (const auto& step : path.elements) {
    std::optional<ResolvedPath::NameTest> test = resolve(step, resolver);
    if (!test) return std::nullopt;
    resolved.elements.push_back(std::move(*test));
  }
  std::optional<ResolvedPath::NameTest> attribute = resolve(path.attribute, resolver);
  if (!attribute) return std::nullopt;
  resolved.attribute = std::move(*attribute);
  return resolved;
}

WalkResult selectFirst(const ResolvedPath& path, xalanc::XalanDocument* view) {
  // A wrapper that maps Xerces nodes to its own is walked on the Xerces side, which builds no
  // view node except the one returned.
  if (auto* wrapper = dynamic_cast<xalanc::XercesDocumentWrapper*>(view)) {
    const xercesc::DOMDocument* document = wrapper->getXercesDocument();
    if (document->getDocumentElement() != nullptr && wrapper->getMappingMode()) {
      const XercesWalkResult walked = selectFirstXerces(path, document, nullptr);
      if (!walked.answered || walked.node == nullptr) return WalkResult{walked.answered, nullptr};
      xalanc::XalanNode* node = wrapper->mapNode(walked.node);
      if (node != nullptr) return WalkResult{true, node};
    }
  }
  const xalanc::XalanNode* found = nullptr;
  const Verdict verdict = walk<ViewTree>(path, view, acceptAll, found);
  return answer(verdict, const_cast<xalanc::XalanNode*>(found));
}

XercesWalkResult selectFirstXerces(const ResolvedPath& path, const xercesc::DOMDocument* document,
                                   ElementTable* table) {
  return walkXerces(path, document, acceptAll, table);
}

XercesWalkResult selectFirstXercesWhere(const ResolvedPath& path,
                                        const xercesc::DOMDocument* document,
                                        const std::function<bool(const xercesc::DOMNode*)>& accept,
                                        ElementTable* table) {
  return walkXerces(path, document, accept, table);
}

}  // namespace Orvane
