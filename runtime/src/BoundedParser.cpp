#include "BoundedParser.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
// Xerces-C internals (ReaderMgr, XMLReader, XMLScanner, DOMLSParserImpl): the configuration
// (CMakeLists.txt) admits only the series they were checked against.
#include <xercesc/internal/ReaderMgr.hpp>
#include <xercesc/internal/XMLReader.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLDOMMsg.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "DomLinks.h"
#include "runtime/DocumentParser.h"

namespace Orvane {
namespace detail {
namespace {

// What the parsers' scanners and documents allocate on this thread. Xerces scans all the
// attributes of a tag before it reports the element, so their number is known only once they
// are all in memory; the allocations made since the last node show them coming.
thread_local std::uint64_t t_allocations __attribute__((tls_model("initial-exec"))) = 0;

// A tag of DocumentParser::kMaxAttributesPerElement attributes allocates a few times that
// between two nodes; nothing else allocates more than a few dozen times there.
constexpr std::uint64_t kMaxAllocationsBetweenNodes = 64 * 1024;

// The input handed to Xerces at a time: how far it scans between two checks of its allocations.
constexpr std::size_t kSliceBytes = 16 * 1024;

// Xerces's own memory manager, counting: the heap, and running out of it reported as Xerces
// expects.
class CountingMemoryManager : public xercesc::MemoryManager {
 public:
  xercesc::MemoryManager* getExceptionMemoryManager() override {
    return xercesc::XMLPlatformUtils::fgMemoryManager;
  }
  void* allocate(XMLSize_t size) override {
    ++t_allocations;
    try {
      return ::operator new(size);
    } catch (const std::bad_alloc&) {
      throw xercesc::OutOfMemoryException();
    }
  }
  void deallocate(void* p) override { ::operator delete(p); }
};

// A document releases itself through its parser's memory manager, also after the parser is
// gone; so the manager, which holds nothing, is never destroyed.
xercesc::MemoryManager* countingMemoryManager() {
  static CountingMemoryManager* const manager = new CountingMemoryManager;
  return manager;
}

// The bytes of one document, a slice at a time, with the parser's allocations checked before
// every slice after the first.
class SliceStream : public xercesc::BinInputStream {
 public:
  SliceStream(const std::string& bytes, BoundedParser& parser) : m_Bytes(bytes), m_Parser(parser) {}
  XMLFilePos curPos() const override { return m_Position; }
  XMLSize_t readBytes(XMLByte* to, XMLSize_t size) override {
    if (m_Position > 0) m_Parser.checkScanMemory();
    const std::size_t count = std::min({size, kSliceBytes, m_Bytes.size() - m_Position});
    std::memcpy(to, m_Bytes.data() + m_Position, count);
    m_Position += count;
    return count;
  }
  const XMLCh* getContentType() const override { return nullptr; }

 private:
  const std::string& m_Bytes;
  BoundedParser& m_Parser;
  std::size_t m_Position = 0;
};

class SliceSource : public xercesc::InputSource {
 public:
  SliceSource(const std::string& bytes, const XMLCh* systemId, BoundedParser& parser)
      : InputSource(systemId), m_Bytes(bytes), m_Parser(parser) {}
  // Xerces adopts the stream.
  xercesc::BinInputStream* makeStream() const override {
    return new (getMemoryManager()) SliceStream(m_Bytes, m_Parser);
  }

 private:
  const std::string& m_Bytes;
  BoundedParser& m_Parser;
};

// Compared in place: measuring every attribute's name first would cost more than the check.
bool isNamespaceDeclaration(const XMLCh* name) {
  static const XMLCh kXmlns[] = u"xmlns";
  for (std::size_t i = 0; i < 5; ++i) {
    if (name[i] != kXmlns[i]) return false;
  }
  return name[5] == u'\0' || name[5] == u':';
}

}  // namespace

BoundedParser::BoundedParser()
    : DOMLSParserImpl(nullptr, countingMemoryManager()),
      m_Names(DocumentParser::kMaxDistinctNames) {}

xercesc::DOMDocument* BoundedParser::parseBytes(const std::string& bytes, const XMLCh* systemId) {
  reset();
  SliceSource source(bytes, systemId, *this);
  xercesc::Wrapper4InputSource input(&source, false);
  try {
    return parse(&input);
  } catch (const xercesc::OutOfMemoryException&) {
    throw;
  } catch (...) {
    resetDocumentPool();
    throw;
  }
}

bool BoundedParser::readXml11() const {
  return getScanner()->getXMLVersion() == xercesc::XMLReader::XMLV1_1;
}

void BoundedParser::checkScanMemory() {
  if (t_allocations - m_AllocationsSeen > kMaxAllocationsBetweenNodes) stop(ParseStop::kAttributes);
}

void BoundedParser::startElement(const xercesc::XMLElementDecl& decl, unsigned int urlId,
                                 const XMLCh* prefix,
                                 const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes,
                                 XMLSize_t attributeCount, bool isEmpty, bool isRoot) {
  m_Nodes += 1 + attributeCount;
  if (++m_Depth > DocumentParser::kMaxElementDepth) {
    stop(ParseStop::kDepth);
  } else if (attributeCount > DocumentParser::kMaxAttributesPerElement) {
    stop(ParseStop::kAttributes);
  } else if (m_Nodes > DocumentParser::kMaxNodes) {
    stop(ParseStop::kNodes);
  }
  bool plainAttributes = true;
  for (XMLSize_t i = 0; i < attributeCount; ++i) {
    const xercesc::XMLAttr& attribute = *attributes.elementAt(i);
    if (isNamespaceDeclaration(attribute.getQName())) countNamespace(attribute);
    plainAttributes = plainAttributes && attribute.getType() != xercesc::XMLAttDef::ID;
  }
  // For an empty element endElement is called here; either way the element is then the current
  // node.
  if (plainAttributes && buildsInPlace(decl)) {
    buildElement(decl, urlId, prefix, attributes, attributeCount);
    if (isEmpty) endElement(decl, urlId, isRoot, prefix);
  } else {
    DOMLSParserImpl::startElement(decl, urlId, prefix, attributes, attributeCount, isEmpty, isRoot);
  }
  countNamesOf(fCurrentNode, attributeCount);
  m_AllocationsSeen = t_allocations;
}

// What Xerces's builder does besides making and linking the nodes (a filter's calls, schema
// type information, attributes defaulted by a declaration, an ID attribute's map) is left to it;
// none of it occurs with this parser's settings.
bool BoundedParser::buildsInPlace(const xercesc::XMLElementDecl& decl) const {
  return (fCurrentParent == fDocument ||
          fCurrentParent->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) &&
         getFilter() == nullptr && !fCreateSchemaInfo && getScanner()->getDoNamespaces() &&
         !decl.hasAttDefs();
}

// Makes the element as AbstractDOMParser::startElement does, with the same constructors and
// names, and links it and its attributes through the implementation types (DomLinks.h).
void BoundedParser::buildElement(const xercesc::XMLElementDecl& decl, unsigned int urlId,
                                 const XMLCh* prefix,
                                 const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes,
                                 XMLSize_t attributeCount) {
  const xercesc::XMLScanner& scanner = *getScanner();
  const unsigned int noNamespace = scanner.getEmptyNamespaceId();
  const XMLCh* const localName = decl.getBaseName();
  xercesc::DOMElement* made;
  if (urlId == noNamespace) {
    made = createElementNS(nullptr, nullptr, localName, localName);
  } else if (prefix == nullptr || *prefix == 0) {
    made = createElementNS(scanner.getURIText(urlId), nullptr, localName, localName);
  } else {
    m_QName.assign(prefix);
    m_QName += u':';
    m_QName += localName;
    made = createElementNS(scanner.getURIText(urlId), prefix, localName, m_QName.c_str());
  }
  auto* element = static_cast<xercesc::DOMElementImpl*>(made);
  if (attributeCount > 0) {
    const unsigned int xmlnsNamespace = scanner.getXMLNSNamespaceId();
    element->fAttributes->reserve(attributeCount);
    for (XMLSize_t i = 0; i < attributeCount; ++i) {
      const xercesc::XMLAttr& scanned = *attributes.elementAt(i);
      const XMLCh* const name = scanned.getName();
      const XMLCh* const namePrefix = scanned.getPrefix();
      unsigned int uriId = scanned.getURIId();
      if ((namePrefix == nullptr || *namePrefix == 0) &&
          xercesc::XMLString::equals(name, xercesc::XMLUni::fgXMLNSString)) {
        uriId = xmlnsNamespace;  // xmlns="..."
      }
      auto* attribute = static_cast<xercesc::DOMAttrImpl*>(
          createAttrNS(uriId == noNamespace ? nullptr : scanner.getURIText(uriId), namePrefix, name,
                       scanned.getQName()));
      addAttribute(element, attribute);
      if (const XMLCh* const value = scanned.getValue()) {
        setAttributeValue(fDocument, attribute, value, xercesc::XMLString::stringLen(value));
      } else {
        attribute->fNode.isSpecified(true);
      }
      attribute->setSpecified(scanned.getSpecified());
    }
  }
  if (fCurrentParent == fDocument) {
    fDocument->appendChild(element);  // the root, with the document's checks and its link to it
  } else {
    appendChild(static_cast<xercesc::DOMElementImpl*>(fCurrentParent), element);
  }
  fCurrentParent = element;
  fCurrentNode = element;
  fWithinElement = true;
}

void BoundedParser::endElement(const xercesc::XMLElementDecl& decl, unsigned int urlId, bool isRoot,
                               const XMLCh* prefix) {
  --m_Depth;
  if (getFilter() != nullptr || getDoXInclude() ||
      fCurrentParent->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
    DOMLSParserImpl::endElement(decl, urlId, isRoot, prefix);
  } else {
    // What AbstractDOMParser::endElement does, with the element's parent read from its own
    // links rather than through DOMNode::getParentNode, which pays a dynamic_cast for it.
    auto* element = static_cast<xercesc::DOMElementImpl*>(fCurrentParent);
    fCurrentNode = element;
    fCurrentParent = element->fNode.isOwned() ? element->fNode.fOwnerNode : nullptr;
    if (fCurrentParent == nullptr && fDocument != nullptr) {
      fCurrentNode = fDocument->getDocumentElement();
      fCurrentParent = fCurrentNode;
    }
    if (fCurrentParent == fDocument) fWithinElement = false;
  }
  m_AllocationsSeen = t_allocations;
}

void BoundedParser::docCharacters(const XMLCh* chars, XMLSize_t length, bool cdataSection) {
  // Text right after text joins its node.
  const bool joins = !cdataSection && fCurrentNode->getNodeType() == xercesc::DOMNode::TEXT_NODE;
  if (!joins) countNode();
  if (!fWithinElement || cdataSection || getFilter() != nullptr ||
      fCurrentParent->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
    DOMLSParserImpl::docCharacters(chars, length, cdataSection);
  } else if (joins) {
    static_cast<xercesc::DOMTextImpl*>(fCurrentNode)->appendDataFast(chars, length);
  } else {
    // Made as AbstractDOMParser::docCharacters makes it, linked as buildElement links.
    auto* text = static_cast<xercesc::DOMTextImpl*>(createText(chars, length));
    appendChild(static_cast<xercesc::DOMElementImpl*>(fCurrentParent), text);
    fCurrentNode = text;
  }
  m_AllocationsSeen = t_allocations;
}

void BoundedParser::docComment(const XMLCh* comment) {
  countNode();
  DOMLSParserImpl::docComment(comment);
  m_AllocationsSeen = t_allocations;
}

void BoundedParser::docPI(const XMLCh* target, const XMLCh* data) {
  countNode();
  DOMLSParserImpl::docPI(target, data);
  m_AllocationsSeen = t_allocations;
}

void BoundedParser::endDocument() {
  // Xerces ends the document where it reads a NUL byte, as if the input ended there.
  auto* reader = const_cast<xercesc::XMLReader*>(getScanner()->getReaderMgr()->getCurrentReader());
  XMLCh next = 0;
  if (reader != nullptr && reader->peekNextChar(next)) stop(ParseStop::kAfterRoot);
  DOMLSParserImpl::endDocument();
}

void BoundedParser::reset() {
  m_Depth = 0;
  m_Nodes = 0;
  m_Names.clear();
  m_Namespaces.clear();
  m_AllocationsSeen = t_allocations;
  m_Stopped = ParseStop::kNothing;
  m_ErrorSeen = false;
  m_ErrorCode = xercesc::XMLErrs::NoError;
  m_ErrorEncoding.clear();
}

void BoundedParser::error(unsigned int code, const XMLCh* domain,
                          xercesc::XMLErrorReporter::ErrTypes type, const XMLCh* text,
                          const XMLCh* systemId, const XMLCh* publicId, XMLFileLoc line,
                          XMLFileLoc column) {
  if (type != ErrType_Warning && !std::exchange(m_ErrorSeen, true)) {
    if (xercesc::XMLString::equals(domain, xercesc::XMLUni::fgXMLErrDomain)) m_ErrorCode = code;
    const xercesc::ReaderMgr* readers = getScanner()->getReaderMgr();
    if (readers->getCurrentReader()) m_ErrorEncoding = readers->getCurrentEncodingStr();
  }
  DOMLSParserImpl::error(code, domain, type, text, systemId, publicId, line, column);
}

void BoundedParser::stop(ParseStop why) {
  m_Stopped = why;
  const xercesc::Locator* where = getScanner()->getLocator();
  m_Line = where ? where->getLineNumber() : 0;
  m_Column = where ? where->getColumnNumber() : 0;
  throw xercesc::DOMLSException(xercesc::DOMLSException::PARSE_ERR,
                                xercesc::XMLDOMMsg::LSParser_ParsingAborted, getMemoryManager());
}

void BoundedParser::countNode() {
  if (++m_Nodes > DocumentParser::kMaxNodes) stop(ParseStop::kNodes);
}

// The names are those that the document pooled for the element just built.
void BoundedParser::countNamesOf(const xercesc::DOMNode* element, XMLSize_t attributeCount) {
  bool counted = m_Names.add(element->getNodeName());
  const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
  for (XMLSize_t i = 0; i < attributeCount; ++i) {
    counted = m_Names.add(attributes->item(i)->getNodeName()) && counted;
  }
  if (!counted) stop(ParseStop::kNames);
}

// Counts the declaration `attribute` among the document's distinct declarations: the same
// prefix and URI declared again costs nothing more.
void BoundedParser::countNamespace(const xercesc::XMLAttr& attribute) {
  m_Key.assign(attribute.getQName());
  m_Key += u'\0';  // in no name and no value
  m_Key += attribute.getValue();
  if (m_Namespaces.count(m_Key) == 0) {
    if (m_Namespaces.size() == DocumentParser::kMaxNamespaceDeclarations) {
      stop(ParseStop::kNamespaces);
    }
    m_Namespaces.insert(m_Key);
  }
}

}  // namespace detail
}  // namespace Orvane
