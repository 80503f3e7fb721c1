#ifndef ORVANE_TESTS_SUPPORT_DOCUMENTLINKS_H_
#define ORVANE_TESTS_SUPPORT_DOCUMENTLINKS_H_

#include <string>

#include <xercesc/dom/DOMNode.hpp>

namespace testsupport {

// Expects every link of the tree below `node` to lead where its counterpart says: parents,
// siblings both ways, first and last children, attributes' elements and their one text child,
// and the document owning all. isEqualNode and the written text read only the downward links,
// so a document built by linking its nodes directly needs this too.
void expectLinked(const xercesc::DOMNode* node, const std::string& where);

}  // namespace testsupport

#endif  // ORVANE_TESTS_SUPPORT_DOCUMENTLINKS_H_
