#!/usr/bin/env python3
"""Makes the user pages of a release from docs/*.md:

    make_docs.py SOURCE_DOCS OUTPUT_DIR CMARK_GFM VERSION

For each page NAME.md it writes OUTPUT_DIR/NAME.md, without the parts kept
for developers (between <!-- developer --> and <!-- /developer -->), and
OUTPUT_DIR/NAME.html, converted by cmark-gfm, with links to other pages
pointing at their HTML pages and every heading given the anchor GitHub gives
it. OUTPUT_DIR/index.html lists the pages; any other file of SOURCE_DOCS (a
picture) is copied as it is. Line ends are left to the packaging
step, which gives the Windows archive CRLF.
"""
import html
import pathlib
import re
import shutil
import subprocess
import sys

DEVELOPER_BLOCK = re.compile(r"^<!-- developer -->\n.*?^<!-- /developer -->\n", re.S | re.M)
MARKER = re.compile(r"<!-- /?developer -->")


def user_text(text, name):
    """The page without its developer parts; a marker left unpaired is a fault."""
    stripped = DEVELOPER_BLOCK.sub("", text)
    if MARKER.search(stripped):
        sys.exit(f"make_docs: {name}: a <!-- developer --> marker without its pair")
    # Two blank lines where a block was taken out read as one.
    return re.sub(r"\n{3,}", "\n\n", stripped)


def slug(title):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, blanks as '-'."""
    text = re.sub(r"<[^>]+>", "", title)
    text = html.unescape(text).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def with_anchors(body):
    seen = {}

    def anchor(match):
        level, inner = match.group(1), match.group(2)
        base = slug(inner)
        count = seen.get(base, 0)
        seen[base] = count + 1
        ident = base if count == 0 else f"{base}-{count}"
        return f'<h{level} id="{ident}">{inner}</h{level}>'

    return re.sub(r"<h([1-6])>(.*?)</h\1>", anchor, body)


def with_html_links(body, pages):
    # A page of its own folder, or docs/NAME.md as the README writes it.
    body = re.sub(r'href="(?:docs/)?([A-Za-z0-9_.-]+)\.md(#[^"]*)?"',
                  lambda m: f'href="{m.group(1)}.html{m.group(2) or ""}"', body)

    # A page named in the text, `docs/host.md`, is a link too (not inside a link or a code block).
    def mention(match):
        stem = match.group(2)
        return f'<a href="{stem}.html">{match.group(0)}</a>' if stem in pages else match.group(0)

    parts = re.split(r"(<pre>.*?</pre>|<a [^>]*>.*?</a>)", body, flags=re.S)
    for i in range(0, len(parts), 2):
        parts[i] = re.sub(r"<code>(docs[/\\])?([A-Za-z0-9_-]+)\.md</code>", mention, parts[i])
    return "".join(parts)


STYLE = """body { font-family: sans-serif; max-width: 52em; margin: 1em auto; padding: 0 1em; line-height: 1.45; }
pre { background: #f4f4f4; padding: 0.6em; overflow-x: auto; }
code { font-family: Consolas, monospace; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; vertical-align: top; text-align: left; }
nav { font-size: 0.9em; margin-bottom: 1em; }"""


def page(title, version, body):
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{html.escape(title)} - Orvane {version}</title>
<style>
{STYLE}
</style>
</head>
<body>
<nav><a href="index.html">Orvane {version}: the pages</a></nav>
{body}</body>
</html>
"""


def title_of(text, name):
    for line in text.splitlines():
        if line.startswith("# "):
            return line[2:].strip().replace("`", "")
    return name


def main():
    source, output, cmark, version = sys.argv[1:5]
    source, output = pathlib.Path(source), pathlib.Path(output)
    output.mkdir(parents=True, exist_ok=True)
    entries = []
    pages = {markdown.stem for markdown in source.glob("*.md")}
    for markdown in sorted(source.glob("*.md")):
        text = user_text(markdown.read_text(encoding="utf-8"), markdown.name)
        (output / markdown.name).write_text(text, encoding="utf-8", newline="\n")
        converted = subprocess.run([cmark, "--extension", "table", "--extension", "autolink"], input=text,
                                   capture_output=True, text=True, encoding="utf-8", check=True).stdout
        title = title_of(text, markdown.stem)
        body = with_html_links(with_anchors(converted), pages)
        (output / f"{markdown.stem}.html").write_text(page(title, version, body), encoding="utf-8", newline="\n")
        entries.append((markdown.stem, title))
    # Pictures and other files the pages use ship beside them as they are.
    for other in sorted(source.iterdir()):
        if other.is_file() and other.suffix != ".md":
            shutil.copyfile(other, output / other.name)
    items = "".join(f'<li><a href="{stem}.html">{html.escape(title)}</a> ({stem}.md)</li>\n' for stem, title in entries)
    index = f"<h1>Orvane {version}</h1>\n<p>The user pages of this release.</p>\n<ul>\n{items}</ul>\n"
    (output / "index.html").write_text(page("The pages", version, index), encoding="utf-8", newline="\n")


if __name__ == "__main__":
    main()
