#!/usr/bin/env python3
"""tabload-cli.exe's password prompt on a console: Wine makes one of the terminal
it runs on, here a pseudo-terminal this script types into. What is typed is not
echoed and is the password the connection uses, Backspace takes back a byte, and
Ctrl+C at the prompt stops the program. The database does not exist, so the
server's answer tells a refused login from an accepted one.

Usage: password_prompt_test.py WINE TABLOAD_CLI_EXE
"""
import os
import pty
import select
import sys
import termios
import time

WINE, CLI = sys.argv[1], sys.argv[2]
PASSWORD = os.environ.get("TABLOAD_TEST_SYSDBA_PASSWORD", "")
LOGIN_REFUSED = b"Your user name and password are not defined"
NO_DATABASE = b"I/O error"


def text_of(shown):
    """What the console drew, without its cursor sequences: a step right stands for a space."""
    for sequence, text in ((b"\x1b[?25l", b""), (b"\x1b[?25h", b""), (b"\x1b[K", b""), (b"\x1b[1C", b" ")):
        shown = shown.replace(sequence, text)
    return shown


def prompted_run(keys):
    """Runs tabload-cli.exe on a terminal, types `keys` at its prompt and gives its
    exit code and everything the terminal showed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.pop("ISC_PASSWORD", None)
        database = "127.0.0.1:/tmp/tabload-cli-no-such-%d.fdb" % os.getpid()
        os.execvp(WINE, [WINE, CLI, "--database", database, "--user", "SYSDBA", "--table", "T", "--csv", CLI])
    shown = b""
    status = None

    def read_for(seconds, until=None):
        nonlocal shown, status
        end = time.monotonic() + seconds
        while time.monotonic() < end and not (until and until in text_of(shown)):
            if select.select([fd], [], [], 0.1)[0]:
                try:
                    shown += os.read(fd, 4096)
                except OSError:  # the terminal has gone
                    return
            elif status is not None:
                return  # ended, and all it showed is read
            if status is None:
                ended, waited = os.waitpid(pid, os.WNOHANG)
                status = waited if ended else None

    read_for(60, until=b"Password:")
    # Until Wine's console takes the terminal over (raw, its own echo), the
    # terminal itself would echo what is typed, whatever the program asks.
    for _ in range(600):
        if not termios.tcgetattr(fd)[3] & termios.ECHO:
            break
        time.sleep(0.1)
    os.write(fd, keys)
    read_for(60)
    if status is None:
        _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), text_of(shown)

CASES = [
    # name, keys typed, exit code, in the output, not in the output
    ("typed_password_connects_and_is_not_echoed", PASSWORD.encode() + b"\r", 2, NO_DATABASE,
     [PASSWORD.encode(), LOGIN_REFUSED]),
    ("wrong_password_is_refused_and_is_not_echoed", b"not-the-password\r", 2, LOGIN_REFUSED,
     [b"not-the-password"]),
    ("backspace_takes_back_the_last_byte", b"x\b" + PASSWORD.encode() + b"\r", 2, NO_DATABASE, [LOGIN_REFUSED]),
    ("ctrl_c_at_the_prompt_stops_the_program", b"\x03", 130, b"stopped by signal 2; nothing was imported",
     [NO_DATABASE, LOGIN_REFUSED]),
]


def main():
    if not PASSWORD:
        print("skipped: no SYSDBA password handed to the tests")
        return 1 if os.environ.get("TABLOAD_REQUIRE_SERVER") else 0
    failed = 0
    for name, keys, exit_code, present, absent in CASES:
        code, shown = prompted_run(keys)
        problems = []
        if code != exit_code:
            problems.append("exit code %d, not %d" % (code, exit_code))
        if present not in shown:
            problems.append("%r not shown" % present)
        problems += ["%r shown" % part for part in absent if part in shown]
        print("%s %s%s" % ("FAILED" if problems else "ok", name, ": " + "; ".join(problems) if problems else ""))
        if problems:
            print("  the terminal showed: %r" % shown)
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
