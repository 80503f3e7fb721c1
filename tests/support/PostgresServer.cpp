#include "PostgresServer.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

extern char** environ;

namespace testsupport {
namespace {

struct ConnectionFinisher {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};

// Reads what `fd` holds up to its first line break, which it drops; stops at the end.
std::string readLine(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') return line;
    line += c;
  }
}

}  // namespace

PostgresServer::PostgresServer() {
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    throw std::runtime_error("cannot make a pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  std::string python = "python3";
  std::string script = ORVANE_POSTGRES_SERVER_SCRIPT;
  std::string serve = "serve";
  char* argv[] = {python.data(), script.data(), serve.data(), nullptr};
  const int spawned = posix_spawnp(&m_Script, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  if (spawned != 0) {
    close(input[1]);
    close(output[0]);
    throw std::runtime_error("cannot run " + script);
  }
  m_Control = input[1];
  m_Uri = readLine(output[0]);
  close(output[0]);
  if (m_Uri.compare(0, 13, "postgresql://") != 0) {
    stop();
    throw std::runtime_error("the PostgreSQL server did not start (" + script + ")");
  }
}

PostgresServer::~PostgresServer() { stop(); }

void PostgresServer::stop() {
  if (m_Control >= 0) close(m_Control);
  m_Control = -1;
  if (m_Script > 0) {
    int status = 0;
    while (waitpid(m_Script, &status, 0) < 0 && errno == EINTR) {
    }
  }
  m_Script = -1;
}

std::string PostgresServer::freshSchema(const std::string& name) const {
  const std::unique_ptr<PGconn, ConnectionFinisher> connection(PQconnectdb(m_Uri.c_str()));
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(connection.get()));
  }
  // `name` is the test's own identifier, quoted as one.
  const std::unique_ptr<char, decltype(&PQfreemem)> quoted(
      PQescapeIdentifier(connection.get(), name.c_str(), name.size()), &PQfreemem);
  PGresult* result =
      PQexec(connection.get(), (std::string("CREATE SCHEMA ") + quoted.get()).c_str());
  const bool created = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  if (!created) throw std::runtime_error("cannot create schema " + name);
  return m_Uri + "&options=-csearch_path%3D" + name;
}

}  // namespace testsupport
