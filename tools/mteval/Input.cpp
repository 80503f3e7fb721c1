#include "Input.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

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

InputDocuments documentsIn(const std::string& name, const std::string& bytes,
                           Orvane::DocumentParser& parser) {
  InputDocuments input;
  try {
    input.documents.push_back(NamedDocument{name, parser.parse(bytes, name)});
  } catch (const Orvane::ParseError& e) {
    input.error = e.what();
  }
  return input;
}

}  // namespace mteval
