#!/usr/bin/env python3
"""Writes the seed corpus: one well-formed exchange per export for the reply
fuzzer, and a few typical parameter files with writes for the profile fuzzer.
Run from anywhere; it replaces fuzz/corpus/.

The reply fuzzer runs the exports of the library's export catalogue that work
over the open line and picks one by its key. The seeds below are keyed by
export name; the keys, and which exports need a seed, come from the
catalogue's listing (the corvane_export_catalogue program of a build).

  make_corpus.py [--catalogue PROGRAM] [--check]

--check writes nothing and fails when fuzz/corpus/ is not what it would write.
Without --catalogue the program is looked for in the build directories."""
import argparse
import pathlib
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ID, CH = 10, 1


def frame(code, data=(), module=ID):
    body = [module, code, *data]
    n = len(body) + 1
    chk = n
    for b in body:
        chk ^= b
    return bytes([0x24, n, *body, chk, 0x0D, 0x0A])


ACK = frame(0x61)
ECHO = frame(0x58, [0x01])


def per_channel(*replies):
    return b"".join(frame(code, [ch, *data]) if code != 0x61 else ACK
                    for ch in range(4) for code, data in replies)


LINES = {  # export name: what the line holds for it
    "KQ_MVD_Slave_ConnectSts": frame(0xA5),
    "KQ_MVD_Light_Get_SlaveIP": frame(0xA5, module=3),
    "KQ_MVD_Light_Get_AllSlaveIP": frame(0xA5, module=3) + frame(0xA5, module=17),
    "KQ_MVD_Light_Slave_Init": frame(0x96) + b"".join(ACK + ECHO + ACK + ACK + ACK for _ in range(4)),
    "KQ_MVD_Light_Set_SlaveIP": ACK,
    "KQ_MVD_Light_Set_CommMod": ACK,
    "KQ_MVD_Light_Get_CommMod": frame(0x0E, [1]),
    "KQ_MVD_Light_Set_Baudrate": ACK,
    "KQ_MVD_Light_Get_Baudrate": frame(0x0F, [1]) + ACK,
    "KQ_MVD_SaveLightParam": per_channel((0x05, [50]), (0x06, [0, 10]), (0x07, [0, 10]), (0x03, [0])),
    "KQ_MVD_LoadLightParam": b"",
    "KQ_MVD_Light_Set_Intensity": ACK,
    "KQ_MVD_Light_Get_Intensity": frame(0x05, [CH, 200]),
    "KQ_MVD_Light_Set_AllIntensity": ACK,
    "KQ_MVD_Light_SetChStsOnOff": ECHO,
    "KQ_MVD_Light_Set_AllChStsOnOff": ACK,
    "KQ_MVD_Light_Get_AllChStsOnOff": frame(0x12, [0x0F]),
    "KQ_MVD_Light_SelChn": ACK,
    "KQ_MVD_Light_Set_Intensity_ChanelSts": ACK,
    "KQ_MVD_Light_Set_TriggerDelay": ACK,
    "KQ_MVD_Light_Get_TriggerDelay": frame(0x06, [CH, 0x07, 0xD0]),
    "KQ_MVD_Light_Set_StrobeDuration": ACK,
    "KQ_MVD_Light_Get_StrobeDuration": frame(0x07, [CH, 0x24, 0x0D]),
    "KQ_MVD_Light_SetCHMode": ACK,
    "KQ_MVD_Light_GetCHMode": frame(0x03, [CH, 2]),
    "KQ_MVD_Light_Set_CurrentOut": ACK,
    "KQ_MVD_Light_Get_CurrentOut": frame(0x15, [CH, 0x05, 0xDC]),
    "KQ_MVD_Light_Set_AllCurrentOut": ACK,
    "KQ_MVD_Light_Set_CurrentOut_ChanelSts": ACK,
    "KQ_MVD_Light_SaveParamToFlash": ACK,
    "KQ_MVD_Light_Get_ManuInfo": frame(0x14, [0x04, 0xD2, 0x01, 0x02, 0x0F, 0x06, 0x19, 0x01, 0x2C]),
    "KQ_MVD_Light_Get_CurrentVer": frame(0x01, [0x11]) + frame(0x01, [0x02]),
}


def find_catalogue():
    """The newest corvane_export_catalogue of the build directories."""
    found = sorted(HERE.parent.glob("build*/library/tests/corvane_export_catalogue"),
                   key=lambda p: p.stat().st_mtime)
    if not found:
        sys.exit("make_corpus.py: no corvane_export_catalogue in build*/library/tests/; build it "
                 "(cmake --build build --target corvane_export_catalogue) or pass --catalogue")
    return found[-1]


def fuzzed_exports(program):
    """{name: key} of the exports the reply fuzzer runs, from the catalogue's listing."""
    listing = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout
    keys = {}
    for line in listing.splitlines():
        _symbol, name, _linkage, _kind, key, on_line = line.split()
        if on_line == "on-line":
            keys[name] = int(key)
    return keys


def head(key, flags=ID << 2, module=ID, channel=CH, values=(2, 3, 4, 5)):
    out = key.to_bytes(2, "little") + bytes([flags, module + 2, channel + 2])
    for v in values:
        out += (v & 0xFFFF).to_bytes(2, "little")
    return out


def reply_seeds(keys):
    missing, unknown = keys.keys() - LINES.keys(), LINES.keys() - keys.keys()
    if missing or unknown:
        sys.exit(f"make_corpus.py: exports without a seed: {sorted(missing)}; "
                 f"seeds of no export the fuzzer runs: {sorted(unknown)}")
    seeds = {}
    for name, line in LINES.items():
        key = keys[name]
        seeds[name] = head(key) + line
        # The same reply behind stray bytes, and cut one byte short.
        seeds[f"{name}-noise"] = head(key) + b"\r\n\x00" + line
        if line:
            seeds[f"{name}-short"] = head(key, flags=(ID << 2) | 1) + line[:-3]
    return seeds


def writes(*entries):
    out = bytes([len(entries) - 1])
    for section, key, value in entries:
        for text in (section, key, value):
            data = text.encode("latin-1")
            out += bytes([len(data)]) + data
    return out


SAVED = ("[SlaveIP=10]\r\nCOM=3\r\nBaudrate=9600\r\nDesID=10\r\n\r\n"
         "CH0Intesity=50\r\nCH0TriggerDelay=10\r\nCH0StrobeDuration=10\r\nCH0CHMode=0\r\n\r\n"
         "[SlaveIP=3]\r\nCOM=1\r\nBaudrate=115200\r\nDesID=3\r\n")

PROFILES = {
    "replace-key": writes(("SlaveIP=10", "Baudrate", "38400"), ("slaveip=3", "desid", "4\r\n")) + SAVED.encode(),
    "new-key": writes(("SlaveIP=3", "CH0Intesity", "255")) + SAVED.encode(),
    "new-section": writes(("SlaveIP=300", "DesID", "44\r\n"), ("SlaveIP=300", "COM", "2")) + SAVED.encode(),
    "empty-file": writes(("SlaveIP=5", "COM", "7")),
    "comments-bom-lf": writes((" Main ", "key", " spaced value ")) +
        b"\xEF\xBB\xBF; comment\n[Main]\nkey = old\n; trailing comment\n\n[Other]\nx=1\n",
    "unterminated": writes(("B", "k", "v")) + b"[A]\nk=1",
    "duplicates": writes(("a", "K", "2")) + b"[A]\nk=1\n[a]\nk=9\n[B]\nk=3\n",
    # A key that would read back as another: the writer must refuse it.
    "key-holding-equals": writes(("SlaveIP=5", "COM=5", "7"), ("SlaveIP=5", ";COM", "1")) + SAVED.encode(),
    "binary": writes(("S", "k", "\x01\xff")) + b"[S]\n\x00\xff garbage\nk\n=v\n[T]\r\nk=\r\n",
}


def check(corpus, fuzzers):
    """Lists where the corpus on disk differs from `fuzzers`; True when it does not."""
    same = True
    for fuzzer, seeds in fuzzers.items():
        folder = corpus / fuzzer
        on_disk = {p.name: p.read_bytes() for p in folder.iterdir()} if folder.is_dir() else {}
        for name in sorted(seeds.keys() | on_disk.keys()):
            if seeds.get(name) != on_disk.get(name):
                same = False
                state = "missing" if name not in on_disk else "extra" if name not in seeds else "differs"
                print(f"{fuzzer}/{name}: {state}")
    return same


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--catalogue", type=pathlib.Path, help="the corvane_export_catalogue program")
    parser.add_argument("--check", action="store_true", help="compare with fuzz/corpus/, write nothing")
    args = parser.parse_args()

    fuzzers = {
        "ReplyFuzzer": reply_seeds(fuzzed_exports(args.catalogue or find_catalogue())),
        "ProfileFuzzer": PROFILES,
    }
    corpus = HERE / "corpus"
    if args.check:
        if not check(corpus, fuzzers):
            sys.exit("fuzz/corpus/ is out of date: run python3 fuzz/make_corpus.py")
        return
    shutil.rmtree(corpus, ignore_errors=True)
    for fuzzer, seeds in fuzzers.items():
        (corpus / fuzzer).mkdir(parents=True)
        for name, data in seeds.items():
            (corpus / fuzzer / name).write_bytes(data)


if __name__ == "__main__":
    main()
