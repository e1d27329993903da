// Debian's Chromium driven through the DevTools protocol (puppeteer-core, no
// browser download): found on PATH, started headless with a fresh profile.
import { accessSync, constants, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

export function findChromium() {
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(folder, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error("no chromium on PATH: scripts/setup.sh installs Debian's chromium");
}

// A browser of its own, closed and its profile removed by close().
export async function startBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), "orvane-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--hide-scrollbars"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: false,  // --headless is among the arguments, as given
    userDataDir: profile,
    args,
    timeout: 60000,
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens a page from disk, noting every request besides the page itself and
// every error that reaches the console.
export async function openPage(browser, file, viewport = { width: 1500, height: 1000 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const url = "file://" + path.resolve(file);
  const requests = [], errors = [], dialogs = [];
  page.on("request", (request) => { if (request.url() !== url) requests.push(request.url()); });
  page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("dialog", async (dialog) => { dialogs.push(dialog.message()); await dialog.dismiss(); });
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector("body[data-ready]", { timeout: 30000 });
  return { page, requests, errors, dialogs };
}
