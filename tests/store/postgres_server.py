"""A PostgreSQL server of a test's own: a new cluster in a temporary directory, reachable only
through a Unix socket there. Run as root, the server runs as the system user "postgres".

The one implementation of it: the C++ tests (tests/support/PostgresServer.cpp) run this file as
`postgres_server.py serve`, which starts a server, prints the URI of its database "postgres" on
a line and stops the server when its standard input ends."""
import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile


class PostgresServer:
    def __init__(self, fsync=False):
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin/pg_ctl"))
        if not bins:
            raise RuntimeError("PostgreSQL is not installed (/usr/lib/postgresql)")
        self._bin = os.path.dirname(bins[-1])
        self._root = os.geteuid() == 0
        self.directory = tempfile.mkdtemp(prefix="orvane-pg-")
        os.chmod(self.directory, 0o755)
        self._data = os.path.join(self.directory, "data")
        self._socket = os.path.join(self.directory, "sock")
        os.mkdir(self._data, 0o700)
        os.mkdir(self._socket, 0o755)
        if self._root:
            user = pwd.getpwnam("postgres")
            for path in (self._data, self._socket):
                os.chown(path, user.pw_uid, user.pw_gid)
        self._port = str(20000 + os.getpid() % 30000)
        self._run("initdb", "-D", self._data, "-A", "trust", "-U", "postgres", "--no-sync")
        self._options = "-k %s -p %s -c listen_addresses=''" % (self._socket, self._port)
        if not fsync:
            # A test's server never outlives a crash of the machine.
            self._options += " -c fsync=off"
        self.start()
        self._databases = 0

    def start(self):
        """Starts the server on its data directory (again, after halt())."""
        self._run("pg_ctl", "-D", self._data, "-w", "-l", os.path.join(self._socket, "log"),
                  "-o", self._options, "start")

    def halt(self):
        """Stops the server at once, as a crash would, keeping its data for start()."""
        self._run("pg_ctl", "-D", self._data, "-m", "immediate", "stop")

    def _run(self, program, *arguments):
        command = [os.path.join(self._bin, program), *arguments]
        if self._root:
            command = ["runuser", "-u", "postgres", "--", *command]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       timeout=120)

    def fresh_database(self):
        """Creates a new, empty database and returns its libpq URI."""
        self._databases += 1
        name = "store%d" % self._databases
        self._run("createdb", "-h", self._socket, "-p", self._port, "-U", "postgres", name)
        return self.uri(name)

    def uri(self, database):
        """Returns the libpq URI of `database` on this server."""
        return "postgresql:///%s?host=%s&port=%s&user=postgres" % (database, self._socket,
                                                                  self._port)

    def _psql(self, uri, *arguments):
        command = [os.path.join(self._bin, "psql"), "-q", "-X", "-v", "ON_ERROR_STOP=1",
                   "-d", uri, *arguments]
        if self._root:
            command = ["runuser", "-u", "postgres", "--", *command]
        return command

    def run_sql(self, uri, script):
        """Runs the SQL text `script` (bytes) with psql on the database of `uri`, stopping at
        the first error."""
        subprocess.run(self._psql(uri), input=script, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=120)

    def rows_sql(self, uri, query):
        """Returns the rows of the SQL text `query` on the database of `uri`, each as its
        columns joined by "|"."""
        completed = subprocess.run(self._psql(uri, "-A", "-t", "-c", query), check=True,
                                   capture_output=True, text=True, timeout=120)
        return completed.stdout.splitlines()

    def session(self, uri):
        """Returns psql running on the database of `uri` as a process that reads its commands
        from its standard input (text, line-buffered) and writes their output to its standard
        output; the session ends with its input."""
        return subprocess.Popen(self._psql(uri), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                text=True, bufsize=1)

    def refused_transactions(self):
        """The transactions that the server refused so far for a conflict with a concurrent one
        (a serialisation failure, a deadlock, a unique key inserted first), as its log tells:
        each is run again."""
        reasons = ("could not serialize access", "deadlock detected",
                   "duplicate key value violates unique constraint")
        with open(os.path.join(self._socket, "log"), errors="replace") as log:
            return sum(1 for line in log if "ERROR:" in line and any(r in line for r in reasons))

    def stop(self):
        try:
            self.halt()
        finally:
            shutil.rmtree(self.directory, ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1:] != ["serve"]:
        sys.exit("usage: postgres_server.py serve")
    server = PostgresServer()
    try:
        print(server.uri("postgres"), flush=True)
        sys.stdin.read()
    finally:
        server.stop()
