#!/usr/bin/env python3
"""Starts the real program on an X server (Xvfb) in a D-Bus session of its own,
finds its window by the title, grabs a screenshot, and reads push button 1002
through AT-SPI as a screen reader would: found by its control ID (the
accessible description), read by its name.

    WindowUnderXvfbTest.py PROGRAM SCREENSHOT.png

Exits 77 (skipped) when Xvfb, xdotool, dbus-run-session, ImageMagick's import,
at-spi2-core or the AT-SPI Python bindings are missing.
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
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


def find_window():
    try:
        found = run("xdotool", "search", "--name", f"^{TITLE}$").stdout.split()
    except subprocess.TimeoutExpired:  # a busy X server: ask again
        return None
    return found[0] if found else None


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path} is not a PNG file")
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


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


def check(program, screenshot):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    work = tempfile.mkdtemp(prefix="kqvorn-xvfb-")
    server = app = None
    try:
        server, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   CORVANE_PORT_DIR=work)
        app = subprocess.Popen([program], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True)
        os.environ["DISPLAY"] = display

        window = wait_until(f'the window "{TITLE}"', find_window, APPEARS, app)
        time.sleep(0.5)  # the first paint
        run("/usr/bin/import", "-window", window, screenshot, seconds=60).check_returncode()
        width, height = png_size(screenshot)
        geometry = run("xdotool", "getwindowgeometry", "--shell", window).stdout
        expected = dict(line.split("=", 1) for line in geometry.split())
        if (width, height) != (int(expected["WIDTH"]), int(expected["HEIGHT"])) or width < 600:
            raise Failure(f"screenshot is {width}x{height}, the window {expected['WIDTH']}x{expected['HEIGHT']}")

        Atspi.set_timeout(2000, 5000)
        name = os.path.basename(program)
        accessible = wait_until("the program on the accessibility bus", lambda: program_accessible(Atspi, name),
                                APPEARS, app)
        button = wait_until("control 1002", lambda: find_by_description(accessible, "1002"), APPEARS, app)
        if button.get_role() != Atspi.Role.PUSH_BUTTON:
            raise Failure(f"control 1002 is a {button.get_role_name()}, not a push button")
        if button.get_name() != "连接端口":
            raise Failure(f'control 1002 reads "{button.get_name()}", not "连接端口"')
        frame = accessible.get_child_at_index(0)
        if frame is None or frame.get_name() != TITLE:
            raise Failure(f'the window reads "{frame.get_name() if frame else None}" on the accessibility bus')

        # Escape is the dialog's cancel command: the program ends as when a user closes it.
        run("xdotool", "key", "--window", window, "Escape")
        try:
            code = app.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end on Escape")
        if code != 0:
            raise Failure(f"the program ended with {code}: {app.stderr.read()[-2000:]}")
        print(f"ok: window {window} {width}x{height}, screenshot {screenshot}; 1002 reads 连接端口")
        return 0
    finally:
        for process in (app, server):
            if process and process.poll() is None:
                process.kill()
                process.wait(timeout=5)
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, screenshot = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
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

    if os.environ.get(IN_SESSION) != "1":
        # A private session bus, so the accessibility bus it starts ends with it.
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
        return check(program, screenshot)
    except Failure as failure:
        print(f"failed: {failure}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
