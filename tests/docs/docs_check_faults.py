#!/usr/bin/env python3
"""The checks of docs_check.py find the faults they are for: a made-up
archive and pages with one fault of each kind, and a clean one.

    docs_check_faults.py SOURCE_DIR
"""
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
CHECK = HERE / "docs_check.py"


def run(*arguments):
    done = subprocess.run([sys.executable, str(CHECK), *arguments], capture_output=True, text=True)
    return done.returncode, done.stderr


def crlf(text):
    return text.replace("\n", "\r\n").encode()


def archive(root, page_text, readme="Orvane\n", link='<a href="host.html#running-it">x</a>'):
    (root / "docs").mkdir(parents=True)
    (root / "tools").mkdir()
    (root / "docs" / "host.md").write_bytes(crlf(page_text))
    (root / "docs" / "host.html").write_bytes(crlf(f'<h1 id="host">Host</h1>\n<h2 id="running-it">Running it</h2>\n{link}\n'))
    (root / "docs" / "index.html").write_bytes(crlf('<a href="host.html">host</a>\n'))
    (root / "README.txt").write_bytes(readme if isinstance(readme, bytes) else crlf(readme))
    (root / "tools" / "orvane-host.exe").write_bytes(b"MZ\0\n")


def main():
    source = sys.argv[1]
    failures = []

    def expect(name, arguments, code, parts):
        got, errors = run(*arguments)
        if got != code or any(part not in errors for part in parts):
            failures.append(f"{name}: exit {got} (expected {code}), errors:\n{errors}\n(expected to hold {parts})")

    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        clean = scratch / "clean"
        archive(clean, "# Host\n\nRun `tools\\orvane-host.exe --driver-dir simulator`.\n")
        expect("a clean archive", ["archive", str(clean), source], 0, [])

        faulty = scratch / "faulty"
        archive(faulty, "# Host\n\nRun `build/win32/orvane-host.exe`, see `simdriver/bench/x.toml`.\n\n"
                        "    bash cmake/wine-run.sh\n",
                readme=b"Orvane\nplain line ends\n",
                link='<a href="host.html#no-such-part">x</a> <a href="missing.html">y</a>')
        expect("a faulty archive", ["archive", str(faulty), source], 1,
               ["docs/host.md:3: mentions a build/ path", "mentions the source folder simdriver/",
                "docs/host.md:5: mentions bash", "README.txt: has line ends other than CRLF",
                "has no such anchor", "a link to missing.html, which is not in the archive"])

        pages = scratch / "pages"
        pages.mkdir()
        (pages / "good.md").write_text("# Good\n\n```console\n> tools\\orvane-host.exe --version\norvane-host 1\n```\n\n"
                                       "```rbs\nPrint 1\n```\n\n```output\n1\n```\n\n- a list\n\n      indented in a list\n")
        (pages / "bad.md").write_text("# Bad\n\n    tools\\orvane-host.exe x.rbs\n\n```\nuntold\n```\n\n"
                                      "```output\nalone\n```\n\n```text\ntools\\orvane-bench.exe check x\n```\n")
        expect("classified blocks", ["blocks", str(pages / "good.md")], 0, [])
        expect("unclassified blocks", ["blocks", str(pages / "bad.md")], 1,
               ["bad.md:3: an indented code block", "bad.md:5: a code block of kind ''",
                "bad.md:9: an output block must follow", "bad.md:14: a command outside a console block"])

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
