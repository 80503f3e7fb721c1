#ifndef ORVANE_TOOLS_MTEVAL_GUARDEDHTTPSERVER_H_
#define ORVANE_TOOLS_MTEVAL_GUARDEDHTTPSERVER_H_

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace mteval {

// What one client may take of a server that serves clients it does not trust.
struct HttpLimits {
  std::size_t workers = 8;   // requests served at once
  std::size_t waiting = 32;  // connections accepted and waiting for a worker; beyond, refused
  // From a request's first byte to its response's last: a slow client is cut off then, however
  // it trickles its bytes.
  std::chrono::milliseconds requestTime{5000};
  std::chrono::milliseconds idleTime{5000};  // a kept-alive connection waiting for a request
  std::size_t headBytes = 16 * 1024;         // request line and headers of one request
  std::size_t requestsPerConnection = 100;
};

// An httplib server held to `HttpLimits`: at most `workers + waiting` connections open at once
// (the next ones get "503 Service Unavailable" and are closed), each request within its time
// and its size, a kept-alive connection closed when idle. It reads no request body: a request
// that has one is refused with "413 Payload Too Large" by the handler that the caller sets
// through set_pre_routing_handler, or cut off at the size bound.
class GuardedHttpServer : public httplib::Server {
 public:
  explicit GuardedHttpServer(const HttpLimits& limits);

  // httplib listens with a backlog of 5: a burst of clients beyond it waits for the kernel's
  // connection retries, a second and more, before the server sees it and can answer or refuse
  // it. REQUIRES: bound to a port. Returns false, errno set, if the socket refuses.
  bool widenBacklog();

 private:
  // httplib's own handling of a connection, with a stream that holds it to the limits; a
  // member of the 0.11 series, which the configuration requires.
  bool process_and_close_socket(socket_t sock) override;

  HttpLimits m_Limits;
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_GUARDEDHTTPSERVER_H_
