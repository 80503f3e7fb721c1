#include "XmlFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "InterruptCleanup.h"

namespace mteval {

namespace fs = std::filesystem;

namespace {

// Writes `text` to a file made anew at `path`, and returns 0, or the errno of the failure, which
// leaves no file there. What stood at `path` before (a part that a killed run left, or a link
// that someone who may write to a shared folder put there) is removed first, not written
// through: no file outside the folder is ever written.
int writeNewFile(const std::string& path, const std::string& text) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return errno;
  int error = 0;
  for (std::size_t done = 0; done < text.size() && error == 0;) {
    const ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
    if (count >= 0) {
      done += static_cast<std::size_t>(count);
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  if (::close(descriptor) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(path.c_str());
  return error;
}

}  // namespace

XmlFiles::XmlFiles(std::string folder) : m_Folder(std::move(folder)) {
  std::error_code error;
  fs::create_directories(m_Folder, error);
  if (error || !fs::is_directory(m_Folder)) {
    throw std::runtime_error("cannot make the folder " + m_Folder + ": " +
                             (error ? error.message() : "it is not a folder"));
  }
}

std::string XmlFiles::fileName(const std::string& input, const std::string& message) {
  const std::string stem = input == "-" ? "stdin" : fs::path(input).filename().string();
  // "#N" when the input holds several messages.
  const std::string number = message.compare(0, input.size(), input) == 0 &&
                                     message.size() > input.size() && message[input.size()] == '#'
                                 ? message.substr(input.size())
                                 : "";
  std::string name = stem + number;
  // An XML input keeps its name: "a.xml" gives "a.xml", not "a.xml.xml".
  const bool xmlAlready =
      name.size() > 4 && std::equal(name.end() - 4, name.end(), ".xml", [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
      });
  return xmlAlready ? name : name + ".xml";
}

std::string XmlFiles::write(const std::string& input, const std::string& message,
                            const std::string& xml) {
  const std::string name = fileName(input, message);
  const std::string path = (fs::path(m_Folder) / name).string();
  const auto written = m_Written.emplace(name, message);
  if (!written.second) {
    throw std::runtime_error(path + ": written already for " + written.first->second +
                             ", not replaced by " + message);
  }
  // An input in the folder whose name the document takes (a FIN file named a.xml, or a link to
  // the input) would be lost.
  struct stat source;
  struct stat target;
  if (input != "-" && ::stat(input.c_str(), &source) == 0 && ::stat(path.c_str(), &target) == 0 &&
      source.st_dev == target.st_dev && source.st_ino == target.st_ino) {
    throw std::runtime_error(path + ": is the input " + input + " itself, not replaced");
  }
  // Written beside its place, then renamed into it: a reader never sees half a document.
  const std::string part = path + ".part";
  const RemovedOnInterrupt inFlight(part);
  if (const int error = writeNewFile(part, xml)) {
    throw std::runtime_error("cannot write " + path + ": " +
                             std::generic_category().message(error));
  }
  std::error_code error;
  fs::rename(part, path, error);
  if (error) {
    // The renaming's reason is the one to tell; the part file goes, whatever its removal says.
    std::error_code ignored;
    fs::remove(part, ignored);
    throw std::runtime_error("cannot write " + path + ": " + error.message());
  }
  return path;
}

}  // namespace mteval
