"""The real program on an X server (Xvfb), in a D-Bus session of its own, for
the tests that drive it as a user does: real X events (xdotool) and AT-SPI,
as a screen reader reads it.

A test calls run_test(check, *arguments): it skips (exit 77) when Xvfb,
xdotool, dbus-run-session, ImageMagick's import, at-spi2-core or the AT-SPI
bindings are missing, runs itself again inside dbus-run-session, and bounds
the whole test in time."""
import os
import select
import shutil
import signal
import subprocess
import sys
import time

SKIPPED = 77
TITLE = "数字光源控制器"
IN_SESSION = "KQ_VORN_XVFB_TEST_IN_SESSION"
# Bounds for what a loaded machine may take, not expectations: each wait ends
# as soon as what it waits for is there.
APPEARS = 120  # the program's window, and the program on the accessibility bus
WHOLE_TEST = 300


class Failure(Exception):
    pass


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIPPED)


def wait_until(what, probe, seconds, program=None):
    """probe() until it gives something true; Failure after `seconds`, or as
    soon as `program` (a Popen) has ended."""
    deadline = time.monotonic() + seconds
    while True:
        result = probe()
        if result:
            return result
        if program is not None and program.poll() is not None:
            raise Failure(f"the program ended ({program.returncode}) before {what} appeared: "
                          f"{program.stderr.read()[-2000:]}")
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.1)


def run(*command, seconds=30):
    return subprocess.run(command, capture_output=True, text=True, timeout=seconds)


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    ready, _, _ = select.select([read_end], [], [], 60)
    number = os.read(read_end, 16).decode().strip() if ready else ""
    os.close(read_end)
    if not number:
        server.kill()
        raise Failure("Xvfb did not report a display")
    return server, ":" + number


def program_environment(display, port_dir):
    return dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                CORVANE_PORT_DIR=port_dir)


def find_window():
    try:
        found = run("xdotool", "search", "--name", f"^{TITLE}$").stdout.split()
    except subprocess.TimeoutExpired:  # a busy X server: ask again
        return None
    return found[0] if found else None


def find_by_description(node, description, depth=0):
    if node is None or depth > 12:
        return None
    if node.get_description() == description:
        return node
    for i in range(node.get_child_count()):
        found = find_by_description(node.get_child_at_index(i), description, depth + 1)
        if found:
            return found
    return None


def program_accessible(Atspi, program_name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == program_name:
            return app
    return None


def stop(*processes):
    for process in processes:
        if process and process.poll() is None:
            process.kill()
            process.wait(timeout=5)


def _check_prerequisites():
    for tool in ("Xvfb", "xdotool", "dbus-run-session"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    if not os.access("/usr/bin/import", os.X_OK):
        skip("ImageMagick's import is not installed")
    if not os.path.exists("/usr/share/dbus-1/services/org.a11y.Bus.service"):
        skip("at-spi2-core (the accessibility bus and registry) is not installed")
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
    except (ImportError, ValueError):
        skip("the AT-SPI bindings (python3-gi, gir1.2-atspi-2.0) are missing")


def start_program(program, display, port_dir):
    """The program on `display`, with its ports in `port_dir`; its standard
    error is kept for a failure's message."""
    os.environ["DISPLAY"] = display  # for xdotool and import
    return subprocess.Popen([program], cwd=port_dir, env=program_environment(display, port_dir),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def main(check, usage):
    """PROGRAM-FILE OTHER-FILE from the command line, to check(program, other)."""
    if len(sys.argv) != 3:
        print(usage)
        return 2
    return run_test(check, os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))


def run_test(check, *arguments):
    """check(*arguments) inside a private session bus, so that the
    accessibility bus it starts ends with it; its result is the exit status."""
    _check_prerequisites()
    if os.environ.get(IN_SESSION) != "1":
        env = dict(os.environ, **{IN_SESSION: "1"})
        session = subprocess.Popen(["dbus-run-session", "--", sys.executable, *sys.argv], env=env,
                                   start_new_session=True)
        try:
            return session.wait(timeout=WHOLE_TEST + 10)
        except subprocess.TimeoutExpired:
            print(f"failed: the test did not end within {WHOLE_TEST + 10} s")
            return 1
        finally:
            try:  # whatever the session left behind
                os.killpg(session.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def on_alarm(*_):
        raise Failure(f"the test took longer than {WHOLE_TEST} s")
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(WHOLE_TEST)  # nothing below may hang the test run
    try:
        return check(*arguments)
    except Failure as failure:
        print(f"failed: {failure}")
        return 1
