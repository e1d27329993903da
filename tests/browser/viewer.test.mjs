// The trace viewer in a real browser: pages made by orvane-trace view from
// recordings of the examples on the simulated bus, opened from disk.
//   node viewer.test.mjs --case NAME --host orvane-host --sim-dir DIR --tool orvane-trace
//                        --source REPO --work FOLDER
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { openPage, startBrowser } from "./browser.mjs";

const options = {};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
for (const name of ["case", "host", "sim-dir", "tool", "source", "work"])
  if (!options[name]) throw new Error("missing --" + name);
mkdirSync(options.work, { recursive: true });
const here = path.dirname(new URL(import.meta.url).pathname);
const counterOffBench = path.join(here, "recordings", "counter-off-bench.toml");

// Runs a script on the simulated bus with the driver's trace as JSON Lines,
// makes the page, and returns both with the recording's lines read back.
function recordAndView(script, name, bench, faults) {
  const recording = path.join(options.work, name + ".jsonl");
  const page = path.join(options.work, name + ".html");
  const env = { ...process.env, ORVANE_SIM_TRACE: recording };
  if (bench) env.ORVANE_SIM_BENCH = bench;
  else delete env.ORVANE_SIM_BENCH;
  delete env.ORVANE_SIM_FAULTS;
  const faultOption = faults ? ["--faults", faults] : [];
  execFileSync(options.host, ["--driver-dir", options["sim-dir"], ...faultOption, script], { env, stdio: ["ignore", "ignore", "inherit"] });
  execFileSync(options.tool, ["view", recording, "-o", page], { stdio: ["ignore", "inherit", "inherit"] });
  const lines = readFileSync(recording, "latin1").split("\n").filter((line) => line !== "").map((line) => JSON.parse(line));
  return { page, lines, calls: lines.filter((line) => line.seq !== undefined) };
}

// The run of the service-request example that docs/trace-viewer.md shows, summed up and in
// its picture: on the page's own bench, in a folder of its own holding the simulator and the
// examples under the names of the release, so that no path of this machine shows on the page.
function recordAsThePageShows() {
  const doc = readFileSync(path.join(options.source, "docs", "trace-viewer.md"), "utf8");
  const bench = /^```toml file=counter-off\.toml\n([\s\S]*?)^```$/m.exec(doc);
  assert.ok(bench, "docs/trace-viewer.md has no block ```toml file=counter-off.toml");
  const folder = path.join(options.work, "as-on-the-page");
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder);
  symlinkSync(options["sim-dir"], path.join(folder, "simulator"));
  symlinkSync(path.join(options.source, "examples"), path.join(folder, "examples"));
  writeFileSync(path.join(folder, "counter-off.toml"), bench[1]);
  const env = { ...process.env, ORVANE_SIM_TRACE: "service-request.jsonl" };
  delete env.ORVANE_SIM_BENCH;
  const run = { cwd: folder, env, stdio: ["ignore", "ignore", "inherit"] };
  execFileSync(options.host, ["--driver-dir", "simulator", "--bench", "counter-off.toml", "examples/service-request.rbs"],
    { ...run, argv0: "orvane-host" });
  execFileSync(options.tool, ["view", "service-request.jsonl", "-o", "service-request.html"], { ...run, argv0: "orvane-trace" });
  const recording = path.join(folder, "service-request.jsonl");
  const lines = readFileSync(recording, "latin1").split("\n").filter((line) => line !== "").map((line) => JSON.parse(line));
  return { page: path.join(folder, "service-request.html"), lines, calls: lines.filter((line) => line.seq !== undefined) };
}

// What the picture of the page shows, but for what differs from run to run by nature (wall-clock
// times, the addresses of buffers) and from machine to machine (how the browser draws): the
// recording and the viewer's own files. A picture made of another run, or by another viewer, is stale.
function pictureFingerprint(lines) {
  const hash = createHash("sha256");
  for (const line of lines) {
    const kept = { ...line };
    delete kept.time;
    delete kept.us;
    kept.args = (line.args || []).map((arg) => (arg.word > 0xffffffff ? { ...arg, word: "address" } : arg));
    hash.update(JSON.stringify(kept) + "\n");
  }
  const viewer = path.join(options.source, "tracetool", "viewer");
  for (const name of readdirSync(viewer).sort()) hash.update(name + "\n").update(readFileSync(path.join(viewer, name)));
  return hash.digest("hex");
}

// PNG text chunks: the picture carries the fingerprint of what it shows.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function pngText(png, keyword) {
  for (let at = 8; at + 8 <= png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === "tEXt" && data.toString("latin1").startsWith(keyword + "\0")) return data.toString("latin1").slice(keyword.length + 1);
    at += 12 + length;
  }
  return null;
}
function withPngText(png, keyword, text) {
  const data = Buffer.from(keyword + "\0" + text, "latin1");
  const chunk = Buffer.alloc(12 + data.length);
  chunk.writeUInt32BE(data.length, 0);
  chunk.write("tEXt", 4, "latin1");
  data.copy(chunk, 8);
  chunk.writeUInt32BE(crc32(chunk.subarray(4, 8 + data.length)), 8 + data.length);
  const afterHeader = 8 + 12 + png.readUInt32BE(8);  // the signature, then IHDR
  return Buffer.concat([png.subarray(0, afterHeader), chunk, png.subarray(afterHeader)]);
}

const isError = (call) => call.ibsta !== undefined && (call.ibsta & 0x8000) !== 0;
const bytesOf = (hex) => Buffer.from(hex, "hex");

// The rows the table shows, scrolled through from top to bottom: a call's
// sequence number, or "note".
async function tableRows(page) {
  return page.evaluate(async () => {
    const scroller = document.getElementById("scroller");
    const seen = new Map();
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    scroller.scrollTop = 0;
    await frame();
    for (;;) {
      for (const row of scroller.querySelectorAll(".row[data-index]"))
        seen.set(Number(row.dataset.index), row.dataset.seq === undefined ? "note" : Number(row.dataset.seq));
      if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) break;
      scroller.scrollTop += scroller.clientHeight;
      await frame();
    }
    return [...seen.entries()].sort((a, b) => a[0] - b[0]).map((entry) => entry[1]);
  });
}

async function settle(page) {
  // The text filters wait a moment for the typing to end; then a frame draws.
  await new Promise((resolve) => setTimeout(resolve, 250));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
}

async function selectOption(page, id, labelStart) {
  const value = await page.$eval("#" + id, (select, start) => {
    const option = [...select.options].find((o) => o.textContent.startsWith(start));
    return option ? option.value : null;
  }, labelStart);
  assert.notEqual(value, null, `no option starting "${labelStart}" in #${id}`);
  await page.select("#" + id, value);
  await settle(page);
}

async function selectedSeq(page) {
  return page.$eval("#scroller .row.selected", (row) => Number(row.dataset.seq)).catch(() => null);
}

// The bytes of a dump in the details pane, read back from its hex columns.
async function dumpBytes(page, heading) {
  const text = await page.evaluate((which) => {
    const title = document.querySelector("#details h3." + which);
    return title && title.nextElementSibling ? title.nextElementSibling.textContent : null;
  }, heading);
  assert.notEqual(text, null, `the details show no dump of the bytes ${heading}`);
  const bytes = [];
  for (const line of text.split("\n")) {
    const m = /^([0-9a-f]{4})  (.*?) \|/.exec(line);
    assert.ok(m, "a dump line without an offset: " + line);
    assert.equal(parseInt(m[1], 16), bytes.length, "the offset of " + line);
    for (const digits of m[2].trim().split(/\s+/)) bytes.push(parseInt(digits, 16));
  }
  return Buffer.from(bytes);
}

function cleanly(opened) {
  assert.deepEqual(opened.requests, [], "requests left the page");
  assert.deepEqual(opened.errors, [], "errors reached the console");
  assert.deepEqual(opened.dialogs, [], "the page opened dialogs");
}

const cases = {
  // The service request example on the bench of docs/trace-viewer.md, whose counter is switched
  // off: the poll of every instrument fails on it. The page's picture is this page.
  async "service-request"(browser) {
    const made = recordAsThePageShows();
    const errors = made.calls.filter(isError).map((c) => c.seq);
    assert.ok(errors.length > 0 && made.calls.some((c) => c.entry === "WaitSRQ" && (c.ibsta & 0x1000)),
      "the recording has an error and a service request");
    const opened = await openPage(browser, made.page);
    const { page } = opened;

    // Every line of the recording is a row, in order.
    const expectedRows = made.lines.map((line) => (line.seq === undefined ? "note" : line.seq));
    assert.deepEqual(await tableRows(page), expectedRows);
    assert.match(await page.$eval("#shown", (e) => e.textContent), new RegExp(`showing ${expectedRows.length} of ${expectedRows.length} rows`));

    // Errors only.
    await page.click("#filter-errors");
    await settle(page);
    assert.deepEqual(await tableRows(page), errors);
    assert.ok(await page.$eval(`#scroller .row[data-seq="${errors[0]}"]`, (row) => row.classList.contains("err")), "an error row stands out");

    // A device: the descriptor with the address it was opened for, combined with errors only.
    const meter = made.calls.find((c) => c.entry === "ibdev").result;
    const meterCalls = made.calls.filter((c) => (c.entry === "ibdev" && c.result === meter) ||
      (c.args[0]?.role === "ud" && c.args[0].word === meter)).map((c) => c.seq);
    await selectOption(page, "filter-device", `ud ${meter}: gpib0 pad 22`);
    assert.deepEqual(await tableRows(page), meterCalls.filter((seq) => errors.includes(seq)));
    await page.click("#filter-errors");
    await settle(page);
    assert.deepEqual(await tableRows(page), meterCalls);
    await selectOption(page, "filter-device", "gpib0 (");
    await page.click("#filter-errors");
    await settle(page);
    const boardErrors = made.calls.filter((c) => isError(c) && (c.args[0]?.role === "board" || c.args[0]?.word === 0)).map((c) => c.seq);
    assert.deepEqual(await tableRows(page), boardErrors);
    await page.click("#filter-clear");
    await settle(page);
    assert.equal((await tableRows(page)).length, expectedRows.length);

    // An entry, an iberr, a range of sequence numbers.
    await selectOption(page, "filter-entry", "ibwrt (");
    assert.deepEqual(await tableRows(page), made.calls.filter((c) => c.entry === "ibwrt").map((c) => c.seq));
    await page.click("#filter-clear");
    const firstError = made.calls.find(isError);
    await selectOption(page, "filter-iberr", firstError.error + " (");
    assert.deepEqual(await tableRows(page), made.calls.filter((c) => isError(c) && c.iberr === firstError.iberr).map((c) => c.seq));
    await page.click("#filter-clear");
    await page.type("#filter-from", "5");
    await page.type("#filter-to", "7");
    await settle(page);
    assert.deepEqual(await tableRows(page), [5, 6, 7]);
    await page.click("#filter-clear");
    await settle(page);

    // A bar of the timeline selects its call.
    const poll = made.calls.find((c) => c.entry === "AllSpoll").seq;
    const point = await page.evaluate((seq) => window.orvaneTrace.barPoint(seq), poll);
    await page.mouse.click(point.x, point.y);
    await settle(page);
    assert.equal(await selectedSeq(page), poll);
    assert.match(await page.$eval("#details h3", (h) => h.textContent), new RegExp(`^#${poll} AllSpoll`));
    // Its status explained in the words of the status page.
    const details = await page.$eval("#details", (d) => d.textContent);
    assert.match(details, /I\/O operation aborted \(timeout\)/);
    assert.match(details, /Time limit exceeded/);

    // The keyboard: arrows move the selection, Enter opens the details, / searches.
    await page.focus("#scroller");
    await page.keyboard.press("ArrowUp");
    assert.equal(await selectedSeq(page), poll - 1);
    await page.keyboard.press("Enter");
    assert.ok(await page.$eval("#details", (d) => d.classList.contains("open") && document.activeElement === d));
    await page.keyboard.press("ArrowDown");
    assert.equal(await selectedSeq(page), poll);
    await page.keyboard.press("/");
    assert.equal(await page.evaluate(() => document.activeElement.id), "filter-text");
    await page.keyboard.type("*SRE");
    await settle(page);
    const withSre = made.calls.filter((c) => c.args.some((a) => a.hex && bytesOf(a.hex).toString("latin1").includes("*SRE"))).map((c) => c.seq);
    assert.ok(withSre.length > 0);
    assert.deepEqual(await tableRows(page), withSre);
    await page.keyboard.press("Escape");
    await page.click("#filter-clear");
    await settle(page);

    await page.evaluate((seq) => window.scrollTo(0, 0), poll);
    const shown = await page.evaluate(() => document.body.innerText);
    for (const place of [options.work, options.source, options["sim-dir"], path.dirname(options.host)])
      assert.ok(!shown.includes(place), "the page shows a path of this machine: " + place);
    const picture = await page.screenshot({ path: path.join(options.work, "viewer-service-request.png"), fullPage: true });
    cleanly(opened);

    // docs/trace-viewer.png is this page, made by this viewer; ORVANE_UPDATE_PICTURE=1 makes it again.
    const committed = path.join(options.source, "docs", "trace-viewer.png");
    const fingerprint = pictureFingerprint(made.lines);
    if (process.env.ORVANE_UPDATE_PICTURE === "1") {
      writeFileSync(committed, withPngText(Buffer.from(picture), "orvane-fingerprint", fingerprint));
    } else {
      assert.equal(pngText(readFileSync(committed), "orvane-fingerprint"), fingerprint,
        "docs/trace-viewer.png shows another run or another viewer than this one: make it again with " +
        "ORVANE_UPDATE_PICTURE=1 ctest --preset linux64 -R browser_viewer_service-request");
    }
  },

  // Blocks with every kind of byte: each read's dump holds its bytes.
  async "hex-dump"(browser) {
    const made = recordAndView(path.join(options.source, "examples", "binary-block.rbs"), "binary-block");
    const reads = made.calls.filter((c) => c.received);
    assert.ok(reads.length > 0 && reads.some((c) => bytesOf(c.received.hex).some((b) => b > 127 || b < 32)),
      "the recording has reads with bytes outside printable ASCII");
    const opened = await openPage(browser, made.page);
    const { page } = opened;
    for (const read of reads) {
      await page.click(`#scroller .row[data-seq="${read.seq}"]`);
      assert.equal(await selectedSeq(page), read.seq);
      assert.deepEqual(await dumpBytes(page, "received"), bytesOf(read.received.hex), `the bytes of #${read.seq}`);
    }
    const write = made.calls.find((c) => c.entry === "ibwrt");
    await page.click(`#scroller .row[data-seq="${write.seq}"]`);
    assert.deepEqual(await dumpBytes(page, "sent"), bytesOf(write.args.find((a) => a.hex).hex));
    cleanly(opened);
  },

  // Markup and quotes in the data and in a name stay text.
  async markup(browser) {
    const made = recordAndView(path.join(here, "recordings", "markup.rbs"), "markup", counterOffBench);
    const opened = await openPage(browser, made.page);
    const { page } = opened;
    const write = made.calls.find((c) => c.entry === "ibwrt");
    const sent = bytesOf(write.args.find((a) => a.hex).hex).toString("latin1");
    assert.match(sent, /<script>/);
    const read = made.calls.find((c) => c.received && bytesOf(c.received.hex).toString("latin1").includes("<img"));
    const inPage = await page.evaluate(() => ({
      title: document.title,
      scripts: document.scripts.length,
      images: document.images.length,
      rowText: document.querySelector('#scroller .row[data-seq="2"]').textContent,
    }));
    assert.equal(inPage.scripts, 2, "only the page's data and script elements");
    assert.equal(inPage.images, 0);
    assert.doesNotMatch(inPage.title, /pwned/);
    assert.match(inPage.rowText, /data="ECHO\? <script>document\.title='pwned'<\/script><img src=x onerror=alert\(1\)> \\"quoted\\" & 'single'\\n"/);
    await page.click(`#scroller .row[data-seq="${read.seq}"]`);
    assert.deepEqual(await dumpBytes(page, "received"), bytesOf(read.received.hex));
    const dumpText = await page.$eval("#details pre.dump", (pre) => pre.textContent);
    assert.match(dumpText, /\|<script>documen/);
    await page.type("#filter-text", "onerror=alert");
    await settle(page);
    assert.deepEqual(await tableRows(page), [write.seq, read.seq]);
    assert.equal(await page.evaluate(() => document.images.length), 0);
    cleanly(opened);
  },

  // At 1400 px every column is in view and a call of a usual length whole;
  // errors only keeps the fault notes, and an error's details name its fault;
  // the timeline starts at the recording's start; UTF-8 data reads as text.
  async "layout-and-text"(browser) {
    const examples = path.join(options.source, "examples");
    const made = recordAndView(path.join(examples, "fault-recovery.rbs"), "fault-recovery", null,
      path.join(examples, "fault-recovery-faults.toml"));
    const opened = await openPage(browser, made.page, { width: 1400, height: 900 });
    const { page } = opened;
    const layout = await page.evaluate(() => {
      const calls = document.getElementById("calls"), head = calls.querySelector(".row.head");
      const right = calls.getBoundingClientRect().right;
      const cell = [...document.querySelectorAll("#scroller .row[data-seq]")]
        .map((row) => row.children[1]).find((span) => span.textContent.startsWith("ibrd("));
      return {
        overflow: calls.scrollWidth - calls.clientWidth,
        headersInView: [...head.children].every((span) => span.getBoundingClientRect().right <= right + 1),
        callWhole: cell.scrollWidth <= cell.clientWidth,
        firstTick: window.orvaneTrace.axisStart(),
      };
    });
    assert.equal(layout.overflow, 0, "the call table scrolls sideways at 1400 px");
    assert.ok(layout.headersInView, "a column heading is cut off at 1400 px");
    assert.ok(layout.callWhole, "a read's call is cut short at 1400 px");
    assert.ok(layout.firstTick >= 0, "the timeline starts before the recording: " + layout.firstTick);

    const faultNotes = made.lines.filter((line) => line.note?.startsWith("fault "));
    assert.ok(faultNotes.length >= 2);
    await page.click("#filter-errors");
    await settle(page);
    const errorRows = await tableRows(page);
    assert.equal(errorRows.filter((row) => row === "note").length, faultNotes.length, "errors only shows every fault note");
    assert.deepEqual(errorRows.filter((row) => row !== "note"), made.calls.filter(isError).map((c) => c.seq));
    const timedOut = made.calls.find((c) => isError(c) && c.entry === "ibrd");
    await page.click(`#scroller .row[data-seq="${timedOut.seq}"]`);
    const fault = await page.$eval("#details h3.fault + p", (p) => p.textContent).catch(() => null);
    assert.match(fault ?? "", /^fault .*fault-recovery-faults\.toml:4: no_response dmm: no answer to MEAS:VOLT:DC\? \(match 3\)$/);
    cleanly(opened);
    await page.close();

    const text = recordAndView(path.join(here, "recordings", "utf8.rbs"), "utf8");
    const read = text.calls.find((c) => c.received);
    const shown = await openPage(browser, text.page);
    const write = text.calls.find((c) => c.entry === "ibwrt");
    const rowText = await shown.page.$eval(`#scroller .row[data-seq="${write.seq}"] span:nth-child(2)`, (s) => s.textContent);
    assert.match(rowText, /data="ECHO\? \\"café 25 °C\\"\\n"/);
    await shown.page.click(`#scroller .row[data-seq="${read.seq}"]`);
    assert.equal(await shown.page.$eval("#details p.utf8 span", (s) => s.textContent), "café 25 °C\n");
    assert.deepEqual(await dumpBytes(shown.page, "received"), bytesOf(read.received.hex));
    cleanly(shown);
  },

  // Every example's recording, on the default bench.
  async examples(browser) {
    const folder = path.join(options.source, "examples");
    const scripts = readdirSync(folder).filter((name) => name.endsWith(".rbs")).sort();
    assert.ok(scripts.length > 0);
    for (const script of scripts) {
      const made = recordAndView(path.join(folder, script), "example-" + path.basename(script, ".rbs"));
      const opened = await openPage(browser, made.page);
      assert.deepEqual(await tableRows(opened.page), made.lines.map((line) => (line.seq === undefined ? "note" : line.seq)), script);
      const summary = await opened.page.$eval("#summary h2", (h) => h.textContent);
      assert.match(summary, new RegExp(`^Summary: ${made.calls.length} calls?, ${made.calls.filter(isError).length} errors?`), script);
      cleanly(opened);
      await opened.page.close();
    }
  },
};

test(`viewer: ${options.case}`, async () => {
  const run = cases[options.case];
  assert.ok(run, "no such case: " + options.case);
  const browser = await startBrowser();
  try {
    await run(browser.browser);
  } finally {
    await browser.close();
  }
});
