#!/usr/bin/env python3
"""Checks of the user pages, in the source tree and in the release archive.

    docs_check.py blocks PAGE.md...
        every code block of the pages says what it is (README.md, "Writing
        the user pages"): no indented blocks, an `output` only after the
        script it belongs to, commands only in `console` blocks.
    docs_check.py archive ROOT SOURCE_DIR
        the unpacked release ROOT: its shipped texts mention no source path,
        no build/ path and no Linux-only command; every text file has CRLF
        line ends; every page has its HTML page, the index lists them all,
        and every link between them leads to a file and an anchor that exist.
    docs_check.py snippets ROOT --wine-run SCRIPT --prefix DIR [--env VAR=VALUE]...
        runs every `console` block and every `rbs` block followed by its
        `output` in ROOT's docs/, with ROOT's programs under Wine, and
        compares what they print with what the page shows.

Exits 1 listing every fault, "PAGE:LINE: reason".
"""
import argparse
import html.parser
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(```+|~~~+)\s*(.*)$")
KNOWN_KINDS = {"console", "rbs", "output", "toml", "text", "json", "jsonl", "ini"}
COMMAND_LINE = re.compile(r"^(> )?tools\\")


class Block:
    def __init__(self, page, line, info, lines):
        self.page, self.line, self.lines = page, line, lines
        words = info.split()
        self.kind = words[0] if words else ""
        self.excerpt = "excerpt" in words[1:]
        self.file = next((w[5:] for w in words[1:] if w.startswith("file=")), None)


def blocks_of(path, text, faults):
    """The fenced blocks of a page; indented ones are faults."""
    blocks, lines = [], text.split("\n")
    i, previous_blank, in_list = 0, True, False
    while i < len(lines):
        line = lines[i]
        fence = FENCE.match(line)
        if fence:
            marker, info, start, body = fence.group(1), fence.group(2), i + 1, []
            i += 1
            while i < len(lines) and not lines[i].startswith(marker):
                body.append(lines[i])
                i += 1
            if i >= len(lines):
                faults.append(f"{path}:{start}: a code block that is never closed")
            blocks.append(Block(path, start, info, body))
            i += 1
            previous_blank = False
            continue
        # An indented block starts after a blank line, outside a list item.
        stripped = line.lstrip()
        if stripped[:2] in ("- ", "* ", "1.", "2.", "3.", "4.", "5.", "6.") or re.match(r"^\d+\. ", stripped):
            in_list = True
        elif line.strip() and not line.startswith(" "):
            in_list = False
        if previous_blank and line.startswith("    ") and line.strip() and not in_list:
            faults.append(f"{path}:{i + 1}: an indented code block: write it fenced, with its kind "
                          "(```console, ```rbs and ```output, ```text ...)")
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                i += 1
            previous_blank = False
            continue
        previous_blank = not line.strip()
        i += 1
    return blocks


DEVELOPER_BLOCK = re.compile(r"^<!-- developer -->\n.*?^<!-- /developer -->\n", re.S | re.M)


def shipped_part(text):
    """The page as it ships: its parts for developers blanked, lines kept in place."""
    return DEVELOPER_BLOCK.sub(lambda m: "\n" * m.group(0).count("\n"), text)


def check_blocks(pages):
    faults = []
    for page in pages:
        path = pathlib.Path(page)
        blocks = blocks_of(path.name, shipped_part(path.read_text(encoding="utf-8")), faults)
        for index, block in enumerate(blocks):
            where = f"{block.page}:{block.line}"
            if block.kind not in KNOWN_KINDS:
                faults.append(f"{where}: a code block of kind '{block.kind}': give one of {', '.join(sorted(KNOWN_KINDS))}")
            if block.kind == "output" and (index == 0 or blocks[index - 1].kind != "rbs"):
                faults.append(f"{where}: an output block must follow the rbs block it is the output of")
            if block.kind == "console" and not block.excerpt:
                if not block.lines or not block.lines[0].startswith("> "):
                    faults.append(f"{where}: a console block starts with a command: '> tools\\...'")
            if block.kind != "console" and not block.excerpt:
                for offset, line in enumerate(block.lines):
                    if COMMAND_LINE.match(line):
                        faults.append(f"{block.page}:{block.line + offset + 1}: a command outside a console block "
                                      "(mark the block 'excerpt' when it cannot run)")
                        break
    return faults


# --- the archive ---------------------------------------------------------

TEXT_SUFFIXES = {".md", ".txt", ".rbs", ".toml", ".html"}
# Commands and paths of a Linux build machine, never of a Windows user's.
LINUX_ONLY = [
    (re.compile(r"\bbash\b"), "bash"),
    (re.compile(r"\bctest\b"), "ctest"),
    (re.compile(r"\bcmake\b(?![-_])"), "cmake"),
    (re.compile(r"wine-run"), "the Wine launcher"),
    (re.compile(r"LD_LIBRARY_PATH"), "LD_LIBRARY_PATH"),
    (re.compile(r"\bsudo\b|\bapt-get\b"), "a Linux package command"),
    (re.compile(r"\$PWD|\$HOME"), "a shell variable"),
    (re.compile(r"(^|\s)\./[A-Za-z]"), "a command of the current folder"),
    (re.compile(r"(^|[\s`'\">(])build[/\\]"), "a build/ path"),
]


def source_folders(source_dir, root):
    """The folders of the source tree that the archive does not have."""
    shipped = {p.name for p in pathlib.Path(root).iterdir() if p.is_dir()}
    return sorted(p.name for p in pathlib.Path(source_dir).iterdir()
                  if p.is_dir() and not p.name.startswith(".") and p.name not in shipped and p.name != "build")


BINARY_SUFFIXES = {".exe", ".dll", ".so", ".png", ".jpg", ".jpeg", ".gif", ".ico"}


def shipped_texts(root):
    for path in sorted(pathlib.Path(root).rglob("*")):
        if path.is_file() and path.suffix.lower() not in BINARY_SUFFIXES:
            yield path


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.hrefs, self.ids = [], set()

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name == "href" or (name == "src" and tag == "img"):
                self.hrefs.append((value, self.getpos()[0]))
            if name == "id":
                self.ids.add(value)


def check_archive(root, source_dir):
    root = pathlib.Path(root)
    faults = []
    folders = source_folders(source_dir, root)
    source_path = re.compile(r"(^|[\s`'\">(])(" + "|".join(map(re.escape, folders)) + r")/[A-Za-z0-9_.<*-]")
    for path in shipped_texts(root):
        name = path.relative_to(root).as_posix()
        data = path.read_bytes()
        if b"\0" in data:
            faults.append(f"{name}: holds a zero byte, yet is not a program or library")
            continue
        if data.replace(b"\r\n", b"").find(b"\n") >= 0 or data.replace(b"\r\n", b"").find(b"\r") >= 0:
            faults.append(f"{name}: has line ends other than CRLF")
        if data and not data.endswith(b"\r\n"):
            faults.append(f"{name}: its last line has no line end")
        if path.suffix.lower() not in TEXT_SUFFIXES or name.startswith("NOTICES"):
            continue
        for number, line in enumerate(data.decode("utf-8", "replace").split("\r\n"), 1):
            for pattern, what in LINUX_ONLY:
                if pattern.search(line):
                    faults.append(f"{name}:{number}: mentions {what}: {line.strip()[:100]}")
            found = source_path.search(line)
            if found:
                faults.append(f"{name}:{number}: mentions the source folder {found.group(2)}/: {line.strip()[:100]}")

    docs = root / "docs"
    index = docs / "index.html"
    if not index.is_file():
        faults.append("docs/index.html is missing")
    pages = sorted(docs.glob("*.md"))
    parsed = {}
    for html_page in sorted(docs.glob("*.html")):
        links = Links()
        links.feed(html_page.read_text(encoding="utf-8"))
        parsed[html_page.name] = links
    for page in pages:
        if page.stem + ".html" not in parsed:
            faults.append(f"docs/{page.name} has no HTML page docs/{page.stem}.html")
    if "index.html" in parsed:
        listed = {href for href, _ in parsed["index.html"].hrefs}
        for page in pages:
            if page.stem + ".html" not in listed:
                faults.append(f"docs/index.html does not link to {page.stem}.html")
    for name, links in parsed.items():
        for href, line in links.hrefs:
            if re.match(r"^[a-z]+:", href):
                continue
            target, _, anchor = href.partition("#")
            target_name = target or name
            target_path = (docs / target_name).resolve()
            if not target_path.is_file():
                faults.append(f"docs/{name}:{line}: a link to {href}, which is not in the archive")
                continue
            if anchor and target_path.suffix == ".html":
                ids = parsed.get(target_path.name)
                if ids is not None and anchor not in ids.ids:
                    faults.append(f"docs/{name}:{line}: a link to {href}, but {target_name} has no such anchor")
    return faults


# --- running the snippets ------------------------------------------------

def matches(expected, actual):
    """Lines of the page against lines printed: a line '...' stands for any
    lines, '…' within a line for any text."""
    def line_matches(want, got):
        if "…" not in want:
            return want == got
        pattern = ".*".join(re.escape(part) for part in want.split("…"))
        return re.fullmatch(pattern, got) is not None

    def from_(i, j):
        if i == len(expected):
            return j == len(actual)
        if expected[i].strip() == "...":
            return any(from_(i + 1, k) for k in range(j, len(actual) + 1))
        return j < len(actual) and line_matches(expected[i], actual[j]) and from_(i + 1, j + 1)

    return from_(0, 0)


def normalized(text):
    lines = text.replace("\r\n", "\n").split("\n")
    while lines and lines[-1] == "":
        lines.pop()
    return [line.rstrip() for line in lines]


class Runner:
    def __init__(self, root, wine_run, prefix, environment):
        self.root, self.wine_run, self.prefix = pathlib.Path(root), wine_run, prefix
        self.environment = environment
        self.faults = []

    def command(self, folder, words, extra):
        program = words[0].replace("\\", "/")
        if not re.match(r"^tools/[A-Za-z0-9_-]+\.exe$", program):
            return None, f"runs {words[0]}; only the release's tools\\*.exe can run here"
        windows_folder = "Z:" + str(folder).replace("/", "\\")
        arguments = [w.replace("%CD%", windows_folder) for w in words[1:]]
        env = ["env", "-i"] + self.environment + [f"{k}={v.replace('%CD%', windows_folder)}" for k, v in extra.items()]
        return env + ["sh", self.wine_run, self.prefix, program] + arguments, None

    def run(self, folder, where, words, extra, stdin_lines):
        command, problem = self.command(folder, words, extra)
        if problem:
            self.faults.append(f"{where}: {problem}")
            return None
        stdin = "".join(line + "\r\n" for line in stdin_lines) if stdin_lines is not None else ""
        # From a file: the Wine launcher gives each of its tries the whole of it.
        with tempfile.TemporaryFile() as typed:
            typed.write(stdin.encode())
            typed.seek(0)
            done = subprocess.run(command, cwd=folder, stdin=typed, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=120)
        return done.stdout.decode("utf-8", "replace")

    def compare(self, where, what, expected, run):
        printed = run()
        if printed is None:
            return
        if not matches(expected, normalized(printed)):
            shown = "\n".join(expected)
            self.faults.append(f"{where}: {what} printed what the page does not show\n--- the page:\n{shown}\n"
                               f"--- printed:\n{chr(10).join(normalized(printed))}")

    def console(self, folder, block):
        """'> command' lines, what each prints after it; 'orvane> ' lines after
        a command are what is typed at its prompt; 'set NAME=VALUE' sets a
        variable for the commands after it."""
        extra, steps, current = {}, [], None
        for offset, line in enumerate(block.lines):
            if line.startswith("> "):
                text = line[2:]
                current = {"line": block.line + offset + 1, "text": text, "output": [], "typed": None}
                steps.append(current)
            elif current is not None and current["text"].endswith(" ^"):
                current["text"] = current["text"][:-2] + " " + line.strip()
            elif current is not None and (line.startswith("orvane> ") or line.startswith("   ...> ")):
                if current["typed"] is None:
                    current["typed"] = []
                current["typed"].append(line[8:])
                # The prompt is printed, the typed text is not echoed.
                current["output"].append(("prompt", line[:8]))
            elif current is not None:
                current["output"].append(("line", line))
        for step in steps:
            # A last prompt with nothing typed is the one the end of the input meets.
            if step["typed"] and step["typed"][-1] == "" and step["output"] and step["output"][-1][0] == "prompt":
                step["typed"].pop()
            where = f"docs/{block.page}:{step['line']}"
            text = step["text"]
            assignment = re.match(r"^set ([A-Za-z_][A-Za-z0-9_]*)=(.*)$", text)
            if assignment:
                extra[assignment.group(1)] = assignment.group(2)
                continue
            lexer = shlex.shlex(text, posix=True)
            lexer.whitespace_split, lexer.escape = True, ""
            words = list(lexer)
            expected, pending = [], ""
            for kind, line in step["output"]:
                if kind == "prompt":
                    pending += line
                else:
                    expected.append(pending + line)
                    pending = ""
            if pending:
                expected.append(pending.rstrip())
            self.compare(where, text, expected, lambda: self.run(folder, where, words, extra, step["typed"]))

    def script(self, folder, block, output):
        path = folder / "snippet.rbs"
        path.write_text("\r\n".join(block.lines) + "\r\n", encoding="utf-8")
        where = f"docs/{block.page}:{block.line}"
        command = ["tools\\orvane-host.exe", "--driver-dir", "simulator", "snippet.rbs"]
        self.compare(where, "the script", [l.rstrip() for l in output.lines],
                     lambda: self.run(folder, where, command, {}, None))

    def page(self, page):
        faults = []
        blocks = blocks_of(page.name, page.read_text(encoding="utf-8").replace("\r\n", "\n"), faults)
        self.faults += faults
        if not any(b.kind in ("console", "output") and not b.excerpt for b in blocks):
            return 0
        ran = 0
        with tempfile.TemporaryDirectory(prefix="orvane-docs.") as scratch:
            folder = pathlib.Path(scratch) / "release"
            shutil.copytree(self.root, folder, symlinks=True)
            for index, block in enumerate(blocks):
                if block.excerpt:
                    continue
                if block.file:
                    (folder / block.file).write_text("\r\n".join(block.lines) + "\r\n", encoding="utf-8")
                elif block.kind == "console":
                    self.console(folder, block)
                    ran += 1
                elif block.kind == "rbs" and index + 1 < len(blocks) and blocks[index + 1].kind == "output" \
                        and not blocks[index + 1].excerpt:
                    self.script(folder, block, blocks[index + 1])
                    ran += 1
        return ran


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    blocks = sub.add_parser("blocks")
    blocks.add_argument("pages", nargs="+")
    archive = sub.add_parser("archive")
    archive.add_argument("root")
    archive.add_argument("source_dir")
    snippets = sub.add_parser("snippets")
    snippets.add_argument("root")
    snippets.add_argument("--wine-run", required=True)
    snippets.add_argument("--prefix", required=True)
    snippets.add_argument("--env", action="append", default=[])
    arguments = parser.parse_args()

    if arguments.what == "blocks":
        faults = check_blocks(arguments.pages)
    elif arguments.what == "archive":
        faults = check_archive(arguments.root, arguments.source_dir)
    else:
        runner = Runner(arguments.root, arguments.wine_run, arguments.prefix, arguments.env)
        ran = sum(runner.page(page) for page in sorted(pathlib.Path(arguments.root, "docs").glob("*.md")))
        faults = runner.faults
        print(f"docs: ran the snippets of {ran} block(s)")
        if ran == 0:
            faults.append("no snippet of the pages ran")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
