#include "runtime/DocumentParser.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
// Xerces-C internals (XMLScanner, DOMLSParserImpl): the configuration (CMakeLists.txt) admits
// only the series they were checked against.
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/DOMLSParserImpl.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLDOMMsg.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "XmlPlatformState.h"
#include "runtime/Utf.h"

namespace Orvane {
namespace {

const char* const kDoctypeRefused = "DOCTYPE is not allowed: no DTD or entity is processed";

// Returns true iff the character at `line`:`column` of the UTF-8 `bytes` directly follows
// "<!DOCTYPE". Xerces reports a refused DOCTYPE there, but only as "invalid document structure".
bool followsDoctype(const std::string& bytes, std::uint64_t line, std::uint64_t column) {
  static const std::string kKeyword = "<!DOCTYPE";
  std::size_t offset = 0;
  for (std::uint64_t at = 1; at < line; ++at) {
    offset = bytes.find('\n', offset);
    if (offset == std::string::npos) return false;
    ++offset;
  }
  for (std::uint64_t at = 1; at < column; ++at) {
    if (offset >= bytes.size()) return false;
    ++offset;  // past the first byte of a character, then past its continuation bytes
    while (offset < bytes.size() && (static_cast<unsigned char>(bytes[offset]) & 0xC0) == 0x80) {
      ++offset;
    }
  }
  return offset >= kKeyword.size() &&
         bytes.compare(offset - kKeyword.size(), kKeyword.size(), kKeyword) == 0;
}

// Returns true iff `bytes` look like UTF-16 that the parser cannot tell as such: no byte order
// mark and no XML declaration ("<?", which it recognises), but ASCII characters each beside a
// zero byte, on the left (big-endian) or on the right (little-endian). The parser reads such
// bytes as UTF-8, and its error would name a zero byte it saw as the fault.
bool looksLikeUtf16WithoutMark(const std::string& bytes) {
  constexpr std::size_t kCharactersJudged = 32;
  const std::size_t count = std::min(bytes.size() / 2, kCharactersJudged);
  const auto eachBesideZero = [&](std::size_t zero) {
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[2 * i + 1 - zero]);
      if (bytes[2 * i + zero] != '\0' || c == 0 || c >= 0x80) return false;
    }
    return count > 0;
  };
  const bool littleEndian = eachBesideZero(1);
  if (!littleEndian && !eachBesideZero(0)) return false;
  const std::string_view declaration =
      littleEndian ? std::string_view("<\0?\0", 4) : std::string_view("\0<\0?", 4);
  return bytes.compare(0, declaration.size(), declaration.data(), declaration.size()) != 0;
}

const char* const kUtf16WithoutMark =
    "the bytes look like UTF-16 without a byte order mark: a document in UTF-16 must begin "
    "with one, or with an XML declaration";

// Keeps the first error the parser reports and stops the parse there.
class FirstErrorHandler : public xercesc::DOMErrorHandler {
 public:
  bool handleError(const xercesc::DOMError& error) override {
    if (!m_Seen && error.getSeverity() != xercesc::DOMError::DOM_SEVERITY_WARNING) {
      m_Seen = true;
      m_Message = toUtf8(error.getMessage());
      const xercesc::DOMLocator* where = error.getLocation();
      m_Line = where ? where->getLineNumber() : 0;
      m_Column = where ? where->getColumnNumber() : 0;
    }
    return error.getSeverity() == xercesc::DOMError::DOM_SEVERITY_WARNING;
  }
  void reset() {
    m_Seen = false;
    m_Message.clear();
    m_Line = m_Column = 0;
  }
  bool seen() const { return m_Seen; }
  // `bytes` is the input, to name a refused DOCTYPE or unmarked UTF-16 as the cause.
  ParseError error(const std::string& name, const std::string& bytes) const {
    if (looksLikeUtf16WithoutMark(bytes)) {
      return ParseError(name + ":1:1: " + kUtf16WithoutMark, 1, 1);
    }
    std::ostringstream text;
    text << name << ":" << m_Line << ":" << m_Column << ": "
         << (followsDoctype(bytes, m_Line, m_Column) ? kDoctypeRefused : m_Message);
    return ParseError(text.str(), m_Line, m_Column);
  }

 private:
  bool m_Seen = false;
  std::string m_Message;
  std::uint64_t m_Line = 0;
  std::uint64_t m_Column = 0;
};

// The DOM builder, with the tree's limits checked before each element is built: Xerces adds an
// element's attributes one by one, each after a linear search of those before it, so a count
// checked after the element is made would come too late; and the document keeps every name and
// namespace in a pool of fixed size, whose lookups grow with the distinct strings in it. A parse
// stopped here ends with the DOMLSException that a parser filter's interruption throws.
class BoundedParser : public xercesc::DOMLSParserImpl {
 public:
  enum class Exceeded { kNothing, kDepth, kAttributes, kNodes, kNames, kNamespaces };

  void startElement(const xercesc::XMLElementDecl& decl, unsigned int urlId, const XMLCh* prefix,
                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes,
                    XMLSize_t attributeCount, bool isEmpty, bool isRoot) override {
    m_Nodes += 1 + attributeCount;
    if (++m_Depth > DocumentParser::kMaxElementDepth) {
      stop(Exceeded::kDepth);
    } else if (attributeCount > DocumentParser::kMaxAttributesPerElement) {
      stop(Exceeded::kAttributes);
    } else if (m_Nodes > DocumentParser::kMaxNodes) {
      stop(Exceeded::kNodes);
    }
    countName(decl.getFullName());
    for (XMLSize_t i = 0; i < attributeCount; ++i) {
      const xercesc::XMLAttr& attribute = *attributes.elementAt(i);
      countName(attribute.getQName());
      if (isNamespaceDeclaration(attribute.getQName())) countNamespace(attribute);
    }
    // For an empty element the base calls endElement itself.
    DOMLSParserImpl::startElement(decl, urlId, prefix, attributes, attributeCount, isEmpty, isRoot);
  }
  void endElement(const xercesc::XMLElementDecl& decl, unsigned int urlId, bool isRoot,
                  const XMLCh* prefix) override {
    --m_Depth;
    DOMLSParserImpl::endElement(decl, urlId, isRoot, prefix);
  }

  // Parses `input`; the document returned is the caller's. A parse that throws leaves its
  // partial tree in the parser's document pool, where it would stay until the parser goes, so it
  // is released here; after running out of memory the parser is unusable and is left alone.
  xercesc::DOMDocument* parseAdopted(const xercesc::DOMLSInput* input) {
    try {
      return parse(input);
    } catch (const xercesc::OutOfMemoryException&) {
      throw;
    } catch (...) {
      resetDocumentPool();
      throw;
    }
  }

  void resetLimits() {
    m_Depth = 0;
    m_Nodes = 0;
    m_Names.clear();
    m_Namespaces.clear();
    m_Exceeded = Exceeded::kNothing;
  }
  Exceeded exceeded() const { return m_Exceeded; }
  std::uint64_t line() const { return m_Line; }
  std::uint64_t column() const { return m_Column; }

 private:
  [[noreturn]] void stop(Exceeded what) {
    m_Exceeded = what;
    const xercesc::Locator* where = getScanner()->getLocator();
    m_Line = where ? where->getLineNumber() : 0;
    m_Column = where ? where->getColumnNumber() : 0;
    throw xercesc::DOMLSException(xercesc::DOMLSException::PARSE_ERR,
                                  xercesc::XMLDOMMsg::LSParser_ParsingAborted, getMemoryManager());
  }

  // Counts `name` among the document's distinct element and attribute names.
  void countName(const XMLCh* name) {
    m_Key.assign(name);
    if (m_Names.count(m_Key) == 0) {
      if (m_Names.size() == DocumentParser::kMaxDistinctNames) stop(Exceeded::kNames);
      m_Names.insert(m_Key);
    }
  }
  static bool isNamespaceDeclaration(std::u16string_view name) {
    return name.substr(0, 5) == u"xmlns" && (name.size() == 5 || name[5] == u':');
  }
  // Counts the declaration `attribute` among the document's distinct declarations: the same
  // prefix and URI declared again costs nothing more.
  void countNamespace(const xercesc::XMLAttr& attribute) {
    m_Key.assign(attribute.getQName());
    m_Key += u'\0';  // in no name and no value
    m_Key += attribute.getValue();
    if (m_Namespaces.count(m_Key) == 0) {
      if (m_Namespaces.size() == DocumentParser::kMaxNamespaceDeclarations) {
        stop(Exceeded::kNamespaces);
      }
      m_Namespaces.insert(m_Key);
    }
  }

  std::size_t m_Depth = 0;
  std::size_t m_Nodes = 0;
  std::unordered_set<std::u16string> m_Names;
  std::unordered_set<std::u16string> m_Namespaces;
  std::u16string m_Key;  // reused, so that a name seen before costs no allocation
  Exceeded m_Exceeded = Exceeded::kNothing;
  std::uint64_t m_Line = 0;
  std::uint64_t m_Column = 0;
};

std::string limitText(BoundedParser::Exceeded what) {
  switch (what) {
    case BoundedParser::Exceeded::kDepth:
      return "elements nested deeper than " + std::to_string(DocumentParser::kMaxElementDepth) +
             " levels";
    case BoundedParser::Exceeded::kAttributes:
      return "an element with more than " +
             std::to_string(DocumentParser::kMaxAttributesPerElement) + " attributes";
    case BoundedParser::Exceeded::kNodes:
      return "more than " + std::to_string(DocumentParser::kMaxNodes) + " elements and attributes";
    case BoundedParser::Exceeded::kNames:
      return "more than " + std::to_string(DocumentParser::kMaxDistinctNames) +
             " distinct element and attribute names";
    case BoundedParser::Exceeded::kNamespaces:
      return "more than " + std::to_string(DocumentParser::kMaxNamespaceDeclarations) +
             " distinct namespace declarations";
    case BoundedParser::Exceeded::kNothing:
      break;
  }
  return std::string();
}

std::string tooLarge(const std::string& name) {
  return name + ": larger than " + std::to_string(DocumentParser::kMaxDocumentBytes) + " bytes";
}

}  // namespace

ParseError::ParseError(const std::string& message, std::uint64_t line, std::uint64_t column)
    : std::runtime_error(message), m_Line(line), m_Column(column) {}

void DocumentReleaser::operator()(DOMDocument* document) const {
  if (document != nullptr) document->release();
}

struct DocumentParser::Impl {
  struct ParserReleaser {
    void operator()(BoundedParser* parser) const { parser->release(); }
  };
  std::unique_ptr<BoundedParser, ParserReleaser> parser{new BoundedParser};
  FirstErrorHandler errors;
};

DocumentParser::DocumentParser()
    : m_Impl([] {
        assert(detail::xmlPlatformInitialised());
        return std::make_unique<Impl>();
      }()) {
  xercesc::DOMConfiguration* config = m_Impl->parser->getDomConfig();
  applySettings(*config);
  config->setParameter(xercesc::XMLUni::fgDOMErrorHandler, &m_Impl->errors);
}

DocumentParser::~DocumentParser() = default;

void DocumentParser::applySettings(xercesc::DOMConfiguration& config) {
  using xercesc::XMLUni;
  config.setParameter(XMLUni::fgDOMNamespaces, true);
  config.setParameter(XMLUni::fgDOMValidate, false);
  config.setParameter(XMLUni::fgXercesSchema, false);
  config.setParameter(XMLUni::fgXercesLoadExternalDTD, false);
  config.setParameter(XMLUni::fgDOMDisallowDoctype, true);
  config.setParameter(XMLUni::fgXercesDisableDefaultEntityResolution, true);
  config.setParameter(XMLUni::fgXercesUserAdoptsDOMDocument, true);
}

DocumentPtr DocumentParser::parse(const std::string& bytes, const std::string& name) {
  if (bytes.size() > kMaxDocumentBytes) throw ParseError(tooLarge(name), 0, 0);
  const std::u16string systemId = toUtf16(name);
  xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                    systemId.c_str(), false);
  xercesc::Wrapper4InputSource input(&source, false);
  m_Impl->errors.reset();
  m_Impl->parser->resetLimits();
  DocumentPtr document;
  try {
    document.reset(m_Impl->parser->parseAdopted(&input));
  } catch (const xercesc::DOMLSException& e) {
    const BoundedParser::Exceeded exceeded = m_Impl->parser->exceeded();
    if (exceeded == BoundedParser::Exceeded::kNothing) {
      throw ParseError(name + ": " + toUtf8(e.getMessage()), 0, 0);
    }
    const std::uint64_t line = m_Impl->parser->line();
    const std::uint64_t column = m_Impl->parser->column();
    throw ParseError(name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                         limitText(exceeded),
                     line, column);
  } catch (const xercesc::XMLException& e) {
    throw ParseError(name + ": " + toUtf8(e.getMessage()), 0, 0);
  } catch (const xercesc::DOMException& e) {
    throw ParseError(name + ": " + toUtf8(e.getMessage()), 0, 0);
  }
  if (m_Impl->errors.seen()) throw m_Impl->errors.error(name, bytes);
  if (!document || document->getDocumentElement() == nullptr) {
    throw ParseError(name + ": no root element", 0, 0);
  }
  return document;
}

DocumentPtr DocumentParser::parseFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ParseError(path + ": cannot open: " + std::strerror(errno), 0, 0);
  // Reads no more than one byte past the limit, whatever the size of the file.
  std::string bytes;
  char chunk[64 * 1024];
  while (bytes.size() <= kMaxDocumentBytes && file.read(chunk, sizeof chunk).gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(file.gcount()));
  }
  if (file.bad()) throw ParseError(path + ": cannot read: " + std::strerror(errno), 0, 0);
  if (bytes.size() > kMaxDocumentBytes) throw ParseError(tooLarge(path), 0, 0);
  return parse(bytes, path);
}

}  // namespace Orvane
