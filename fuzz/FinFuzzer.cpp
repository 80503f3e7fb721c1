// Feeds arbitrary bytes through what mteval does with a FIN file: cut it into entries with
// FinSplitter (reading it in chunks of a size the input chooses), convert each, parse the
// document, and when the plugin claims it, ask a new evaluator every question of the document
// built straight from the entry's fields, as mteval evaluates it. A FinError is the expected
// answer to most entries. Every document converted must also keep three promises, the first two
// checked from the parsed DOM alone:
//  1. its values are its entry's fields byte for byte: each header, tag and field rebuilt from
//     the DOM stands in the entry's text, in document order, with nothing between them and to
//     the end but what frames blocks and messages (blanks, block openings and ends, "$"), so
//     that no field is lost either;
//  2. its FIN rebuilt from the DOM converts again to the same XML;
//  3. the document built from the fields is the parsed one, less the layout between elements.
// A broken promise, a document that does not parse or anything else thrown is a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "DocumentLayout.h"
#include "FuzzHost.h"
#include "QuestionRound.h"
#include "fin/FinConverter.h"
#include "fin/FinSplitter.h"
#include "runtime/PluginLibrary.h"
#include "runtime/TestSwitches.h"
#include "runtime/Utf.h"

namespace {

[[noreturn]] void broken(const std::string& promise, const std::string& detail) {
  std::fprintf(stderr, "FIN integrity broken: %s\n%s\n", promise.c_str(), detail.c_str());
  std::abort();
}

std::string attribute(const xercesc::DOMElement& element, const char* name) {
  return Orvane::toUtf8(element.getAttribute(Orvane::toUtf16(name).c_str()));
}

std::string localName(const xercesc::DOMElement& element) {
  return Orvane::toUtf8(element.getLocalName());
}

const xercesc::DOMElement* child(const xercesc::DOMElement& parent, const std::string& name) {
  for (const xercesc::DOMElement* e = parent.getFirstElementChild(); e != nullptr;
       e = e->getNextElementSibling()) {
    if (localName(*e) == name) return e;
  }
  return nullptr;
}

const xercesc::DOMElement& required(const xercesc::DOMElement& parent, const std::string& name) {
  const xercesc::DOMElement* found = child(parent, name);
  if (found == nullptr) broken("a converted document lacks an element", name);
  return *found;
}

// A tag of a block as the DOM has it: `tagNAME` with its tagValue.
struct Tag {
  std::string name;
  std::string value;
};

std::vector<Tag> tagsOf(const xercesc::DOMElement& block) {
  std::vector<Tag> tags;
  for (const xercesc::DOMElement* e = block.getFirstElementChild(); e != nullptr;
       e = e->getNextElementSibling()) {
    tags.push_back(Tag{localName(*e).substr(3), attribute(*e, "tagValue")});
  }
  return tags;
}

// Follows the input from a document's offset, finding each piece that the DOM says must stand
// there after the one before, and writes the FIN that the DOM gives back.
class Rebuild {
 public:
  Rebuild(const std::string& input, std::size_t offset) : m_Input(input), m_Cursor(offset) {}

  // A header block, exactly as `text` says.
  void header(char id, const std::string& text) {
    m_Fin += expect(std::string("{") + id + ":" + text + "}");
  }

  // A block of `{name:value}` tags, when the DOM has it.
  void tagBlock(char id, const xercesc::DOMElement* element) {
    if (element == nullptr) return;
    std::string text;
    for (const Tag& tag : tagsOf(*element)) text += expect(tagForm(tag));
    m_Fin += std::string("{") + id + ":" + text + "}";
  }

  // Block 4 of a message: each field in the text form (`:name:value` and a line break) or the
  // tag form, whichever stands first in the input; the block is written again in the form of its
  // first field.
  void textBlock(const xercesc::DOMElement* element) {
    if (element == nullptr) return;
    bool textForm = false;
    std::string text;
    bool first = true;
    for (const Tag& tag : tagsOf(*element)) {
      const std::string field = ":" + tag.name + ":" + tag.value;
      const std::string asTag = tagForm(tag);
      const std::size_t fieldAt = findField(field);
      const std::size_t tagAt = m_Input.find(asTag, m_Cursor);
      if (fieldAt == std::string::npos && tagAt == std::string::npos) notInInput(field);
      const bool isField = fieldAt <= tagAt;
      if (first) textForm = isField;
      first = false;
      advance(isField ? fieldAt : tagAt, isField ? field.size() : asTag.size());
      text += textForm ? field + "\r\n" : asTag;
    }
    m_Fin += textForm ? "{4:\r\n" + text + "-}" : "{4:" + text + "}";
  }

  // Returns the FIN given back, once the input up to `end` holds nothing more.
  const std::string& finish(std::size_t end) {
    requireFraming(end);
    return m_Fin;
  }

 private:
  static std::string tagForm(const Tag& tag) { return "{" + tag.name + ":" + tag.value + "}"; }

  // Returns `piece`, which must stand in the input after the pieces before it.
  const std::string& expect(const std::string& piece) {
    const std::size_t at = m_Input.find(piece, m_Cursor);
    if (at == std::string::npos) notInInput(piece);
    advance(at, piece.size());
    return piece;
  }

  void advance(std::size_t at, std::size_t size) {
    requireFraming(at);
    m_Cursor = at + size;
  }

  // Requires the input from the cursor up to `end` to hold only what frames blocks and messages.
  void requireFraming(std::size_t end) const {
    static const char* const kFraming[] = {"{3:", "{4:", "{5:", "{S:", "-}", "}", "$"};
    for (std::size_t at = m_Cursor; at < end;) {
      const char c = m_Input[at];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at;
        continue;
      }
      std::size_t length = 0;
      for (const char* framing : kFraming) {
        const std::size_t size = std::char_traits<char>::length(framing);
        if (at + size <= end && m_Input.compare(at, size, framing) == 0) {
          length = size;
          break;
        }
      }
      if (length == 0) {
        broken("the input holds more than the document",
               "offset " + std::to_string(at) + ": [" + m_Input.substr(at, 40) + "]");
      }
      at += length;
    }
  }

  [[noreturn]] void notInInput(const std::string& piece) const {
    broken("a value is not the input's",
           "[" + piece + "] nowhere after offset " + std::to_string(m_Cursor));
  }

  // Where `field` stands first from the cursor followed by the line break that ends its last
  // line, or npos.
  std::size_t findField(const std::string& field) const {
    for (std::size_t at = m_Input.find(field, m_Cursor); at != std::string::npos;
         at = m_Input.find(field, at + 1)) {
      const std::size_t end = at + field.size();
      if (m_Input.compare(end, 1, "\n") == 0 || m_Input.compare(end, 2, "\r\n") == 0) return at;
    }
    return std::string::npos;
  }

  const std::string& m_Input;
  std::size_t m_Cursor;
  std::string m_Fin;
};

const char* const kInputFields[] = {"ReceiverAddress", "MessagePriority", "DeliveryMonitoring",
                                    "ObsolescencePeriod"};
const char* const kOutputFields[] = {"InputTime", "MessageInputReference", "OutputDate",
                                     "OutputTime", "MessagePriority"};

// A header read leniently keeps its text whole, which its fields then need not give back.
std::string keptText(const xercesc::DOMElement& header, const char* name,
                     const std::string& fields) {
  return header.hasAttribute(Orvane::toUtf16(name).c_str()) ? attribute(header, name) : fields;
}

// Returns the FIN text that `root` gives back, having checked that each of its values stands in
// `input` in order from `offset`, with nothing more up to `end`.
std::string rebuildFin(const xercesc::DOMElement& root, const std::string& input,
                       std::size_t offset, std::size_t end) {
  Rebuild rebuild(input, offset);
  if (const xercesc::DOMElement* ack = child(root, "AckNack")) {
    rebuild.header('1', attribute(required(*ack, "AckNackBasicHeader"), "AckNackBasicHeaderText"));
    rebuild.tagBlock('3', child(*ack, "AckNackUserHeader"));
    rebuild.textBlock(child(*ack, "AckNackMessageText"));
    rebuild.tagBlock('5', child(*ack, "AckNackTrailer"));
    rebuild.tagBlock('S', child(*ack, "AckNackSystemTrailer"));
  }
  const xercesc::DOMElement* basicHeader = child(root, "BasicHeader");
  if (basicHeader == nullptr) {
    // An ACK/NACK alone.
    if (child(root, "AckNack") == nullptr) broken("a converted document holds no message", "");
    return rebuild.finish(end);
  }
  const xercesc::DOMElement& basic = *basicHeader;
  std::string text;
  for (const char* name : {"ApplicationId", "ServiceId", "LogicalTerminalAddress", "SessionNumber",
                           "SequenceNumber"}) {
    text += attribute(basic, name);
  }
  rebuild.header('1', keptText(basic, "BasicHeaderText", text));
  const xercesc::DOMElement& application = required(root, "ApplicationHeader");
  const bool output = child(application, "ApplicationHeaderInput") == nullptr;
  const xercesc::DOMElement& io =
      required(application, output ? "ApplicationHeaderOutput" : "ApplicationHeaderInput");
  text = attribute(io, "IOIdentifier") + attribute(application, "MessageType");
  if (output) {
    for (const char* name : kOutputFields) text += attribute(io, name);
  } else {
    for (const char* name : kInputFields) text += attribute(io, name);
  }
  rebuild.header('2', keptText(io, "ApplicationHeaderText", text));
  rebuild.tagBlock('3', child(root, "UserHeader"));
  rebuild.textBlock(child(root, "MessageText"));
  rebuild.tagBlock('5', child(root, "Trailer"));
  rebuild.tagBlock('S', child(root, "SystemTrailer"));
  return rebuild.finish(end);
}

void checkAndEvaluate(fuzzing::FuzzHost& host, const Orvane::FinText& entry) {
  std::string xml;
  try {
    xml = Orvane::convertFinEntry(entry).xml;
  } catch (const Orvane::FinError&) {
    return;
  }
  // The size limit is on the FIN text: the document's text, which escaping makes larger, may
  // pass it.
  if (xml.size() > Orvane::DocumentParser::kMaxDocumentBytes) return;
  Orvane::DocumentPtr document;
  try {
    document = host.parser.parse(xml, "converted");
  } catch (const Orvane::ParseError& e) {
    broken("a converted document does not parse", e.what());
  }
  const std::string fin =
      rebuildFin(*document->getDocumentElement(), entry.text, 0, entry.text.size());
  std::vector<Orvane::FinDocument> again;
  try {
    again = Orvane::convertFinToXml(fin);
  } catch (const Orvane::FinError& e) {
    broken("the rebuilt FIN does not convert", fin + "\n" + e.what());
  }
  if (again.size() != 1 || again[0].xml != xml) {
    broken("the rebuilt FIN converts to other XML",
           fin + "\n" + xml + "\n" + (again.empty() ? "" : again[0].xml));
  }

  // mteval evaluates the document built straight from the fields, which must be the parsed one
  // less its layout.
  Orvane::DocumentPtr built;
  try {
    built = Orvane::buildFinEntryDocument(entry, "built");
  } catch (const Orvane::ParseError& e) {
    broken("a document that parses is refused when built", e.what());
  }
  testsupport::removeLayoutText(document.get());
  if (!document->getDocumentElement()->isEqualNode(built->getDocumentElement())) {
    broken("the document built from the fields is not the parsed one", xml);
  }
  document = std::move(built);

  const std::string ns = Orvane::toUtf8(document->getDocumentElement()->getNamespaceURI());
  Plugin& plugin = host.library.plugin();
  if (!plugin.hasNamespace(ns)) return;
  const std::size_t choice = std::hash<std::string>()(xml);
  Orvane::setBaseSuppliesView(choice % 2 == 1);
  const std::unique_ptr<RoutingMessageEvaluator> evaluator =
      Orvane::newEvaluator(plugin, document.get());
  testsupport::runQuestionRound(*evaluator, static_cast<unsigned>(choice / 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzHost& host = fuzzing::fuzzHost();
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (!Orvane::looksLikeFin(input)) return 0;
  // Reads of 1 to 64 bytes, so that entries and their boundaries straddle the splitter's reads.
  const std::size_t chunk = 1 + std::hash<std::string>()(input) % 64;
  std::size_t done = 0;
  Orvane::FinSplitter splitter(
      [&](char* buffer, std::size_t wanted) {
        const std::size_t count = std::min({wanted, chunk, input.size() - done});
        std::memcpy(buffer, input.data() + done, count);
        done += count;
        return count;
      },
      Orvane::DocumentParser::kMaxDocumentBytes);
  for (;;) {
    std::optional<Orvane::FinText> entry;
    try {
      entry = splitter.next();
    } catch (const Orvane::FinError&) {
      continue;  // an entry too large; the next one follows
    }
    if (!entry) break;
    if (input.compare(entry->offset, entry->text.size(), entry->text) != 0) {
      broken("an entry is not the input's", "offset " + std::to_string(entry->offset));
    }
    checkAndEvaluate(host, *entry);
  }
  return 0;
}
