#include "XmlUtil.h"

#include <memory>
#include <stdexcept>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLException.hpp>

#include "runtime/Utf.h"

namespace Orvane {

std::string XmlUtil::SerializeToString(const DOMDocument* document) {
  if (document == nullptr) return std::string();
  static const XMLCh kLs[] = {u'L', u'S', 0};
  xercesc::DOMImplementation* impl = xercesc::DOMImplementationRegistry::getDOMImplementation(kLs);
  auto release = [](auto* object) { object->release(); };
  std::unique_ptr<xercesc::DOMLSSerializer, decltype(release)> serializer(
      impl->createLSSerializer(), release);
  std::unique_ptr<xercesc::DOMLSOutput, decltype(release)> output(impl->createLSOutput(), release);
  xercesc::MemBufFormatTarget target;
  output->setByteStream(&target);
  output->setEncoding(u"UTF-8");
  // Xerces's writer reports with exceptions of its own (a character that the document's XML
  // version cannot write, say), which must not reach the host.
  const auto refused = [](const XMLCh* reason) {
    return std::runtime_error("cannot write the document as XML: " + toUtf8(reason));
  };
  try {
    serializer->write(document, output.get());
  } catch (const xercesc::DOMException& e) {  // DOMLSException, the writer's own, among them
    throw refused(e.getMessage());
  } catch (const xercesc::XMLException& e) {
    throw refused(e.getMessage());
  }
  return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
}

}  // namespace Orvane
