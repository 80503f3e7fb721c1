#ifndef ORVANE_TOOLS_MTEVAL_INPUTFILE_H_
#define ORVANE_TOOLS_MTEVAL_INPUTFILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace mteval {

// An input that cannot be read or made sense of. what() names it: "PATH: reason".
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which inputs may be opened: any (a pipe is waited on for its writer), or files alone, for a
// reader that comes back to a message's place and must never wait.
enum class InputKinds { kAny, kFilesOnly };

// An input opened for reading: the file at a path, or standard input for "-". Bytes come
// straight from read(2), so that a failure part-way is seen, with its reason.
class InputFile {
 public:
  // Throws InputError: "PATH: cannot open: reason", "PATH: is a directory", and for kFilesOnly
  // "PATH: not a regular file" (a FIFO, a device), which is opened without waiting for a writer
  // and checked as opened, so that nothing put at its name meanwhile is waited on.
  explicit InputFile(const std::string& path, InputKinds kinds = InputKinds::kAny);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Returns up to `size` bytes in `buffer`, 0 at the end. Throws InputError
  // "PATH: cannot read: reason", also when a file ends before the size it had when opened (it
  // shrank while it was read).
  std::size_t read(char* buffer, std::size_t size);

  // Returns how many bytes a regular file holds past those read, as its size at opening says;
  // nothing for other inputs (a pipe, a terminal).
  std::optional<std::uint64_t> bytesLeft() const {
    if (!m_SizeAtOpen) return std::nullopt;
    return *m_SizeAtOpen > m_Done ? *m_SizeAtOpen - m_Done : 0;
  }

  const std::string& path() const { return m_Path; }

 private:
  std::string m_Path;
  int m_Descriptor = -1;
  bool m_Owned = false;                       // false for standard input
  std::optional<std::uint64_t> m_SizeAtOpen;  // set for a regular file
  std::uint64_t m_Done = 0;
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_INPUTFILE_H_
