#ifndef ORVANE_TOOLS_MTEVAL_JSONWRITER_H_
#define ORVANE_TOOLS_MTEVAL_JSONWRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mteval {

// mteval's one JSON writer: every JSON text mteval prints (evaluation, replay, status, serve)
// is written here, compact, so that every string follows one rule. A string is quoted with the
// quote, the backslash and the control characters escaped; well-formed UTF-8 is copied as it
// is; each byte of a malformed sequence (as Orvane::decodeUtf8 delimits it) is written as
// \udcNN, NN its value: U+DC80..U+DCFF, which well-formed UTF-8 never holds, so that the bytes
// come back exactly (Python's "surrogateescape"; os.fsencode gives a file's name back).
// Appends `text` to `out` as a JSON string.
void appendJsonString(std::string& out, std::string_view text);

// Returns `value` as compact JSON text, its strings (keys too) written as appendJsonString
// writes them, members in their order.
std::string jsonText(const nlohmann::json& value);
std::string jsonText(const nlohmann::ordered_json& value);

namespace detail {

// Writes at the end of a text through an index, growing the text only when a write needs more
// room than is left: std::string's append checks and copies more for each of a line's many small
// pieces. The text holds what was written once finish() is called.
class TextOut {
 public:
  // Makes room for `room` bytes at the end of `text`.
  TextOut(std::string& text, std::size_t room);

  void put(char c) {
    makeRoom(1);
    m_Text[m_Used++] = c;
  }
  void put(const char* bytes, std::size_t size) {
    makeRoom(size);
    std::memcpy(&m_Text[m_Used], bytes, size);
    m_Used += size;
  }
  // Returns where up to `most` bytes may be written; end() says where the writing stopped.
  char* begin(std::size_t most) {
    makeRoom(most);
    return &m_Text[m_Used];
  }
  void end(const char* at) { m_Used = static_cast<std::size_t>(at - m_Text.data()); }
  void finish() { m_Text.resize(m_Used); }

 private:
  void makeRoom(std::size_t size);

  std::string& m_Text;
  std::size_t m_Used;
};

// Writes `text` to `out` as appendJsonString says.
void writeJsonString(TextOut& out, std::string_view text);

}  // namespace detail

// Writes one JSON value, compact, members in the order they are written.
class JsonLine {
 public:
  // Makes room for `expected` bytes at once: growing to them step by step costs more.
  explicit JsonLine(std::size_t expected) : m_Out(m_Line, expected) {}

  std::string take() {
    m_Out.finish();
    return std::move(m_Line);
  }

  // A key of this writer's own, which needs no escape.
  template <std::size_t N>
  void key(const char (&name)[N]) {
    char* at = m_Out.begin(N + 3);  // a comma, the quotes and the colon
    if (!m_First) *at++ = ',';
    *at++ = '"';
    std::memcpy(at, name, N - 1);
    at += N - 1;
    *at++ = '"';
    *at++ = ':';
    m_Out.end(at);
    m_First = true;  // its value follows without a comma
  }
  // A key from the data.
  void textKey(std::string_view text) {
    string(text);
    m_Out.put(':');
    m_First = true;
  }
  void string(std::string_view text) {
    separate();
    detail::writeJsonString(m_Out, text);
  }
  void boolean(bool value) {
    separate();
    if (value) {
      m_Out.put("true", 4);
    } else {
      m_Out.put("false", 5);
    }
  }
  void number(std::uint64_t value);
  void number(std::int64_t value);
  // Text that is a JSON number already, as nlohmann writes a floating-point one.
  void rawNumber(const std::string& digits) {
    separate();
    m_Out.put(digits.data(), digits.size());
  }
  void null() {
    separate();
    m_Out.put("null", 4);
  }
  void open(char bracket) {
    separate();
    m_Out.put(bracket);
    m_First = true;
  }
  void close(char bracket) {
    m_Out.put(bracket);
    m_First = false;
  }

  template <std::size_t N>
  void member(const char (&name)[N], const std::string& value) {
    key(name);
    string(value);
  }
  template <std::size_t N>
  void member(const char (&name)[N], const char* value) = delete;  // not taken for a bool
  template <std::size_t N>
  void member(const char (&name)[N], bool value) {
    key(name);
    boolean(value);
  }

 private:
  void separate() {
    if (!m_First) m_Out.put(',');
    m_First = false;
  }

  std::string m_Line;
  detail::TextOut m_Out;
  bool m_First = true;
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_JSONWRITER_H_
