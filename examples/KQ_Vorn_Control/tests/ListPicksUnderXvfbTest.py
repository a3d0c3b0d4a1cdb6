#!/usr/bin/env python3
"""The dialog's lists as a user picks in them: the real program on an X
server (Xvfb) against corvane-sim (modules 3 and 10 on port 3), driven with
real X events (xdotool) and read through AT-SPI. One list of each kind: the
module list, a control-mode list, an output-current list and the port speed.
Each takes a pick with the mouse and one with the keyboard, its handler runs
once for each, and Escape leaves the list as it was.

    ListPicksUnderXvfbTest.py PROGRAM SIMULATOR

Exits 77 (skipped) when Xvfb, xdotool, dbus-run-session, ImageMagick's import,
at-spi2-core or the AT-SPI Python bindings are missing.
"""
import os
import shutil
import sys
import tempfile
import time

import xvfb_support
from xvfb_support import (APPEARS, TITLE, Failure, find_by_description, find_window, program_accessible,
                          run, start_program, start_xvfb, stop, wait_until)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "python", "tests"))
from sim_support import Simulator  # noqa: E402

# Control IDs (Resource.h).
EDIT_MODULE_ID, EDIT_STATUS = 1007, 1069
BTN_CONNECT_PORT, BTN_QUERY_MODULES, BTN_CONNECT_MODULE = 1002, 1058, 1059
BTN_SET_PARAM, BTN_GET_PARAM, CHECK_CONST_CURRENT = 1035, 1041, 1078
COMBO_MODULE_LIST, COMBO_CURRENT_CH0, COMBO_CTL_MODE_CH0, COMBO_BAUDRATE = 1057, 1070, 1074, 1087
SCROLL_INTENSITY_CH0 = 1015

ACTS = 20  # what one action of the program may take on a loaded machine, at most
SCAN = 120  # the module search asks all 31 IDs


class Dialog:
    """The running program as its user meets it: controls found by their ID,
    clicked and typed at with real X events, read as a screen reader reads."""

    def __init__(self, Atspi, accessible, process):
        self.Atspi = Atspi
        self.accessible = accessible
        self.process = process
        self.found = {}

    def control(self, id):
        if id not in self.found:
            self.found[id] = wait_until(f"control {id}", lambda: find_by_description(self.accessible, str(id)),
                                        APPEARS, self.process)
        return self.found[id]

    def extents(self, node):
        box = node.get_extents(self.Atspi.CoordType.SCREEN)
        return box.x, box.y, box.width, box.height

    def click_at(self, x, y):
        run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1").check_returncode()

    def click(self, id):
        x, y, width, height = self.extents(self.control(id))
        self.click_at(x + width // 2, y + height // 2)

    def keys(self, *keys):
        for key in keys:
            run("xdotool", "key", key).check_returncode()
            time.sleep(0.1)

    def has_state(self, node, state):
        return node.get_state_set().contains(state)

    def text(self, id):
        node = self.control(id)
        if node.get_role() == self.Atspi.Role.COMBO_BOX:
            node = node.get_child_at_index(1)  # the field, which shows the chosen entry
        return node.get_text(0, -1).strip()

    def wait_text(self, id, expected, what):
        wait_until(f'{what}: control {id} showing "{expected}" (it shows "{self.text(id)}")',
                   lambda: self.text(id) == expected, ACTS, self.process)

    def answer_box(self, expected, seconds=ACTS):
        """Waits for the message box that says `expected` and clicks its OK."""
        def box():
            for i in range(self.accessible.get_child_count()):
                window = self.accessible.get_child_at_index(i)
                if window is None or window.get_name() == TITLE:
                    continue
                if not self.has_state(window, self.Atspi.StateType.SHOWING):
                    continue
                texts, button = [], None
                stack = [window]
                while stack:
                    node = stack.pop()
                    if node.get_role() == self.Atspi.Role.PUSH_BUTTON:
                        button = node
                    elif node.get_role() == self.Atspi.Role.LABEL and node.get_name():
                        texts.append(node.get_name())
                    stack.extend(node.get_child_at_index(c) for c in range(node.get_child_count()))
                if button and any(expected in t for t in texts):
                    return button
            return None
        button = wait_until(f'the message box "{expected}"', box, seconds, self.process)
        x, y, width, height = self.extents(button)
        self.click_at(x + width // 2, y + height // 2)
        wait_until(f'the message box "{expected}" to close',
                   lambda: not self.has_state(button, self.Atspi.StateType.SHOWING), ACTS, self.process)

    # The drop-down of a list.
    def is_open(self, id):
        return self.has_state(self.control(id), self.Atspi.StateType.EXPANDED)

    def wait_open(self, id, opened):
        wait_until(f"list {id} to {'open' if opened else 'close'}", lambda: self.is_open(id) == opened,
                   ACTS, self.process)
        time.sleep(0.3)  # the drop-down mapped, or the pick handled

    def pick_with_mouse(self, id, entry):
        """Opens the list with its arrow and clicks the entry that reads `entry`."""
        x, y, width, height = self.extents(self.control(id))
        self.click_at(x + width - 6, y + height // 2)
        self.wait_open(id, True)
        entries = self.control(id).get_child_at_index(0)
        for i in range(entries.get_child_count()):
            node = entries.get_child_at_index(i)
            if node.get_name().strip() == entry:
                ex, ey, ew, eh = self.extents(node)
                self.click_at(ex + ew // 2, ey + eh // 2)
                self.wait_open(id, False)
                return
        raise Failure(f'list {id} has no entry "{entry}"')

    def pick_with_keys(self, id, opener, *keys):
        """Gives the list the focus with a click in its field, opens it with
        `opener` and presses `keys` in the drop-down."""
        x, y, width, height = self.extents(self.control(id))
        self.click_at(x + 8, y + height // 2)
        self.keys(opener)
        self.wait_open(id, True)
        self.keys(*keys)
        self.wait_open(id, False)

    def still_shows(self, id, expected, what):
        time.sleep(0.5)  # time for a wrong pick to show
        if self.text(id) != expected:
            raise Failure(f'{what}: list {id} shows "{self.text(id)}", not "{expected}"')


def wait_requests(sim, pattern, count, what, process):
    def matching():
        return [r for r in sim.requests() if pattern in r]
    wait_until(f'{what}: {count} request(s) "{pattern}" in the simulator\'s log (has {len(matching())})',
               lambda: len(matching()) >= count, ACTS, process)
    time.sleep(0.5)  # and no more
    if len(matching()) != count:
        raise Failure(f'{what}: {len(matching())} requests "{pattern}", not {count}: {matching()}')


def check_module_list(dialog):
    # After the search the list holds 3 and 10, with 3 chosen.
    dialog.wait_text(COMBO_MODULE_LIST, "3", "after the search")
    dialog.pick_with_mouse(COMBO_MODULE_LIST, "10")
    dialog.wait_text(COMBO_MODULE_LIST, "10", "module list, mouse pick")
    dialog.wait_text(EDIT_MODULE_ID, "10", "module list, mouse pick")
    dialog.pick_with_keys(COMBO_MODULE_LIST, "F4", "Home", "Return")
    dialog.wait_text(COMBO_MODULE_LIST, "3", "module list, keyboard pick")
    dialog.wait_text(EDIT_MODULE_ID, "3", "module list, keyboard pick")
    dialog.pick_with_keys(COMBO_MODULE_LIST, "alt+Down", "End", "Escape")
    dialog.still_shows(COMBO_MODULE_LIST, "3", "module list, Escape")
    dialog.still_shows(EDIT_MODULE_ID, "3", "module list, Escape")


def check_mode_list(dialog, sim):
    dialog.wait_text(COMBO_CTL_MODE_CH0, "PWM", "after connecting module 3")
    dialog.pick_with_mouse(COMBO_CTL_MODE_CH0, "上升沿")
    dialog.wait_text(COMBO_CTL_MODE_CH0, "上升沿", "mode list, mouse pick")
    dialog.click(BTN_SET_PARAM)
    wait_requests(sim, "set CH0 mode 2", 1, "mode list, mouse pick, 设定参数", dialog.process)

    dialog.pick_with_keys(COMBO_CTL_MODE_CH0, "alt+Down", "End", "Up", "KP_Enter")
    dialog.wait_text(COMBO_CTL_MODE_CH0, "下降沿", "mode list, keyboard pick")
    dialog.click(BTN_SET_PARAM)
    wait_requests(sim, "set CH0 mode 3", 1, "mode list, keyboard pick, 设定参数", dialog.process)

    dialog.pick_with_keys(COMBO_CTL_MODE_CH0, "F4", "Home", "Escape")
    dialog.still_shows(COMBO_CTL_MODE_CH0, "下降沿", "mode list, Escape")
    dialog.click(BTN_SET_PARAM)
    wait_requests(sim, "set CH0 mode 3", 2, "mode list, Escape, 设定参数", dialog.process)
    if any("set CH0 mode 0" in r for r in sim.requests()):
        raise Failure("mode list, Escape: 设定参数 sent the entry Escape left")

    # The module holds the mode, and the list shows what it reads back.
    dialog.pick_with_mouse(COMBO_CTL_MODE_CH0, "PWM")
    dialog.click(BTN_GET_PARAM)
    dialog.wait_text(COMBO_CTL_MODE_CH0, "下降沿", "mode list, 得到参数")


def check_current_list(dialog):
    slider = dialog.control(SCROLL_INTENSITY_CH0)
    dialog.click(CHECK_CONST_CURRENT)  # the current lists take picks only in constant-current mode
    wait_until("output-current list enabled", lambda: dialog.has_state(
        dialog.control(COMBO_CURRENT_CH0), dialog.Atspi.StateType.ENABLED), ACTS, dialog.process)
    dialog.wait_text(COMBO_CURRENT_CH0, "", "output-current list, at first (the modules report no current)")

    def slider_reaches(maximum, what):
        wait_until(f"{what}: the CH0 slider ranging to {maximum} (it ranges to {slider.get_maximum_value()})",
                   lambda: slider.get_maximum_value() == maximum, ACTS, dialog.process)

    dialog.pick_with_mouse(COMBO_CURRENT_CH0, "4000mA")
    dialog.wait_text(COMBO_CURRENT_CH0, "4000mA", "output-current list, mouse pick")
    slider_reaches(4000, "output-current list, mouse pick")
    dialog.pick_with_keys(COMBO_CURRENT_CH0, "F4", "Down", "Return")
    dialog.wait_text(COMBO_CURRENT_CH0, "8000mA", "output-current list, keyboard pick")
    slider_reaches(8000, "output-current list, keyboard pick")
    dialog.pick_with_keys(COMBO_CURRENT_CH0, "alt+Down", "Home", "Escape")
    dialog.still_shows(COMBO_CURRENT_CH0, "8000mA", "output-current list, Escape")
    slider_reaches(8000, "output-current list, Escape")


def check_speed_list(dialog, sim):
    speed_set = "set line speed code"
    dialog.wait_text(COMBO_BAUDRATE, "9600", "port speed, at first")
    dialog.pick_with_mouse(COMBO_BAUDRATE, "38400")
    dialog.wait_text(COMBO_BAUDRATE, "38400", "port speed, mouse pick")
    wait_requests(sim, speed_set, 1, "port speed, mouse pick", dialog.process)
    wait_requests(sim, "set line speed code 2 ", 1, "port speed, mouse pick", dialog.process)

    # The module now listens at 38400; the library opens the port at it next time.
    dialog.click(BTN_CONNECT_PORT)
    dialog.answer_box("串口连接成功!")
    dialog.pick_with_keys(COMBO_BAUDRATE, "F4", "End", "Return")
    dialog.wait_text(COMBO_BAUDRATE, "115200", "port speed, keyboard pick")
    wait_requests(sim, "set line speed code 3 ", 1, "port speed, keyboard pick", dialog.process)
    wait_requests(sim, speed_set, 2, "port speed, keyboard pick", dialog.process)

    dialog.pick_with_keys(COMBO_BAUDRATE, "F4", "Home", "Escape")
    dialog.still_shows(COMBO_BAUDRATE, "115200", "port speed, Escape")
    wait_requests(sim, speed_set, 2, "port speed, Escape", dialog.process)


def check(program, simulator):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    work = tempfile.mkdtemp(prefix="kqvorn-lists-")
    server = app = sim = None
    try:
        os.environ["CORVANE_SIM"] = simulator
        sim = Simulator(os.path.join(work, "COM3"), modules="3,10", log=os.path.join(work, "sim.log"))
        server, display = start_xvfb()
        app = start_program(program, display, work)
        wait_until(f'the window "{TITLE}"', find_window, APPEARS, app)

        Atspi.set_timeout(2000, 5000)
        name = os.path.basename(program)
        accessible = wait_until("the program on the accessibility bus", lambda: program_accessible(Atspi, name),
                                APPEARS, app)
        dialog = Dialog(Atspi, accessible, app)

        dialog.click(BTN_CONNECT_PORT)
        dialog.answer_box("串口连接成功!")
        dialog.click(BTN_QUERY_MODULES)
        dialog.answer_box("接收到模块号: 10", seconds=SCAN)
        check_module_list(dialog)

        dialog.click(BTN_CONNECT_MODULE)
        wait_until("module 3 connected", lambda: "控制器模块ID:3" in dialog.text(EDIT_STATUS), ACTS, app)
        check_mode_list(dialog, sim)
        check_current_list(dialog)
        check_speed_list(dialog, sim)
        if app.poll() is not None:
            raise Failure(f"the program ended ({app.returncode}) during the picks")
        print("ok: the module list, a mode list, a current list and the port speed take mouse and keyboard "
              "picks, and Escape")
        return 0
    finally:
        stop(app, server)
        if sim:
            sim.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(xvfb_support.main(check, __doc__))
