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

// Converts FIN text; names each document as documentsIn promises.
InputXml finXmlIn(const std::string& name, const std::string& bytes) {
  InputXml input;
  try {
    std::vector<Orvane::FinDocument> converted = Orvane::convertFinToXml(bytes);
    for (std::size_t i = 0; i < converted.size(); ++i) {
      const std::string documentName =
          converted.size() == 1 ? name : name + "#" + std::to_string(i + 1);
      input.documents.push_back(NamedXml{documentName, std::move(converted[i].xml)});
    }
  } catch (const Orvane::FinError& e) {
    input.error = name + ": " + e.what();
  }
  return input;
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
    if (!Orvane::looksLikeFin(bytes)) {
      input.documents.push_back(NamedDocument{name, parser.parse(bytes, name)});
      return input;
    }
    InputXml fin = finXmlIn(name, bytes);
    input.error = std::move(fin.error);
    for (const NamedXml& document : fin.documents) {
      input.documents.push_back(
          NamedDocument{document.name, parser.parse(document.xml, document.name)});
    }
  } catch (const Orvane::ParseError& e) {
    input.documents.clear();
    input.error = e.what();
  }
  return input;
}

InputXml xmlIn(const std::string& name, const std::string& bytes) {
  if (Orvane::looksLikeFin(bytes)) return finXmlIn(name, bytes);
  InputXml input;
  input.documents.push_back(NamedXml{name, bytes});
  return input;
}

}  // namespace mteval
