"""Finds and loads libCorvane for the exports and for lines.

The library is the one $CORVANE_LIBRARY names when that is set; otherwise
the one next to this package, in the lib/ (or lib/<multiarch>/) of the
prefix or venv it was installed to, in /usr/local/lib, else the system
loader's libCorvane.so.1.
"""

import ctypes
import ctypes.util
import os
import sysconfig

_HERE = os.path.dirname(os.path.abspath(__file__))
_NAME = "libCorvane.so.1"


def _candidates():
    yield from (os.path.join(_HERE, name) for name in (_NAME, "libCorvane.so"))
    # <prefix>/lib for <prefix>/lib/python3/dist-packages/corvane (CMake's
    # install) and <prefix>/lib/python3.X/site-packages/corvane (pip's, a venv).
    yield os.path.normpath(os.path.join(_HERE, "..", "..", "..", _NAME))
    # <prefix>/lib/<multiarch>, where a Debian-style install puts libraries.
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        yield os.path.normpath(os.path.join(_HERE, "..", "..", "..", multiarch, _NAME))
    # A venv elsewhere, the library installed to /usr/local before ldconfig ran.
    yield os.path.join("/usr/local/lib", _NAME)
    yield _NAME
    found = ctypes.util.find_library("Corvane")
    if found:
        yield found


def load():
    """The loaded library and the path it was loaded from."""
    explicit = os.environ.get("CORVANE_LIBRARY")
    if explicit:
        # An explicit choice that fails is an error, not a reason to load another copy.
        try:
            return ctypes.CDLL(explicit), explicit
        except OSError as error:
            raise ImportError("corvane: cannot load CORVANE_LIBRARY=%s: %s" % (explicit, error))
    tried = []
    for candidate in dict.fromkeys(_candidates()):
        if os.sep in candidate and not os.path.exists(candidate):
            tried.append(candidate + " (missing)")
            continue
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as error:
            tried.append("%s (%s)" % (candidate, error))
    raise ImportError("corvane: cannot load libCorvane; tried " + "; ".join(tried)
                      + ". Set CORVANE_LIBRARY to the library's path.")


lib, path = load()
