#include "Input.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "runtime/FinConverter.h"

namespace mteval {
namespace {

bool readAll(std::istream& in, std::string& bytes) {
  std::ostringstream content;
  content << in.rdbuf();
  bytes = content.str();
  return !in.bad();
}

// Unlike strerror, safe on several threads at once.
std::string systemReason(int error) { return std::generic_category().message(error); }

}  // namespace

bool readInput(const std::string& path, std::string& bytes, std::string& error) {
  if (path == "-") {
    if (readAll(std::cin, bytes)) return true;
    error = "-: cannot read standard input";
    return false;
  }
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    error = path + ": is a directory";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path + ": cannot open: " + systemReason(errno);
    return false;
  }
  if (readAll(file, bytes)) return true;
  error = path + ": cannot read: " + systemReason(errno);
  return false;
}

InputMessages messagesIn(const std::string& name, std::string bytes) {
  InputMessages input;
  if (!Orvane::looksLikeFin(bytes)) {
    input.messages.push_back(NamedXml{name, std::move(bytes)});
    return input;
  }
  try {
    std::vector<Orvane::FinDocument> converted = Orvane::convertFinToXml(bytes);
    for (std::size_t i = 0; i < converted.size(); ++i) {
      const std::string messageName =
          converted.size() == 1 ? name : name + "#" + std::to_string(i + 1);
      input.messages.push_back(NamedXml{messageName, std::move(converted[i].xml)});
    }
  } catch (const Orvane::FinError& e) {
    input.error = name + ": " + e.what();
  }
  return input;
}

}  // namespace mteval
