#!/usr/bin/env python3
"""The normal form of a run log (zmqurolog.txt) from scripts/log-scenarios,
for comparing it with an expectation written down once: everything that is
the same in every run stays as it is, and only what differs from run to run
is replaced.

- The time and the thread of the "%02d:%02d:%02d tid:%d  " prefix become
  "hh:mm:ss tid:MAIN  " for the thread that wrote the first line (the
  caller's) and "hh:mm:ss tid:OTHER  " for any other (the speed probe's
  workers). A line whose prefix has another shape stays as it is, marked
  "?? ", so that the shape is checked too. The time itself is checked
  against the clock elsewhere (tests/api/run_log_clock_test.cpp).
- The caller's lines keep their order. The other threads' lines are
  written after them, sorted: when they come relative to the caller's
  lines, and to each other's, is up to the scheduler.
- The speed figure of a start-up with more than one portal ("speed:N" of
  the "PortalAddrs.addr[" lines after "PortalAddrs.number...N", N > 1) is a
  measured time and becomes "speed:MEASURED"; a single portal is not
  measured (its figure is always 0) and keeps it.
- With --ports BASE the lab's ports BASE+1 to BASE+14 are written as the
  default 31401 to 31414, with --proxies BASE the proxies' BASE to BASE+3
  as 31450 to 31453, so one expectation holds for any free ports.
- The socket error number of the lines that carry one is written as the
  fault it reports ("{CONNECTION_REFUSED}"), from the platform's table
  (FAULTS): 111 on Linux and 10061 on Windows are the same fault. A number
  not in the table stays.
- Lines end in LF on Linux and in CR LF on Windows (the log is written in
  text mode there); a line end of the other kind is marked.

Usage: normal_form.py [--ports BASE] [--proxies BASE] [--platform linux|windows] FILE
"""
import argparse
import re
import sys

PREFIX = re.compile(r"^([01]\d|2[0-3]):([0-5]\d):([0-5]\d) tid:(-?\d+)  (.*)$", re.S)

# Socket errors by the fault they report, with the number each platform
# gives for it. A non-blocking connect still under way is EINPROGRESS on
# Linux and WSAEWOULDBLOCK on Windows; an IPv6 address on an IPv4 socket is
# EAFNOSUPPORT on Linux, WSAEAFNOSUPPORT on Windows and WSAEOPNOTSUPP under
# Wine.
FAULTS = {
    "CONNECTION_REFUSED": {"linux": [111], "windows": [10061]},
    "CONNECT_IN_PROGRESS": {"linux": [115], "windows": [10035]},
    "WRONG_FAMILY": {"linux": [97], "windows": [10047, 10045]},
    "CONNECTION_RESET": {"linux": [104], "windows": [10054]},
    "INVALID_ARGUMENT": {"linux": [22], "windows": [10022]},
}
ERRORS = {platform: {number: fault for fault, numbers in FAULTS.items()
                     for number in numbers[platform]}
          for platform in ("linux", "windows")}

# The lines whose number in the group named "err" is a socket error.
ERROR_LINES = [
    re.compile(r"^connect_normal failed: .*::\d+, -?\d+, (?P<err>-?\d+), -?\d+$"),
    re.compile(r"^(exchangeKey|sendAndrecv)::(recv|send)=-?\d+, nRet=(?P<err>-?\d+)$"),
    re.compile(r"^connect_normal::connect getsockopt error:(?P<err>-?\d+)$"),
    re.compile(r"^connect_normal::connect socket error (?P<err>-?\d+)$"),
    re.compile(r"^.*::ioctlsocket failed with error:(?P<err>-?\d+)(, 2)?$"),
]

PORT = re.compile(r"(?<=:)(\d{1,6})(?!\d)")
PORTAL_COUNT = re.compile(r"^PortalAddrs\.number\.\.\.(-?\d+)$")
SPEED = re.compile(r"^(PortalAddrs\.addr\[\d+\]\.\.\..*, speed:)-?\d+(, -?\d+)$")


def name_errors(message, table):
    for pattern in ERROR_LINES:
        m = pattern.match(message)
        if m:
            number = int(m.group("err"))
            if number in table:
                start, end = m.span("err")
                return message[:start] + "{" + table[number] + "}" + message[end:]
    return message


def canonical_ports(message, ranges):
    def one(m):
        port = int(m.group(1))
        for first, count, canonical in ranges:
            if first <= port < first + count:
                return str(canonical + port - first)
        return m.group(1)
    return PORT.sub(one, message) if ranges else message


def split_lines(data, platform):
    """The file's lines without their line ends, a mark on a wrong one."""
    lines = data.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    else:
        lines[-1] += " [no line end at the end of the file]"
    out = []
    for line in lines:
        if platform == "windows":
            if line.endswith("\r"):
                line = line[:-1]
            else:
                line += " [line end without CR]"
        out.append(line.replace("\r", "\\r"))
    return out


def normal_form(data, platform, ranges):
    errors = ERRORS[platform]
    main_tid = None
    main, others = [], []
    last = main  # where an empty line (of a message that ends in "\n") goes
    measured = False
    for line in split_lines(data, platform):
        if line == "":
            last.append("")
            continue
        m = PREFIX.match(line)
        if not m:
            main.append("?? " + line)
            last = main
            continue
        tid, message = m.group(4), m.group(5)
        if main_tid is None:
            main_tid = tid
        message = name_errors(canonical_ports(message, ranges), errors)
        count = PORTAL_COUNT.match(message)
        if count:
            measured = int(count.group(1)) > 1
        if measured and tid == main_tid:
            message = SPEED.sub(r"\1MEASURED\2", message)
        if tid == main_tid:
            main.append("hh:mm:ss tid:MAIN  " + message)
            last = main
        else:
            others.append(["hh:mm:ss tid:OTHER  " + message])
            last = others[-1]
    out = main
    if others:
        out.append("-- the lines of the library's own threads, sorted --")
        for group in sorted(others):
            out.extend(group)
    return "".join(line + "\n" for line in out)


def main():
    parser = argparse.ArgumentParser(description="The normal form of a run log.")
    parser.add_argument("--ports", type=int)
    parser.add_argument("--proxies", type=int)
    parser.add_argument("--platform", choices=sorted(ERRORS), default="linux")
    parser.add_argument("file")
    args = parser.parse_args()
    ranges = []
    if args.ports is not None:
        ranges.append((args.ports + 1, 14, 31401))
    if args.proxies is not None:
        ranges.append((args.proxies, 4, 31450))
    # Byte for byte: a peer's text may hold any byte above 0x7F.
    with open(args.file, "rb") as f:
        data = f.read().decode("latin-1")
    sys.stdout.buffer.write(normal_form(data, args.platform, ranges).encode("latin-1"))


if __name__ == "__main__":
    main()
