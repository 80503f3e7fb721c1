#ifndef ORVANE_RUNTIME_DOCUMENTPARSER_H_
#define ORVANE_RUNTIME_DOCUMENTPARSER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "HostExport.h"
#include "XmlTypes.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMConfiguration;
XERCES_CPP_NAMESPACE_END

namespace Orvane {

// A document that could not be parsed: what went wrong and where (1-based; 0 when unknown).
class ORVANE_HOST_API ParseError : public std::runtime_error {
 public:
  ParseError(const std::string& message, std::uint64_t line, std::uint64_t column);
  std::uint64_t line() const { return m_Line; }
  std::uint64_t column() const { return m_Column; }

 private:
  std::uint64_t m_Line;
  std::uint64_t m_Column;
};

struct ORVANE_HOST_API DocumentReleaser {
  void operator()(DOMDocument* document) const;
};
// A parsed document, released when the pointer goes.
using DocumentPtr = std::unique_ptr<DOMDocument, DocumentReleaser>;

// A namespace-aware, non-validating XML parser for messages from outside. It refuses any
// DOCTYPE, so no DTD, external entity or entity expansion is ever processed. It bounds what a
// document may cost: it refuses a document larger than kMaxDocumentBytes, one with an element
// nested deeper than kMaxElementDepth (no later walk of the tree can then exhaust the stack), one
// with an element of more than kMaxAttributesPerElement attributes, one of more than kMaxNodes
// nodes of any kind, one whose elements and attributes bear more than kMaxDistinctNames
// distinct names, and one of more than kMaxNamespaceDeclarations distinct namespace declarations
// (prefix and URI; the same declaration repeated counts once). It refuses anything after the
// root element but blanks, comments and processing instructions.
// One parser serves one thread; reuse it for many documents: each is read on its own, as if it
// were the first.
// REQUIRES: the XML platform is initialised for the parser's whole life.
class ORVANE_HOST_API DocumentParser {
 public:
  // The limits; a document within them costs a few hundred MiB at most.
  static constexpr std::size_t kMaxDocumentBytes = 8 * 1024 * 1024;
  // The deepest element accepted: the root is at depth 1.
  static constexpr std::size_t kMaxElementDepth = 256;
  static constexpr std::size_t kMaxAttributesPerElement = 256;
  static constexpr std::size_t kMaxNodes = 500000;
  static constexpr std::size_t kMaxDistinctNames = 4096;
  static constexpr std::size_t kMaxNamespaceDeclarations = 256;

  DocumentParser();
  ~DocumentParser();

  // Gives `config` the settings of this parser's parse (namespaces, no validation, no DTD,
  // DOCTYPE refused, the document the caller's), none of its limits: for a plain Xerces parser
  // that the benchmarks measure the host's work against.
  static void applySettings(xercesc::DOMConfiguration& config);
  DocumentParser(const DocumentParser&) = delete;
  DocumentParser& operator=(const DocumentParser&) = delete;

  // Parses `bytes` (the encoding as declared, UTF-8 by default). `name` identifies the input in
  // error messages. Throws ParseError, and std::bad_alloc when memory runs out (the parser stays
  // usable).
  DocumentPtr parse(const std::string& bytes, const std::string& name);

  // Reads and parses the file at `path`. Throws ParseError, also when the file cannot be read.
  DocumentPtr parseFile(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_Impl;
};

}  // namespace Orvane

#endif  // ORVANE_RUNTIME_DOCUMENTPARSER_H_
