// What a visitor downloads and how long the page takes to its first frame:
// the site's files as stored and as the server sends them (gzip), and the
// time from the start of the navigation to the first frame on the canvas, at
// a first visit (fresh profile) and at a second one (the browser's cache), for
// the threaded and the one-thread program. Medians of the rounds.
//   node bench/web/load.js --site build/web/site --driver build/web/driver [--rounds 5]
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { execFileSync } = require("child_process");

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf("--" + name);
  return i >= 0 ? args[i + 1] : fallback;
};
const site = option("site", "build/web/site");
const driver = option("driver", "build/web/driver");
const rounds = Number(option("rounds", "5"));
const puppeteer = require(path.resolve(driver, "node_modules", "puppeteer-core"));
const { serve } = require(path.join(__dirname, "..", "..", "platform", "web", "serve.js"));

const mb = bytes => (bytes / 1e6).toFixed(3) + " MB";
const median = values => values.slice().sort((a, b) => a - b)[values.length >> 1];

function sizes() {
  const page = ["index.html", "page.js", "sw.js"];
  const flavours = { threaded: ["quorvane-mt.js", "quorvane-mt.wasm", "quorvane-mt.worker.js"],
                     "one thread": ["quorvane-st.js", "quorvane-st.wasm"] };
  const measure = files => files.reduce((sum, file) => {
    const data = fs.readFileSync(path.join(site, file));
    return { stored: sum.stored + data.length,
             gzip: sum.gzip + zlib.gzipSync(data, { level: 9 }).length };
  }, { stored: 0, gzip: 0 });
  const own = measure(page);
  console.log("download (gzip -9, as the server sends it; as stored in brackets):");
  console.log("  the page (" + page.join(", ") + "): " + mb(own.gzip) + " (" + mb(own.stored) + ")");
  for (const [name, files] of Object.entries(flavours)) {
    const m = measure(files);
    console.log("  the " + name + " program: " + mb(m.gzip) + " (" + mb(m.stored) + ")");
  }
}

async function firstFrame(browser, address) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 860, deviceScaleFactor: 1 });
  await page.goto(address + "?seed=4242&nosw=1");
  await page.waitForFunction(() => window.Module && Module.page.firstFrameAt, { timeout: 0, polling: 20 });
  const ms = await page.evaluate(() => Module.page.firstFrameAt);
  await page.close();
  return ms;
}

async function main() {
  sizes();
  const chromium = execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
  const flags = ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid() === 0) flags.push("--no-sandbox");
  console.log("time to the first frame, from the navigation's start, on 127.0.0.1 (median of " + rounds + "):");
  for (const isolation of [true, false]) {
    const { server, address } = await new Promise(r => serve(site, 0, isolation, (s, a) => r({ server: s, address: a })));
    const first = [], second = [];
    for (let i = 0; i < rounds; i++) {
      const profile = fs.mkdtempSync(path.join(os.tmpdir(), "qv-load-"));
      const browser = await puppeteer.launch({ executablePath: chromium, headless: "new", userDataDir: profile, args: flags });
      first.push(await firstFrame(browser, address));
      second.push(await firstFrame(browser, address));
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
    console.log("  " + (isolation ? "threaded" : "one thread") + ": first visit " + median(first).toFixed(0) +
                " ms, second visit (from the cache) " + median(second).toFixed(0) + " ms");
    server.close();
  }
}
main();
