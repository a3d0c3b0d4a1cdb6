"""The Python module against a simulated line (corvane-sim, modules 3 and 10
on COM3). Runs under pytest or plain unittest.

Environment: CORVANE_LIBRARY (the built libCorvane.so), CORVANE_SIM (the
corvane-sim executable)."""

import ast
import inspect
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import corvane  # noqa: E402
from sim_support import CHANNEL_SETTINGS, Simulator  # noqa: E402


class SimulatedLine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="corvane-py-")
        cls.sim = Simulator(os.path.join(cls.dir, "COM3"))
        os.environ["CORVANE_PORT_DIR"] = cls.dir
        if not corvane.set_port(3):
            raise RuntimeError("cannot open COM3")

    @classmethod
    def tearDownClass(cls):
        corvane.disconnect()
        cls.sim.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_five_lines_set_a_channels_brightness(self):
        self.assertEqual(corvane.get_port(), 3)
        self.assertEqual(corvane.select_module(10), 10)
        self.assertTrue(corvane.connect_status())
        self.assertTrue(corvane.set_intensity(10, 2, 200))
        self.assertEqual(corvane.get_intensity(10, 2), 200)

    def test_reads_return_values_instead_of_pointers(self):
        for name, value in CHANNEL_SETTINGS:
            with self.subTest(name):
                self.assertIs(getattr(corvane, "set_" + name)(10, 1, value), True)
                self.assertEqual(getattr(corvane, "get_" + name)(10, 1), value)

    def test_switching_and_status(self):
        self.assertTrue(corvane.switch_all(10, 0))
        self.assertTrue(corvane.switch_channel(10, 2, 1))
        self.assertEqual(corvane.get_channel_status(10), 0b0100)
        self.assertTrue(corvane.switch_all(10, 1))
        self.assertEqual(corvane.get_channel_status(10), 0b1111)

    def test_module_records_and_cpp_linkage_exports(self):
        self.assertEqual(corvane.get_manu_info(10), corvane.ManuInfo(1234, 1, 2, 2024, 6, 25, 300))
        self.assertEqual(corvane.get_version(10), corvane.Version(1, 5, 0x12))
        self.assertEqual(corvane.get_baudrate_code(10), 1)
        self.assertEqual(corvane.get_comm_mode(10), 0)

    def test_discovery(self):
        self.assertEqual(corvane.find_first_module(), 3)
        self.assertEqual(corvane.scan(), [3, 10])

    def test_failures_are_false_or_none(self):
        self.assertIs(corvane.set_intensity(0, 0, 10), False)   # ID refused
        self.assertIsNone(corvane.get_intensity(10, 4))          # channel refused
        self.assertIsNone(corvane.get_intensity(5, 0))           # nobody answers
        self.assertIsNone(corvane.get_manu_info(5))
        with self.assertRaises(TypeError):
            corvane.set_intensity(10, 0)

    def test_ints_beyond_c_int_are_refused_not_truncated(self):
        # 2**32 + 77 would reach C as 77, 2**32 + 10 as module 10.
        self.assertTrue(corvane.set_intensity(10, 3, 40))
        for call in (lambda: corvane.set_intensity(10, 3, 2**32 + 77),
                     lambda: corvane.set_intensity(2**32 + 10, 3, 77),
                     lambda: corvane.select_module(-2**31 - 1),
                     lambda: corvane.save_params(2**40, os.path.join(self.dir, "x.ini"))):
            with self.assertRaises(ValueError):
                call()
        self.assertEqual(corvane.get_intensity(10, 3), 40)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "x.ini")))
        # True would reach C as 1: a bool is no int here.
        for call in (lambda: corvane.set_intensity(10, 3, True), lambda: corvane.select_module(False)):
            with self.assertRaises(TypeError):
                call()
        self.assertEqual(corvane.get_intensity(10, 3), 40)

    def test_parameter_file(self):
        path = os.path.join(self.dir, "Option.ini")
        self.assertTrue(corvane.set_intensity(10, 0, 77))
        self.assertTrue(corvane.save_params(10, path))
        with open(path, encoding="ascii") as f:
            text = f.read()
        self.assertIn("[SlaveIP=10]", text)
        self.assertIn("CH0Intesity=77", text)
        self.assertTrue(corvane.load_params(10, path))
        self.assertEqual(corvane.get_port(), 3)
        with self.assertRaises(ValueError):
            corvane.save_params(10, "Option\0.ini")

    def test_threads_each_read_back_their_own_channel(self):
        # ctypes lets go of the interpreter lock during each call, so these
        # calls really overlap; the library runs them one at a time.
        wrong = []

        def work(channel):
            for n in range(300):
                value = (channel * 50 + n) % 256
                if not corvane.set_intensity(10, channel, value):
                    wrong.append((channel, n, "set failed"))
                got = corvane.get_intensity(10, channel)
                if got != value:
                    wrong.append((channel, n, got, value))

        threads = [threading.Thread(target=work, args=(channel,)) for channel in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(wrong[:5], [])


class Types(unittest.TestCase):
    """__init__.pyi, which static checkers read instead of the package, against
    the functions the package defines: the same names, parameters and types."""

    def test_the_stub_names_every_function_as_defined(self):
        stub_path = os.path.join(os.path.dirname(corvane.__file__), "__init__.pyi")
        with open(stub_path, encoding="utf-8") as f:
            tree = ast.parse(f.read())
        stubs = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
        functions = {name: getattr(corvane, name) for name in corvane.__all__
                     if inspect.isfunction(getattr(corvane, name))
                     and getattr(corvane, name).__module__ == "corvane"}
        self.assertGreaterEqual(len(functions), 37)
        self.assertEqual(sorted(stubs), sorted(functions))
        for name, function in functions.items():
            with self.subTest(name):
                signature = inspect.signature(function)
                stub = stubs[name].args
                self.assertEqual([a.arg for a in stub.posonlyargs + stub.args],
                                 list(signature.parameters))
                self.assertEqual([a.arg for a in stub.posonlyargs],
                                 [p.name for p in signature.parameters.values()
                                  if p.kind == p.POSITIONAL_ONLY])
                self.assertIsNotNone(stubs[name].returns)
                for arg, parameter in zip(stub.posonlyargs + stub.args, signature.parameters.values()):
                    self.assertIsNotNone(arg.annotation, arg.arg)
                    self.assertIsNot(parameter.annotation, inspect.Parameter.empty, arg.arg)
                returns = signature.return_annotation
                self.assertIsNot(returns, inspect.Signature.empty)
                shown = returns.__name__ if isinstance(returns, type) else \
                    str(returns).replace("typing.", "").replace("corvane.", "")
                self.assertEqual(ast.unparse(stubs[name].returns), shown)


class Loading(unittest.TestCase):
    def test_a_wrong_library_path_is_an_error_naming_it(self):
        env = dict(os.environ, CORVANE_LIBRARY="/nonexistent/libCorvane.so")
        package = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        result = subprocess.run(
            [sys.executable, "-c", "import sys; sys.path.insert(0, %r); import corvane" % package],
            env=env, capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("cannot load CORVANE_LIBRARY=/nonexistent/libCorvane.so", result.stderr)


if __name__ == "__main__":
    unittest.main()
