#include "LineLog.h"

namespace mteval {

LineLog::LineLog(std::ostream& target) : LineLog(target, m_OwnLock) {}

LineLog::LineLog(std::ostream& target, std::mutex& targetLock)
    : m_Target(target), m_Stream(this), m_Mutex(targetLock) {}

LineLog::~LineLog() { flushAll(); }

void LineLog::flushAll() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (const auto& pending : m_Pending) m_Target << pending.second;
  m_Pending.clear();
  m_Target.flush();
}

LineLog::int_type LineLog::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  xsputn(&byte, 1);
  return c;
}

std::streamsize LineLog::xsputn(const char* text, std::streamsize count) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Pending[std::this_thread::get_id()].append(text, static_cast<std::size_t>(count));
  return count;
}

int LineLog::sync() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  const auto pending = m_Pending.find(std::this_thread::get_id());
  if (pending != m_Pending.end()) {
    m_Target << pending->second;
    m_Pending.erase(pending);
  }
  m_Target.flush();
  return m_Target ? 0 : -1;
}

}  // namespace mteval
