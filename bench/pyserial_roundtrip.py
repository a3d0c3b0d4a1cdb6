#!/usr/bin/python3
"""One exchange, the way a Linux user would write it with pyserial.

    pyserial_roundtrip.py PORT REQUEST_HEX REPLY_LENGTH COUNT

Prints the wall and CPU nanoseconds that COUNT exchanges took, after a
warm-up, as "wall_ns cpu_ns".
"""
import sys
import time

import serial


def main():
    path, request_hex, reply_length, count = sys.argv[1:5]
    request = bytes.fromhex(request_hex)
    reply_length, count = int(reply_length), int(count)
    with serial.Serial(path, 9600, timeout=1.2) as port:
        def exchange():
            port.write(request)
            if len(port.read(reply_length)) != reply_length:
                sys.exit("pyserial: short reply")

        for _ in range(count // 10 + 1):
            exchange()
        wall, cpu = time.perf_counter_ns(), time.process_time_ns()
        for _ in range(count):
            exchange()
        print(time.perf_counter_ns() - wall, time.process_time_ns() - cpu)


if __name__ == "__main__":
    main()
