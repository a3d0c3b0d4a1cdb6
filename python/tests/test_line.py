"""corvane.Line against simulated lines (corvane-sim, modules 3 and 10), and
the package installed by pip into a throwaway venv.

Environment: CORVANE_LIBRARY (the built libCorvane.so), CORVANE_SIM (the
corvane-sim executable), CORVANE_VERSION (the project's version)."""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PACKAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, PACKAGE)

import corvane  # noqa: E402
from sim_support import CHANNEL_SETTINGS, Simulator  # noqa: E402


class Temporary(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="corvane-line-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def simulator(self, name="COM3", modules="3,10", options=(), log=False):
        sim = Simulator(os.path.join(self.dir, name), modules, options,
                        os.path.join(self.dir, name + ".log") if log else None)
        self.addCleanup(sim.stop)
        return sim

    def assertRaisesStatus(self, cls, call):
        """call raises cls, with cls's status and the library's text for it."""
        with self.assertRaises(cls) as caught:
            call()
        error = caught.exception
        self.assertIsInstance(error, corvane.Error)
        self.assertEqual(error.status, cls.status)
        self.assertIn(corvane.status_text(cls.status), str(error))
        return error


class Commands(Temporary):
    def setUp(self):
        super().setUp()
        self.sim = self.simulator(log=True)
        self.line = corvane.Line(self.sim.link)
        self.addCleanup(self.line.close)

    def test_with_block_closes_the_line_and_close_is_idempotent(self):
        self.line.close()
        with corvane.Line(self.sim.link, baud=9600) as line:
            line.set_intensity(3, 0, 200)
            self.assertEqual(line.get_intensity(3, 0), 200)
            self.assertFalse(line.closed)
        self.assertTrue(line.closed)
        line.close()
        with self.assertRaisesRegex(ValueError, "closed"):
            line.ping(3)
        # The port was let go: it opens again.
        with corvane.Line(self.sim.link) as again:
            again.ping(3)

    def test_values_read_back(self):
        line = self.line
        for name, value in CHANNEL_SETTINGS + [("trigger_delay", 65535), ("mode", 4)]:
            with self.subTest(name, value=value):
                self.assertIsNone(getattr(line, "set_" + name)(10, 1, value))
                self.assertEqual(getattr(line, "get_" + name)(10, 1), value)
                self.assertNotEqual(getattr(line, "get_" + name)(3, 1), value)  # per call

        line.set_all_intensity(10, (1, 2, 3, 4))
        self.assertEqual([line.get_intensity(10, c) for c in range(4)], [1, 2, 3, 4])
        line.set_all_intensity_status(10, [9, 8, 7, 6], 0b0101)
        self.assertEqual([line.get_intensity(10, c) for c in range(4)], [9, 8, 7, 6])
        line.set_all_current(10, [0, 1, 300, 65535])
        self.assertEqual([line.get_current(10, c) for c in range(4)], [0, 1, 300, 65535])
        line.set_all_current_status(10, [5, 6, 7, 8], 0)
        self.assertEqual([line.get_current(10, c) for c in range(4)], [5, 6, 7, 8])

        line.set_all_switches(10, 0)
        line.set_switch(10, 2, 1)
        self.assertEqual(line.get_switches(10), 0b0100)
        line.set_all_switches(10, 1)
        self.assertEqual(line.get_switches(10), 0b1111)

        self.assertEqual(line.get_manufacturing(10),
                         corvane.Manufacturing(1234, 1, 2, 2024, 6, 25, 300))
        self.assertEqual(line.get_versions(10).pld_version, 0x12)
        self.assertEqual(line.get_versions(10), (1, 5, 0x12))
        self.assertEqual(corvane.LINE_SPEEDS[line.get_line_speed(10)], 9600)
        line.set_comm_mode(10, 1)
        self.assertEqual(line.get_comm_mode(10), 1)
        line.select_channel(10, 3)
        line.save_to_flash(10)

        line.init_module(10)
        self.assertEqual([line.get_intensity(10, c) for c in range(4)], [50] * 4)
        self.assertEqual((line.get_switches(10), line.get_mode(10, 1),
                          line.get_trigger_delay(10, 1), line.get_strobe_duration(10, 1)),
                         (0, 0, 10, 10))

    def test_scan_and_readdressing(self):
        line = self.line
        self.assertEqual(line.scan(), [3, 10])
        self.assertIsNone(line.ping(10))
        line.set_module_id(10, 12)
        line.ping(12)
        self.assertRaisesStatus(corvane.NoAnswer, lambda: line.ping(10))
        line.set_module_id(12, 10)

    def test_id_taken_sends_only_the_ping(self):
        before = len(self.sim.requests())
        error = self.assertRaisesStatus(corvane.IdTaken, lambda: self.line.set_module_id(10, 3))
        self.assertIn("set_module_id(10, 3)", str(error))
        requests = self.sim.requests()[before:]
        self.assertEqual(len(requests), 1, requests)
        self.assertIn("module 3: ping", requests[0])
        self.line.ping(10)

    def test_arguments_out_of_range_are_refused_with_nothing_sent(self):
        line = self.line
        line.set_intensity(10, 0, 77)
        cases = [
            # What ctypes would have truncated: 2**40 is 0, 2**32 + 10 is 10.
            (line.set_intensity, (10, 0, 2**40)),
            (line.set_intensity, (10, 0, 2**32 + 5)),
            (line.ping, (2**32 + 10,)),
            (line.get_intensity, (10, 2**32)),
            (line.set_intensity, (10, 0, 256)),
            (line.set_intensity, (10, 0, -1)),
            (line.set_intensity, (0, 0, 1)),
            (line.set_intensity, (32, 0, 1)),
            (line.set_intensity, (10, 4, 1)),
            (line.set_intensity, (10, -1, 1)),
            (line.set_trigger_delay, (10, 0, 65536)),
            (line.set_strobe_duration, (10, 0, -1)),
            (line.set_current, (10, 0, 2**31)),
            (line.set_mode, (10, 0, 5)),
            (line.set_switch, (10, 0, 3)),
            (line.set_all_switches, (10, 2)),
            (line.set_all_intensity, (10, [1, 2, 3])),
            (line.set_all_intensity, (10, [1, 2, 3, 4, 5])),
            (line.set_all_intensity, (10, [1, 2, 3, 256])),
            (line.set_all_current, (10, [0, 0, 0, 2**32])),
            (line.set_all_intensity_status, (10, [0] * 4, 256)),
            (line.set_all_current_status, (10, [0] * 4, -1)),
            (line.set_module_id, (10, 0)),
            (line.set_module_id, (10, 32)),
            (line.set_line_speed, (10, 4)),
            (line.set_comm_mode, (10, 2)),
            (line.select_channel, (10, 4)),
            (line.get_manufacturing, (0,)),
            (corvane.Line, (self.sim.link, 4800)),
            (corvane.Line, (self.sim.link, 2**32 + 9600)),
            (corvane.Line, (self.sim.link + "\0x",)),
            (corvane.Line, ("tcp://127.0.0.1",)),
            (corvane.Line, ("tcp://127.0.0.1:99999",)),
            (corvane.Line, ("tcp://127.0.0.1:",)),
            (corvane.Line, ("tcp://:4001",)),
        ]
        before = len(self.sim.requests())
        for call, args in cases:
            with self.subTest(call.__name__, args=args), self.assertRaises(ValueError):
                call(*args)
        for call, args in [(line.set_intensity, (10, 0, 1.5)), (line.ping, ("10",)),
                           (corvane.Line, (3,)), (line.set_intensity, (3, 0, True)),
                           (line.ping, (True,)), (corvane.Line, (self.sim.link, True))]:
            with self.subTest(call.__name__, args=args), self.assertRaises(TypeError):
                call(*args)
        # A ping behind them: its request is the only one the modules saw.
        line.ping(3)
        requests = self.sim.requests()[before:]
        self.assertEqual(len(requests), 1, requests)
        self.assertEqual(line.get_intensity(10, 0), 77)


class Failures(Temporary):
    """Each error from a real cause."""

    def test_missing_path_and_regular_file_are_no_port(self):
        regular = os.path.join(self.dir, "file")
        open(regular, "w").close()
        for port in (os.path.join(self.dir, "nothing"), regular):
            with self.subTest(port):
                error = self.assertRaisesStatus(corvane.NoPort, lambda: corvane.Line(port))
                self.assertIn(port, str(error))

    def test_a_second_line_on_the_port_is_busy(self):
        sim = self.simulator()
        with corvane.Line(sim.link) as line:
            self.assertRaisesStatus(corvane.PortBusy, lambda: corvane.Line(sim.link))
            line.ping(10)

    def test_silent_module_is_no_answer(self):
        sim = self.simulator(modules="10")
        with corvane.Line(sim.link) as line:
            error = self.assertRaisesStatus(corvane.NoAnswer, lambda: line.get_intensity(5, 2))
            self.assertIn("get_intensity(5, 2)", str(error))

    def test_corrupted_replies_are_bad_reply(self):
        sim = self.simulator(options=("--corrupt", "1"))
        with corvane.Line(sim.link) as line:
            self.assertRaisesStatus(corvane.BadReply, lambda: line.get_intensity(10, 0))

    def test_a_simulator_that_went_away_is_line_lost(self):
        sim = self.simulator()
        with corvane.Line(sim.link) as line:
            line.ping(10)
            sim.stop()
            # The command that sees it go, and the next one.
            self.assertRaisesStatus(corvane.LineLost, lambda: line.ping(10))
            self.assertRaisesStatus(corvane.LineLost, lambda: line.set_intensity(10, 0, 1))

    def test_a_port_the_user_may_not_open_is_permission_denied(self):
        sim = self.simulator()
        device = os.path.realpath(sim.link)
        if os.geteuid() != 0:
            os.chmod(device, 0)
            self.assertRaisesStatus(corvane.PermissionDenied, lambda: corvane.Line(device))
            return
        # root opens anything: the try runs as nobody, on the root-owned pty.
        script = ("import corvane, sys\n"
                  "try:\n    corvane.Line(sys.argv[1])\n"
                  "except corvane.PermissionDenied as e:\n    print(e.status, e)\n")
        try:
            result = subprocess.run([sys.executable, "-c", script, device], user=65534,
                                    group=65534, extra_groups=[], capture_output=True, text=True,
                                    timeout=30, env=dict(os.environ, PYTHONPATH=PACKAGE))
        except PermissionError as error:
            self.skipTest("cannot run as nobody: %s" % error)
        if "cannot load" in result.stderr:
            self.skipTest("nobody cannot read the library: " + result.stderr.strip())
        self.assertEqual(result.stdout.split(" ")[0], str(corvane.PermissionDenied.status),
                         result.stdout + result.stderr)
        self.assertIn(corvane.status_text(corvane.PermissionDenied.status), result.stdout)

    def test_permission_denied_names_the_devices_group(self):
        """The advice corvane(1) gives, from the device's owner, group and mode."""
        if os.geteuid() != 0:
            self.skipTest("needs root to hand the file to other groups")
        import grp
        device = os.path.join(self.dir, "tty")
        open(device, "w").close()
        advice = "add yourself with: sudo usermod -aG %s $USER, then log in again)"
        cases = []
        for group in ("dialout", "users"):
            try:
                cases.append((grp.getgrnam(group).gr_gid, 0o660,
                              "(owned by group %s; " % group + advice % group))
            except KeyError:
                pass
        cases.append((0, 0o600, "(owner root, group root, mode 0600: closed to its group; "
                                "a udev rule can give it a group of users, see hardware.md)"))
        os.chmod(self.dir, 0o755)
        script = ("import corvane, sys\n"
                  "try:\n    corvane.Line(sys.argv[1])\n"
                  "except corvane.PermissionDenied as e:\n    print(e)\n")
        for gid, mode, says in cases:
            with self.subTest(gid=gid, mode=oct(mode)):
                os.chown(device, 0, gid)
                os.chmod(device, mode)
                try:
                    result = subprocess.run([sys.executable, "-c", script, device], user=65534,
                                            group=65534, extra_groups=[], capture_output=True,
                                            text=True, timeout=30,
                                            env=dict(os.environ, PYTHONPATH=PACKAGE))
                except PermissionError as error:
                    self.skipTest("cannot run as nobody: %s" % error)
                if "cannot load" in result.stderr:
                    self.skipTest("nobody cannot read the library: " + result.stderr.strip())
                self.assertEqual(result.stdout.strip(),
                                 "cannot open %s: permission denied %s" % (device, says),
                                 result.stderr)


class Threads(Temporary):
    def test_threads_each_read_back_their_own_channel(self):
        # Eight threads, one module and channel each; ctypes lets go of the
        # interpreter lock, so their calls meet on the line.
        sim = self.simulator()
        wrong = []
        with corvane.Line(sim.link) as line:
            def work(module, channel):
                for n in range(150):
                    value = (module * 7 + channel * 50 + n) % 256
                    try:
                        line.set_intensity(module, channel, value)
                        delay = module * 1000 + channel * 100 + n
                        line.set_trigger_delay(module, channel, delay)
                        got = (line.get_intensity(module, channel),
                               line.get_trigger_delay(module, channel))
                    except corvane.Error as error:
                        got = error
                    if got != (value, delay):
                        wrong.append((module, channel, n, got))

            threads = [threading.Thread(target=work, args=(module, channel))
                       for module in (3, 10) for channel in range(4)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        self.assertEqual(wrong[:5], [])

    def test_close_while_threads_use_the_line(self):
        # Their calls finish or find the line closed; none runs on a freed one.
        sim = self.simulator()
        line = corvane.Line(sim.link)
        running = threading.Barrier(5)
        outcomes = []

        def work(channel):
            for n in range(1000):
                if n == 20:
                    running.wait()  # all four under way when the line closes
                try:
                    line.set_intensity(10, channel, n % 256)
                except ValueError:
                    outcomes.append("closed")
                    return
            outcomes.append("done")

        threads = [threading.Thread(target=work, args=(channel,)) for channel in range(4)]
        for t in threads:
            t.start()
        running.wait()
        time.sleep(0.02)  # lets them into C, where the interpreter lock is free
        line.close()
        for t in threads:
            t.join()
        self.assertEqual(len(outcomes), 4)
        self.assertTrue(line.closed)
        with corvane.Line(sim.link) as again:
            again.ping(10)


class Package(Temporary):
    def test_version_is_the_projects(self):
        self.assertEqual(corvane.__version__, os.environ.get("CORVANE_VERSION", corvane.__version__))

    def test_pip_installs_into_a_venv(self):
        venv = os.path.join(self.dir, "venv")
        made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv],
                              capture_output=True, text=True, timeout=120)
        if made.returncode != 0:
            self.skipTest("no venv with pip here (python3-venv): " + made.stderr.strip()[-200:])
        python = os.path.join(venv, "bin", "python")
        for check in (["-m", "pip", "--version"], ["-c", "import setuptools, wheel"]):
            missing = subprocess.run([python, *check], capture_output=True, text=True, timeout=60)
            if missing.returncode != 0:
                self.skipTest("pip, setuptools or wheel missing: " + missing.stderr.strip()[-200:])
        # A copy: pip builds in the source folder.
        source = os.path.join(self.dir, "source")
        shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns(
            "tests", "build", "*.egg-info", "__pycache__"))
        installed = subprocess.run(
            [python, "-m", "pip", "install", "--no-build-isolation", "--no-index",
             "--disable-pip-version-check", "--no-cache-dir", source],
            capture_output=True, text=True, timeout=300)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)

        sim = self.simulator()
        script = (
            "import corvane, importlib.metadata, os, sys\n"
            "print(corvane.__file__)\nprint(corvane.library_path)\n"
            "assert importlib.metadata.version('corvane') == corvane.__version__\n"
            "folder = os.path.dirname(corvane.__file__)\n"
            "assert all(os.path.exists(os.path.join(folder, f)) for f in ('py.typed', '__init__.pyi'))\n"
            "with corvane.Line(sys.argv[1]) as line:\n"
            "    line.set_intensity(3, 0, 200)\n"
            "    assert line.get_intensity(3, 0) == 200\n")
        library = os.environ["CORVANE_LIBRARY"]
        # From outside the source tree, first with the library named, then
        # with it installed in the venv's own lib/.
        shutil.copy(library, os.path.join(venv, "lib", "libCorvane.so.1"))
        for name, environment in [
                ("CORVANE_LIBRARY", dict(os.environ, CORVANE_LIBRARY=library)),
                ("installed", {k: v for k, v in os.environ.items() if k != "CORVANE_LIBRARY"})]:
            with self.subTest(name):
                environment.pop("PYTHONPATH", None)
                run = subprocess.run([python, "-c", script, sim.link], cwd=self.dir, env=environment,
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                package_file, library_path = run.stdout.splitlines()[:2]
                self.assertTrue(package_file.startswith(venv), package_file)
                expected = library if name == "CORVANE_LIBRARY" else os.path.join(venv, "lib")
                self.assertTrue(library_path.startswith(expected), library_path)


if __name__ == "__main__":
    unittest.main()
