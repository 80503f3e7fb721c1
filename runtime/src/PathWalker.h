#ifndef ORVANE_RUNTIME_PATHWALKER_H_
#define ORVANE_RUNTIME_PATHWALKER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <xalanc/PlatformSupport/PrefixResolver.hpp>
#include <xalanc/XalanDOM/XalanDocument.hpp>
#include <xercesc/dom/DOMDocument.hpp>

#include "ElementTable.h"
#include "LocationPath.h"

namespace Orvane {

// A LocationPath whose prefixes are resolved to namespace URIs; an empty URI means no
// namespace, which is what a name without a prefix asks for.
struct ResolvedPath {
  struct NameTest {
    bool descendant = false;
    std::u16string namespaceUri;
    std::u16string localName;
    std::uint32_t hash = 0;  // nameHash of localName
  };
  std::vector<NameTest> elements;
  NameTest attribute;
  // Tells this path from every other resolved in the process, for what is kept per path.
  std::uint64_t id = 0;
};

// Returns `path` resolved through `resolver`, or nothing when a prefix is unbound, bound to the
// empty string, or bound to the namespace of namespace declarations: Xalan's engine decides
// those (it reports an unbound prefix as an error).
std::optional<ResolvedPath> resolvePath(const LocationPath& path,
                                        const xalanc::PrefixResolver& resolver);

// What a walk found: `node` is meaningful only when `answered`.
struct WalkResult {
  bool answered = false;
  xalanc::XalanNode* node = nullptr;
};

// Selects, by walking the tree in document order, the node that Xalan's XPath engine selects
// first for `path` with `view` as context: the matching attribute of the first element, in
// document order, that the element steps reach (or, after "//@", that lies at or below one).
// A view that wraps a Xerces document is walked through the Xerces nodes it maps; any other
// view through its own nodes. Leaves the answer to Xalan's engine (returns !answered) for
// nodes the walk does not handle: elements built without namespace support, and entity
// reference nodes (a DOM from a parser that keeps them), whose content Xalan's engine reads.
WalkResult selectFirst(const ResolvedPath& path, xalanc::XalanDocument* view);

// What a walk of Xerces nodes found: `node` is meaningful only when `answered`.
struct XercesWalkResult {
  bool answered = false;
  const xercesc::DOMNode* node = nullptr;
};

// Selects as selectFirst does, on the Xerces nodes of `document` themselves, so no view node is
// made: the Xerces node of the one that selectFirst returns on any view of `document`. `table`,
// when not null, is an ElementTable of `document`, whose elements are then walked in place of
// the node links.
XercesWalkResult selectFirstXerces(const ResolvedPath& path, const xercesc::DOMDocument* document,
                                   ElementTable* table);

// The same, with only the attributes that `accept` accepts counting as selected: the first
// accepted one in document order, as Xalan's engine would select it for `path` with the test
// as a predicate on the attribute's element.
XercesWalkResult selectFirstXercesWhere(const ResolvedPath& path,
                                        const xercesc::DOMDocument* document,
                                        const std::function<bool(const xercesc::DOMNode*)>& accept,
                                        ElementTable* table);

}  // namespace Orvane

#endif  // ORVANE_RUNTIME_PATHWALKER_H_
