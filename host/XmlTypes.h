#ifndef ORVANE_HOST_XMLTYPES_H_
#define ORVANE_HOST_XMLTYPES_H_

// Forward declarations of the Xerces-C and Xalan-C types that cross the host contract, so that
// the contract headers stay light.
#include <xalanc/Include/PlatformDefinitions.hpp>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace XALAN_CPP_NAMESPACE {
class XalanDocument;
class XalanNode;
class XercesDocumentWrapper;
}  // namespace XALAN_CPP_NAMESPACE

using XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument;

#endif  // ORVANE_HOST_XMLTYPES_H_
