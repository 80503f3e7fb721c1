#include "XmlFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "InterruptCleanup.h"

namespace mteval {

namespace fs = std::filesystem;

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
  // Written beside its place, then renamed into it: a reader never sees half a document.
  const std::string part = path + ".part";
  const RemovedOnInterrupt inFlight(part);
  {
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    file.write(xml.data(), static_cast<std::streamsize>(xml.size()));
    file.close();
    if (!file) {
      const std::string reason = std::strerror(errno);
      std::error_code ignored;
      fs::remove(part, ignored);
      throw std::runtime_error("cannot write " + path + ": " + reason);
    }
  }
  std::error_code error;
  fs::rename(part, path, error);
  if (error) {
    fs::remove(part, error);
    throw std::runtime_error("cannot write " + path + ": " + error.message());
  }
  return path;
}

}  // namespace mteval
