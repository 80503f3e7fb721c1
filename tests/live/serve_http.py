#!/usr/bin/env python3
"""HTTP tests of `mteval serve` on a free loopback port: every path against what `mteval
status` prints, a hostile value kept as data, write methods refused, the size bounds, slow
clients and too many connections, and a replay that the server never holds up.

Usage: serve_http.py MTEVAL EXAMPLES_DIR
"""
import http.client
import json
import os
import socket
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import live_support  # noqa: E402
from live_support import DayTestCase, Server, day_lines, run  # noqa: E402

HOSTILE = '<script>window.hostile=1</script><img src=x onerror="window.hostile=2">'
CSP = ("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")


def json_lines(text):
    return [json.loads(line) for line in text.splitlines()]


class ServeTestCase(DayTestCase):
    """The example day, with a registration under a hostile mqid, and a server on it."""

    def setUp(self):
        super().setUp()
        self.append("".join(day_lines()))
        self.append(json.dumps({"sent": "messages/sent.fin#2", "mqid": HOSTILE,
                                "at": "2026-12-21T09:20:00Z"}) + "\n")
        self.assertEqual(run("replay", "--store", self.store, self.journal)[0], 0)
        self.server = Server(self.store)
        self.addCleanup(self.server.stop)

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def get_json(self, path, status=200):
        code, headers, body = self.request("GET", path)
        self.assertEqual((code, headers["Content-Type"]),
                         (status, "application/json; charset=utf-8"), body)
        return json.loads(body)


class EndpointTest(ServeTestCase):
    def test_each_api_path_gives_what_status_prints(self):
        status = self.status()
        originals = [o for o in status if "mqid" in o]
        replies = [o for o in status if "mqid" not in o]
        summary = self.get_json("/api/summary")
        self.assertEqual(summary, json.loads(run("status", "--store", self.store, "--summary",
                                                 "--json")[1]))
        self.assertEqual(summary["originals"], {"sent": 2, "acknowledged": 0, "rejected": 1,
                                                "delivered": 2, "aborted": 1})
        self.assertEqual((summary["pending"], summary["ambiguous"]), (1, 0))
        overdue = run("status", "--store", self.store, "--json", "--overdue", "30m", "--now",
                      "2026-12-21T09:30:00Z")[1]
        self.assertEqual(
            self.get_json("/api/originals?overdue=30m&now=2026-12-21T09:30:00Z"),
            json_lines(overdue))
        self.assertEqual([o["mqid"] for o in json_lines(overdue)], ["AMQ-0005"])
        self.assertEqual(self.get_json("/api/originals"), originals)
        self.assertEqual(self.get_json("/api/originals?state=rejected,aborted"),
                         [o for o in originals if o["state"] in ("rejected", "aborted")])
        # The hostile mqid registered the message of AMQ-0002 again: the same TRN, no MIR.
        for key, found in (("AMQ-0002", ["AMQ-0002"]), ("PAY-0002", [HOSTILE, "AMQ-0002"]),
                           ("BANKBEBBAXXX2222123457", ["AMQ-0002"])):
            with self.subTest(search=key):
                self.assertEqual(sorted(o["mqid"] for o in
                                        self.get_json("/api/originals?search=" + key)),
                                 sorted(found))
        self.assertEqual(self.get_json("/api/unresolved"), replies)
        history = run("status", "--store", self.store, "--json", "--history", "AMQ-0004")
        self.assertEqual(self.get_json("/api/history/AMQ-0004"), json_lines(history[1]))
        self.assertIn("error", self.get_json("/api/history/AMQ-0099", status=404))
        for query, reason in (("state=lost", 'state: no state "lost"'),
                              ("overdue=soon", "overdue: a duration is"),
                              ("now=today", "now: a time is RFC 3339"),
                              ("limit=0", "limit: a number from 1 to 5000"),
                              ("limit=5001", "limit: a number from 1 to 5000")):
            with self.subTest(query):
                self.assertIn(reason,
                              self.get_json("/api/originals?" + query, status=400)["error"])
        self.assertIn("error", self.get_json("/api/nothing", status=404))

    def test_a_long_list_comes_in_pages(self):
        everything = self.get_json("/api/originals")
        pages = []
        path = "/api/originals?limit=2&state=delivered,rejected,aborted,sent"
        while path:
            code, headers, body = self.request("GET", path)
            self.assertEqual(code, 200)
            pages.append([o["mqid"] for o in json.loads(body)])
            link = headers.get("Link")
            path = link[1:link.index(">")] if link else None
            if path:
                self.assertTrue(link.endswith('>; rel="next"'), link)
                self.assertIn("state=delivered%2Crejected%2Caborted%2Csent", path)
        self.assertEqual([len(page) for page in pages], [2, 2, 2])
        self.assertEqual(sum(pages, []), [o["mqid"] for o in everything])
        # A limit that takes every original gives no next page; the largest limit is taken.
        for limit in ("6", "5000"):
            code, headers, body = self.request("GET", "/api/originals?limit=" + limit)
            self.assertEqual((code, json.loads(body), headers.get("Link")),
                             (200, everything, None), limit)
        self.assertEqual(len(self.get_json("/api/unresolved?limit=1")), 1)

    def test_the_page_and_its_files_come_with_their_policy(self):
        for path, kind in (("/", "text/html"), ("/live.js", "text/javascript"),
                           ("/live.css", "text/css"), ("/live.svg", "image/svg+xml")):
            with self.subTest(path):
                code, headers, body = self.request("GET", path)
                self.assertEqual(code, 200)
                self.assertTrue(headers["Content-Type"].startswith(kind))
                self.assertEqual(headers["Content-Security-Policy"], CSP)
                self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
                # Nothing from elsewhere: no address of another site.
                text = body.decode("utf-8").replace('"http://www.w3.org/2000/svg"', "")
                self.assertNotRegex(text, r"(https?:)?//[a-z0-9.-]+[:/]")
        code, headers, body = self.request("HEAD", "/")
        self.assertEqual((code, body), (200, b""))

    def test_a_hostile_value_stays_data(self):
        originals = self.get_json("/api/originals?search=" + urllib.parse.quote(HOSTILE))
        self.assertEqual([o["mqid"] for o in originals], [HOSTILE])
        code, headers, body = self.request("GET", "/api/originals")
        self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
        # The page itself is the same text whatever the store holds: values only come as JSON.
        _, _, page = self.request("GET", "/")
        self.assertNotIn(b"hostile", page)
        self.assertEqual([(h["file"], h["outcome"]) for h in self.get_json(
            "/api/history/" + urllib.parse.quote(HOSTILE, safe=""))],
            [("messages/sent.fin#2", "registered")])

    def test_no_method_writes(self):
        for method in ("POST", "PUT", "PATCH", "DELETE", "OPTIONS"):
            with self.subTest(method):
                code, headers, body = self.request(method, "/api/summary", body=b"state=sent")
                self.assertEqual((code, headers["Allow"]), (405, "GET, HEAD"))
                self.assertIn(method + " is refused", json.loads(body)["error"])
        self.assertEqual(self.status(), self.status())

    def test_the_requests_size_is_bounded(self):
        # A body, which no request here has.
        code, _, _ = self.request("GET", "/api/summary", body=b"x" * 100)
        self.assertEqual(code, 413)
        # The request line and the headers.
        code, _, _ = self.request("GET", "/?" + "q" * 10000)
        self.assertEqual(code, 414)
        code, _, _ = self.request("GET", "/", headers={"X-Big%d" % i: "y" * 4000
                                                       for i in range(8)})
        self.assertEqual(code, 400)
        # A body too big for any bound is not read before the refusal.
        connection = socket.create_connection(("127.0.0.1", self.server.port), timeout=30)
        with connection:
            connection.sendall(b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               b"Content-Length: 1000000000\r\n\r\n")
            answer = connection.recv(4096)
        self.assertTrue(answer.startswith(b"HTTP/1.1 405 "), answer)

    def test_another_host_name_is_refused(self):
        code, _, _ = self.request("GET", "/api/summary", headers={"Host": "attacker.example"})
        self.assertEqual(code, 403)
        # Its own name beside another: which one counts would depend on who reads it.
        own = "127.0.0.1:%d" % self.server.port
        for hosts in ((own, "attacker.example"), ("attacker.example", own), (own, own)):
            with self.subTest(hosts=hosts):
                with socket.create_connection(("127.0.0.1", self.server.port),
                                              timeout=30) as connection:
                    connection.sendall(b"GET /api/summary HTTP/1.1\r\n" + b"".join(
                        b"Host: %s\r\n" % host.encode() for host in hosts) + b"\r\n")
                    answer = connection.recv(4096)
                self.assertTrue(answer.startswith(b"HTTP/1.1 400 "), answer)
        code, _, _ = self.request("GET", "/api/summary",
                                  headers={"Host": "localhost:%d" % self.server.port})
        self.assertEqual(code, 200)


class AbuseTest(ServeTestCase):
    def connect(self):
        connection = socket.create_connection(("127.0.0.1", self.server.port), timeout=30)
        self.addCleanup(connection.close)
        return connection

    def test_slow_clients_are_cut_off_and_others_still_served(self):
        slow = [self.connect() for _ in range(8)]
        for connection in slow:
            connection.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        started = time.monotonic()
        stopped = threading.Event()

        def trickle():
            while not stopped.is_set():
                for connection in slow:
                    try:
                        connection.sendall(b"X")
                    except OSError:
                        pass
                time.sleep(0.5)
        trickler = threading.Thread(target=trickle, daemon=True)
        trickler.start()
        try:
            self.assertEqual(self.get_json("/api/summary")["pending"], 1)
            served = time.monotonic() - started
            for connection in slow:
                answer = connection.recv(4096)
                self.assertTrue(answer == b"" or answer.startswith(b"HTTP/1.1 4"), answer)
        finally:
            stopped.set()
            trickler.join()
        print("served after %.1f s beside 8 slow clients" % served)

    def test_connections_beyond_the_bound_are_refused_at_once(self):
        # 8 workers and 32 waiting places: the first 40 connections, accepted in the order
        # they were opened, hold them however late the workers run; the next 20 are refused
        # on the accepting thread. (A held connection is cut off after the idle bound, 5 s,
        # which the server's accepting 60 connections stays well within.)
        idle = [self.connect() for _ in range(60)]
        for number, connection in enumerate(idle[40:], 41):
            self.assertTrue(connection.recv(4096).startswith(b"HTTP/1.1 503 "), number)
        # Each of the first 40 is served, in turn, when it asks.
        request = ("GET /api/summary HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n"
                   % self.server.port).encode()
        for connection in idle[:40]:
            connection.sendall(request)
        for number, connection in enumerate(idle[:40], 1):
            answer = b""
            while True:
                part = connection.recv(65536)
                if not part:
                    break
                answer += part
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), (number, answer[:100]))
        # Their places are free again.
        self.assertEqual(self.get_json("/api/summary")["pending"], 1)


def replay_beside_requests(test, store, fresh_store):
    """Replays 1,500 payments into `fresh_store` alone and into `store` while four clients ask
    a server on it for the delivered originals without pause; both replays must succeed and
    every answer be 200."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "store"))
    import traffic
    events = traffic.write_traffic(os.path.join(test.directory, "traffic"), 1500)
    journal = os.path.join(test.directory, "traffic", "day.jsonl")
    traffic.write_journal(journal, events)
    started = time.monotonic()
    test.assertEqual(run("replay", "--store", fresh_store, journal)[0], 0)
    alone = time.monotonic() - started
    # The server needs a store: one of the first event only.
    first = os.path.join(test.directory, "traffic", "first.jsonl")
    traffic.write_journal(first, events[:1])
    test.assertEqual(run("replay", "--store", store, first)[0], 0)
    server = Server(store)
    test.addCleanup(server.stop)
    stopped = threading.Event()
    answers = []

    def ask():
        while not stopped.is_set():
            connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
            connection.request("GET", "/api/originals?state=delivered")
            response = connection.getresponse()
            answers.append((response.status, len(json.loads(response.read()))))
            connection.close()
    askers = [threading.Thread(target=ask) for _ in range(4)]
    for asker in askers:
        asker.start()
    try:
        started = time.monotonic()
        code, _, stderr = run("replay", "--store", store, journal)
        beside = time.monotonic() - started
    finally:
        stopped.set()
        for asker in askers:
            asker.join()
    test.assertEqual((code, stderr), (0, ""))
    test.assertTrue(answers)
    test.assertEqual({status for status, _ in answers}, {200})
    test.assertEqual(answers[-1][1], 500)  # delivered by then: the first page of 1,500
    print("a replay of 4500 events: %.2f s alone, %.2f s beside %d requests" %
          (alone, beside, len(answers)))


class ConcurrentReplayTest(DayTestCase):
    def test_a_replay_is_never_held_up_by_the_server(self):
        replay_beside_requests(self, self.store, os.path.join(self.directory, "alone.db"))


class CommandLineTest(DayTestCase):
    def test_bad_addresses_and_an_absent_store_are_refused(self):
        self.append(day_lines()[0])
        self.assertEqual(run("replay", "--store", self.store, self.journal)[0], 0)
        for listen, reason in (("localhost:8080", "is no IPv4 address"),
                               ("127.0.0.1", "needs ADDR:PORT"),
                               ("127.0.0.1:65536", "is no port"),
                               ("127.0.0.1:http", "is no port"),
                               ("::1:8080", "is no IPv4 address nor a bracketed IPv6")):
            with self.subTest(listen):
                code, _, stderr = run("serve", "--store", self.store, "--listen", listen)
                self.assertEqual(code, 2)
                self.assertIn(reason, stderr)
        absent = os.path.join(self.directory, "absent.db")
        code, _, stderr = run("serve", "--store", absent, "--listen", "127.0.0.1:0")
        self.assertEqual(code, 2)
        self.assertIn("store: ", stderr)
        self.assertFalse(os.path.exists(absent))
        # A port taken by another server.
        server = Server(self.store)
        self.addCleanup(server.stop)
        code, _, stderr = run("serve", "--store", self.store, "--listen",
                              "127.0.0.1:%d" % server.port)
        self.assertEqual(code, 2)
        self.assertIn("cannot listen on 127.0.0.1:%d" % server.port, stderr)

    def test_ipv6_loopback(self):
        self.append(day_lines()[0])
        self.assertEqual(run("replay", "--store", self.store, self.journal)[0], 0)
        server = Server(self.store, "--listen", "[::1]:0")
        self.addCleanup(server.stop)
        self.assertTrue(server.url.startswith("http://[::1]:"), server.url)
        connection = http.client.HTTPConnection("::1", server.port, timeout=30)
        connection.request("GET", "/api/summary")
        response = connection.getresponse()
        self.assertEqual((response.status, json.loads(response.read())["originals"]["sent"]),
                         (200, 1))
        connection.close()


class PostgresTest(DayTestCase):
    """A PostgreSQL store, read in read-only transactions, whose URI never reaches a client."""

    def setUp(self):
        super().setUp()
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                        "store"))
        from postgres_server import PostgresServer
        self.postgres = PostgresServer()
        self.postgres_running = True
        self.addCleanup(self.stop_postgres)
        # A password in the URI, which the server must never show (the cluster trusts anyway).
        self.store = self.postgres.fresh_database() + "&password=pa55-w0rd-" + str(os.getpid())

    def stop_postgres(self):
        if self.postgres_running:
            self.postgres_running = False
            self.postgres.stop()

    def test_the_store_is_served_and_its_uri_never_shown(self):
        self.append("".join(day_lines()))
        self.assertEqual(run("replay", "--store", self.store, self.journal)[0], 0)
        server = Server(self.store)
        self.addCleanup(server.stop)
        status = self.status()
        bodies = []

        def get(path):
            connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
            connection.request("GET", path)
            response = connection.getresponse()
            body = response.read()
            connection.close()
            bodies.append(body)
            return response.status, body
        self.assertEqual(json.loads(get("/api/originals")[1]),
                         [o for o in status if "mqid" in o])
        self.assertEqual(json.loads(get("/api/unresolved")[1]),
                         [o for o in status if "mqid" not in o])
        self.assertEqual(json.loads(get("/api/summary")[1])["originals"]["delivered"], 2)
        self.assertEqual([o["mqid"] for o in json.loads(get("/api/originals?search=PAY-0002")[1])],
                         ["AMQ-0002"])
        self.assertEqual(
            [o["mqid"] for o in
             json.loads(get("/api/originals?overdue=30m&now=2026-12-21T09:30:00Z")[1])],
            ["AMQ-0005"])
        for path in ("/", "/live.js", "/live.css", "/api/history/AMQ-0001", "/nothing"):
            get(path)
        # The database gone: the server says so, still without the URI.
        self.stop_postgres()
        code, body = get("/api/summary")
        self.assertEqual(code, 503, body)
        for body in bodies:
            self.assertNotIn(b"pa55-w0rd", body)
            self.assertNotIn(b"postgresql:", body)
        self.assertNotIn("pa55-w0rd", server.stop()[1])

    def test_connections_ended_by_the_database_server_cost_no_request(self):
        # The server keeps a connection for each request under way; the database ends them
        # while they are idle (a restart, an administrator, idle_session_timeout).
        self.append("".join(day_lines()))
        self.assertEqual(run("replay", "--store", self.store, self.journal)[0], 0)
        server = Server(self.store)
        self.addCleanup(server.stop)

        def get(path="/api/summary"):
            connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
            try:
                connection.request("GET", path)
                response = connection.getresponse()
                return response.status, response.read()
            finally:
                connection.close()

        def restart():
            self.postgres.halt()
            self.postgres.start()

        def terminate():
            self.postgres.run_sql(self.store, b"SELECT pg_terminate_backend(pid) FROM"
                                              b" pg_stat_activity WHERE application_name ="
                                              b" 'mteval serve'")
        for end in (restart, terminate):
            with self.subTest(end.__name__):
                # Several at once, so that several connections are kept.
                answers = []
                threads = [threading.Thread(target=lambda: answers.append(get()[0]))
                           for _ in range(6)]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
                self.assertEqual(answers, [200] * 6)
                end()
                for path in ("/api/summary", "/api/originals", "/api/unresolved",
                             "/api/history/AMQ-0001", "/api/summary", "/api/summary",
                             "/api/summary"):
                    code, body = get(path)
                    self.assertEqual(code, 200, body)
        # The database gone, the answer still says so.
        self.stop_postgres()
        self.assertEqual(get()[0], 503)
        self.assertIn("mteval: store: ", server.stop()[1])

    def test_keys_the_store_cannot_hold_get_the_same_answer_from_both_stores(self):
        # libpq passes a parameter as a C string: a NUL would cut the key short and name
        # another original; PostgreSQL refuses bytes that are not UTF-8, which is the client's
        # error, not the store's failure.
        cases = [
            ("/api/history/AMQ-0001%00junk", 404, None),
            ("/api/history/%FF", 404, None),
            ("/api/originals?search=AMQ-0001%00junk", 200, []),
            ("/api/originals?search=%FF", 200, []),
            ("/api/originals?after=%FF", 400, None),
            ("/api/originals?after=AMQ-0001%00&limit=2", 400, None),
            ("/api/originals?after=AMQ-0003", 200, ["AMQ-0004", "AMQ-0005"]),
        ]
        self.append("".join(day_lines()))
        sqlite = os.path.join(self.directory, "day.db")
        for store in (self.store, sqlite):
            self.assertEqual(run("replay", "--store", store, self.journal)[0], 0)
            server = Server(store)
            self.addCleanup(server.stop)
            for path, status, mqids in cases:
                with self.subTest(store=store.split(":")[0], path=path):
                    connection = http.client.HTTPConnection("127.0.0.1", server.port,
                                                            timeout=30)
                    connection.request("GET", path)
                    response = connection.getresponse()
                    body = json.loads(response.read())
                    connection.close()
                    self.assertEqual(response.status, status, body)
                    if mqids is not None:
                        self.assertEqual([o["mqid"] for o in body], mqids)
            self.assertEqual(server.stop()[1], "")

    def test_a_replay_is_never_held_up_by_the_server(self):
        replay_beside_requests(self, self.store, self.postgres.fresh_database())


if __name__ == "__main__":
    live_support.MTEVAL = sys.argv[1]
    live_support.EXAMPLES = sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
