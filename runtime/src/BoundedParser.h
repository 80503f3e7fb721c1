#ifndef ORVANE_RUNTIME_SRC_BOUNDEDPARSER_H_
#define ORVANE_RUNTIME_SRC_BOUNDEDPARSER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/parsers/DOMLSParserImpl.hpp>

#include "PooledNameSet.h"

namespace Orvane {
namespace detail {

// Why a parse was stopped before Xerces itself would have ended it.
enum class ParseStop {
  kNothing,
  kDepth,
  kAttributes,
  kNodes,
  kNames,
  kNamespaces,
  kAfterRoot,  // something that Xerces takes for the input's end, such as a NUL byte
};

// The DOM builder of DocumentParser, with the limits of a document checked while it is scanned,
// before what passes them is built: the depth, the attributes of an element (also while Xerces
// scans them, before the element is made: each one costs memory before its count is known), the
// nodes of every kind, the distinct names and namespace declarations. It also refuses anything
// after the root element that Xerces stops at rather than scans. A parse stopped here ends with
// the DOMLSException that a parser filter's interruption throws. Elements, their attributes and
// text are made as Xerces makes them and linked, and an element's end found, through the
// implementation types (DomLinks.h): Xerces's own document for less than half of its
// instructions, which reach the same links through dynamic_casts.
// REQUIRES: the XML platform is initialised for the parser's whole life.
class BoundedParser : public xercesc::DOMLSParserImpl {
 public:
  BoundedParser();

  // Parses `bytes` (the encoding as declared, UTF-8 by default), named `systemId`; the document
  // returned is the caller's. A parse that throws leaves its partial tree in the parser's
  // document pool, where it would stay until the parser goes, so it is released here; after
  // running out of memory the parser is unusable and is left alone.
  xercesc::DOMDocument* parseBytes(const std::string& bytes, const XMLCh* systemId);

  ParseStop stopped() const { return m_Stopped; }

  // The first error that Xerces's scanner reported in the last parse: its code (XMLErrs::Codes,
  // NoError if none or of another domain), and the name of the encoding in which it read the
  // input there (empty if none), to read the characters as the error's line and column count
  // them.
  unsigned int errorCode() const { return m_ErrorCode; }
  const std::u16string& errorEncoding() const { return m_ErrorEncoding; }
  std::uint64_t line() const { return m_Line; }
  std::uint64_t column() const { return m_Column; }

  // Returns true iff the last document was XML 1.1: Xerces then reads the next documents as 1.1
  // too, so this parser must not parse another one.
  bool readXml11() const;

  // Stops the parse when Xerces has allocated more since the last node than the attributes of
  // one element can need. Called between reads of the input, which is all that runs while
  // Xerces scans a tag.
  void checkScanMemory();

  void startElement(const xercesc::XMLElementDecl& decl, unsigned int urlId, const XMLCh* prefix,
                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes,
                    XMLSize_t attributeCount, bool isEmpty, bool isRoot) override;
  void endElement(const xercesc::XMLElementDecl& decl, unsigned int urlId, bool isRoot,
                  const XMLCh* prefix) override;
  void docCharacters(const XMLCh* chars, XMLSize_t length, bool cdataSection) override;
  void docComment(const XMLCh* comment) override;
  void docPI(const XMLCh* target, const XMLCh* data) override;
  void endDocument() override;
  void error(unsigned int code, const XMLCh* domain, xercesc::XMLErrorReporter::ErrTypes type,
             const XMLCh* text, const XMLCh* systemId, const XMLCh* publicId, XMLFileLoc line,
             XMLFileLoc column) override;

 private:
  void reset();
  bool buildsInPlace(const xercesc::XMLElementDecl& decl) const;
  void buildElement(const xercesc::XMLElementDecl& decl, unsigned int urlId, const XMLCh* prefix,
                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes,
                    XMLSize_t attributeCount);
  [[noreturn]] void stop(ParseStop why);
  void countNode();
  void countNamesOf(const xercesc::DOMNode* element, XMLSize_t attributeCount);
  void countNamespace(const xercesc::XMLAttr& attribute);

  std::size_t m_Depth = 0;
  std::size_t m_Nodes = 0;
  PooledNameSet m_Names;
  std::unordered_set<std::u16string> m_Namespaces;
  std::u16string m_Key;    // reused, so that a declaration seen before costs no allocation
  std::u16string m_QName;  // an element's prefixed name, made in a buffer kept for the next
  std::uint64_t m_AllocationsSeen = 0;  // the allocation count at the last node
  ParseStop m_Stopped = ParseStop::kNothing;
  std::uint64_t m_Line = 0;
  std::uint64_t m_Column = 0;
  bool m_ErrorSeen = false;
  unsigned int m_ErrorCode = 0;  // XMLErrs::NoError
  std::u16string m_ErrorEncoding;
};

}  // namespace detail
}  // namespace Orvane

#endif  // ORVANE_RUNTIME_SRC_BOUNDEDPARSER_H_
