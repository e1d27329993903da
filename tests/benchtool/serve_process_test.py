"""orvane-bench serve as a user starts it: the program prints where it
listens, a client talks to it over TCP on loopback, and it ends by itself
(--once) or when told to (SIGTERM).

usage: serve_process_test.py once|terminate BENCH.toml PROGRAM [EMULATOR...]
"""
import fcntl
import os
import pty
import re
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading

mode, bench, command = sys.argv[1], sys.argv[2], sys.argv[3:]
extra = ["--once"] if mode == "once" else []
# Its output goes to a terminal, as when a user starts it: the Wine launcher
# then passes each line on as it comes instead of when the program ends. A
# wide one, so that Wine's console does not wrap the line.
reader, writer = pty.openpty()
fcntl.ioctl(writer, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
server = subprocess.Popen(command + ["serve", bench, "--prologix", "127.0.0.1:0"] + extra,
                          stdin=subprocess.DEVNULL, stdout=writer, stderr=writer)
os.close(writer)
LISTENS = re.compile(r"served as a Prologix GPIB-ETHERNET adapter on 127\.0\.0\.1:(\d+)\s*[\r\n]")


def plain(text):
    """The text without a console's cursor moves (Wine draws a blank as one)."""
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)


def where_it_listens():
    text = ""
    while not LISTENS.search(plain(text)):
        try:
            piece = os.read(reader, 256)
        except OSError:  # the program ended and closed the terminal
            break
        if not piece:
            break
        text += piece.decode(errors="replace")
    return plain(text)


# A Wine that never starts must fail the test, not hang it.
killer = threading.Timer(120, server.kill)
killer.start()
try:
    first = where_it_listens()
    found = LISTENS.search(first)
    assert found, f"it does not say where it listens: {first!r}"
    client = socket.create_connection(("127.0.0.1", int(found.group(1))), timeout=30)
    client.sendall(b"++ver\n++auto 1\n++addr 7\n*IDN?\n")
    expected = b"Prologix GPIB-ETHERNET Controller version 01.06.06.00\r\nORVANE SIM,SCOPE-2,0003,1.0\n"
    got = b""
    while len(got) < len(expected):
        piece = client.recv(4096)
        if not piece:
            break
        got += piece
    assert got == expected, f"answered {got!r}"
    if mode == "terminate":
        server.send_signal(signal.SIGTERM)
    client.close()
    status = server.wait(timeout=60)
    assert status == 0, f"ended with {status}"
finally:
    killer.cancel()
    if server.poll() is None:
        server.kill()
print("ok")
