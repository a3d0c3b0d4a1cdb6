"""corvane-sim for the Python tests: a simulated line on a pseudo-terminal,
started and stopped by the test. CORVANE_SIM names the executable."""

import os
import subprocess
import time

# Per-channel settings a set_<name> writes and a get_<name> reads back, with
# a value unlike the simulator's defaults: the exports and Line share them.
CHANNEL_SETTINGS = [("trigger_delay", 2000), ("strobe_duration", 20480), ("mode", 3),
                    ("current", 4000), ("intensity", 255)]


class Simulator:
    """corvane-sim with `modules` on a pty linked at `link`; `log`, a file
    name, receives its -v frame log (a line a frame, flushed each)."""

    def __init__(self, link, modules="3,10", options=(), log=None):
        self.link = link
        self.log = log
        command = [os.environ["CORVANE_SIM"], "--link", link, "--modules", modules, *options]
        if log:
            command.append("-v")
        self._log = open(log, "wb") if log else subprocess.DEVNULL
        self.process = subprocess.Popen(command, stdout=self._log, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 5
        while not os.path.exists(link):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.process.kill()
                self.process.wait(5)
                why = self.process.stderr.read().decode(errors="replace")
                self.stop()
                raise RuntimeError("corvane-sim did not start on %s: %s" % (link, why))
            time.sleep(0.02)

    def requests(self):
        """The requests the modules received so far, one logged line each.
        A line still being written is not one yet: a write that crosses a page
        of the file can be read half done."""
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return [line for line in f if line.startswith("<- ") and line.endswith("\n")]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)
        if self.log:
            self._log.close()
        self.process.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stop()
