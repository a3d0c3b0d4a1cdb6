#!/usr/bin/env python3
"""Writes the seed corpus: one well-formed exchange per command for the reply
fuzzer, and a few typical parameter files with writes for the profile fuzzer.
Run from anywhere; it replaces fuzz/corpus/.

The reply fuzzer picks its command by index; COMMANDS below is in the order
of its table."""
import pathlib
import shutil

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


COMMANDS = [  # (name, line)
    ("ConnectSts", frame(0xA5)),
    ("Get_SlaveIP", frame(0xA5, module=3)),
    ("Get_AllSlaveIP", frame(0xA5, module=3) + frame(0xA5, module=17)),
    ("Slave_Init", frame(0x96) + b"".join(ACK + ECHO + ACK + ACK + ACK for _ in range(4))),
    ("Set_SlaveIP", ACK),
    ("Set_CommMod", ACK),
    ("Get_CommMod", frame(0x0E, [1])),
    ("Set_Baudrate", ACK),
    ("Get_Baudrate", frame(0x0F, [1]) + ACK),
    ("SaveLightParam", per_channel((0x05, [50]), (0x06, [0, 10]), (0x07, [0, 10]), (0x03, [0]))),
    ("LoadLightParam", b""),
    ("Set_Intensity", ACK),
    ("Get_Intensity", frame(0x05, [CH, 200])),
    ("Set_AllIntensity", ACK),
    ("SetChStsOnOff", ECHO),
    ("Set_AllChStsOnOff", ACK),
    ("Get_AllChStsOnOff", frame(0x12, [0x0F])),
    ("SelChn", ACK),
    ("Set_Intensity_ChanelSts", ACK),
    ("Set_TriggerDelay", ACK),
    ("Get_TriggerDelay", frame(0x06, [CH, 0x07, 0xD0])),
    ("Set_StrobeDuration", ACK),
    ("Get_StrobeDuration", frame(0x07, [CH, 0x24, 0x0D])),
    ("SetCHMode", ACK),
    ("GetCHMode", frame(0x03, [CH, 2])),
    ("Set_CurrentOut", ACK),
    ("Get_CurrentOut", frame(0x15, [CH, 0x05, 0xDC])),
    ("Set_AllCurrentOut", ACK),
    ("Set_CurrentOut_ChanelSts", ACK),
    ("SaveParamToFlash", ACK),
    ("Get_ManuInfo", frame(0x14, [0x04, 0xD2, 0x01, 0x02, 0x0F, 0x06, 0x19, 0x01, 0x2C])),
    ("Get_CurrentVer", frame(0x01, [0x11]) + frame(0x01, [0x02])),
]


def head(index, flags=ID << 2, module=ID, channel=CH, values=(2, 3, 4, 5)):
    out = bytes([index, flags, module + 2, channel + 2])
    for v in values:
        out += (v & 0xFFFF).to_bytes(2, "little")
    return out


def reply_seeds(out):
    for index, (name, line) in enumerate(COMMANDS):
        (out / f"{index:02d}-{name}").write_bytes(head(index) + line)
        # The same reply behind stray bytes, and cut one byte short.
        (out / f"{index:02d}-{name}-noise").write_bytes(head(index) + b"\r\n\x00" + line)
        if line:
            (out / f"{index:02d}-{name}-short").write_bytes(head(index, flags=(ID << 2) | 1) + line[:-3])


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


def main():
    corpus = HERE / "corpus"
    shutil.rmtree(corpus, ignore_errors=True)
    reply, prof = corpus / "ReplyFuzzer", corpus / "ProfileFuzzer"
    reply.mkdir(parents=True)
    prof.mkdir(parents=True)
    reply_seeds(reply)
    for name, data in PROFILES.items():
        (prof / name).write_bytes(data)


if __name__ == "__main__":
    main()
