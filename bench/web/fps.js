// Frames per second of the page in headless Chromium against the native
// program, unthrottled, the same seeded stretch of each phase at each scale,
// with the same number of drawing threads. The variants take turns within
// each round, so a change in the machine's load falls on all of them; the
// medians of the rounds are printed, and the page's ratios to native.
//   node bench/web/fps.js --site build/web/site --driver build/web/driver \
//        --binary build/release/quorvane [--frames 360] [--rounds 3] [--seed 7]
//        [--chromium-flags "..."] [--before OLD_SITE] [--phases one,two] [--scales 1,2]
// --before runs an earlier build's page the same three ways in the same rounds
// (a before/after comparison that one machine load falls on).
// The page is timed from its 60th shown frame to its last (the first ones
// carry the start-up); the native program by its own summary of the run.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync, spawnSync } = require("child_process");

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf("--" + name);
  return i >= 0 ? args[i + 1] : fallback;
};
const site = option("site", "build/web/site");
const driver = option("driver", "build/web/driver");
const binary = option("binary", "build/release/quorvane");
const frames = Number(option("frames", "360"));
const rounds = Number(option("rounds", "3"));
const seed = option("seed", "7");
const before = option("before", "");
const phases = option("phases", "one,two").split(",");
const scales = option("scales", "1,2").split(",").map(Number);
const warm = 60;
const puppeteer = require(path.resolve(driver, "node_modules", "puppeteer-core"));
const { serve } = require(path.join(__dirname, "..", "..", "platform", "web", "serve.js"));

// The native program's own summary of an unthrottled headless run.
function nativeFps(extra) {
  const result = spawnSync(binary,
    ["--headless", "--unthrottled", "--seed", seed, "--frames", String(frames), ...extra],
    { encoding: "utf8" });
  const match = /\(([0-9.]+) frames\/s\)/.exec(result.stderr || "");
  return match ? Number(match[1]) : NaN;
}

async function pageFps(browser, address, query) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 860, deviceScaleFactor: 1 });
  await page.goto(address + "?seed=" + seed + "&unthrottled=1&nosw=1&frames=" + frames + query);
  await page.waitForFunction(`(Module.page.state || {}).frames >= ${warm}`, { timeout: 0, polling: "raf" });
  const t0 = await page.evaluate(() => performance.now());
  await page.waitForFunction(() => document.body.dataset.ended, { timeout: 0, polling: 50 });
  const t1 = await page.evaluate(() => performance.now());
  await page.close();
  return (frames - warm) / ((t1 - t0) / 1000);
}

const median = values => {
  const sorted = values.filter(v => !Number.isNaN(v)).sort((a, b) => a - b);
  return sorted.length ? sorted[sorted.length >> 1] : NaN;
};

serve(site, 0, true, async (server, address) => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "qv-bench-"));
  const flags = ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid() === 0) flags.push("--no-sandbox");
  // More flags for Chromium, e.g. --disable-gpu to draw the 2D canvas on the CPU.
  for (const flag of (option("chromium-flags", "") || "").split(" ")) if (flag) flags.push(flag);
  const browser = await puppeteer.launch({ executablePath: execFileSync("sh", ["-c", "command -v chromium"]).toString().trim(), headless: "new",
    userDataDir: profile, args: flags });
  const plainServer = await new Promise(r => serve(site, 0, false, (s, a) => r({ s, a })));
  const old = before ? await new Promise(r => serve(before, 0, true, (s, a) => r({ s, a }))) : null;
  const oldPlain = before ? await new Promise(r => serve(before, 0, false, (s, a) => r({ s, a }))) : null;
  const cores = await (async () => {
    const page = await browser.newPage();
    const n = await page.evaluate(() => navigator.hardwareConcurrency);
    await page.close();
    return Math.min(8, n);
  })();
  console.log("seed " + seed + ", frames " + warm + " to " + frames + ", " + rounds + " rounds, " +
              cores + " threads; medians in frames/s, the page's ratio to native in brackets");
  console.log("phase | scale | page " + cores + " threads | page 1 thread | page GL on WebGL 2 | native " +
              cores + " threads | native 1 thread | native GL" +
              (old ? " | before: page " + cores + " threads | page 1 thread | page GL" : ""));
  for (const [phase, start] of [["one", ""], ["two", "150"]].filter(p => phases.includes(p[0]))) {
    for (const scale of scales) {
      const query = "&scale=" + scale + (start ? "&start=" + start : "");
      const extra = ["--scale", String(scale), ...(start ? ["--start", start] : [])];
      const runs = [[], [], [], [], [], [], [], [], []];
      for (let round = 0; round < rounds; round++) {
        if (old) {
          runs[6].push(await pageFps(browser, old.a, query + "&threads=" + cores));
          runs[7].push(await pageFps(browser, oldPlain.a, query));
          runs[8].push(await pageFps(browser, old.a, query + "&renderer=gl"));
        }
        runs[0].push(await pageFps(browser, address, query + "&threads=" + cores));
        runs[3].push(nativeFps([...extra, "--threads", String(cores)]));
        runs[1].push(await pageFps(browser, plainServer.a, query));
        runs[4].push(nativeFps([...extra, "--threads", "1"]));
        runs[2].push(await pageFps(browser, address, query + "&renderer=gl"));
        runs[5].push(nativeFps([...extra, "--renderer", "gl"]));
      }
      const m = runs.map(median).slice(0, old ? 9 : 6);
      const cell = i => m[i].toFixed(0) + (i < 3 || i > 5 ? " (" + (m[i] / m[i % 3 + 3]).toFixed(2) + "x)" : "");
      console.log([phase, scale, ...m.map((_, i) => cell(i))].join(" | "));
    }
  }
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
  server.close();
  plainServer.s.close();
  if (old) {
    old.s.close();
    oldPlain.s.close();
  }
});
