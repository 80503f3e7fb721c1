#include "OutputSink.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace mteval {
namespace {

// Output gathered before a write(2): large enough that a run of small results costs few calls.
const std::size_t kBufferBytes = 64 * 1024;

}  // namespace

OutputSink::OutputSink(int fd, std::string name, bool owned)
    : m_Fd(fd), m_Name(std::move(name)), m_Owned(owned), m_Buffer(kBufferBytes), m_Stream(this) {
  setp(m_Buffer.data(), m_Buffer.data() + m_Buffer.size());
}

OutputSink::~OutputSink() {
  drain();
  if (m_Owned) close(m_Fd);
}

bool OutputSink::writeAll(const char* text, std::size_t count) noexcept {
  while (count > 0 && m_Errno.load() == 0) {
    const ssize_t written = write(m_Fd, text, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      int none = 0;
      m_Errno.compare_exchange_strong(none, errno);
    } else {
      text += written;
      count -= static_cast<std::size_t>(written);
    }
  }
  return m_Errno.load() == 0;
}

bool OutputSink::drain() noexcept {
  const bool ok = writeAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(m_Buffer.data(), m_Buffer.data() + m_Buffer.size());
  return ok;
}

void OutputSink::throwIfFailed() {
  const int error = m_Errno.load();
  if (error != 0 && !m_Reported.exchange(true)) {
    throw SinkError(m_Name + ": " + std::generic_category().message(error));
  }
}

void OutputSink::flush() {
  drain();
  throwIfFailed();
}

void OutputSink::useDescriptor(int fd) {
  drain();
  if (m_Owned) close(m_Fd);
  m_Fd = fd;
}

OutputSink::int_type OutputSink::overflow(int_type c) {
  drain();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize OutputSink::xsputn(const char* text, std::streamsize count) {
  const auto size = static_cast<std::size_t>(count);
  if (size > static_cast<std::size_t>(epptr() - pptr())) drain();
  if (size <= static_cast<std::size_t>(epptr() - pptr())) {
    traits_type::copy(pptr(), text, size);
    pbump(static_cast<int>(size));
  } else {
    writeAll(text, size);  // more than the buffer holds: written as it is, with no copy
  }
  // Always all taken: a failure is the sink's to report, not the stream's state.
  return count;
}

int OutputSink::sync() { return drain() ? 0 : -1; }

}  // namespace mteval
