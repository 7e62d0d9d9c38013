#!/usr/bin/env python3
"""A program in a terminal of its own, ended by a signal while it waits at
a prompt with the echo off: typed (Ctrl-C, Ctrl-\\ through the terminal) or
sent (kill). Prints what it printed, how it ended and whether the terminal
echoes again, one line each:

    pty_signal.py SIGNAL -- PROGRAM ARGS...

SIGNAL: a name such as TERM, or typed:INT / typed:QUIT for the keys. The
program starts with every signal at its default action. Each wait is
bounded (20 s); exit status 0 when the program could be run and ended,
1 when it did not reach a prompt without echo or did not end.

Output lines:
    output: the program's text on the terminal (one line, escaped)
    ended: signal N | exit N
    echo: on | off
"""
import fcntl
import os
import resource
import select
import signal
import sys
import termios
import time

KEYS = {"INT": b"\x03", "QUIT": b"\x1c"}
BOUND = 20.0


def child(slave, argv):
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    # SIGQUIT's default action writes a core file: none here.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    for fd in (0, 1, 2):
        os.dup2(slave, fd)
    for s in range(1, signal.NSIG):
        try:
            signal.signal(s, signal.SIG_DFL)
        except (OSError, ValueError):
            pass
    os.execvp(argv[0], argv)


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    how, argv = sys.argv[1], sys.argv[3:]
    master, slave = os.openpty()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(master)
            child(slave, argv)
        finally:
            os._exit(127)
    # The parent keeps the terminal's other side open, so that its modes can
    # be read after the program has ended.
    output = b""
    deadline = time.monotonic() + BOUND

    def drain(wait):
        nonlocal output
        ready, _, _ = select.select([master], [], [], wait)
        if ready:
            try:
                output += os.read(master, 4096)
            except OSError:
                pass

    # The prompt is written before the echo goes off: wait for both.
    while time.monotonic() < deadline:
        drain(0.01)
        if b"Password for" in output and not termios.tcgetattr(slave)[3] & termios.ECHO:
            break
    else:
        print("output: " + output.decode("utf-8", "replace").encode("unicode_escape").decode())
        print("no prompt with the echo off within %d s" % BOUND)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        return 1
    if how.startswith("typed:"):
        os.write(master, KEYS[how[len("typed:"):]])
    else:
        os.kill(pid, getattr(signal, "SIG" + how))
    status = None
    while time.monotonic() < deadline:
        drain(0.01)
        done, st = os.waitpid(pid, os.WNOHANG)
        if done:
            status = st
            break
    print("output: " + output.decode("utf-8", "replace").encode("unicode_escape").decode())
    if status is None:
        print("did not end within %d s" % BOUND)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        return 1
    if os.WIFSIGNALED(status):
        print("ended: signal %d" % os.WTERMSIG(status))
    else:
        print("ended: exit %d" % os.WEXITSTATUS(status))
    print("echo: " + ("on" if termios.tcgetattr(slave)[3] & termios.ECHO else "off"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
