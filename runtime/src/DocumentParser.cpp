#include "runtime/DocumentParser.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "BoundedParser.h"
#include "XmlPlatformState.h"
#include "runtime/Utf.h"

namespace Orvane {
namespace {

const char* const kDoctypeRefused = "DOCTYPE is not allowed: no DTD or entity is processed";

// The units of a transcoder's output at a time.
constexpr XMLSize_t kDecodedUnits = 1024;

// Returns true iff the character at `line`:`column` of `bytes`, read in `encoding` (a name
// Xerces gave) as the parser counts lines and columns, directly follows "<!DOCTYPE". Xerces
// reports a refused DOCTYPE there, but only as "invalid document structure". The parser skips
// a byte order mark and counts a column per UTF-16 unit; lines end at "\r\n", "\r" or "\n", and
// in XML 1.1 also at NEL, "\r" NEL and LINE SEPARATOR, which XML 1.0 reads without a column.
bool followsDoctype(const std::string& bytes, const std::u16string& encoding, bool xml11,
                    std::uint64_t line, std::uint64_t column) {
  static const std::u16string kKeyword = u"<!DOCTYPE";
  xercesc::XMLTransService::Codes code;
  const std::unique_ptr<xercesc::XMLTranscoder> transcoder(
      encoding.empty() ? nullptr
                       : xercesc::XMLPlatformUtils::fgTransService->makeNewTranscoderFor(
                             encoding.c_str(), code, kDecodedUnits));
  if (!transcoder) return false;
  std::uint64_t atLine = 1;
  std::uint64_t atColumn = 1;
  std::size_t matched = 0;  // of kKeyword, just before the position
  bool first = true;
  bool afterReturn = false;
  XMLCh units[kDecodedUnits];
  unsigned char sizes[kDecodedUnits];
  // One unit at a time after a byte that does not decode: the units before it still count.
  XMLSize_t room = kDecodedUnits;
  for (std::size_t offset = 0; offset < bytes.size();) {
    XMLSize_t eaten = 0;
    XMLSize_t count = 0;
    try {
      count = transcoder->transcodeFrom(reinterpret_cast<const XMLByte*>(bytes.data()) + offset,
                                        bytes.size() - offset, units, room, eaten, sizes);
    } catch (const xercesc::XMLException&) {
      if (room == 1) break;
      room = 1;
      continue;
    }
    if (eaten == 0) break;
    offset += eaten;
    for (XMLSize_t i = 0; i < count; ++i) {
      const XMLCh unit = units[i];
      if (std::exchange(first, false) && unit == 0xFEFF) continue;
      if (atLine == line && atColumn == column) return matched == kKeyword.size();
      const bool lineEndIn11 = unit == 0x85 || unit == 0x2028;
      if (lineEndIn11 && !xml11) continue;
      const bool lineFeed = unit == u'\n' || (xml11 && unit == 0x85);
      if (lineFeed && std::exchange(afterReturn, false)) continue;  // ends the line "\r" began
      afterReturn = unit == u'\r';
      if (afterReturn || lineFeed || lineEndIn11) {
        ++atLine;
        atColumn = 1;
        matched = 0;
        continue;
      }
      ++atColumn;
      if (matched == kKeyword.size()) matched = 0;
      matched = unit == kKeyword[matched] ? matched + 1 : unit == u'<' ? 1 : 0;
    }
  }
  return atLine == line && atColumn == column && matched == kKeyword.size();
}

// Returns true iff the error that `parser` reported at `line`:`column` of `bytes` is its refusal
// of a DOCTYPE.
bool refusedDoctype(const std::string& bytes, const detail::BoundedParser& parser,
                    std::uint64_t line, std::uint64_t column) {
  return parser.errorCode() == xercesc::XMLErrs::InvalidDocumentStructure &&
         followsDoctype(bytes, parser.errorEncoding(), parser.readXml11(), line, column);
}

// Returns the width of a code unit (2 or 4) when `bytes` look like UTF-16 or UTF-32 that the
// parser cannot tell as such: no byte order mark and no XML declaration ("<?", which it
// recognises), but ASCII characters each beside zero bytes, on the left (big-endian) or on the
// right (little-endian); else 0. The parser reads such bytes as UTF-8, and its error would name
// a zero byte it saw as the fault.
std::size_t unmarkedUnitWidth(const std::string& bytes) {
  constexpr std::size_t kCharactersJudged = 32;
  for (const std::size_t width : {std::size_t{4}, std::size_t{2}}) {
    const std::size_t count = std::min(bytes.size() / width, kCharactersJudged);
    // `at`: where in its unit the character's byte stands.
    const auto eachBesideZeros = [&](std::size_t at) {
      for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < width; ++j) {
          const unsigned char c = static_cast<unsigned char>(bytes[width * i + j]);
          if (j == at ? (c == 0 || c >= 0x80) : c != 0) return false;
        }
      }
      return count > 0;
    };
    for (const std::size_t at : {std::size_t{0}, width - 1}) {
      if (!eachBesideZeros(at)) continue;
      std::string declaration(2 * width, '\0');
      declaration[at] = '<';
      declaration[width + at] = '?';
      return bytes.compare(0, declaration.size(), declaration) == 0 ? 0 : width;
    }
  }
  return 0;
}

std::string unmarkedText(std::size_t width) {
  const std::string form = width == 2 ? "UTF-16" : "UTF-32";
  return "the bytes look like " + form + " without a byte order mark: a document in " + form +
         " must begin with one, or with an XML declaration";
}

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
  // `bytes` is the input, to name a refused DOCTYPE or unmarked UTF-16 or UTF-32 as the cause;
  // `parser` read it.
  ParseError error(const std::string& name, const std::string& bytes,
                   const detail::BoundedParser& parser) const {
    if (const std::size_t width = unmarkedUnitWidth(bytes)) {
      return ParseError(name + ":1:1: " + unmarkedText(width), 1, 1);
    }
    std::ostringstream text;
    text << name << ":" << m_Line << ":" << m_Column << ": "
         << (refusedDoctype(bytes, parser, m_Line, m_Column) ? kDoctypeRefused : m_Message);
    return ParseError(text.str(), m_Line, m_Column);
  }

 private:
  bool m_Seen = false;
  std::string m_Message;
  std::uint64_t m_Line = 0;
  std::uint64_t m_Column = 0;
};

std::string stopText(detail::ParseStop why) {
  switch (why) {
    case detail::ParseStop::kDepth:
      return "elements nested deeper than " + std::to_string(DocumentParser::kMaxElementDepth) +
             " levels";
    case detail::ParseStop::kAttributes:
      return "an element with more than " +
             std::to_string(DocumentParser::kMaxAttributesPerElement) + " attributes";
    case detail::ParseStop::kNodes:
      return "more than " + std::to_string(DocumentParser::kMaxNodes) + " nodes";
    case detail::ParseStop::kNames:
      return "more than " + std::to_string(DocumentParser::kMaxDistinctNames) +
             " distinct element and attribute names";
    case detail::ParseStop::kNamespaces:
      return "more than " + std::to_string(DocumentParser::kMaxNamespaceDeclarations) +
             " distinct namespace declarations";
    case detail::ParseStop::kAfterRoot:
      return "content after the root element that is no comment or processing instruction";
    case detail::ParseStop::kNothing:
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
    void operator()(detail::BoundedParser* parser) const { parser->release(); }
  };
  using Parser = std::unique_ptr<detail::BoundedParser, ParserReleaser>;

  // A parser with this host's settings, its errors reported to `errors`. Throws std::bad_alloc
  // when memory runs out, Xerces's own exception included.
  static Parser makeParser(FirstErrorHandler& errors) {
    try {
      Parser parser(new detail::BoundedParser);
      xercesc::DOMConfiguration* config = parser->getDomConfig();
      applySettings(*config);
      config->setParameter(xercesc::XMLUni::fgDOMErrorHandler, &errors);
      return parser;
    } catch (const xercesc::OutOfMemoryException&) {
      throw std::bad_alloc();
    }
  }

  FirstErrorHandler errors;
  Parser parser = makeParser(errors);
};

DocumentParser::DocumentParser()
    : m_Impl([] {
        assert(detail::xmlPlatformInitialised());
        return std::make_unique<Impl>();
      }()) {}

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
  // A document is read as the one before it never was: Xerces keeps reading as XML 1.1 once it
  // has read a 1.1 document, so a parser that did is not used again, nor one dropped when memory
  // ran out.
  if (!m_Impl->parser || m_Impl->parser->readXml11()) {
    m_Impl->parser = Impl::makeParser(m_Impl->errors);
  }
  const std::u16string systemId = toUtf16(name);
  m_Impl->errors.reset();
  DocumentPtr document;
  try {
    document.reset(m_Impl->parser->parseBytes(bytes, systemId.c_str()));
  } catch (const xercesc::DOMLSException& e) {
    const detail::ParseStop stopped = m_Impl->parser->stopped();
    if (stopped == detail::ParseStop::kNothing) {
      throw ParseError(name + ": " + toUtf8(e.getMessage()), 0, 0);
    }
    const std::uint64_t line = m_Impl->parser->line();
    const std::uint64_t column = m_Impl->parser->column();
    throw ParseError(
        name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + stopText(stopped),
        line, column);
  } catch (const xercesc::OutOfMemoryException&) {
    // Xerces leaves a parser that ran out of memory unusable ("parsing in progress"): it is
    // dropped, the next document makes a new one (made here, it could fail in turn and leave
    // none), and the caller gets the standard exception.
    m_Impl->parser.reset();
    throw std::bad_alloc();
  } catch (const xercesc::XMLException& e) {
    throw ParseError(name + ": " + toUtf8(e.getMessage()), 0, 0);
  } catch (const xercesc::DOMException& e) {
    throw ParseError(name + ": " + toUtf8(e.getMessage()), 0, 0);
  }
  if (m_Impl->errors.seen()) throw m_Impl->errors.error(name, bytes, *m_Impl->parser);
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
