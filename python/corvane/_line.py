"""corvane.Line: one open port of the C line interface (corvane/line.h).

Every argument is checked here before anything reaches C: ctypes would pass
only the low 32 bits of a larger int, so 2**40 would become 0.
"""

from __future__ import annotations

import ctypes
import grp
import operator
import os
import pwd
import threading
from collections.abc import Iterable
from typing import NamedTuple

from ._library import lib as _lib

#: Line speeds in bit/s; a module's line-speed code is the index into this.
LINE_SPEEDS = (2400, 9600, 38400, 115200)
# corvane/line.h's ranges, which ctypes cannot read from the header.
FIRST_MODULE_ID, LAST_MODULE_ID = 1, 31
CHANNELS = 4
MAX_INTENSITY = 255
MAX_WORD = 65535  # trigger delay, strobe duration, current
MAX_MODE = 4

_OK = 0
_ERR_ARGUMENT = -1


# ---- Errors ----

class Error(Exception):
    """A line call failed. ``status`` is the C status code (negative); the
    message names the port and the call, then the library's status text."""

    status: int = 0

    def __init__(self, message: str, status: int | None = None):
        super().__init__(message)
        if status is not None:
            self.status = status


class NoPort(Error):
    """No such device or host, or the path is not a serial terminal."""
    status = -2


class PermissionDenied(Error):
    """This user may not open the port. The message names the device's group
    and the usermod that joins it, or its owner and mode when its group may
    not open it either."""
    status = -3


class PortBusy(Error):
    """The port is held by another line or another program."""
    status = -4


class NoAnswer(Error):
    """The module did not answer in time."""
    status = -5


class BadReply(Error):
    """An answer came but was refused: checksum, echoed ID, code or length."""
    status = -6


class LineLost(Error):
    """The port went away while open. Later calls fail at once until the
    device is back at the same path; the next call then reopens it."""
    status = -7


class IOFailure(Error):
    """Any other system error on the port."""
    status = -8


class IdTaken(Error):
    """set_module_id: the new ID already answers on the line; nothing was sent."""
    status = -9


_ERRORS = {cls.status: cls for cls in
           (NoPort, PermissionDenied, PortBusy, NoAnswer, BadReply, LineLost, IOFailure, IdTaken)}


def status_text(status: int) -> str:
    """The library's short English text for a status code."""
    return _lib.corvane_status_text(_ranged("status", status, -2**31, 2**31 - 1)).decode()


def _name(lookup, number: int) -> str:
    try:
        return lookup(number)[0]
    except KeyError:
        return str(number)


def _who_may_open(path: str) -> str:
    """Why a device was refused, as corvane(1) says it: its own group with the
    usermod that joins it, or its owner and mode."""
    try:
        st = os.stat(path)
    except OSError:
        return ""
    group = _name(grp.getgrgid, st.st_gid)
    group_may = st.st_mode & 0o060 == 0o060
    if group_may and st.st_gid not in (os.getegid(), *os.getgroups()):
        return (" (owned by group %s; add yourself with: sudo usermod -aG %s $USER, then log in again)"
                % (group, group))
    text = " (owner %s, group %s, mode %04o" % (_name(pwd.getpwuid, st.st_uid), group,
                                                st.st_mode & 0o7777)
    if not group_may:
        text += ": closed to its group; a udev rule can give it a group of users, see hardware.md"
    return text + ")"


def _raise(status: int, context: str, advice: str = ""):
    message = "%s: %s%s" % (context, status_text(status), advice)
    if status == _ERR_ARGUMENT:
        raise ValueError(message)
    raise _ERRORS.get(status, Error)(message, status)


# ---- Records ----

class Manufacturing(NamedTuple):
    """A module's manufacturing record."""
    board_number: int    #: 0..65535
    board_version: int   #: 0..255
    board_revision: int  #: 0..255
    year: int            #: 2000..2255
    month: int
    day: int
    batch_number: int    #: 0..65535


class Versions(NamedTuple):
    """A module's software and PLD versions."""
    software_version: int   #: 0..255
    software_revision: int  #: 0..255
    pld_version: int        #: 0..255


class _Manufacturing(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in Manufacturing._fields]


class _Versions(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in Versions._fields]


# ---- The C functions ----

_int = ctypes.c_int
_out = ctypes.POINTER(_int)
_four = _int * 4
_C = {}


def _bind(name, restype, *argtypes):
    function = getattr(_lib, name)
    function.restype, function.argtypes = restype, list(argtypes)
    return function


def _bind_all():
    # The argument types after the line; every one returns a status code.
    commands = {
        "ping": (_int,), "scan": (_int * 31, _out),
        "set_module_id": (_int, _int), "init_module": (_int,),
        "set_line_speed": (_int, _int), "get_line_speed": (_int, _out),
        "set_comm_mode": (_int, _int), "get_comm_mode": (_int, _out),
        "set_intensity": (_int, _int, _int), "get_intensity": (_int, _int, _out),
        "set_all_intensity": (_int, _four), "set_all_intensity_status": (_int, _four, _int),
        "set_switch": (_int, _int, _int), "set_all_switches": (_int, _int),
        "get_switches": (_int, _out), "select_channel": (_int, _int),
        "set_trigger_delay": (_int, _int, _int), "get_trigger_delay": (_int, _int, _out),
        "set_strobe_duration": (_int, _int, _int), "get_strobe_duration": (_int, _int, _out),
        "set_mode": (_int, _int, _int), "get_mode": (_int, _int, _out),
        "set_current": (_int, _int, _int), "get_current": (_int, _int, _out),
        "set_all_current": (_int, _four), "set_all_current_status": (_int, _four, _int),
        "save_to_flash": (_int,),
        "get_manufacturing": (_int, ctypes.POINTER(_Manufacturing)),
        "get_versions": (_int, ctypes.POINTER(_Versions)),
    }
    for name, argtypes in commands.items():
        _C[name] = _bind("corvane_" + name, _int, ctypes.c_void_p, *argtypes)
    _C["open"] = _bind("corvane_line_open", _int, ctypes.c_char_p, _int,
                       ctypes.POINTER(ctypes.c_void_p))
    _C["close"] = _bind("corvane_line_close", None, ctypes.c_void_p)
    _bind("corvane_status_text", ctypes.c_char_p, _int)


try:
    _bind_all()
    _MISSING = None
except AttributeError as error:  # a library from before lines: the exports still work
    _MISSING = str(error)


# ---- Argument checks ----

def _whole(name: str, value) -> int:
    """value as an int: a float, a string or a bool is a TypeError (True is
    an int to Python, but set_intensity(3, 0, True) is a mistake)."""
    if isinstance(value, bool):
        raise TypeError("%s takes an int, not %r" % (name, value))
    return operator.index(value)


def _tcp_port(url: str) -> None:
    """tcp://HOST:PORT with a host and a TCP port 1..65535, else ValueError."""
    host, _, port = url[len("tcp://"):].rpartition(":")
    if host in ("", "[]") or not port.isdigit() or not 1 <= int(port) <= 65535:
        raise ValueError("%s: a tcp:// port takes a host and a TCP port from 1 to 65535 "
                         "(tcp://HOST:PORT)" % url)


def _ranged(name: str, value, low: int, high: int) -> int:
    value = _whole(name, value)
    if not low <= value <= high:
        raise ValueError("%s %d is outside %d..%d" % (name, value, low, high))
    return value


def _module(value) -> int:
    return _ranged("module", value, FIRST_MODULE_ID, LAST_MODULE_ID)


def _channel(value) -> int:
    return _ranged("channel", value, 0, CHANNELS - 1)


def _four_values(name: str, values: Iterable[int], high: int):
    values = list(values)
    if len(values) != 4:
        raise ValueError("%s: 4 values, one per channel, not %d" % (name, len(values)))
    return _four(*(_ranged("%s[%d]" % (name, k), v, 0, high) for k, v in enumerate(values)))


def _shown(argument) -> str:
    return str(list(argument)) if isinstance(argument, ctypes.Array) else str(argument)


# ---- The line ----

class Line:
    """One open controller line: a serial device or a tcp:// serial server.

    ``Line(port, baud=9600)`` opens ``port`` exclusively: a device path
    (``/dev/ttyUSB0``, a ``/dev/serial/by-id/...`` link, a pseudo-terminal)
    at ``baud`` bit/s (one of LINE_SPEEDS; raw 8N1), or ``tcp://HOST:PORT``,
    a raw byte stream to a serial server, whose own setting is the line
    speed (``baud`` must still be one of the four).

    Every command names its module (1..31) and, where it has one, its
    channel (0..3). A value outside its range is a ValueError and nothing is
    sent; a failure on the line raises a corvane.Error subclass. A method is
    the C function of corvane/line.h without its ``corvane_`` prefix.

    A context manager: the line closes when the ``with`` block ends.
    Threads may share a line: each command holds the line for its whole
    exchange, other lines run in parallel, and close() waits for running
    commands.
    """

    def __init__(self, port: str | os.PathLike[str], baud: int = 9600):
        if _MISSING:
            raise RuntimeError("corvane: the loaded library has no lines (%s)" % _MISSING)
        self.port = os.fsdecode(port)
        encoded = os.fsencode(port)
        if b"\0" in encoded:
            raise ValueError("port contains a NUL byte")
        if self.port.startswith("tcp://"):
            _tcp_port(self.port)
        self.baud = _whole("baud", baud)
        if self.baud not in LINE_SPEEDS:
            raise ValueError("baud %d is not one of %s bit/s" % (self.baud, LINE_SPEEDS))
        self._state = threading.Condition()
        self._users = 0
        self._line = None
        handle = ctypes.c_void_p()
        status = _C["open"](encoded, self.baud, ctypes.byref(handle))
        if status != _OK:
            denied = status == PermissionDenied.status and not self.port.startswith("tcp://")
            _raise(status, "cannot open %s" % self.port, _who_may_open(self.port) if denied else "")
        self._line = handle.value

    # ---- Opening and closing ----

    def close(self) -> None:
        """Closes the line after the commands running on it; again is a no-op."""
        with self._state:
            handle, self._line = self._line, None
            while self._users:
                self._state.wait()
        if handle is not None:
            _C["close"](handle)

    @property
    def closed(self) -> bool:
        """True once close() was called."""
        return self._line is None

    def __enter__(self) -> Line:
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def __del__(self):
        if getattr(self, "_line", None) is not None:
            try:
                self.close()
            except Exception:  # at interpreter exit the bindings may be gone
                pass

    def __repr__(self) -> str:
        return "<corvane.Line %r, %d bit/s%s>" % (
            self.port, self.baud, ", closed" if self.closed else "")

    def _run(self, name: str, *args, out=None):
        """Calls corvane_<name> on the line; returns `out` or raises."""
        with self._state:
            if self._line is None:
                raise ValueError("%s: the line is closed" % self.port)
            handle = self._line
            self._users += 1
        try:
            # The interpreter lock is released for the call.
            status = _C[name](handle, *args, *(() if out is None else (ctypes.byref(out),)))
        finally:
            with self._state:
                self._users -= 1
                if not self._users:
                    self._state.notify_all()
        if status != _OK:
            _raise(status, "%s: %s(%s)" % (self.port, name, ", ".join(map(_shown, args))))
        return out

    def _read(self, name: str, *args) -> int:
        return self._run(name, *args, out=_int()).value

    # ---- Presence, discovery and addressing ----

    def ping(self, module: int) -> None:
        """Pings the module; returns when it answers, raises NoAnswer when not."""
        self._run("ping", _module(module))

    def scan(self) -> list[int]:
        """The IDs (1..31) that answer a ping, ascending; [] when none does.
        Pings all 31: about 6 s at 9600 bit/s, each silent ID waited for
        0.2 s (docs/performance.md). Other threads' commands on this line
        run between the pings."""
        ids, count = (_int * 31)(), _int()
        self._run("scan", ids, out=count)
        return list(ids[:count.value])

    def set_module_id(self, module: int, new_id: int) -> None:
        """Gives the module a new ID, 1..31. Pings new_id first: IdTaken when
        it answers, and nothing else is sent."""
        self._run("set_module_id", _module(module), _ranged("new_id", new_id, FIRST_MODULE_ID, LAST_MODULE_ID))

    def init_module(self, module: int) -> None:
        """Initialises the module, then sends every channel the defaults:
        intensity 50, off, mode 0, trigger delay and strobe 10 us."""
        self._run("init_module", _module(module))

    def set_line_speed(self, module: int, code: int) -> None:
        """Sets the module's line-speed code 0..3 (LINE_SPEEDS[code] bit/s).
        The module answers at the old speed and listens at the new one; this
        line keeps its speed: open a new Line at the new one."""
        self._run("set_line_speed", _module(module),
                  _ranged("code", code, 0, len(LINE_SPEEDS) - 1))

    def get_line_speed(self, module: int) -> int:
        """The module's line-speed code 0..3 (LINE_SPEEDS[code] bit/s)."""
        return self._read("get_line_speed", _module(module))

    def set_comm_mode(self, module: int, mode: int) -> None:
        """Sets the communication mode, 0 or 1."""
        self._run("set_comm_mode", _module(module), _ranged("mode", mode, 0, 1))

    def get_comm_mode(self, module: int) -> int:
        """The communication mode, 0 or 1."""
        return self._read("get_comm_mode", _module(module))

    # ---- Intensity and switching ----

    def set_intensity(self, module: int, channel: int, value: int) -> None:
        """Sets a channel's intensity (brightness), 0..255."""
        self._run("set_intensity", _module(module), _channel(channel),
                  _ranged("intensity", value, 0, MAX_INTENSITY))

    def get_intensity(self, module: int, channel: int) -> int:
        """A channel's intensity, 0..255."""
        return self._read("get_intensity", _module(module), _channel(channel))

    def set_all_intensity(self, module: int, values: Iterable[int]) -> None:
        """Sets CH0..CH3's intensities (four values, 0..255) in one frame."""
        self._run("set_all_intensity", _module(module), _four_values("intensity", values, MAX_INTENSITY))

    def set_all_intensity_status(self, module: int, values: Iterable[int], status: int) -> None:
        """Sets CH0..CH3's intensities (four values, 0..255) and the
        channel-status byte (0..255) in one frame."""
        self._run("set_all_intensity_status", _module(module),
                  _four_values("intensity", values, MAX_INTENSITY), _ranged("status", status, 0, 255))

    def set_switch(self, module: int, channel: int, state: int) -> None:
        """Switches a channel: 0 off, 1 on, 2 one strobe pulse."""
        self._run("set_switch", _module(module), _channel(channel),
                  _ranged("state", state, 0, 2))

    def set_all_switches(self, module: int, state: int) -> None:
        """Switches every channel: 0 off, 1 on."""
        self._run("set_all_switches", _module(module), _ranged("state", state, 0, 1))

    def get_switches(self, module: int) -> int:
        """The channels that are on, as a mask 0..15: bit n is channel n."""
        return self._read("get_switches", _module(module))

    def select_channel(self, module: int, channel: int) -> None:
        """Selects a channel, 0..3, on the module."""
        self._run("select_channel", _module(module), _channel(channel))

    # ---- Timing, mode and current ----

    def set_trigger_delay(self, module: int, channel: int, us: int) -> None:
        """Sets the delay from the trigger input to the light, 0..65535 microseconds."""
        self._run("set_trigger_delay", _module(module), _channel(channel),
                  _ranged("trigger delay", us, 0, MAX_WORD))

    def get_trigger_delay(self, module: int, channel: int) -> int:
        """The trigger delay, 0..65535 microseconds."""
        return self._read("get_trigger_delay", _module(module), _channel(channel))

    def set_strobe_duration(self, module: int, channel: int, us: int) -> None:
        """Sets the length of a strobe pulse, 0..65535 microseconds."""
        self._run("set_strobe_duration", _module(module), _channel(channel),
                  _ranged("strobe duration", us, 0, MAX_WORD))

    def get_strobe_duration(self, module: int, channel: int) -> int:
        """The strobe pulse length, 0..65535 microseconds."""
        return self._read("get_strobe_duration", _module(module), _channel(channel))

    def set_mode(self, module: int, channel: int, mode: int) -> None:
        """Sets a channel's control mode: 0 PWM, 1 soft strobe, 2 rising
        edge, 3 falling edge, 4 level."""
        self._run("set_mode", _module(module), _channel(channel), _ranged("mode", mode, 0, MAX_MODE))

    def get_mode(self, module: int, channel: int) -> int:
        """A channel's control mode, 0..4 (see set_mode)."""
        return self._read("get_mode", _module(module), _channel(channel))

    def set_current(self, module: int, channel: int, ma: int) -> None:
        """Sets a channel's output current, 0..65535 milliamperes."""
        self._run("set_current", _module(module), _channel(channel),
                  _ranged("current", ma, 0, MAX_WORD))

    def get_current(self, module: int, channel: int) -> int:
        """A channel's output current, 0..65535 milliamperes."""
        return self._read("get_current", _module(module), _channel(channel))

    def set_all_current(self, module: int, ma: Iterable[int]) -> None:
        """Sets CH0..CH3's currents (four values, 0..65535 mA) in one frame."""
        self._run("set_all_current", _module(module), _four_values("current", ma, MAX_WORD))

    def set_all_current_status(self, module: int, ma: Iterable[int], status: int) -> None:
        """Sets CH0..CH3's currents (four values, 0..65535 mA) and the
        channel-status byte (0..255) in one frame."""
        self._run("set_all_current_status", _module(module),
                  _four_values("current", ma, MAX_WORD), _ranged("status", status, 0, 255))

    # ---- The module as a whole ----

    def save_to_flash(self, module: int) -> None:
        """Makes the module store its current settings in flash."""
        self._run("save_to_flash", _module(module))

    def get_manufacturing(self, module: int) -> Manufacturing:
        """The module's manufacturing record."""
        record = self._run("get_manufacturing", _module(module), out=_Manufacturing())
        return Manufacturing(*(getattr(record, name) for name in Manufacturing._fields))

    def get_versions(self, module: int) -> Versions:
        """The module's software version and revision and its PLD version
        (two exchanges, with the line held throughout)."""
        record = self._run("get_versions", _module(module), out=_Versions())
        return Versions(*(getattr(record, name) for name in Versions._fields))
