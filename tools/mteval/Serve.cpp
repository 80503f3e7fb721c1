#include "Serve.h"

#include <arpa/inet.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>

#include "ExitStatus.h"
#include "GuardedHttpServer.h"
#include "JsonWriter.h"
#include "LiveData.h"
#include "LivePage.h"
#include "Options.h"
#include "ResultsOutput.h"
#include "StandardError.h"
#include "StopSignals.h"
#include "StoreClient.h"
#include "store/FeedbackStore.h"

namespace mteval {
namespace {

const char kDefaultListen[] = "127.0.0.1:8080";
const char kJsonType[] = "application/json; charset=utf-8";

std::string serveUsageText() {
  return std::string("usage: mteval serve --store DB [--listen ADDR:PORT]\n") +
         "Serves the live page of the feedback store DB (an SQLite file or a postgresql://\n"
         "URI) and its JSON (/api/summary, /api/originals, /api/unresolved, /api/history/MQID)\n"
         "over HTTP, read-only, until SIGINT or SIGTERM.\n"
         "  --store DB           the store; it must exist\n"
         "  --listen ADDR:PORT   an IPv4 address or [IPv6] and a port (0: any free one); default\n"
         "                       " +
         kDefaultListen +
         "\n"
         "  --help, -h\n"
         "Exit status: 0 stopped by a signal, 2 bad options, no store or an address that\n"
         "cannot be listened on.\n";
}

struct ListenAddress {
  std::string host;  // without brackets
  int port = 0;
  bool loopback = false;
};

ListenAddress listenAddressOf(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos)
    throw UsageError("--listen needs ADDR:PORT, not \"" + text + "\"");
  ListenAddress address;
  address.host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  const bool bracketed =
      address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']';
  if (bracketed) address.host = address.host.substr(1, address.host.size() - 2);
  unsigned char bytes[sizeof(in6_addr)];
  const bool v4 = !bracketed && inet_pton(AF_INET, address.host.c_str(), bytes) == 1;
  const bool v6 = bracketed && inet_pton(AF_INET6, address.host.c_str(), bytes) == 1;
  if (!v4 && !v6) {
    throw UsageError("--listen: \"" + address.host +
                     "\" is no IPv4 address nor a bracketed IPv6 address");
  }
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
    throw UsageError("--listen: \"" + port + "\" is no port");
  }
  address.port = std::stoi(port);
  address.loopback =
      v4 ? bytes[0] == 127 : IN6_IS_ADDR_LOOPBACK(reinterpret_cast<in6_addr*>(bytes));
  return address;
}

struct ServeOptions {
  std::optional<std::string> store;
  ListenAddress listen = listenAddressOf(kDefaultListen);
  bool help = false;
};

ServeOptions parseServeOptions(const std::vector<std::string>& arguments) {
  ServeOptions options;
  OptionTable table;
  table.flags = {{"--help", [&options] { options.help = true; }}};
  table.values = {
      {"--store", [&options](const std::string& v) { options.store = v; }},
      {"--listen", [&options](const std::string& v) { options.listen = listenAddressOf(v); }}};
  readArguments(arguments, table, [](const std::string& argument) {
    throw UsageError("unexpected argument \"" + argument + "\"");
  });
  if (!options.help && !options.store) throw UsageError("--store DB is required");
  return options;
}

// Connections to the store, one per request under way, kept for the next requests. A
// connection that failed is dropped, so that the next request opens a new one.
class StorePool {
 public:
  explicit StorePool(std::string location) : m_Location(std::move(location)) {
    m_Idle.push_back(openOne());
  }

  // Runs `work` with a connection of its own. Throws Orvane::StoreError.
  template <typename Work>
  auto with(Work work) {
    std::unique_ptr<Orvane::FeedbackStore> store;
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      if (!m_Idle.empty()) {
        store = std::move(m_Idle.back());
        m_Idle.pop_back();
      }
    }
    if (store) {
      // A connection kept idle may have been ended meanwhile (the PostgreSQL server restarted,
      // or ends idle sessions): a read that fails on one is read again on a new one, which
      // fails in turn if the store does. Not after a wait for the schema lock past its bound.
      try {
        return withOne(std::move(store), work);
      } catch (const Orvane::StoreBusy&) {
        throw;
      } catch (const Orvane::StoreError&) {
      }
    }
    return withOne(openOne(), work);
  }

 private:
  template <typename Work>
  auto withOne(std::unique_ptr<Orvane::FeedbackStore> store, Work& work) {
    try {
      auto result = work(*store);
      keep(std::move(store));
      return result;
    } catch (const Orvane::StoreError&) {
      throw;
    } catch (...) {
      keep(std::move(store));
      throw;
    }
  }

  void keep(std::unique_ptr<Orvane::FeedbackStore> store) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Idle.push_back(std::move(store));
  }

  std::unique_ptr<Orvane::FeedbackStore> openOne() {
    return Orvane::FeedbackStore::open(m_Location, Orvane::FeedbackStore::Opening::kReadOnly,
                                       storeClient("serve"));
  }

  const std::string m_Location;
  std::mutex m_Mutex;
  std::vector<std::unique_ptr<Orvane::FeedbackStore>> m_Idle;
};

std::string errorJson(const std::string& message) {
  nlohmann::json error;
  error["error"] = message;
  return jsonText(error);
}

void fail(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content(errorJson(message), kJsonType);
}

// Every response: scripts and styles from the server itself only, never inline; nothing framed,
// sniffed, cached or told where it came from.
httplib::Headers securityHeaders() {
  return {{"Content-Security-Policy",
           "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
           "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
          {"X-Content-Type-Options", "nosniff"},
          {"X-Frame-Options", "DENY"},
          {"Referrer-Policy", "no-referrer"},
          {"Cross-Origin-Resource-Policy", "same-origin"},
          {"Cache-Control", "no-store"}};
}

// The names under which a loopback server may be asked for: another name is a page of another
// site that a resolver pointed at this machine (DNS rebinding), which must not read the store.
bool allowedHost(const std::string& host, const ListenAddress& listen, int port) {
  if (!listen.loopback) return true;
  const std::string suffix = ":" + std::to_string(port);
  for (const std::string& name : {std::string("localhost"), std::string("127.0.0.1"),
                                  std::string("[::1]"), "[" + listen.host + "]", listen.host}) {
    if (host == name + suffix || (port == 80 && host == name)) return true;
  }
  return false;
}

QueryParameter parameterOf(const httplib::Request& req) {
  return [&req](const std::string& name) -> std::optional<std::string> {
    if (!req.has_param(name.c_str())) return std::nullopt;
    return req.get_param_value(name.c_str());
  };
}

// `text` as a URL's query writes it: each byte but the unreserved ones as %XX, so that nothing
// of it can end the header it goes into.
std::string percentEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += c;
    } else {
      encoded += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return encoded;
}

// The address of the page after this one: the same query, after `after`.
std::string nextPage(const httplib::Request& req, const std::string& after) {
  std::string query;
  for (const auto& parameter : req.params) {
    if (parameter.first == "after") continue;
    query += percentEncoded(parameter.first) + "=" + percentEncoded(parameter.second) + "&";
  }
  return req.path + "?" + query + "after=" + percentEncoded(after);
}

// httplib takes a route as a regular expression.
std::string regexEscaped(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (std::string(".^$|()[]{}*+?\\").find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

void addRoutes(httplib::Server& server, StorePool& stores) {
  for (const PageFile& file : livePageFiles()) {
    server.Get(regexEscaped(file.path), [&file](const httplib::Request&, httplib::Response& res) {
      res.set_content(file.content.data(), file.content.size(), file.type);
    });
  }
  // A store that fails is the server's trouble, said in the error (never the store's URI:
  // StoreError leaves it out).
  const auto answer = [&stores](const httplib::Request& req, httplib::Response& res, auto query) {
    try {
      const std::optional<LiveDocument> document = stores.with(query);
      if (!document) return fail(res, 404, "no such original");
      res.set_content(document->json, kJsonType);
      if (document->nextAfter) {
        res.set_header("Link", "<" + nextPage(req, *document->nextAfter) + ">; rel=\"next\"");
      }
    } catch (const BadQuery& e) {
      fail(res, 400, e.what());
    } catch (const Orvane::StoreError& e) {
      printError(std::string("store: ") + e.what());
      fail(res, 503, std::string("store: ") + e.what());
    }
  };
  server.Get("/api/summary", [answer](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [](Orvane::FeedbackStore& store) {
      return std::optional<LiveDocument>(summaryJson(store));
    });
  });
  server.Get("/api/originals", [answer](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [&req](Orvane::FeedbackStore& store) {
      return std::optional<LiveDocument>(originalsJson(store, parameterOf(req)));
    });
  });
  server.Get("/api/unresolved", [answer](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [&req](Orvane::FeedbackStore& store) {
      return std::optional<LiveDocument>(unresolvedJson(store, parameterOf(req)));
    });
  });
  server.Get("/api/history/(.+)", [answer](const httplib::Request& req, httplib::Response& res) {
    const std::string mqid = req.matches[1];
    answer(req, res, [&mqid](Orvane::FeedbackStore& store) { return historyJson(store, mqid); });
  });
}

// Refuses what a read-only server never does, before routing reads anything more.
httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res,
                                        const ListenAddress& listen, int port) {
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    res.set_header("Connection", "close");
    fail(res, 405, "this server only reads: " + req.method + " is refused");
    return httplib::Server::HandlerResponse::Handled;
  }
  const std::string length = req.get_header_value("Content-Length");
  if (req.has_header("Transfer-Encoding") || (!length.empty() && length != "0")) {
    res.set_header("Connection", "close");
    fail(res, 413, "a request carries no body here");
    return httplib::Server::HandlerResponse::Handled;
  }
  // Two names would be read one here and the other by a proxy in between.
  if (req.get_header_value_count("Host") > 1) {
    res.set_header("Connection", "close");
    fail(res, 400, "a request names one Host");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (!allowedHost(req.get_header_value("Host"), listen, port)) {
    fail(res, 403, "this server answers to its own address only");
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace

int serveCommand(const std::vector<std::string>& arguments) {
  ServeOptions options;
  if (const auto done = readCommandOptions(
          [&] {
            options = parseServeOptions(arguments);
            return options.help;
          },
          serveUsageText(), "serve"))
    return *done;
  // Before any thread starts, which inherits the blocking of the signals.
  StopSignals stop;
  std::unique_ptr<StorePool> stores;
  try {
    stores = std::make_unique<StorePool>(*options.store);
  } catch (const Orvane::StoreError& e) {
    printError(std::string("store: ") + e.what());
    return kExitUsage;
  }
  GuardedHttpServer server{HttpLimits()};
  server.set_default_headers(securityHeaders());
  server.set_payload_max_length(0);
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) fail(res, res.status, "no such page");
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
        std::string reason = "unknown failure";
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          reason = e.what();
        } catch (...) {
        }
        printError("serve: " + reason);
        fail(res, 500, "the server failed; its log says why");
      });
  addRoutes(server, *stores);

  const ListenAddress& listen = options.listen;
  const int port = listen.port == 0
                       ? server.bind_to_any_port(listen.host)
                       : (server.bind_to_port(listen.host, listen.port) ? listen.port : -1);
  if (port <= 0) {
    printError("serve: cannot listen on " + listen.host + ":" + std::to_string(listen.port));
    return kExitUsage;
  }
  if (!server.widenBacklog()) {
    printError("serve: cannot listen on " + listen.host + ":" + std::to_string(port) + ": " +
               std::strerror(errno));
    return kExitUsage;
  }
  server.set_pre_routing_handler(
      [&listen, port](const httplib::Request& req, httplib::Response& res) {
        return screen(req, res, listen, port);
      });
  const std::string shown =
      listen.host.find(':') == std::string::npos ? listen.host : "[" + listen.host + "]";
  resultsOutput().stream() << "serving http://" << shown << ":" << port << "/\n";
  resultsOutput().flush();
  std::atomic<bool> ended(false);
  bool listened = true;
  std::thread serving([&] {
    listened = server.listen_after_bind();
    ended = true;
  });
  while (!ended && !stop.wait(std::chrono::milliseconds(200))) {
  }
  server.stop();
  serving.join();
  if (!listened) {
    printError("serve: the listening socket failed");
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace mteval
