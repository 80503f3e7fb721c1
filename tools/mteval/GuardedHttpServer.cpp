#include "GuardedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mteval {
namespace {

using Clock = std::chrono::steady_clock;

// How often an idle connection looks whether the server stops.
const int kStopCheckMilliseconds = 200;

// Set on the accepting thread while it closes a connection that found no place.
thread_local bool t_Refusing = false;

// A fixed number of workers and a bounded queue of connections waiting for one. A connection
// that finds every place taken is handled at once on the accepting thread, as a refusal. A
// place is held from the connection's acceptance to the end of its job, not only while it
// waits: a job that a worker has yet to take would otherwise leave its place to the next
// connection only if the worker took it in time, and which connections a burst refuses would
// depend on how soon the workers ran.
class BoundedTaskQueue : public httplib::TaskQueue {
 public:
  BoundedTaskQueue(std::size_t workers, std::size_t waiting) : m_Places(workers + waiting) {
    for (std::size_t i = 0; i < workers; ++i) m_Threads.emplace_back([this] { work(); });
  }

  void enqueue(std::function<void()> job) override {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      if (m_Held < m_Places) {
        ++m_Held;
        m_Jobs.push_back(std::move(job));
        m_Changed.notify_one();
        return;
      }
    }
    t_Refusing = true;
    job();
    t_Refusing = false;
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Stopping = true;
    }
    m_Changed.notify_all();
    for (std::thread& thread : m_Threads) thread.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_Stopping || !m_Jobs.empty(); });
        if (m_Jobs.empty()) return;
        job = std::move(m_Jobs.front());
        m_Jobs.pop_front();
      }
      job();
      std::lock_guard<std::mutex> lock(m_Mutex);
      --m_Held;
    }
  }

  const std::size_t m_Places;
  std::size_t m_Held = 0;  // connections accepted whose jobs have not ended
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::deque<std::function<void()>> m_Jobs;
  bool m_Stopping = false;
  std::vector<std::thread> m_Threads;
};

void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& in = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
    port = ntohs(in.sin6_port);
  }
  ip = text;
}

// A connection's socket as httplib reads and writes it, within the time and the size of the
// request under way. httplib reads a request a byte at a time, hence the buffer.
class GuardedStream : public httplib::Stream {
 public:
  GuardedStream(int sock, const HttpLimits& limits) : m_Socket(sock), m_Limits(limits) {}

  // Waits up to the idle time for the next request; returns false when none comes or the
  // server stops (its listening socket closed).
  bool awaitRequest(const std::atomic<socket_t>& listening) {
    if (m_Begin < m_End) return true;
    const auto deadline = Clock::now() + m_Limits.idleTime;
    while (listening != INVALID_SOCKET && Clock::now() < deadline) {
      pollfd waiting{m_Socket, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, kStopCheckMilliseconds);
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
    return false;
  }

  void beginRequest() {
    m_Deadline = Clock::now() + m_Limits.requestTime;
    m_Read = 0;
  }

  bool is_readable() const override { return m_Begin < m_End || waitFor(POLLIN); }
  bool is_writable() const override { return waitFor(POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    if (m_Begin == m_End) {
      if (m_Read >= m_Limits.headBytes || !waitFor(POLLIN)) return -1;
      const std::size_t room = std::min(sizeof m_Buffer, m_Limits.headBytes - m_Read);
      ssize_t count;
      do {
        count = ::recv(m_Socket, m_Buffer, room, 0);
      } while (count < 0 && errno == EINTR);
      if (count <= 0) return count;
      m_Read += static_cast<std::size_t>(count);
      m_Begin = 0;
      m_End = static_cast<std::size_t>(count);
    }
    const std::size_t count = std::min(size, m_End - m_Begin);
    std::copy(m_Buffer + m_Begin, m_Buffer + m_Begin + count, ptr);
    m_Begin += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!waitFor(POLLOUT)) return -1;
    ssize_t count;
    do {
      count = ::send(m_Socket, ptr, size, MSG_NOSIGNAL);
    } while (count < 0 && errno == EINTR);
    return count;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      addressOf(address, ip, port);
    }
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      addressOf(address, ip, port);
    }
  }

  socket_t socket() const override { return m_Socket; }

 private:
  // Waits for `events` until the request's deadline; returns false once it passed.
  bool waitFor(short events) const {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(m_Deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd waiting{m_Socket, events, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready > 0) return (waiting.revents & (events | POLLHUP)) != 0;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  int m_Socket;
  const HttpLimits& m_Limits;
  Clock::time_point m_Deadline;
  std::size_t m_Read = 0;  // of the request under way
  char m_Buffer[4096];
  std::size_t m_Begin = 0;
  std::size_t m_End = 0;
};

const char kRefusal[] =
    "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n"
    "Retry-After: 1\r\n\r\n";

}  // namespace

GuardedHttpServer::GuardedHttpServer(const HttpLimits& limits) : m_Limits(limits) {
  // httplib's default adds SO_REUSEPORT, which would let a second server take the same port
  // and share its clients; restarting at once after a stop needs SO_REUSEADDR alone.
  set_socket_options([](socket_t sock) {
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  set_keep_alive_max_count(limits.requestsPerConnection);
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.idleTime).count());
  // httplib owns the queue it is given.
  new_task_queue = [this] { return new BoundedTaskQueue(m_Limits.workers, m_Limits.waiting); };
}

bool GuardedHttpServer::widenBacklog() {
  assert(svr_sock_ != INVALID_SOCKET);
  return ::listen(svr_sock_, SOMAXCONN) == 0;
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  if (t_Refusing) {
    // Never waits: a client that does not read its refusal loses it.
    (void)::send(sock, kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  } else {
    GuardedStream stream(sock, m_Limits);
    for (std::size_t left = m_Limits.requestsPerConnection;
         left > 0 && stream.awaitRequest(svr_sock_); --left) {
      stream.beginRequest();
      bool closed = false;
      served = process_request(stream, left == 1, closed, {});
      if (!served || closed) break;
    }
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace mteval
