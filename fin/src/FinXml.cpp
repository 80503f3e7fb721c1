/*
 * Turns an entry into XML text: writeFinXml hands a Writer to layOutFinEntry, which drives it
 * element by element, and the Writer passes each piece on to its TextSink. Attribute values alone
 * go through putEscaped; element and attribute names are written as they are, so they must already
 * be valid XML names. The finished string is moved out at the end.
 */
#include "FinXml.h"

#include "FinLayout.h"
#include "XmlEscape.h"

namespace Orvane {
namespace {

// Text as a string.
class TextSink {
 public:
  void put(char c) { m_Text += c; }
  void put(const std::string& text) { m_Text += text; }
  void put(const char* text) { m_Text += text; }
  void putBlanks(std::size_t count) { m_Text.append(count, ' '); }
  void putEscaped(const std::string& text) { appendEscapedXml(m_Text, text); }
  // Leaves the sink's text unspecified, so it must be the last call.
  std::string take() { return std::move(m_Text); }

 private:
  std::string m_Text;
};

// Writes one element a line, indented by depth.
template <typename Sink>
class Writer {
 public:
  Sink& sink() { return m_Out; }

  void open(const std::string& element, const std::vector<FinAttribute>& attributes, int depth) {
    start(element, depth);
    for (const auto& attribute : attributes) add(attribute.first, attribute.second);
    m_Out.put(">\n");
  }
  void close(const std::string& element, int depth) {
    indent(depth);
    m_Out.put("</");
    m_Out.put(element);
    m_Out.put(">\n");
  }
  void empty(const std::string& element, const std::vector<FinAttribute>& attributes, int depth) {
    start(element, depth);
    for (const auto& attribute : attributes) add(attribute.first, attribute.second);
    m_Out.put("/>\n");
  }
  void valued(const std::string& element, const char* attribute, const std::string& value,
              int depth) {
    start(element, depth);
    add(attribute, value);
    m_Out.put("/>\n");
  }

 private:
  // Depth 2 gives four blanks. A negative depth would become a huge count in the cast.
  void indent(int depth) { m_Out.putBlanks(static_cast<std::size_t>(depth) * 2); }
  // Leaves the tag open for attributes; the caller must end it.
  void start(const std::string& element, int depth) {
    indent(depth);
    m_Out.put('<');
    m_Out.put(element);
  }
  void add(const std::string& name, const std::string& value) {
    m_Out.put(' ');
    m_Out.put(name);
    m_Out.put("=\"");
    m_Out.putEscaped(value);
    m_Out.put('"');
  }

  Sink m_Out;
};

}  // namespace

std::string writeFinXml(const FinEntry& entry) {
  Writer<TextSink> out;
  layOutFinEntry(out, entry);
  return out.sink().take();
}

}  // namespace Orvane
