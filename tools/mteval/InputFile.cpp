#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace mteval {
namespace {

// Unlike strerror, safe on several threads at once.
std::string systemReason(int error) { return std::generic_category().message(error); }

}  // namespace

InputFile::InputFile(const std::string& path, InputKinds kinds) : m_Path(path) {
  if (path == "-") {
    m_Descriptor = STDIN_FILENO;
  } else {
    do {
      m_Descriptor = ::open(
          path.c_str(), O_RDONLY | O_CLOEXEC | (kinds == InputKinds::kFilesOnly ? O_NONBLOCK : 0));
    } while (m_Descriptor < 0 && errno == EINTR);
    if (m_Descriptor < 0) throw InputError(path + ": cannot open: " + systemReason(errno));
    m_Owned = true;
  }
  struct stat status {};
  if (::fstat(m_Descriptor, &status) != 0) {
    const int error = errno;
    if (m_Owned) ::close(m_Descriptor);
    throw InputError(path + ": cannot open: " + systemReason(error));
  }
  if (S_ISDIR(status.st_mode)) {
    if (m_Owned) ::close(m_Descriptor);
    throw InputError(path + ": is a directory");
  }
  if (kinds == InputKinds::kFilesOnly && !S_ISREG(status.st_mode)) {
    if (m_Owned) ::close(m_Descriptor);
    throw InputError(path + ": not a regular file");
  }
  if (S_ISREG(status.st_mode)) {
    // A file opened here is read from its start; standard input may have been read before.
    const off_t position = m_Owned ? 0 : ::lseek(m_Descriptor, 0, SEEK_CUR);
    m_SizeAtOpen = static_cast<std::uint64_t>(status.st_size - (position > 0 ? position : 0));
  }
}

InputFile::~InputFile() {
  if (m_Owned) ::close(m_Descriptor);
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
  ssize_t count;
  do {
    count = ::read(m_Descriptor, buffer, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) throw InputError(m_Path + ": cannot read: " + systemReason(errno));
  m_Done += static_cast<std::uint64_t>(count);
  if (count == 0 && m_SizeAtOpen && m_Done < *m_SizeAtOpen) {
    throw InputError(m_Path + ": cannot read: the file shrank to " + std::to_string(m_Done) +
                     " of its " + std::to_string(*m_SizeAtOpen) + " bytes while it was read");
  }
  return static_cast<std::size_t>(count);
}

}  // namespace mteval
