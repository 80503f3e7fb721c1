#ifndef ORVANE_HOST_RUNTIME_DOCUMENTPARSER_H_
#define ORVANE_HOST_RUNTIME_DOCUMENTPARSER_H_

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "../HostExport.h"
#include "../XmlTypes.h"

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
// DOCTYPE, so no DTD, external entity or entity expansion is ever processed, and any element
// nested deeper than kMaxElementDepth, so that no later walk of the tree can exhaust the stack.
// One parser serves one thread; reuse it for many documents.
// REQUIRES: the XML platform is initialised for the parser's whole life.
class ORVANE_HOST_API DocumentParser {
 public:
  // The deepest element accepted: the root is at depth 1.
  static constexpr int kMaxElementDepth = 256;

  DocumentParser();
  ~DocumentParser();
  DocumentParser(const DocumentParser&) = delete;
  DocumentParser& operator=(const DocumentParser&) = delete;

  // Parses `bytes` (the encoding as declared, UTF-8 by default). `name` identifies the input in
  // error messages. Throws ParseError.
  DocumentPtr parse(const std::string& bytes, const std::string& name);

  // Reads and parses the file at `path`. Throws ParseError, also when the file cannot be read.
  DocumentPtr parseFile(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_Impl;
};

}  // namespace Orvane

#endif  // ORVANE_HOST_RUNTIME_DOCUMENTPARSER_H_
