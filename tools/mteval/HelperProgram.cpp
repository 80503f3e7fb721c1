#include "HelperProgram.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "ExitStatus.h"
#include "TerminalText.h"

namespace mteval {
namespace {

// Text built in a buffer of its own: mteval has no std::string. What does not fit is cut,
// which `fits` tells.
template <std::size_t kCapacity>
class FixedText {
 public:
  FixedText() { m_Text[0] = '\0'; }
  void append(const char* data, std::size_t size) {
    const std::size_t room = kCapacity - 1 - m_Size;
    if (size > room) {
      m_Fits = false;
      size = room;
    }
    std::memcpy(m_Text + m_Size, data, size);
    m_Size += size;
    m_Text[m_Size] = '\0';
  }
  void append(std::string_view part) { append(part.data(), part.size()); }
  // Drops the last part after a '/', the '/' included.
  void cutLastPart() {
    while (m_Size > 0 && m_Text[m_Size - 1] != '/') --m_Size;
    if (m_Size > 0) --m_Size;
    m_Text[m_Size] = '\0';
  }
  const char* c_str() const { return m_Text; }
  std::string_view view() const { return {m_Text, m_Size}; }
  bool fits() const { return m_Fits; }

 private:
  char m_Text[kCapacity];
  std::size_t m_Size = 0;
  bool m_Fits = true;
};

using Path = FixedText<PATH_MAX>;

// The two places where `program` may lie; `unlocated` an errno value when the running
// program's own place could not be read, when neither is to be used.
struct Places {
  Path beside;
  Path installed;
  int unlocated = 0;
};

void locate(const char* program, Places& places) {
  char self[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", self, sizeof self);
  if (size < 0 || static_cast<std::size_t>(size) == sizeof self) {
    places.unlocated = size < 0 ? errno : ENAMETOOLONG;
    return;
  }
  // The kernel names the program by its absolute path, links resolved. (No substr here: its
  // range check would need the C++ library.)
  const std::size_t slash = std::string_view(self, static_cast<std::size_t>(size)).rfind('/');
  if (slash == std::string_view::npos) {
    places.unlocated = ENOENT;
    return;
  }
  const std::string_view directory(self, slash);
  places.beside.append(directory);
  places.beside.append("/");
  places.beside.append(program);
  places.installed.append(directory);
  for (std::string_view rest = MTEVAL_BIN_TO_LIBEXEC; !rest.empty();) {
    const std::string_view part(rest.data(), std::min(rest.find('/'), rest.size()));
    rest.remove_prefix(std::min(part.size() + 1, rest.size()));
    if (part == "..") {
      places.installed.cutLastPart();
    } else if (!part.empty() && part != ".") {
      places.installed.append("/");
      places.installed.append(part);
    }
  }
  places.installed.append("/");
  places.installed.append(program);
  if (!places.beside.fits() || !places.installed.fits()) places.unlocated = ENAMETOOLONG;
}

bool exists(const Path& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// Writes "mteval: " and `parts` to standard error as one line, escaped as printError escapes.
void printError(std::initializer_list<std::string_view> parts) {
  FixedText<4 * 3 * PATH_MAX> line;
  line.append("mteval: ");
  for (const std::string_view part : parts) {
    escapeForTerminal(part, [&](const char* data, std::size_t size) { line.append(data, size); });
  }
  line.append("\n");
  // Nothing is left to tell of a failed write: the exit status still says it.
  for (std::string_view rest = line.view(); !rest.empty();) {
    const ssize_t written = write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

int runInPlace(const char* program, const char* command, char** argv) {
  assert(program && argv);
  // What was run: "mteval" or "mteval replay".
  const std::string_view gap = command ? " " : "";
  const std::string_view name = command ? command : "";
  Places places;
  locate(program, places);
  if (places.unlocated != 0) {
    // Never a program found from the current directory.
    printError({"mteval", gap, name, " is run by the program ", program,
                " beside mteval, whose own place is unknown: /proc/self/exe: ",
                std::strerror(places.unlocated)});
    return kExitUsage;
  }
  const Path& path =
      !exists(places.beside) && exists(places.installed) ? places.installed : places.beside;
  execv(path.c_str(), argv);
  const int error = errno;
  if (error == ENOENT) {
    printError({"mteval", gap, name, " is run by the program ", program, ", which is neither at ",
                places.beside.view(), " nor at ", places.installed.view(),
                ": the installation is incomplete"});
  } else {
    printError({"mteval", gap, name, " is run by ", path.view(),
                ", which cannot be run: ", std::strerror(error)});
  }
  return kExitUsage;
}

}  // namespace mteval
