"""Python access to libCorvane, the light-controller library.

Lines: a Line is one open port (a serial device or a tcp:// serial server);
its methods address a module per call, return values and raise a
corvane.Error subclass that says why a call failed. Any number of lines may
be open at once, each usable from several threads.

    import corvane
    with corvane.Line("/dev/ttyUSB0") as line:   # 9600 bit/s
        line.set_intensity(10, 0, 200)           # module 10, CH0, brightness 200
        print(line.get_intensity(10, 0))         # 200

The exports: each function calls one export of the library, on the
process's one port and current module. Commands return True or False;
reads return the value (or a tuple / named tuple) on success and None on
failure, instead of writing through pointers.

    corvane.set_port(3)                    # opens COM3 at 9600 bit/s
    corvane.set_intensity(10, 0, 200)
    print(corvane.get_intensity(10, 0))    # 200

Any function may be called from any thread: the interpreter lock is released
during each call; a line runs one command at a time, and so do the exports.

The library is the one $CORVANE_LIBRARY names when that is set; otherwise
the one next to this package, in the lib/ of the prefix or venv it was
installed to, in /usr/local/lib, else the system loader's libCorvane.so.1.
"""

import ctypes
import inspect
import os
from collections import namedtuple
from typing import Optional, Tuple

from ._library import lib as _lib, path as library_path
from ._line import (LINE_SPEEDS, BadReply, Error, IdTaken, IOFailure, Line, LineLost,
                    Manufacturing, NoAnswer, NoPort, PermissionDenied, PortBusy, Versions,
                    _whole, status_text)

__version__ = "1.0.0"

__all__ = ["ManuInfo", "Version", "library_path",
           "Line", "LINE_SPEEDS", "Manufacturing", "Versions", "status_text", "Error",
           "NoPort", "PermissionDenied", "PortBusy", "NoAnswer", "BadReply", "LineLost",
           "IOFailure", "IdTaken"]

_INT_MIN, _INT_MAX = -2**31, 2**31 - 1


def _c_int(value):
    """value for a C int argument: ctypes would silently keep only its low 32
    bits, and would take True for 1."""
    value = _whole("argument", value)
    if not _INT_MIN <= value <= _INT_MAX:
        raise ValueError("%d is outside the C int range" % value)
    return value


_int = ctypes.c_int
_byte = ctypes.c_ubyte

ManuInfo = namedtuple("ManuInfo", "board_number board_version board_revision year month day batch")
Version = namedtuple("Version", "board_version board_revision pld_version")

# Python name, export symbol, input parameters, output types. The two
# exports with C++ linkage are bound by their mangled names.
_EXPORTS = [
    ("comport_connect", "KQ_MVD_ComPort_Connect", (), ()),
    ("disconnect", "KQ_MVD_Light_Disconnect", (), ()),
    ("set_port", "KQ_MVD_Light_Set_PortNum_Config", ("port",), ()),
    ("get_port", "KQ_MVD_Light_Get_PortNum_Config", (), (_int,)),
    ("connect_status", "KQ_MVD_Slave_ConnectSts", (), ()),
    ("find_first_module", "KQ_MVD_Light_Get_SlaveIP", (), (_int,)),
    ("init_module", "KQ_MVD_Light_Slave_Init", ("module_id",), ()),
    ("set_module_id", "KQ_MVD_Light_Set_SlaveIP", ("module_id", "new_id"), ()),
    ("set_comm_mode", "KQ_MVD_Light_Set_CommMod", ("module_id", "mode"), ()),
    ("get_comm_mode", "_Z24KQ_MVD_Light_Get_CommModiPi", ("module_id",), (_int,)),
    ("set_baudrate_code", "KQ_MVD_Light_Set_Baudrate", ("module_id", "code"), ()),
    ("get_baudrate_code", "_Z25KQ_MVD_Light_Get_BaudrateiPi", ("module_id",), (_int,)),
    ("set_intensity", "KQ_MVD_Light_Set_Intensity", ("module_id", "channel", "intensity"), ()),
    ("get_intensity", "KQ_MVD_Light_Get_Intensity", ("module_id", "channel"), (_int,)),
    ("set_all_intensity", "KQ_MVD_Light_Set_AllIntensity", ("module_id", "ch0", "ch1", "ch2", "ch3"), ()),
    ("set_intensity_status", "KQ_MVD_Light_Set_Intensity_ChanelSts",
     ("module_id", "status", "ch0", "ch1", "ch2", "ch3"), ()),
    ("switch_channel", "KQ_MVD_Light_SetChStsOnOff", ("module_id", "channel", "state"), ()),
    ("switch_all", "KQ_MVD_Light_Set_AllChStsOnOff", ("module_id", "state"), ()),
    ("get_channel_status", "KQ_MVD_Light_Get_AllChStsOnOff", ("module_id",), (_int,)),
    ("select_channel", "KQ_MVD_Light_SelChn", ("module_id", "channel"), ()),
    ("set_trigger_delay", "KQ_MVD_Light_Set_TriggerDelay", ("module_id", "channel", "delay"), ()),
    ("get_trigger_delay", "KQ_MVD_Light_Get_TriggerDelay", ("module_id", "channel"), (_int,)),
    ("set_strobe_duration", "KQ_MVD_Light_Set_StrobeDuration", ("module_id", "channel", "duration"), ()),
    ("get_strobe_duration", "KQ_MVD_Light_Get_StrobeDuration", ("module_id", "channel"), (_int,)),
    ("set_mode", "KQ_MVD_Light_SetCHMode", ("module_id", "channel", "mode"), ()),
    ("get_mode", "KQ_MVD_Light_GetCHMode", ("module_id", "channel"), (_int,)),
    ("set_current", "KQ_MVD_Light_Set_CurrentOut", ("module_id", "channel", "current"), ()),
    ("get_current", "KQ_MVD_Light_Get_CurrentOut", ("module_id", "channel"), (_int,)),
    ("set_all_current", "KQ_MVD_Light_Set_AllCurrentOut", ("module_id", "ch0", "ch1", "ch2", "ch3"), ()),
    ("set_current_status", "KQ_MVD_Light_Set_CurrentOut_ChanelSts",
     ("module_id", "status", "ch0", "ch1", "ch2", "ch3"), ()),
    ("save_to_flash", "KQ_MVD_Light_SaveParamToFlash", ("module_id",), ()),
    ("_manu_info", "KQ_MVD_Light_Get_ManuInfo", ("module_id",),
     (_int, _byte, _byte, _int, _byte, _byte, _int)),
    ("_current_ver", "KQ_MVD_Light_Get_CurrentVer", ("module_id",), (_byte, _byte, _byte)),
]


def _bind(name, symbol, params, outputs):
    export = getattr(_lib, symbol)
    export.restype = _int
    export.argtypes = [_int] * len(params) + [ctypes.POINTER(t) for t in outputs]

    def call(*args):
        if len(args) != len(params):
            raise TypeError("%s() takes %s" % (name, ", ".join(params) or "no arguments"))
        cells = [t() for t in outputs]
        ok = export(*map(_c_int, args), *(ctypes.byref(c) for c in cells)) == 1
        if not outputs:
            return ok
        if not ok:
            return None
        values = [c.value for c in cells]
        return values[0] if len(values) == 1 else tuple(values)

    call.__name__ = call.__qualname__ = name
    call.__doc__ = "Calls %s. %s" % (
        symbol, "Returns True on success." if not outputs else "Returns the value read, or None on failure.")
    returns = bool if not outputs else Optional[int] if len(outputs) == 1 else \
        Optional[Tuple[(int,) * len(outputs)]]
    call.__signature__ = inspect.Signature(
        [inspect.Parameter(p, inspect.Parameter.POSITIONAL_ONLY, annotation=int) for p in params],
        return_annotation=returns)
    call.__annotations__ = {**{p: int for p in params}, "return": returns}
    return call


for _entry in _EXPORTS:
    globals()[_entry[0]] = _bind(*_entry)
    if not _entry[0].startswith("_"):
        __all__.append(_entry[0])

# The exports whose result is not 1/0, or that take a list or a file name.

_select = _lib.KQ_MVD_Light_Slave_Connect
_select.restype, _select.argtypes = _int, [_int]
_scan = _lib.KQ_MVD_Light_Get_AllSlaveIP
_scan.restype, _scan.argtypes = _int, [ctypes.POINTER(_int), ctypes.POINTER(_int)]
_load_params = _lib.KQ_MVD_LoadLightParam
_save_params = _lib.KQ_MVD_SaveLightParam
for _f in (_load_params, _save_params):
    _f.restype, _f.argtypes = _int, [_int, ctypes.c_char_p]


def select_module(module_id: int) -> int:
    """Calls KQ_MVD_Light_Slave_Connect: makes module_id (its low 8 bits) the
    current module and returns the stored ID. Sends nothing."""
    return _select(_c_int(module_id))


def scan() -> list[int]:
    """Calls KQ_MVD_Light_Get_AllSlaveIP: the IDs (1-31) that answer a ping, in
    ascending order; [] when none does. Takes about 6 s at 9600 bit/s, each
    silent ID waited for 0.2 s (docs/performance.md)."""
    ids = (_int * 31)()
    count = _int(0)
    _scan(ids, ctypes.byref(count))
    return list(ids[:max(0, min(count.value, 31))])


def _file_name(file_name: "str | os.PathLike[str] | bytes") -> bytes:
    name = os.fsencode(file_name)
    if b"\0" in name:
        raise ValueError("file name contains a NUL byte")
    return name


def load_params(module_id: int, file_name: "str | os.PathLike[str]") -> bool:
    """Calls KQ_MVD_LoadLightParam: port number, line speed and current module
    from section [SlaveIP=<module_id>] of an INI file. Always True."""
    return _load_params(_c_int(module_id), _file_name(file_name)) == 1


def save_params(module_id: int, file_name: "str | os.PathLike[str]") -> bool:
    """Calls KQ_MVD_SaveLightParam: reads the module's settings, then writes
    them into section [SlaveIP=<module_id>] in one replacement of the file.
    False when the file could not be written; True also when the module is
    silent (its settings are then left out): check connect_status() first."""
    return _save_params(_c_int(module_id), _file_name(file_name)) == 1


def get_manu_info(module_id: int) -> Optional[ManuInfo]:
    """Calls KQ_MVD_Light_Get_ManuInfo: a ManuInfo, or None on failure."""
    record = _manu_info(module_id)  # noqa: F821 (bound from the table)
    return None if record is None else ManuInfo(*record)


def get_version(module_id: int) -> Optional[Version]:
    """Calls KQ_MVD_Light_Get_CurrentVer: software version and revision and the
    PLD version as a Version, or None on failure."""
    record = _current_ver(module_id)  # noqa: F821
    return None if record is None else Version(*record)


__all__ += ["select_module", "scan", "load_params", "save_params", "get_manu_info", "get_version"]
