#ifndef ORVANE_RUNTIME_ELEMENTTABLE_H_
#define ORVANE_RUNTIME_ELEMENTTABLE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocumentImpl;
XERCES_CPP_NAMESPACE_END

namespace Orvane {

// Returns a hash of the `length` characters at `text`; the table's name hashes are these.
std::uint32_t nameHash(const XMLCh* text, std::size_t length);
// Returns nameHash of the null-terminated `text`, and sets `length` to its length.
std::uint32_t nameHashAndLength(const XMLCh* text, std::size_t& length);

// The elements of a Xerces document in document order, each with its names, its parent and the
// end of its subtree, and for the location paths walked over them the elements whose attributes
// each walk tests. A question then costs a check that the tree and its names are still those of
// the table (one counter, and two pointers an element) and a look at the attributes of its own
// few elements, instead of a walk through every node. Attributes and their values are never
// kept: they are read from the nodes at every question. Not for two threads at once.
class ElementTable {
 public:
  static constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;
  // A name's length as an entry holds it when it is this long or longer: then not known.
  static constexpr std::uint16_t kLongName = 0xFFFFu;

  struct Entry {
    const xercesc::DOMNode* element;
    const XMLCh* localName;         // as the element held it when the table was built
    const XMLCh* namespaceUri;      // likewise; null for none
    std::uint32_t hash;             // nameHash of localName
    std::uint16_t localLength;      // of localName, or kLongName
    std::uint16_t namespaceLength;  // of namespaceUri (0 for none), or kLongName
    std::uint32_t parent;           // the parent's index, or kNoParent below the document
    std::uint32_t end;              // the index after the last element of its subtree
  };

  // A path's candidates: the elements whose attributes its walk tests, as indexes into
  // elements(), at [first, last) of candidateStore(). Kept until the elements change.
  // `attributeName` and `attributeUri` are the names of the last attribute that passed the
  // path's attribute test, which attributes of the same pooled names then pass at once.
  struct Kept {
    std::uint64_t pathId;
    std::size_t first, last;
    const XMLCh* attributeName = nullptr;
    const XMLCh* attributeUri = nullptr;
  };

  // REQUIRES: `document` outlives the table.
  explicit ElementTable(const xercesc::DOMDocument* document);
  ~ElementTable();
  ElementTable(const ElementTable&) = delete;
  ElementTable& operator=(const ElementTable&) = delete;

  // Returns the elements as the tree is now, rebuilt when the tree or an element's name changed
  // since the last call; null when the table cannot stand for the tree: the document is not
  // Xerces's own, or holds an entity reference or an element built without namespace support
  // (the walk leaves those to Xalan's engine).
  const std::vector<Entry>* elements();

  // Returns the candidates kept for the path of `pathId`, or null.
  Kept* kept(std::uint64_t pathId);
  // Where a walk appends a path's candidates, before it keeps them.
  std::vector<std::uint32_t>& candidateStore() { return m_Candidates; }
  // Keeps candidateStore()'s entries from `first` on as the candidates of `pathId`.
  Kept& keep(std::uint64_t pathId, std::size_t first);

 private:
  bool unchanged() const;
  void build();

  const xercesc::DOMDocument* m_Document;
  // The document as Xerces's own, which counts its changes of the tree; null for another.
  const xercesc::DOMDocumentImpl* m_Tracked;
  bool m_Built = false;
  int m_Changes = 0;  // the document's count of changes when the table was built
  bool m_Usable = false;
  std::vector<Entry> m_Elements;
  std::vector<Kept> m_Kept;
  std::vector<std::uint32_t> m_Candidates;
};

}  // namespace Orvane

#endif  // ORVANE_RUNTIME_ELEMENTTABLE_H_
