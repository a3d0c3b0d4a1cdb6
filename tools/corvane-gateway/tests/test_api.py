"""The JSON API over HTTP, from real clients (Python's urllib, curl,
pymodbus, promtool and an OpenAPI validator from npm) against the gateway in
front of simulated lines: every route, every error from its real cause, the
event stream, the metrics and the token."""

import json
import os
import shutil
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from gateway_support import (PYMODBUS_MISSING, SLOW, Client, Gateway, GatewayTest, SharedLines, Sim,
                             wait_for)
from http_support import JSON, EventStream, request

HERE = os.path.dirname(os.path.abspath(__file__))
PROMTOOL = shutil.which("promtool")
VALIDATOR = os.path.join(HERE, "openapi", "node_modules", "@seriousme", "openapi-schema-validator")
CURL = shutil.which("curl")
MANUFACTURING = [4321, 3, 7, 2025, 11, 30, 812]


def problem_of(test, answer, status, *words):
    """Checks an RFC 9457 answer: its status, its fields and words of its detail."""
    test.assertEqual(answer.status, status, answer)
    test.assertEqual(answer.headers["Content-Type"], "application/problem+json")
    body = answer.json()
    test.assertEqual(body["status"], status)
    test.assertTrue(body["type"] and body["title"] and body["detail"], body)
    for word in words:
        test.assertIn(word, body["detail"])
    test.assertNotIn("Access-Control-Allow-Origin", answer.headers)
    return body


class Lines(SharedLines):
    """One gateway, four lines: A (modules 3, 10, maintenance allowed) and B
    (3, 21) serve normally, C is read-only, D's simulator corrupts every
    answer and its configured module 7 is not on the line."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="corvane-gateway-api-")
        cls.sims = []
        try:
            cls.a = cls._sim("A", "3,10", ["--manu-info", ",".join(map(str, MANUFACTURING))])
            cls.b = cls._sim("B", "3,21")
            cls.c = cls._sim("C", "3")
            cls.d = cls._sim("D", "3", ["--corrupt", "1"])
            cls.gw = Gateway([(cls.a.link, ["--poll-ms", "200", "--modules", "3,10", "--allow-maintenance"]),
                              (cls.b.link, ["--poll-ms", "200", "--modules", "3,21"]),
                              (cls.c.link, ["--read-only", "--poll-ms", "200", "--modules", "3"]),
                              (cls.d.link, ["--modules", "3,7"])],
                             extra=["--http", "127.0.0.1:0"])
            cls.url = cls.gw.http
        except BaseException:
            cls.tearDownClass()
            raise

    def setUp(self):
        self.marks = {s.name: s.mark() for s in self.sims}

    def sent(self, sim):
        sim.settle()
        found = sim.commands(self.marks[sim.name])
        self.marks[sim.name] = sim.mark()
        return found

    def api(self, path, method="GET", body=None, headers=None):
        return request(self.url + path, method, body, headers)


class Routes(Lines):
    def test_lines_and_modules_as_read_from_the_image(self):
        lines = self.api("/api/v1/lines")
        self.assertEqual(lines.status, 200)
        self.assertEqual(lines.headers["Content-Type"], "application/json")
        self.assertEqual([(l["line"], l["port"], l["baud"], l["state"], l["modules"]) for l in lines.json()],
                         [(1, self.a.link, 9600, "serving", [3, 10]), (2, self.b.link, 9600, "serving", [3, 21]),
                          (3, self.c.link, 9600, "serving", [3]), (4, self.d.link, 9600, "serving", [3, 7])])
        self.assertEqual(lines.json()[0]["modbus"], "127.0.0.1:%d" % self.gw.port(self.a.link))
        self.assertEqual(self.api("/api/v1/lines/2").json(), lines.json()[1])

        module = self.api("/api/v1/lines/1/modules/3").json()
        self.assertEqual((module["line"], module["id"], module["answering"]), (1, 3, True))
        self.assertLess(module["age_ms"], 3000)
        self.assertEqual([c["channel"] for c in module["channels"]], [0, 1, 2, 3])
        self.assertEqual(set(module["channels"][0]), {"channel", "intensity", "current", "delay", "strobe",
                                                       "mode", "on"})
        self.assertIs(module["channels"][0]["on"], False)
        m = module["manufacturing"]
        self.assertEqual([m[k] for k in ("board", "version", "revision", "year", "month", "day", "batch")],
                         MANUFACTURING)
        self.assertEqual(set(module["software"]), {"version", "revision"})
        self.assertEqual((module["speed_code"], module["comm_mode"]), (1, 0))
        self.assertIn("pld", module)
        self.assertEqual([x["id"] for x in self.api("/api/v1/lines/2/modules").json()], [3, 21])
        # Configured but never heard: listed, not answering, its record unknown.
        silent = {m["id"]: m for m in self.api("/api/v1/lines/4/modules").json()}[7]
        self.assertEqual((silent["answering"], silent["age_ms"], silent["pld"]), (False, None, None))
        self.assertIsNone(silent["manufacturing"]["board"])

    def test_a_channel_write_reaches_the_module_and_modbus_sees_it(self):
        answer = self.api("/api/v1/lines/1/modules/3/channels/2", "PATCH", {"intensity": 200, "mode": 3})
        self.assertEqual(answer.status, 200, answer)
        self.assertEqual((answer.json()["intensity"], answer.json()["mode"], answer.json()["channel"]), (200, 3, 2))
        self.assertEqual(self.sent(self.a), ["module 3: set CH2 intensity 200", "module 3: set CH2 mode 3"])
        if not PYMODBUS_MISSING:
            m = Client(self.gw.port(self.a.link))
            self.addCleanup(m.close)
            self.assertEqual(m.registers(3, 2), [200])
        for body, expected in [({"on": True}, "module 3: switch CH1 on"),
                               ({"current": 4000, "delay": 20480, "strobe": 1},
                                None)]:
            with self.subTest(body=body):
                answer = self.api("/api/v1/lines/1/modules/3/channels/1", "PATCH", body)
                self.assertEqual(answer.status, 200, answer)
                for key, value in body.items():
                    self.assertEqual(answer.json()[key], value)
                if expected:
                    self.assertEqual(self.sent(self.a), [expected])
        for body in [None, {}]:  # the panel posts {}
            with self.subTest(strobe_body=body):
                answer = self.api("/api/v1/lines/1/modules/3/channels/1/strobe", "POST", body, headers=JSON)
                self.assertEqual(answer.status, 200, answer)
                self.assertEqual(self.sent(self.a)[-1], "module 3: switch CH1 strobe")

    def test_four_channels_go_as_one_frame_where_all_four_set_a_value(self):
        same = {"channels": [{"intensity": 9, "on": True}] * 4}
        answer = self.api("/api/v1/lines/2/modules/21", "PATCH", same)
        self.assertEqual(answer.status, 200)
        self.assertEqual((answer.json()["line"], answer.json()["id"]), (2, 21), "the module object")
        self.assertEqual([(c["intensity"], c["on"]) for c in answer.json()["channels"]], [(9, True)] * 4)
        self.assertEqual(self.sent(self.b), ["module 21: set all intensities 9 9 9 9",
                                             "module 21: switch all channels on"])
        mixed = {"channels": [{"current": 1}, {"current": 2}, {"current": 3, "mode": 1}, {"current": 4}]}
        answer = self.api("/api/v1/lines/2/modules/21", "PATCH", mixed)
        self.assertEqual([c["current"] for c in answer.json()["channels"]], [1, 2, 3, 4])
        self.assertEqual(self.sent(self.b), ["module 21: set all currents 1 2 3 4", "module 21: set CH2 mode 1"])
        partial = {"channels": [{"on": False}, {"on": True}, {"on": False}, {}]}
        self.assertEqual(self.api("/api/v1/lines/2/modules/21", "PATCH", partial).status, 200)
        self.assertEqual(self.sent(self.b), ["module 21: switch CH0 off", "module 21: switch CH1 on",
                                             "module 21: switch CH2 off"])

    def test_every_field_is_checked_before_anything_is_sent(self):
        cases = [
            ({"intensity": 256}, 422, "intensity", "0 to 255"),
            ({"intensity": -1}, 422, "intensity", "0 to 255"),
            ({"current": 65536}, 422, "current", "0 to 65535"),
            ({"delay": 1.5}, 422, "delay", "0 to 65535"),
            ({"strobe": "10"}, 422, "strobe", "0 to 65535"),
            ({"mode": 5}, 422, "mode", "0 to 4"),
            ({"on": 1}, 422, "on", "true or false"),
            ({"intensity": 10, "mode": 9}, 422, "mode"),
            ({"intensity": 10, "colour": 1}, 400, "colour"),
            ([1, 2], 400, "object"),
        ]
        for body, status, *words in cases:
            with self.subTest(body=body):
                problem_of(self, self.api("/api/v1/lines/1/modules/10/channels/0", "PATCH", body), status, *words)
        for body, status, *words in [({"channels": [{}] * 3}, 422, "four"),
                                     ({"channels": [{}, {}, {}, {"intensity": 300}]}, 422, "channels[3].intensity"),
                                     ({"channel": []}, 400, "channels")]:
            with self.subTest(body=body):
                problem_of(self, self.api("/api/v1/lines/1/modules/10", "PATCH", body), status, *words)
        problem_of(self, self.api("/api/v1/lines/1/modules/10/channels/0", "PATCH", b"{intensity: 1}", JSON), 400)
        self.assertEqual(self.sent(self.a), [])

    def test_each_error_from_its_cause(self):
        cases = [
            ("/api/v1/lines/9", "GET", None, {}, 404, "no line 9"),
            ("/api/v1/lines/1/modules/4", "GET", None, {}, 404, "no module 4"),
            ("/api/v1/lines/1/modules/3/channels/4", "PATCH", {"on": True}, {}, 404, "channels 0 to 3"),
            ("/api/v1/nothing", "GET", None, {}, 404, "no such path"),
            ("/nothing.js", "GET", None, {}, 404, "no such path"),
            ("/api/v1/lines", "POST", None, JSON, 405, "POST"),
            ("/api/v1/lines/1/modules/3", "DELETE", None, {}, 405, "DELETE"),
            ("/api/v1/lines/1/modules/3/channels/0", "PATCH", b'{"on": true}', {}, 415, "application/json"),
            ("/api/v1/lines/1/modules/3/channels/0", "PATCH", b'{"on": true}', {"Content-Type": "text/plain"}, 415, "application/json"),
            ("/api/v1/lines/1/modules/3/channels/0", "PATCH", b" " * 5000, JSON, 413, "4096"),
            ("/api/v1/lines/3/modules/3/channels/0", "PATCH", {"on": True}, {}, 403, "read-only"),
            ("/api/v1/lines/2/modules/3/save-flash", "POST", None, JSON, 403, "--allow-maintenance"),
            ("/api/v1/lines/1/modules/3/channels/0", "PATCH", {"on": True}, {"Origin": "http://evil.example"}, 403, "Origin"),
            ("/api/v1/lines", "GET", None, {"Host": "evil.example"}, 403, "Host"),
            ("/api/v1/lines/1/modules/3/module-id", "PUT", {"id": 10}, {}, 409, "already"),
            ("/api/v1/lines/1/modules/3/module-id", "PUT", {"id": 32}, {}, 422, "1 to 31"),
            ("/api/v1/lines/1/modules/3/speed-code", "PUT", {"speed": 2}, {}, 400, "code"),
            ("/api/v1/lines/4/modules/7/channels/0", "PATCH", {"on": True}, {}, 504, "did not answer"),
            ("/api/v1/lines/4/modules/3/channels/0", "PATCH", {"intensity": 1}, {}, 502, "refused"),
        ]
        for path, method, body, headers, status, words in cases:
            with self.subTest(path=path, method=method, status=status):
                answer = self.api(path, method, body, headers)
                problem_of(self, answer, status, words)
                if status == 405:
                    self.assertTrue(answer.headers["Allow"])
        self.assertEqual(self.sent(self.a), [], "no refused request reaches a module")
        self.assertEqual(self.sent(self.c), [])

    def test_the_origin_and_host_a_browser_on_this_machine_sends(self):
        host = self.url.split("//")[1]
        answer = self.api("/api/v1/lines/1/modules/10/channels/3", "PATCH", {"on": False},
                          {"Origin": "http://" + host})
        self.assertEqual(answer.status, 200, answer)
        self.assertEqual(self.api("/", headers={"Host": host}).status, 200)
        self.assertEqual(self.api("/").headers["Content-Type"], "text/html; charset=utf-8")

    def test_maintenance_writes(self):
        self.assertEqual(self.api("/api/v1/lines/1/modules/10/save-flash", "POST", headers=JSON).status, 200)
        self.assertEqual(self.sent(self.a), ["module 10: save settings to flash"])
        answer = self.api("/api/v1/lines/1/modules/10/module-id", "PUT", {"id": 12})
        self.assertEqual((answer.status, answer.json()["id"]), (200, 12), answer)
        self.assertEqual(self.sent(self.a), ["module 10: change ID to 12"])
        self.assertEqual(self.api("/api/v1/lines/1").json()["modules"], [3, 12])
        self.assertEqual(self.api("/api/v1/lines/1/modules/12/module-id", "PUT", {"id": 10}).status, 200)
        self.assertEqual(self.sent(self.a), ["module 12: change ID to 10"])

    def test_events_open_with_the_state_and_follow_every_source(self):
        stream = EventStream(self.url)
        self.addCleanup(stream.close)
        self.assertEqual((stream.status, stream.headers["content-type"]), (200, "text/event-stream"))
        first = []
        while len(first) < 4 + 7:  # four lines, seven modules
            first.append(stream.next())
        self.assertEqual(sorted((e, d.get("line"), d.get("id")) for e, d in first if e == "module"),
                         [("module", 1, 3), ("module", 1, 10), ("module", 2, 3), ("module", 2, 21),
                          ("module", 3, 3), ("module", 4, 3), ("module", 4, 7)])
        self.assertEqual(sorted((d for e, d in first if e == "line"), key=lambda d: d["line"]),
                         self.api("/api/v1/lines").json(), "a line event carries the object of GET /lines")
        if not PYMODBUS_MISSING:
            m = Client(self.gw.port(self.b.link))
            self.addCleanup(m.close)
            m.write(3, 1, 77)
            stream.until(lambda e, d: e == "module" and d["line"] == 2 and d["id"] == 3
                         and d["channels"][1]["intensity"] == 77, 1.5 * SLOW)
        self.api("/api/v1/lines/2/modules/21/channels/0", "PATCH", {"mode": 2})
        stream.until(lambda e, d: e == "module" and d["id"] == 21 and d["channels"][0]["mode"] == 2, 1.5 * SLOW)


class Documents(Lines):
    @unittest.skipIf(not PROMTOOL, "promtool is not installed (Debian package prometheus)")
    def test_metrics_pass_promtool_and_name_every_family(self):
        self.api("/api/v1/nothing")
        text = self.api("/metrics").body
        check = subprocess.run([PROMTOOL, "check", "metrics"], input=text, capture_output=True, text=True,
                               timeout=30)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
        for sample in ['corvane_line_up{line="1"} 1', 'corvane_module_answering{line="1",module="3"} 1',
                       'corvane_module_answering{line="4",module="7"} 0',
                       'corvane_exchanges_total{line="4",result="bad_reply"}',
                       'corvane_exchange_duration_seconds_bucket{line="1",le="+Inf"}',
                       'corvane_image_age_seconds{line="1",module="3"}', 'corvane_modbus_clients{line="1"} 0',
                       'corvane_http_requests_total{code="404"}', 'corvane_build_info{version="']:
            self.assertIn(sample, text)

    @unittest.skipIf(not os.path.isdir(VALIDATOR), "npm ci in tests/openapi installs the OpenAPI validator")
    def test_openapi_document_is_valid_and_lists_every_route(self):
        answer = self.api("/api/v1/openapi.json")
        check = subprocess.run(["node", os.path.join(HERE, "openapi", "validate.mjs"), "-"], input=answer.body,
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(check.returncode, 0, check.stderr)
        document = answer.json()
        self.assertEqual(document["openapi"], "3.1.0")
        for path in ["/api/v1/lines", "/api/v1/lines/{n}/modules/{id}/channels/{ch}", "/api/v1/events",
                     "/api/v1/lines/{n}/modules/{id}/speed-code", "/metrics", "/healthz"]:
            self.assertIn(path, document["paths"])
        channel = document["components"]["schemas"]["ChannelChange"]["properties"]
        self.assertEqual((channel["intensity"]["maximum"], channel["mode"]["maximum"]), (255, 4))

    @unittest.skipIf(not CURL, "curl is not installed")
    def test_curl_as_the_docs_use_it(self):
        out = subprocess.run([CURL, "-sf", self.url + "/api/v1/lines/1/modules/3"], capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(json.loads(out.stdout)["id"], 3)
        out = subprocess.run([CURL, "-sf", "-X", "PATCH", "-H", "Content-Type: application/json", "-d",
                              '{"intensity": 42}', self.url + "/api/v1/lines/1/modules/3/channels/0"],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(json.loads(out.stdout)["intensity"], 42)
        self.assertEqual(self.api("/healthz").status, 200)


class States(GatewayTest):
    """Lines that start, are lost and come back, as the API tells them."""

    def test_during_the_first_scan_reads_answer_503_at_once(self):
        sim = self.sim("COM1", "3")
        # Without --modules the line scans 31 IDs first, most of them silent.
        gw = self.gateway([(sim.link, [])], extra=["--http", "127.0.0.1:0"], wait=False)
        self.assertTrue(wait_for(lambda: gw.http, 10 * SLOW), gw.stderr())
        for path in ["/api/v1/lines/1/modules/3", "/api/v1/lines/1/modules", "/healthz"]:
            with self.subTest(path=path):
                started = time.monotonic()
                answer = request(gw.http + path)
                self.assertLess(time.monotonic() - started, 0.5 * SLOW)
                self.assertEqual(answer.status, 503, answer)
                self.assertTrue(answer.headers["Retry-After"])
        self.assertEqual(request(gw.http + "/api/v1/lines").json()[0]["state"], "starting")
        self.assertTrue(wait_for(lambda: request(gw.http + "/healthz").status == 200, 30 * SLOW), gw.stderr())
        self.assertEqual(request(gw.http + "/api/v1/lines/1/modules/3").status, 200)

    def test_a_lost_line_answers_503_and_comes_back(self):
        sim = self.sim("COM1", "3")
        other = self.sim("COM2", "3")
        gw = self.gateway([(sim.link, ["--modules", "3", "--poll-ms", "200"]),
                           (other.link, ["--modules", "3"])], extra=["--http", "127.0.0.1:0"])
        stream = EventStream(gw.http)
        self.addCleanup(stream.close)
        sim.kill()
        stream.until(lambda e, d: e == "line" and d["line"] == 1 and d["state"] == "lost", 2 * SLOW)
        answer = request(gw.http + "/api/v1/lines/1/modules/3")
        problem_of(self, answer, 503, "lost")
        self.assertTrue(answer.headers["Retry-After"])
        problem_of(self, request(gw.http + "/api/v1/lines/1/modules/3/channels/0", "PATCH", {"on": True}), 503)
        self.assertEqual(request(gw.http + "/healthz").status, 503)
        self.assertEqual(request(gw.http + "/api/v1/lines/2/modules/3").status, 200, "the other line serves")
        back = Sim(self.dir, "COM1", "3")
        self.addCleanup(back.stop)
        stream.until(lambda e, d: e == "line" and d["line"] == 1 and d["state"] == "serving", 10 * SLOW)
        self.assertEqual(request(gw.http + "/healthz").status, 200)


class Tokens(GatewayTest):
    TOKEN = "0123456789abcdef0123456789abcdef"

    def token_file(self, mode=0o600):
        path = os.path.join(self.dir, "token")
        with open(path, "w") as f:
            f.write(self.TOKEN + "\n")
        os.chmod(path, mode)
        return path

    def test_writes_need_the_token_and_failures_are_logged_without_it(self):
        sim = self.sim("COM1", "3")
        gw = self.gateway([(sim.link, ["--modules", "3"])],
                          extra=["--http", "127.0.0.1:0", "--http-token-file", self.token_file()])
        url = gw.http + "/api/v1/lines/1/modules/3/channels/0"
        problem_of(self, request(url, "PATCH", {"on": True}), 401)
        wrong = request(url, "PATCH", {"on": True}, {"Authorization": "Bearer " + self.TOKEN[:-1] + "X"})
        problem_of(self, wrong, 401)
        self.assertEqual(wrong.headers["WWW-Authenticate"], "Bearer")
        self.assertEqual(request(url, "PATCH", {"on": True}, {"Authorization": "Bearer " + self.TOKEN}).status, 200)
        self.assertEqual(request(gw.http + "/api/v1/lines/1/modules/3").status, 200, "reads need no token")
        self.assertTrue(wait_for(lambda: "wrong token" in gw.stderr(), 2))
        self.assertIn("no token", gw.stderr())
        self.assertNotIn(self.TOKEN[:-1], gw.stderr())

    def test_a_token_file_others_can_read_is_refused(self):
        sim = self.sim("COM1", "3")
        out = subprocess.run([os.environ["CORVANE_GATEWAY"], "--line", sim.link, "--listen", "127.0.0.1:0",
                              "--http", "127.0.0.1:0", "--http-token-file", self.token_file(0o644)],
                             capture_output=True, text=True, timeout=30 * SLOW)
        self.assertEqual(out.returncode, 1, out.stderr)
        self.assertIn("others", out.stderr)
        self.assertNotIn("serving", out.stderr)

    def test_off_loopback_without_a_token_file_is_read_only(self):
        sim = self.sim("COM1", "3")
        port = free_port()
        gw = self.gateway([(sim.link, ["--modules", "3"])], extra=["--http", "0.0.0.0:%d" % port])
        self.assertIn("read-only", gw.stderr())
        url = "http://127.0.0.1:%d/api/v1/lines/1/modules/3" % port
        self.assertEqual(request(url).status, 200)
        problem_of(self, request(url + "/channels/0", "PATCH", {"on": True}), 403, "read-only")
        self.assertEqual(request(url, headers={"Host": "gateway.example"}).status, 403)

    def test_http_allow_list_and_the_http_section_of_a_config_file(self):
        sim = self.sim("COM1", "3")
        config = os.path.join(self.dir, "gateway.conf")
        with open(config, "w") as f:
            f.write("[http]\nhttp = 127.0.0.1:0\nhttp-allow = 10.0.0.0/8\nhttp-host = panel.local\n\n"
                    "[line A]\nport = %s\nlisten = 127.0.0.1:0\nmodules = 3\n" % sim.link)
        gw = self.gateway([], extra=["--http", "127.0.0.1:0", "--config", config], wait=False)
        self.assertTrue(wait_for(lambda: gw.http, 10 * SLOW), gw.stderr())
        problem_of(self, request(gw.http + "/api/v1/lines"), 403, "allow-list")

    def test_bad_http_options_fail_with_the_reason(self):
        sim = self.sim("COM1", "3")
        for options, words in [(["--http", "nowhere"], "ADDR:PORT"),
                               (["--http-cert", "c.pem"], "--http-key"),
                               (["--http-max-streams", "64"], "below"),
                               (["--http-allow", "10.0.0.0/33"], "http-allow")]:
            with self.subTest(options=options):
                out = subprocess.run([os.environ["CORVANE_GATEWAY"], "--line", sim.link, *options],
                                     capture_output=True, text=True, timeout=20 * SLOW)
                self.assertEqual(out.returncode, 2, out.stderr)
                self.assertIn(words, out.stderr)

    @unittest.skipIf(not shutil.which("openssl"), "openssl is not installed")
    def test_https_serves_or_says_why_it_cannot(self):
        sim = self.sim("COM1", "3")
        key, cert = os.path.join(self.dir, "key.pem"), os.path.join(self.dir, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, capture_output=True, timeout=60)
        gw = self.gateway([(sim.link, ["--modules", "3"])], wait=False,
                          extra=["--http", "127.0.0.1:0", "--http-cert", cert, "--http-key", key])
        self.assertTrue(wait_for(lambda: gw.http or gw.process.poll() is not None, 10 * SLOW), gw.stderr())
        if gw.http is None:  # a civetweb that cannot load this OpenSSL: refused before listening
            self.assertEqual(gw.process.wait(10), 1)
            self.assertIn("TLS proxy", gw.stderr())
            return
        import ssl
        context = ssl.create_default_context(cafile=cert)
        import urllib.request
        with urllib.request.urlopen(gw.http + "/api/v1/lines", context=context, timeout=10) as r:
            self.assertEqual(r.status, 200)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


if __name__ == "__main__":
    unittest.main()
