#include "StandardError.h"

#include <iostream>

#include "TerminalText.h"

namespace mteval {

std::mutex& standardErrorLock() {
  static std::mutex lock;
  return lock;
}

void printError(const std::string& message) {
  const std::string line = "mteval: " + terminalText(message) + "\n";
  std::lock_guard<std::mutex> hold(standardErrorLock());
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

}  // namespace mteval
