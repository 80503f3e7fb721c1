#include "InterruptCleanup.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace mteval {
namespace {

// Lock-free, so that the handler may read them on any thread.
std::atomic<const char*> g_Removed{nullptr};
std::atomic<std::size_t> g_ProgressShown{0};

const int kInterrupts[] = {SIGINT, SIGTERM};
struct sigaction g_Before[2];

void writeAll(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDERR_FILENO, text, size);
    if (written <= 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

void cleanUp(int signal) {
  if (const char* removed = g_Removed.load()) unlink(removed);
  const std::size_t shown = g_ProgressShown.load();
  if (shown > 0) {
    char blanks[512];
    const std::size_t size = std::min(shown, sizeof blanks - 2);
    blanks[0] = '\r';
    std::memset(blanks + 1, ' ', size);
    blanks[size + 1] = '\r';
    writeAll(blanks, size + 2);
  }
  // Ended by the signal itself, as without this handler.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

InterruptCleanup::InterruptCleanup() {
  struct sigaction action {};
  action.sa_handler = cleanUp;
  sigemptyset(&action.sa_mask);
  for (const int signal : kInterrupts) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < 2; ++i) sigaction(kInterrupts[i], &action, &g_Before[i]);
}

InterruptCleanup::~InterruptCleanup() {
  for (std::size_t i = 0; i < 2; ++i) sigaction(kInterrupts[i], &g_Before[i], nullptr);
}

RemovedOnInterrupt::RemovedOnInterrupt(const std::string& path) { g_Removed = path.c_str(); }

RemovedOnInterrupt::~RemovedOnInterrupt() { g_Removed = nullptr; }

void progressLineShown(std::size_t characters) { g_ProgressShown = characters; }

}  // namespace mteval
