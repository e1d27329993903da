"use strict";
// The trace viewer: reads the data element, draws the call table (only the
// visible rows), the filters, the details, the timeline and the summary.
// Every text from the recording reaches the page as a text node, never as HTML.
(() => {
  const started = performance.now();
  const data = JSON.parse(document.getElementById("trace-data").textContent);
  // The status bits of abi/gpib_codes.h, filled in as the tool is built.
  const { ERR, TIMO, SRQI, RQS } = /*gpib-status-bits*/ {};
  const WAITS = new Set(["ibwait", "WaitSRQ"]);
  // Row fields, as orvane-trace view writes them.
  const SEQ = 0, T = 1, US = 2, SIM = 3, SIMDUR = 4, THREAD = 5, ENTRY = 6, DEVICE = 7, ARGS = 8, RESULT = 9,
        IBSTA = 10, IBERR = 11, IBCNTL = 12, SENT = 13, RECEIVED = 14, OUTS = 15;
  const rows = data.rows, entries = data.entries, devices = data.devices, words = data.words;
  const DAY = 86400e6;
  // Rows give a call's starts (wall clock, simulated) as steps from the call
  // before, and values that come back as their index in the shared table.
  {
    let start = 0, simulated = 0;
    for (const row of rows) {
      if (!Array.isArray(row)) continue;
      if (row[T] !== null) row[T] = start += row[T];
      if (row[SIM] !== null) row[SIM] = simulated += row[SIM];
      for (const field of [ARGS, RESULT, SENT, RECEIVED, OUTS])
        if (typeof row[field] === "number") row[field] = data.shared[row[field]];
    }
  }

  const $ = (id) => document.getElementById(id);
  // An element with attributes and children; strings become text nodes.
  function el(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      if (name === "class") node.className = value;
      else if (name === "data") Object.assign(node.dataset, value);
      else node.setAttribute(name, value);
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }
  // Text of the docs' tables: `name` spans become code elements.
  function prose(text) {
    return String(text).split("`").map((part, i) => (i % 2 ? el("code", null, part) : part));
  }

  // The recording's strings hold bytes, one character a byte. Where bytes
  // are valid UTF-8 beyond ASCII they show as their text.
  const utf8 = new TextDecoder("utf-8", { fatal: true });
  function utf8Text(bytes) {
    if (!/[\x80-\xff]/.test(bytes)) return null;
    try {
      const text = utf8.decode(Uint8Array.from(bytes, (c) => c.charCodeAt(0)));
      return /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f]/.test(text) ? null : text;
    } catch {
      return null;
    }
  }
  const readable = (bytes) => utf8Text(bytes) ?? bytes;
  // A call's text writes bytes beyond ASCII as \xNN: runs of them that are UTF-8 show as their text.
  function readableEscapes(text) {
    let out = "";
    for (let i = 0; i < text.length;) {
      if (text[i] !== "\\") { out += text[i++]; continue; }
      let run = "", j = i;
      while (text[j] === "\\" && text[j + 1] === "x" && /^[0-9a-fA-F]{2}$/.test(text.slice(j + 2, j + 4))) {
        run += String.fromCharCode(parseInt(text.slice(j + 2, j + 4), 16));
        j += 4;
      }
      if (run === "") { out += text.slice(i, i + 2); i += 2; continue; }
      const decoded = utf8Text(run);
      out += decoded ?? text.slice(i, j);
      i = j;
    }
    return out;
  }
  const isCall = (row) => Array.isArray(row);
  const isFaultNote = (row) => !isCall(row) && row.note.startsWith("fault ");
  const hasError = (row) => isCall(row) && row[IBSTA] !== null && (row[IBSTA] & ERR) !== 0;
  const entryOf = (row) => entries[row[ENTRY]];
  const hex4 = (v) => "0x" + ((v >>> 0) & 0xffff).toString(16).toUpperCase().padStart(4, "0");
  const bitNames = (ibsta) => words.bits.filter((b) => ibsta & b[0]).map((b) => b[1].replace(/`/g, "").replace(/_GPIB$/, ""));
  const statusText = (ibsta) => hex4(ibsta) + " (" + bitNames(ibsta).join(" ") + ")";
  const errorName = (code) => data.errorNames[code] || "error " + code;
  function timeOfDay(t) {
    if (t === null || data.meta.baseOfDay === null) return "";
    let v = (data.meta.baseOfDay + t) % DAY;
    if (v < 0) v += DAY;
    const us = String(v % 1e6).padStart(6, "0"), s = Math.floor(v / 1e6);
    const two = (n) => String(n).padStart(2, "0");
    return two(Math.floor(s / 3600)) + ":" + two(Math.floor(s / 60) % 60) + ":" + two(s % 60) + "." + us;
  }
  const seconds = (us) => (us / 1e6).toFixed(6) + "s";
  const micros = (us) => (us >= 10000 ? (us / 1000).toFixed(1) + " ms" : us + " us");
  function callText(row) {
    const text = entryOf(row) + "(" + row[ARGS].join(", ") + ")";
    return readableEscapes(row[RESULT] === "" ? text : text + " = " + row[RESULT]);
  }
  function deviceLabel(index) {
    return index >= 0 ? devices[index].label : "no device";
  }
  const isServiceRequest = (row) => (row[IBSTA] !== null && (row[IBSTA] & (SRQI | RQS)) !== 0) ||
    ((entryOf(row) === "WaitSRQ" || entryOf(row) === "TestSRQ") && row[OUTS].includes("flag 1"));

  // ---- The header.
  const callCount = rows.filter(isCall).length;
  $("source").textContent = readable(data.meta.source);
  $("counts").textContent = callCount + (callCount === 1 ? " call, " : " calls, ") + (rows.length - callCount) +
    (rows.length - callCount === 1 ? " note" : " notes") + (data.meta.baseTime ? ", from " + data.meta.baseTime : "");
  document.title = "Orvane trace: " + readable(data.meta.source);

  // ---- Filters.
  const entrySelect = $("filter-entry"), deviceSelect = $("filter-device"), iberrSelect = $("filter-iberr");
  const entryCounts = new Map(data.summary.entries.map((e) => [e[0], e[1]]));
  entries.map((name, i) => [name, i]).sort((a, b) => (a[0] < b[0] ? -1 : 1)).forEach(([name, i]) =>
    entrySelect.append(el("option", { value: i }, name + " (" + (entryCounts.get(name) || 0) + ")")));
  const deviceCalls = new Map(data.summary.devices.map((d) => [d[0], d[1]]));
  devices.forEach((d, i) => {
    if (deviceCalls.has(i)) deviceSelect.append(el("option", { value: i }, d.label + " (" + deviceCalls.get(i) + ")"));
  });
  for (const [code, calls] of data.summary.codes)
    iberrSelect.append(el("option", { value: code }, errorName(code) + " (" + calls + ")"));

  // A bound: a sequence number, or a time of day (HH:MM:SS[.ffffff]) as microseconds from the first record.
  function parseBound(text) {
    text = text.trim();
    if (text === "") return { none: true };
    if (/^\d+$/.test(text)) return { seq: Number(text) };
    const m = /^(\d{1,2}):(\d{2}):(\d{2})(?:\.(\d{1,6}))?$/.exec(text);
    if (!m || data.meta.baseOfDay === null) return null;
    const us = ((Number(m[1]) * 60 + Number(m[2])) * 60 + Number(m[3])) * 1e6 + Number((m[4] || "").padEnd(6, "0"));
    let t = us - data.meta.baseOfDay;
    if (t < -DAY / 2) t += DAY;  // past midnight
    return { t };
  }

  let shown = new Int32Array(0);  // indexes of the rows that pass the filters
  function applyFilters() {
    const entry = entrySelect.value === "" ? -1 : Number(entrySelect.value);
    const device = deviceSelect.value === "" ? null : Number(deviceSelect.value);
    const errorsOnly = $("filter-errors").checked;
    const iberr = iberrSelect.value === "" ? null : Number(iberrSelect.value);
    const text = $("filter-text").value.toLowerCase();
    const from = parseBound($("filter-from").value), to = parseBound($("filter-to").value);
    $("filter-from").classList.toggle("bad", from === null);
    $("filter-to").classList.toggle("bad", to === null);
    const callFilter = entry >= 0 || device !== null || errorsOnly || iberr !== null || text !== "";
    const keep = [];
    let lastSeq = 0;
    const inRange = (seq, t) => {
      for (const [bound, below] of [[from, true], [to, false]]) {
        if (!bound || bound.none) continue;
        if (bound.seq !== undefined && (below ? seq < bound.seq : seq > bound.seq)) return false;
        if (bound.t !== undefined && t !== null && (below ? t < bound.t : t > bound.t)) return false;
      }
      return true;
    };
    for (let i = 0; i < rows.length; i++) {
      const row = rows[i];
      if (!isCall(row)) {
        // A note stands between the calls around it; a fault's note stays
        // beside the errors it may explain.
        const keptWithErrors = isFaultNote(row) && entry < 0 && device === null && text === "";
        if ((!callFilter || keptWithErrors) && inRange(lastSeq + 0.5, row.t)) keep.push(i);
        continue;
      }
      lastSeq = row[SEQ];
      if (!inRange(row[SEQ], row[T])) continue;
      if (entry >= 0 && row[ENTRY] !== entry) continue;
      if (device !== null && row[DEVICE] !== device) continue;
      if ((errorsOnly || iberr !== null) && !hasError(row)) continue;
      if (iberr !== null && row[IBERR] !== iberr) continue;
      if (text !== "") {
        const sent = row[SENT] !== null ? row[SENT].toLowerCase() : "";
        const received = row[RECEIVED] ? row[RECEIVED].toLowerCase() : "";
        if (!sent.includes(text) && !received.includes(text)) continue;
      }
      keep.push(i);
    }
    shown = Int32Array.from(keep);
    passes = new Uint8Array(rows.length);
    for (const i of shown) passes[i] = 1;
    $("shown").textContent = "showing " + shown.length + " of " + rows.length + " rows";
    spacer.style.height = shown.length * rowHeight + "px";
    drawTable(true);
    drawTimeline();
  }
  let passes = new Uint8Array(rows.length);
  let textTimer = 0;
  for (const id of ["filter-entry", "filter-device", "filter-errors", "filter-iberr"])
    $(id).addEventListener("change", applyFilters);
  for (const id of ["filter-text", "filter-from", "filter-to"])
    $(id).addEventListener("input", () => { clearTimeout(textTimer); textTimer = setTimeout(applyFilters, 120); });
  $("filters").addEventListener("submit", (event) => event.preventDefault());
  $("filter-clear").addEventListener("click", () => {
    for (const id of ["filter-entry", "filter-device", "filter-iberr", "filter-text", "filter-from", "filter-to"]) $(id).value = "";
    $("filter-errors").checked = false;
    applyFilters();
  });

  // ---- The call table: a pool of row elements over the visible part.
  const scroller = $("scroller"), spacer = $("spacer");
  const rowHeight = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--row")) || 22;
  let selected = -1;  // index into rows
  const pool = [];
  function rowElement(i) {
    const row = rows[i];
    if (!isCall(row)) {
      return el("div", { class: "row note", role: "row", data: { index: i } },
        el("span", null, "# " + (row.t !== null ? timeOfDay(row.t) + " " : "") + readable(row.note)));
    }
    const error = hasError(row);
    const status = row[IBSTA] === null ? "" : statusText(row[IBSTA]);
    return el("div", { class: "row" + (error ? " err" : ""), role: "row", data: { index: i, seq: row[SEQ] } },
      el("span", { class: "num" }, row[SEQ]),
      el("span", { title: callText(row) }, callText(row)),
      el("span", { title: status }, status),
      el("span", null, error ? errorName(row[IBERR]) : ""),
      el("span", { class: "num" }, row[IBSTA] === null ? "" : row[IBCNTL]),
      el("span", null, timeOfDay(row[T])),
      el("span", { class: "num" }, micros(row[US])),
      el("span", { class: "num" }, row[SIM] === null ? "" : seconds(row[SIM]) + (row[SIMDUR] ? " +" + seconds(row[SIMDUR]) : "")),
      el("span", { class: "num" }, "t" + row[THREAD]));
  }
  function drawTable(force) {
    const first = Math.max(0, Math.floor(scroller.scrollTop / rowHeight) - 5);
    const last = Math.min(shown.length, Math.ceil((scroller.scrollTop + scroller.clientHeight) / rowHeight) + 5);
    if (!force && drawTable.first === first && drawTable.last === last) return;
    drawTable.first = first;
    drawTable.last = last;
    for (const node of pool) node.remove();
    pool.length = 0;
    for (let k = first; k < last; k++) {
      const node = rowElement(shown[k]);
      node.style.top = k * rowHeight + "px";
      if (shown[k] === selected) node.classList.add("selected");
      spacer.append(node);
      pool.push(node);
    }
  }
  scroller.addEventListener("scroll", () => requestAnimationFrame(() => drawTable(false)));
  window.addEventListener("resize", () => { drawTable(true); sizeTimeline(); });
  scroller.addEventListener("click", (event) => {
    const node = event.target.closest(".row");
    if (node) select(Number(node.dataset.index), false);
  });
  scroller.addEventListener("dblclick", () => openDetails());

  function positionInShown(index) {
    // shown is in row order: binary search.
    let low = 0, high = shown.length - 1;
    while (low <= high) {
      const mid = (low + high) >> 1;
      if (shown[mid] === index) return mid;
      if (shown[mid] < index) low = mid + 1; else high = mid - 1;
    }
    return -1;
  }
  function scrollToRow(index) {
    const at = positionInShown(index);
    if (at < 0) return;
    const top = at * rowHeight;
    if (top < scroller.scrollTop) scroller.scrollTop = top;
    else if (top + rowHeight > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = top + rowHeight - scroller.clientHeight;
  }
  function select(index, scroll) {
    selected = index;
    if (scroll) scrollToRow(index);
    drawTable(true);
    showDetails(index);
    drawTimeline();
  }
  function openDetails() {
    if (selected < 0) return;
    const pane = $("details");
    pane.classList.add("open");
    pane.scrollTop = 0;
    pane.focus();
    pane.scrollIntoView({ block: "nearest" });
  }

  // ---- Keyboard: arrows move the selection, / searches, Enter opens the details.
  document.addEventListener("keydown", (event) => {
    const target = event.target;
    const typing = target instanceof HTMLInputElement || target instanceof HTMLSelectElement;
    if (typing) {
      if (event.key === "Escape" || (event.key === "Enter" && target.type !== "checkbox")) {
        applyFilters();
        target.blur();
        scroller.focus();
      }
      return;
    }
    if (event.key === "/") {
      event.preventDefault();
      $("filter-text").focus();
      $("filter-text").select();
      return;
    }
    if (event.key === "Escape") {
      $("details").classList.remove("open");
      scroller.focus();
      return;
    }
    if (event.key === "Enter") {
      if (selected >= 0) { event.preventDefault(); openDetails(); }
      return;
    }
    const page = Math.max(1, Math.floor(scroller.clientHeight / rowHeight) - 1);
    const steps = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page, Home: -Infinity, End: Infinity };
    if (!(event.key in steps) || shown.length === 0) return;
    event.preventDefault();
    const at = selected < 0 ? -1 : positionInShown(selected);
    let next = at < 0 ? (steps[event.key] > 0 ? 0 : shown.length - 1) : at + steps[event.key];
    next = Math.max(0, Math.min(shown.length - 1, next === Infinity ? shown.length - 1 : next === -Infinity ? 0 : next));
    select(shown[next], true);
    if (target !== scroller && !$("details").contains(target)) scroller.focus();
  });

  // ---- Details.
  function dump(text) {
    const lines = [];
    for (let offset = 0; offset < text.length; offset += 16) {
      const part = text.slice(offset, offset + 16);
      let hex = "", ascii = "";
      for (let i = 0; i < 16; i++) {
        if (i === 8) hex += " ";
        if (i < part.length) {
          const b = part.charCodeAt(i);
          hex += b.toString(16).padStart(2, "0") + " ";
          ascii += b >= 0x20 && b < 0x7f ? part[i] : ".";
        } else {
          hex += "   ";
        }
      }
      lines.push(offset.toString(16).padStart(4, "0") + "  " + hex + " |" + ascii + "|");
    }
    return el("pre", { class: "dump" }, lines.join("\n") || "(no bytes)");
  }
  function asUtf8(bytes) {
    const text = utf8Text(bytes);
    return text === null ? null : el("p", { class: "utf8" }, "As UTF-8 text: ", el("span", { class: "mono" }, text));
  }
  // The notes of faults that came with this call or with the call before it
  // on its device: a query left unanswered is noted at its write, and the
  // read after it fails.
  function faultNotesBefore(index) {
    const device = rows[index][DEVICE], notes = [];
    let calls = 0;
    for (let i = index - 1; i >= 0 && calls < 2; i--) {
      const row = rows[i];
      if (isFaultNote(row)) notes.unshift(row.note);
      else if (isCall(row) && row[DEVICE] === device) calls++;
    }
    return notes;
  }
  function explainStatus(ibsta, iberr) {
    const list = el("dl", { class: "explain" });
    if (ibsta & ERR) {
      const code = String(iberr);
      const row = words.errors.find((e) => e[0] === code) || words.errors.find((e) => e[0] === "other");
      list.append(el("dt", null, "ERR: " + errorName(iberr) + " (iberr " + iberr + ")" + (row ? ": \u201c" + row[2] + "\u201d" : "")));
      if (row) list.append(el("dd", null, prose(row[3])), el("dd", null, "What to do: ", prose(row[4])));
    }
    for (const bit of words.bits) {
      if (!(ibsta & bit[0]) || bit[0] === ERR) continue;
      list.append(el("dt", null, prose(bit[1]), ": \u201c" + bit[2] + "\u201d"), el("dd", null, prose(bit[3])));
    }
    return list;
  }
  function showDetails(index) {
    const pane = $("details");
    pane.replaceChildren();
    const row = rows[index];
    if (!row) return;
    if (!isCall(row)) {
      pane.append(el("h3", null, "Note"), el("p", null, readable(row.note)), el("p", { class: "mono" }, timeOfDay(row.t)));
      return;
    }
    const inputs = el("table", { class: "inputs" });
    row[ARGS].forEach((arg) => {
      const at = arg.indexOf("=");
      inputs.append(el("tr", null, el("th", null, at < 0 ? arg : arg.slice(0, at)),
        el("td", { class: "mono" }, at < 0 ? "(the driver fills it)" : arg.slice(at + 1))));
    });
    const outputs = el("table", { class: "outputs" });
    const out = (name, value) => outputs.append(el("tr", null, el("th", null, name), el("td", { class: "mono" }, value)));
    if (row[RESULT] !== "") out("result", row[RESULT]);
    if (row[IBSTA] !== null) {
      out("ibsta", statusText(row[IBSTA]));
      if (hasError(row)) out("iberr", errorName(row[IBERR]) + " (" + row[IBERR] + ")");
      out("ibcntl", row[IBCNTL]);
    }
    for (const text of row[OUTS]) {
      const at = text.indexOf(" ");
      out(at < 0 ? text : text.slice(0, at), at < 0 ? "" : text.slice(at + 1));
    }
    if (row[RECEIVED] !== null) out("received", row[RECEIVED].length + (row[RECEIVED].length === 1 ? " byte" : " bytes"));
    const timing = el("table", { class: "timing" });
    const time = (name, value) => timing.append(el("tr", null, el("th", null, name), el("td", { class: "mono" }, value)));
    time("start", timeOfDay(row[T]));
    time("duration", row[US] + " us");
    if (row[SIM] !== null) time("simulated", seconds(row[SIM]) + (row[SIMDUR] ? ", moved +" + seconds(row[SIMDUR]) : ""));
    time("thread", "t" + row[THREAD]);
    time("device", deviceLabel(row[DEVICE]));
    pane.append(
      el("h3", null, "#" + row[SEQ] + " " + entryOf(row)),
      el("p", { class: "call mono" }, callText(row)),
      el("h3", null, "Input"), inputs,
      el("h3", null, "Output"), outputs);
    if (row[IBSTA] !== null) pane.append(el("h3", null, "Status"), explainStatus(row[IBSTA], row[IBERR]));
    const faults = hasError(row) ? faultNotesBefore(index) : [];
    if (faults.length) pane.append(el("h3", { class: "fault" }, "Fault"), ...faults.map((note) => el("p", { class: "mono" }, readable(note))));
    if (row[SENT] !== null) {
      // The argument that holds them: data, commands or a name.
      const role = (row[ARGS].find((a) => /^(data|commands|name)=/.test(a)) || "data=").split("=")[0];
      pane.append(el("h3", { class: "sent" }, "Bytes sent (" + role + "), " + row[SENT].length), dump(row[SENT]), asUtf8(row[SENT]));
    }
    if (row[RECEIVED] !== null)
      pane.append(el("h3", { class: "received" }, "Bytes received, " + row[RECEIVED].length), dump(row[RECEIVED]), asUtf8(row[RECEIVED]));
    pane.append(el("h3", null, "Time"), timing);
  }

  // ---- Timeline: one lane per device and board, each call a bar of its duration.
  const canvas = $("timeline-canvas"), box = $("timeline-box");
  const LANE = 20, LABEL = 190, TOP = 18;
  const laneOf = new Map();  // device -> lane
  rows.forEach((row) => { if (isCall(row) && !laneOf.has(row[DEVICE])) laneOf.set(row[DEVICE], laneOf.size); });
  const lanes = [...laneOf.keys()];
  const simulated = rows.some((row) => isCall(row) && row[SIM] !== null);
  // Simulated time shows the waits as the instruments took them.
  let clock = simulated ? "sim" : "wall";
  if (simulated) {
    $("clock-choice").hidden = false;
    $("clock").value = "sim";
  }
  const span = (row) => (clock === "sim" && row[SIM] !== null ? [row[SIM], row[SIM] + (row[SIMDUR] || 0)] : [row[T], row[T] + row[US]]);
  let view = null;  // [start, end] in microseconds
  function fullView() {
    let low = Infinity, high = -Infinity;
    for (const row of rows) {
      if (!isCall(row)) continue;
      const [a, b] = span(row);
      if (a === null) continue;
      if (a < low) low = a;
      if (b > high) high = b;
    }
    if (low === Infinity) return [0, 1];
    if (high - low < 10) high = low + 10;
    const margin = (high - low) * 0.01;
    // Times count from the start of the recording: the axis starts there, not before.
    return [low >= 0 ? Math.max(0, low - margin) : low - margin, high + margin];
  }
  function sizeTimeline() {
    const ratio = window.devicePixelRatio || 1;
    const width = box.clientWidth, height = TOP + lanes.length * LANE + 4;
    canvas.style.height = height + "px";
    canvas.width = Math.max(1, Math.floor(width * ratio));
    canvas.height = Math.floor(height * ratio);
    drawTimeline();
  }
  const xOf = (us) => LABEL + ((us - view[0]) / (view[1] - view[0])) * (box.clientWidth - LABEL - 8);
  const usOf = (x) => view[0] + ((x - LABEL) / (box.clientWidth - LABEL - 8)) * (view[1] - view[0]);
  function colourOf(row) {
    if (row[IBSTA] !== null && (row[IBSTA] & TIMO)) return "#7f1d1d";
    if (hasError(row)) return "#d62728";
    if (WAITS.has(entryOf(row))) return "#e39c37";
    return "#4c78a8";
  }
  let drawPending = false;
  function drawTimeline() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(paintTimeline);
  }
  function paintTimeline() {
    drawPending = false;
    const ratio = window.devicePixelRatio || 1, width = box.clientWidth;
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, canvas.height);
    g.font = "11px system-ui, sans-serif";
    g.textBaseline = "middle";
    // The time axis.
    g.fillStyle = "#65707c";
    const ticks = 6;
    for (let k = 0; k <= ticks; k++) {
      const us = view[0] + ((view[1] - view[0]) * k) / ticks, x = xOf(us);
      g.fillRect(x, TOP - 4, 1, 4);
      const label = clock === "sim" ? seconds(us) : timeOfDay(Math.round(us));
      g.fillText(label, Math.min(x, width - 90), 7);
    }
    lanes.forEach((device, lane) => {
      const y = TOP + lane * LANE;
      g.fillStyle = lane % 2 ? "#f5f7f9" : "#ffffff";
      g.fillRect(0, y, width, LANE);
      g.fillStyle = "#1d232a";
      const label = deviceLabel(device);
      g.fillText(label.length > 30 ? label.slice(0, 29) + "\u2026" : label, 6, y + LANE / 2);
    });
    g.save();
    g.beginPath();
    g.rect(LABEL, 0, width - LABEL, canvas.height);
    g.clip();
    const marks = [];
    // Bars narrower than a pixel that fall on the pixel just drawn in their
    // lane, in the same colour, add nothing: many thousands of calls in view.
    const lastPixel = new Float64Array(lanes.length).fill(-1), lastColour = new Array(lanes.length);
    for (let i = 0; i < rows.length; i++) {
      const row = rows[i];
      if (!isCall(row)) continue;
      const [a, b] = span(row);
      if (a === null || b < view[0] || a > view[1]) continue;
      const x0 = xOf(a), x1 = Math.max(x0 + 1, xOf(b));
      const lane = laneOf.get(row[DEVICE]), y = TOP + lane * LANE;
      const colour = passes[i] ? colourOf(row) : "#cfd5db";
      if (passes[i] && isServiceRequest(row)) marks.push([x1, y]);
      const pixel = Math.floor(x0);
      if (x1 - x0 <= 1 && pixel === lastPixel[lane] && colour === lastColour[lane] && i !== selected) continue;
      lastPixel[lane] = pixel;
      lastColour[lane] = colour;
      g.fillStyle = colour;
      g.fillRect(x0, y + 4, x1 - x0, LANE - 8);
      if (i === selected) {
        g.strokeStyle = "#0b57d0";
        g.lineWidth = 2;
        g.strokeRect(x0 - 2, y + 2, x1 - x0 + 4, LANE - 4);
      }
    }
    g.fillStyle = "#17becf";
    for (const [x, y] of marks) {
      g.beginPath();
      g.moveTo(x - 4, y + 1);
      g.lineTo(x + 4, y + 1);
      g.lineTo(x, y + 7);
      g.fill();
    }
    g.restore();
  }
  // The call under a point of the canvas: its lane, then the bar nearest in time.
  function callAt(x, y) {
    const lane = Math.floor((y - TOP) / LANE);
    if (lane < 0 || lane >= lanes.length || x < LABEL) return -1;
    const device = lanes[lane];
    let best = -1, distance = Infinity;
    for (let i = 0; i < rows.length; i++) {
      const row = rows[i];
      if (!isCall(row) || row[DEVICE] !== device) continue;
      const [a, b] = span(row);
      if (a === null) continue;
      const x0 = xOf(a), x1 = Math.max(x0 + 1, xOf(b));
      const d = x < x0 ? x0 - x : x > x1 ? x - x1 : 0;
      if (d < distance || (d === distance && passes[i] && !passes[best])) { best = i; distance = d; }
    }
    return distance <= 4 ? best : -1;
  }
  let drag = null;
  canvas.addEventListener("mousedown", (event) => { drag = { x: event.offsetX, view: view.slice(), moved: false }; });
  window.addEventListener("mousemove", (event) => {
    if (!drag) return;
    const dx = event.clientX - canvas.getBoundingClientRect().left - drag.x;
    if (Math.abs(dx) > 3) drag.moved = true;
    if (!drag.moved) return;
    const scale = (drag.view[1] - drag.view[0]) / (box.clientWidth - LABEL - 8);
    view = [drag.view[0] - dx * scale, drag.view[1] - dx * scale];
    drawTimeline();
  });
  window.addEventListener("mouseup", (event) => {
    if (drag && !drag.moved && event.target === canvas) {
      const index = callAt(event.offsetX, event.offsetY);
      if (index >= 0) {
        if (!passes[index]) $("filter-clear").click();
        select(index, true);
      }
    }
    drag = null;
  });
  canvas.addEventListener("wheel", (event) => {
    event.preventDefault();
    const at = Math.max(view[0], Math.min(view[1], usOf(event.offsetX)));
    const factor = event.deltaY > 0 ? 1.25 : 0.8;
    view = [at - (at - view[0]) * factor, at + (view[1] - at) * factor];
    if (view[1] - view[0] < 2) view = [at - 1, at + 1];
    drawTimeline();
  }, { passive: false });
  $("timeline-fit").addEventListener("click", () => { view = fullView(); drawTimeline(); });
  $("clock").addEventListener("change", (event) => { clock = event.target.value; view = fullView(); drawTimeline(); });

  // ---- Summary.
  function summaryTable(caption, head, body) {
    return el("div", null, el("h3", null, caption),
      el("table", null, el("tr", null, head.map((h) => el("th", { class: h.startsWith("#") || h === "call" || h === "device" || h === "entry" || h === "iberr" ? "" : "num" }, h))), body));
  }
  const seqIndex = new Map();
  rows.forEach((row, i) => { if (isCall(row)) seqIndex.set(row[SEQ], i); });
  function linkRow(seq, cells) {
    const tr = el("tr", { class: "link", title: "select #" + seq }, cells);
    tr.addEventListener("click", () => {
      const index = seqIndex.get(seq);
      if (index === undefined) return;
      if (!passes[index]) $("filter-clear").click();
      select(index, true);
    });
    return tr;
  }
  function drawSummary() {
    const s = data.summary, panel = $("summary");
    const num = (v) => el("td", { class: "num" }, v);
    const count = (n, one, many) => n + " " + (n === 1 ? one : many);
    panel.append(el("h2", null, "Summary: " + count(s.calls, "call", "calls") + ", " + count(s.errors, "error", "errors") + ", " +
      count(s.notes, "note", "notes")));
    panel.append(summaryTable("Calls per entry", ["entry", "calls", "errors", "time"],
      s.entries.map((e) => el("tr", null, el("td", { class: "mono" }, e[0]), num(e[1]), num(e[2]), num(micros(e[3]))))));
    if (s.codes.length)
      panel.append(summaryTable("Errors by iberr", ["iberr", "calls", "first"],
        s.codes.map((c) => linkRow(c[2], [el("td", { class: "mono" }, errorName(c[0]) + " (" + c[0] + ")"), num(c[1]), num("#" + c[2])]))));
    const deviceHead = ["device", "calls", "errors", "sent", "received", "time"];
    if (s.simulated) deviceHead.push("simulated");
    panel.append(summaryTable("Bytes and time per device", deviceHead, s.devices.map((d) => el("tr", null,
      el("td", { class: "mono" }, deviceLabel(d[0])), num(d[1]), num(d[2]), num(d[3] + " B"), num(d[4] + " B"), num(micros(d[5])),
      s.simulated ? num(seconds(d[6])) : null))));
    const slow = (caption, list) => {
      if (!list.length) return;
      panel.append(summaryTable(caption, ["#", "duration", "call", "device"], list.map(([seq, us]) => {
        const row = rows[seqIndex.get(seq)];
        return linkRow(seq, [num("#" + seq), num(caption.includes("simulated") ? seconds(us) : micros(us)),
          el("td", { class: "mono" }, row ? callText(row) : ""), el("td", { class: "mono" }, row ? deviceLabel(row[DEVICE]) : "")]);
      })));
    };
    slow("Slowest calls", s.slowest);
    slow("Longest in simulated time", s.slowestSimulated);
  }

  view = fullView();
  drawSummary();
  applyFilters();
  sizeTimeline();
  scroller.focus({ preventScroll: true });

  // For tools driving the page (the tests, the benchmark): where a call's bar
  // is drawn, in the window's coordinates, and when the page was ready.
  window.orvaneTrace = {
    readyMillis: performance.now() - started,
    axisStart: () => view[0],
    barPoint(seq) {
      const index = seqIndex.get(seq);
      if (index === undefined) return null;
      const row = rows[index], [a, b] = span(row);
      const rect = canvas.getBoundingClientRect();
      const x0 = xOf(a), x1 = Math.max(x0 + 1, xOf(b));
      return { x: rect.left + (x0 + x1) / 2, y: rect.top + TOP + laneOf.get(row[DEVICE]) * LANE + LANE / 2 };
    },
  };
  requestAnimationFrame(() => { document.body.dataset.ready = "true"; });
})();
