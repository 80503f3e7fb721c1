#ifndef ORVANE_HOST_XPATHHELPER_H_
#define ORVANE_HOST_XPATHHELPER_H_

#include <string>

#include "HostExport.h"
#include "XmlTypes.h"

namespace Orvane {

// The namespace of SWIFT MT messages in XML, to which the prefixes "sg" and "smt" are bound.
inline constexpr const char* kSwiftNamespace = "urn:xmlns:SWIFTMTs";

class ORVANE_HOST_API XPathHelper {
 public:
  // Evaluates `xpath` with `document` as context and returns the first selected node in document
  // order, or null when it selects none. The prefixes "sg" and "smt" are always bound to
  // kSwiftNamespace; `namespaces` adds bindings as blank-separated "prefix=uri" items.
  // Throws std::invalid_argument for an expression that does not compile or names an unbound
  // prefix, and std::runtime_error when Xalan fails to evaluate it.
  // REQUIRES: the XML platform is initialised (Orvane::XmlPlatform); `document` is not null.
  static xalanc::XalanNode* Evaluate(const std::string& xpath, xalanc::XalanDocument* document,
                                     const std::string& namespaces);

  // Returns the text of `node`: for an attribute, text, comment or processing instruction exactly
  // its value; for an element or a document its XML markup; for null the empty string.
  static std::string SerializeToString(const xalanc::XalanNode* node);
};

}  // namespace Orvane

#endif  // ORVANE_HOST_XPATHHELPER_H_
