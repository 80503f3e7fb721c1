#include "StopSignals.h"

#include <pthread.h>

#include <cassert>
#include <cerrno>
#include <ctime>

namespace mteval {

StopSignals::StopSignals() {
  sigemptyset(&m_Stops);
  sigaddset(&m_Stops, SIGINT);
  sigaddset(&m_Stops, SIGTERM);
  const int blocked = pthread_sigmask(SIG_BLOCK, &m_Stops, &m_Before);
  assert(blocked == 0);
  (void)blocked;
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &m_Before, nullptr); }

bool StopSignals::wait(std::chrono::milliseconds timeout) {
  if (m_Arrived) return true;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timespec limit;
  limit.tv_sec = static_cast<time_t>(seconds.count());
  limit.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(timeout - seconds).count());
  int received;
  do {
    received = sigtimedwait(&m_Stops, nullptr, &limit);
  } while (received < 0 && errno == EINTR);
  m_Arrived = received > 0;
  return m_Arrived;
}

}  // namespace mteval
