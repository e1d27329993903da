"""What a recording holds: its whole records, and whether its last one is cut.

  check_recording.py FILE   prints "WHOLE CUT": the count of whole call records
  (a note is no call) and 1 when a last record is cut short, else 0.
"""
import json
import sys

data = open(sys.argv[1], "rb").read().rstrip(b"\0")
lines = data.split(b"\n")
calls = 0
cut = 0
for i, line in enumerate(lines):
    last = not any(rest.strip() for rest in lines[i + 1 :])
    try:
        if b"\0" in line:
            raise ValueError("zero bytes")
        if not line.strip():
            continue
        value = json.loads(line)
    except ValueError:
        if not last:
            sys.exit(f"{sys.argv[1]}:{i + 1}: not a record, and not the last line")
        cut = 1
        break
    if "seq" in value:
        calls += 1
print(calls, cut)
