// Time until a trace viewer page is interactive in headless Chromium: from
// asking the browser to open the file to the page answering a key, the
// selection moved and drawn. Alternating rounds of the page measured and a
// baseline page; prints one line per page: "name<TAB>median ms<TAB>spread".
//   node trace-viewer-bench.mjs ROUNDS PAGE BASELINE_PAGE
import { startBrowser, openPage } from "../tests/browser/browser.mjs";

const [rounds, ...pages] = [Number(process.argv[2]), ...process.argv.slice(3)];
if (!(rounds > 0) || pages.length === 0) throw new Error("usage: trace-viewer-bench.mjs ROUNDS PAGE [PAGE...]");

async function interactiveMillis(browser, file) {
  const started = performance.now();
  const opened = await openPage(browser, file);
  const { page } = opened;
  await page.focus("#scroller");
  await page.keyboard.press("ArrowDown");
  await page.waitForSelector("#scroller .row.selected");
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  const millis = performance.now() - started;
  if (opened.errors.length || opened.requests.length) throw new Error(file + ": " + [...opened.errors, ...opened.requests].join("; "));
  await page.close();
  return millis;
}

const browser = await startBrowser();
try {
  const times = pages.map(() => []);
  await interactiveMillis(browser.browser, pages[0]);  // the browser's own first start
  for (let r = 0; r < rounds; r++)
    for (let p = 0; p < pages.length; p++) times[p].push(await interactiveMillis(browser.browser, pages[p]));
  const quantile = (sorted, q) => {
    const at = q * (sorted.length - 1), low = Math.floor(at);
    return low + 1 < sorted.length ? sorted[low] + (sorted[low + 1] - sorted[low]) * (at - low) : sorted[low];
  };
  pages.forEach((file, p) => {
    const sorted = times[p].sort((a, b) => a - b), median = quantile(sorted, 0.5);
    const spread = median > 0 ? (quantile(sorted, 0.75) - quantile(sorted, 0.25)) / 2 / median : 0;
    console.log([file, median.toFixed(1), spread.toFixed(3)].join("\t"));
  });
} finally {
  await browser.close();
}
