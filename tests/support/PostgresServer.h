#ifndef ORVANE_TESTS_SUPPORT_POSTGRESSERVER_H_
#define ORVANE_TESTS_SUPPORT_POSTGRESSERVER_H_

#include <sys/types.h>

#include <string>

namespace testsupport {

// A PostgreSQL server of the test's own: a new cluster in a temporary directory, reachable only
// through a Unix socket there, stopped and removed with the object. tests/store/postgres_server.py
// makes it, for the Python tests and, run as a child process, for these; run as root, the server
// runs as the system user "postgres", which refuses no test since authentication is "trust".
class PostgresServer {
 public:
  // Creates and starts the cluster. Throws std::runtime_error when it does not start (the
  // script's error is on standard error).
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Returns the libpq URI of the database "postgres" on this server.
  const std::string& uri() const { return m_Uri; }

  // Creates the schema `name` and returns a URI whose connections create and find their tables
  // there, so that each test has a database of its own at little cost.
  std::string freshSchema(const std::string& name) const;

 private:
  // Ends the script, which stops the server and removes its cluster, and waits for it.
  void stop();

  pid_t m_Script = -1;
  int m_Control = -1;  // the script's standard input: closing it stops the server
  std::string m_Uri;
};

}  // namespace testsupport

#endif  // ORVANE_TESTS_SUPPORT_POSTGRESSERVER_H_
