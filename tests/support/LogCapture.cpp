#include "LogCapture.h"

#include <iostream>

namespace testsupport {

LogCapture::LogCapture(Sink sink) {
  Orvane::FileOutputter::setStream(m_Stream);
  if (sink == Sink::kTerminated) {
    Orvane::FileOutputter::terminate();
  } else {
    Orvane::FileOutputter::revive();
  }
}

LogCapture::~LogCapture() {
  Orvane::FileOutputter::setStream(std::cerr);
  Orvane::FileOutputter::revive();
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> result;
  std::istringstream in(m_Stream.str());
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> result;
  for (const std::string& line : lines()) {
    const auto at = line.find(" : ");
    result.push_back(at == std::string::npos ? line : line.substr(at + 3));
  }
  return result;
}

}  // namespace testsupport
