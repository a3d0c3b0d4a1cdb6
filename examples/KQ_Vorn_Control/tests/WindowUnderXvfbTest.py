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
import shutil
import subprocess
import sys
import tempfile
import time

import xvfb_support
from xvfb_support import (APPEARS, TITLE, Failure, find_by_description, find_window, program_accessible,
                          run, start_program, start_xvfb, stop, wait_until)


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path} is not a PNG file")
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def check(program, screenshot):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    work = tempfile.mkdtemp(prefix="kqvorn-xvfb-")
    server = app = None
    try:
        server, display = start_xvfb()
        app = start_program(program, display, work)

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
        stop(app, server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(xvfb_support.main(check, __doc__))
