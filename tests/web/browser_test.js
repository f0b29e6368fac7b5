// The page in a real browser: headless Chromium loads the built site from a
// server on 127.0.0.1 and the program runs as a visitor's would.
//   node browser_test.js CASE --site DIR --driver DIR --binary QUORVANE --golden FILE
// Cases:
//   isolated  cross-origin isolated: both recorded digests from the page's
//             deterministic run, on the drawing threads, and phase one's
//             last frame on the screen against the native program's
//   single    served without the isolation headers: the page says so, draws
//             on one thread and still gives phase one's recorded digest
//   pause     a real-time run: Space pauses (the demo time and the picture
//             stand still), "." steps one frame, Space plays on
//   gl        the GL renderer on WebGL 2: phase one's frame 90 and phase two's
//             on the screen against the native program's software frames,
//             within the tolerances the GL renderer is held to
//   glclock   the GL renderer at the real clock through phase one's first
//             twelve seconds, isolated and not (both programs): the page keeps
//             running its timers and answers the driver and a key while each
//             frame takes longer than a refresh
//   looks     phase one's frame 90 on the screen with look=board against
//             look=exact, on both renderers: the dither's 4 x 4 pattern
//             weakens while the picture stays where it was, the screen is the
//             desktop's board look and the digest stays the exact one;
//             look=crt's lines are lit and dark in turn; gamma and brightness
//             as the desktop's; with truecolor=1, look=board says once it
//             has nothing to do
//   nowebgl   a browser without WebGL 2 asked for the GL renderer: the page
//             says so and plays with the software device
// Exit status 0 passed, 1 failed, 77 skipped (no Chromium, no site), with the reason.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");

const SKIP = 77;
const args = process.argv.slice(2);
const testCase = args[0];
function option(name) {
  const i = args.indexOf("--" + name);
  return i >= 0 ? args[i + 1] : undefined;
}
const site = option("site");
const driver = option("driver");
const binary = option("binary");
const golden = option("golden");

function skip(reason) {
  console.log("SKIPPED: " + reason);
  process.exit(SKIP);
}
let failures = 0;
function check(ok, what, detail) {
  console.log((ok ? "ok     " : "FAILED ") + what + (detail === undefined ? "" : ": " + detail));
  if (!ok) failures++;
}

function findChromium() {
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (e) { /* next */ }
    }
  }
  return null;
}

if (!site || !fs.existsSync(path.join(site, "index.html")))
  skip("no built site at " + site + " (emscripten could not build it)");
let puppeteer;
try {
  puppeteer = require(path.resolve(driver, "node_modules", "puppeteer-core"));
} catch (e) {
  skip("no browser driver in " + driver + " (scripts/web.sh installs it)");
}
const chromium = findChromium();
if (!chromium) skip("no Chromium on PATH");
const { serve } = require(path.join(__dirname, "..", "..", "platform", "web", "serve.js"));

function recordedDigests() {
  const digests = {};
  for (const line of fs.readFileSync(golden, "utf8").split("\n")) {
    const [name, digest] = line.trim().split(/\s+/);
    if (name && digest) digests[name] = digest;
  }
  return digests;
}

// A fresh profile each time, and nothing that would reach for the network.
async function launch(extra = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "qv-chromium-"));
  const flags = ["--use-angle=swiftshader", "--enable-unsafe-swiftshader",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--no-first-run", "--no-default-browser-check", ...extra];
  if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");
  let browser;
  try {
    browser = await puppeteer.launch({ executablePath: chromium, headless: "new",
      userDataDir: profile, args: flags });
  } catch (e) {
    fs.rmSync(profile, { recursive: true, force: true });
    skip("Chromium does not start: " + e.message.split("\n")[0]);
  }
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

function listen(isolation) {
  return new Promise(resolve => serve(site, 0, isolation, (server, address) => resolve({ server, address })));
}

async function open(browser, url) {
  const page = await browser.newPage();
  page.on("pageerror", e => console.log("page error: " + e.message));
  page.on("console", m => { if (/^quorvane: /.test(m.text())) console.log("page: " + m.text().slice(10)); });
  // Twice the first screen, 512 x 384, fits the canvas exactly.
  await page.setViewport({ width: 1024, height: 860, deviceScaleFactor: 1 });
  await page.goto(url);
  return page;
}

// The deterministic run's digest, once the page has it (or the run ended without one).
async function digestOf(page) {
  await page.waitForFunction(() => document.getElementById("digests").textContent ||
                                   document.body.dataset.ended, { timeout: 0, polling: 100 });
  return page.evaluate(() => document.getElementById("digests").textContent);
}

// Everything the page said, including notices that have faded since.
const messages = page => page.evaluate(() => Module.page.said.join(" "));

// The canvas as the screen shows it, against the native program's frame: each
// source pixel's centre where the page's plan put it, within the tolerances
// the GL renderer is held to (mean difference at most 1/255 a channel, at most
// 0.5% of the pixels off by more than 8/255).
// The canvas's box on the screen, with the page's controls and notices hidden.
async function pictureShot(page) {
  await page.evaluate(() => document.body.classList.add("bare"));
  const box = await (await page.$("#screen")).boundingBox();
  const shot = await page.screenshot({ encoding: "base64", clip: box });
  await page.evaluate(() => document.body.classList.remove("bare"));
  return shot;
}

async function compareWithNative(page, nativePng) {
  const shot = await pictureShot(page);
  return page.evaluate(async (shot, native) => {
    async function pixels(base64) {
      const bytes = Uint8Array.from(atob(base64), c => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0);
      return { width: bitmap.width, height: bitmap.height,
               data: context.getImageData(0, 0, bitmap.width, bitmap.height).data };
    }
    const screen = await pixels(shot);
    const frame = await pixels(native);
    const plan = Module.page.lastPicture();
    if (!plan) return { error: "nothing drawn" };
    if (plan.width !== frame.width || plan.height !== frame.height)
      return { error: "the page drew " + plan.width + " x " + plan.height + ", the program " +
                      frame.width + " x " + frame.height };
    let sum = 0, far = 0;
    for (let y = 0; y < frame.height; y++) {
      const sy = Math.floor(plan.y + (y + 0.5) * plan.h / frame.height);
      for (let x = 0; x < frame.width; x++) {
        const sx = Math.floor(plan.x + (x + 0.5) * plan.w / frame.width);
        const a = (y * frame.width + x) * 4, b = (sy * screen.width + sx) * 4;
        let worst = 0;
        for (let c = 0; c < 3; c++) {
          const d = Math.abs(frame.data[a + c] - screen.data[b + c]);
          sum += d;
          worst = Math.max(worst, d);
        }
        if (worst > 8) far++;
      }
    }
    const count = frame.width * frame.height;
    return { mean: sum / (count * 3), farShare: far / count, plan };
  }, shot, nativePng.toString("base64"));
}

// What the screen shows of the last picture, measured on a screenshot of the
// canvas, each source pixel sampled at its centre where the page's plan put
// it: `pattern`, the strength of the 4 x 4 ordered dither (of 255, a channel):
// each pixel's difference from the mean of its four neighbours (which a
// smooth slope of the picture leaves at 0), averaged over all pixels of the
// same place in the 4 x 4 grid, then the size of those 16 averages (the
// picture's own content has no bias for a place in the grid, the dither's
// matrix has: a dithered frame shows it, a smoothed one much less); `lit` and `gap`, the mean level of the picture's even and
// odd rows of the canvas, counted from its top; and the source samples
// themselves, to compare two pictures with.
async function screenMeasures(page) {
  const shot = await pictureShot(page);
  return page.evaluate(async shot => {
    const bytes = Uint8Array.from(atob(shot), c => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d");
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const plan = Module.page.lastPicture();
    const at = (x, y) => (y * bitmap.width + x) * 4;
    const samples = [];
    for (let y = 0; y < plan.height; y++)
      for (let x = 0; x < plan.width; x++)
        samples.push(at(Math.floor(plan.x + (x + 0.5) * plan.w / plan.width),
                        Math.floor(plan.y + (y + 0.5) * plan.h / plan.height)));
    const bias = new Float64Array(16 * 3), placed = new Float64Array(16);
    for (let y = 1; y + 1 < plan.height; y++)
      for (let x = 1; x + 1 < plan.width; x++) {
        const p = samples[y * plan.width + x];
        const around = [samples[y * plan.width + x - 1], samples[y * plan.width + x + 1],
                        samples[(y - 1) * plan.width + x], samples[(y + 1) * plan.width + x]];
        const j = (y & 3) * 4 + (x & 3);
        for (let c = 0; c < 3; c++)
          bias[j * 3 + c] += data[p + c] - around.reduce((sum, q) => sum + data[q + c], 0) / 4;
        placed[j]++;
      }
    let pattern = 0;
    for (let j = 0; j < 16; j++)
      for (let c = 0; c < 3; c++) pattern += Math.abs(bias[j * 3 + c] / placed[j]) / 48;
    const rows = [0, 0], counts = [0, 0];
    for (let y = 0; y < plan.h; y++)
      for (let x = 0; x < plan.w; x++) {
        const p = at(plan.x + x, plan.y + y);
        rows[y & 1] += data[p] + data[p + 1] + data[p + 2];
        counts[y & 1] += 3;
      }
    return { pattern, lit: rows[0] / counts[0], gap: rows[1] / counts[1],
             plan, samples: samples.map(i => [data[i], data[i + 1], data[i + 2]]) };
  }, shot);
}

// The mean difference, of 255 a channel, between two pictures' samples.
function meanDifference(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; i++)
    for (let c = 0; c < 3; c++) sum += Math.abs(a[i][c] - b[i][c]);
  return sum / (a.length * 3);
}

// The native program's frame `frames` of a seeded headless run.
function nativeFrame(seedArgs, frames) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qv-native-"));
  try {
    execFileSync(binary, ["--headless", ...seedArgs, "--frames", String(frames), "--quiet",
                          "--capture", dir, "--every", String(frames)], { stdio: "inherit" });
    return fs.readFileSync(path.join(dir, "frame-" + String(frames).padStart(6, "0") + ".png"));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Waits for the page's read-outs to satisfy `test` (given the state), and returns the state.
async function stateWhen(page, test) {
  await page.waitForFunction(`(${test})(Module.page.state || {})`, { timeout: 0, polling: "raf" });
  return page.evaluate(() => Module.page.state);
}

// The canvas's pixels, digested, after `frames` more animation frames.
async function canvasAfter(page, frames) {
  return page.evaluate(async frames => {
    for (let i = 0; i < frames; i++) await new Promise(r => requestAnimationFrame(r));
    const hashOf = canvas => {
      const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      let h = 0x811c9dc5;
      for (let i = 0; i < data.length; i += 7) h = Math.imul(h ^ data[i], 16777619) >>> 0;
      return h;
    };
    // The screen, and the demo's own frame under the panel and the notices (a notice
    // runs out by the clock, so the screen may change while the frame is held).
    return { hash: hashOf(document.getElementById("screen")), frame: hashOf(Module.page.lastFrame()),
             state: Module.page.state };
  }, frames);
}

const cases = {
  async isolated() {
    const digests = recordedDigests();
    const { server, address } = await listen(true);
    const browser = await launch();
    try {
      for (const [name, extra] of [["phase-one", ""], ["phase-two", "&start=150"]]) {
        const page = await open(browser, address + "?seed=4242&frames=90&digest=1" + extra);
        const digest = await digestOf(page);
        const isolated = await page.evaluate(() => self.crossOriginIsolated);
        check(isolated, name + ": the page is cross-origin isolated");
        const threads = await page.evaluate(() => document.getElementById("status").textContent);
        const cores = await page.evaluate(() => navigator.hardwareConcurrency);
        if (cores > 1) check(!/ 1 thread /.test(threads), name + ": more than one drawing thread", threads);
        check(digest === digests[name], name + ": the recorded digest",
              "page " + digest + ", recorded " + digests[name] + "; " + await messages(page));
        if (name === "phase-one") {
          const result = await compareWithNative(page, nativeFrame(["--seed", "4242"], 90));
          check(!result.error && result.mean <= 1.0 && result.farShare <= 0.005,
                "phase one's frame 90 on the screen is the native program's", JSON.stringify(result));
        }
        await page.close();
      }
    } finally {
      await browser.close();
      server.close();
    }
  },

  async single() {
    const digests = recordedDigests();
    const { server, address } = await listen(false);
    const browser = await launch();
    try {
      const page = await open(browser, address + "?seed=4242&frames=90&digest=1");
      const digest = await digestOf(page);
      const text = await messages(page);
      check(/not cross-origin isolated/.test(text), "the page says it is not isolated", text);
      const status = await page.evaluate(() => document.getElementById("status").textContent);
      check(/ 1 thread /.test(status), "the device draws on one thread", status);
      check(digest === digests["phase-one"], "phase one's recorded digest on one thread",
            "page " + digest + ", recorded " + digests["phase-one"]);
    } finally {
      await browser.close();
      server.close();
    }
  },

  async pause() {
    const { server, address } = await listen(true);
    const browser = await launch();
    try {
      const page = await open(browser, address + "?seed=4242&start=10");
      await stateWhen(page, "s => s.frames >= 10");
      await page.keyboard.press("Space");
      const paused = await stateWhen(page, "s => s.paused");
      const first = await canvasAfter(page, 0);
      const later = await canvasAfter(page, 30);
      check(later.state.paused && later.state.demoTime === paused.demoTime &&
            later.state.frames === paused.frames,
            "Space pauses: the demo time stands still", JSON.stringify([paused, later.state]));
      check(first.frame === later.frame, "the paused picture stays as it was");
      await page.keyboard.press("Period");
      const stepped = await stateWhen(page, `s => s.frames === ${paused.frames + 1}`);
      check(stepped.paused && stepped.demoTime > paused.demoTime && stepped.demoTime < paused.demoTime + 0.05,
            "\".\" steps one frame", JSON.stringify(stepped));
      await page.keyboard.press("Space");
      const playing = await stateWhen(page, `s => !s.paused && s.demoTime > ${stepped.demoTime + 0.5}`);
      check(!playing.paused, "Space plays on", JSON.stringify(playing));
    } finally {
      await browser.close();
      server.close();
    }
  },

  async gl() {
    const { server, address } = await listen(true);
    const browser = await launch();
    try {
      for (const [name, start] of [["phase one", ""], ["phase two", "150"]]) {
        const page = await open(browser, address + "?seed=4242&frames=90&digest=1&renderer=gl" +
                                         (start ? "&start=" + start : ""));
        await digestOf(page);
        const status = await page.evaluate(() => document.getElementById("status").textContent);
        check(/^gl on WebGL 2/.test(status), name + ": the GL renderer draws", status + " " + await messages(page));
        const native = nativeFrame(["--seed", "4242", ...(start ? ["--start", start] : [])], 90);
        const result = await compareWithNative(page, native);
        check(!result.error && result.mean <= 1.0 && result.farShare <= 0.005,
              name + ": frame 90 on the screen within the GL tolerances of the native one",
              JSON.stringify(result));
        await page.close();
      }
    } finally {
      await browser.close();
      server.close();
    }
  },

  async glclock() {
    for (const isolation of [true, false]) {
      const name = isolation ? "threaded program" : "one-thread program";
      const { server, address } = await listen(isolation);
      const browser = await launch();
      try {
        const page = await open(browser, address + "?seed=4242&renderer=gl");
        // Polled by a timer on the page: it only answers while the page's
        // tasks still get their turn between the demo's frames.
        const handle = await page.waitForFunction(() => {
          const s = window.Module && Module.page.state;
          return s && s.demoTime >= 12 && s.frames >= 30 ?
            { ...s, width: Module.page.lastPicture().width } : null;
        }, { timeout: 0, polling: 250 });
        const state = await handle.jsonValue();
        const status = await page.evaluate(() => document.getElementById("status").textContent);
        check(/^gl on WebGL 2/.test(status) && state.frames >= 30,
              name + ": the GL renderer plays phase one at the real clock", status + " " + await messages(page));
        // A page whose timers wait for the demo's faster second phase answers
        // only there: phase one's first screen is 512 pixels wide.
        check(state.width === 512, name + ": the page answered while phase one played",
              JSON.stringify(state));
        await page.keyboard.press("Space");
        const paused = await stateWhen(page, "s => s.paused");
        check(paused.paused && paused.demoTime >= state.demoTime, name + ": Space still pauses it",
              JSON.stringify([state, paused]));
        await page.close();
      } finally {
        await browser.close();
        server.close();
      }
    }
  },

  async looks() {
    const digests = recordedDigests();
    const { server, address } = await listen(true);
    const browser = await launch();
    const run = async (query, native) => {
      const page = await open(browser, address + "?seed=4242&frames=90&digest=1" + query);
      const digest = await digestOf(page);
      const measures = await screenMeasures(page);
      const text = await messages(page);
      const against = native ? await compareWithNative(page, native) : null;
      await page.close();
      return { digest, text, against, ...measures };
    };
    // The desktop's board look of the same frame, as its --record-look captures it.
    const nativeBoard = nativeFrame(["--seed", "4242", "--look", "board", "--record-look"], 90);
    const brief = m => JSON.stringify({ pattern: m.pattern, lit: m.lit, gap: m.gap, plan: m.plan });
    try {
      for (const [name, renderer] of [["software", ""], ["gl", "&renderer=gl"]]) {
        const exact = await run(renderer + "&look=exact");
        const board = await run(renderer + "&look=board", nativeBoard);
        // The board look reconstructs the colour the dither stands for where
        // neighbours are close (in this busy frame a third of them are edges it
        // keeps, so a third of the pattern goes), and the picture does not move.
        check(board.pattern < 0.8 * exact.pattern,
              name + ": look=board smooths the dither", brief(exact) + " " + brief(board));
        check(!board.against.error && board.against.mean <= 1.0 && board.against.farShare <= 0.005,
              name + ": look=board is the desktop's board look", JSON.stringify(board.against));
        const moved = meanDifference(exact.samples, board.samples);
        check(moved < 4, name + ": look=board keeps the picture", "mean difference " + moved);
        if (!renderer)
          check(board.digest === digests["phase-one"], name + ": look=board leaves the digest exact",
                board.digest);
        const crt = await run(renderer + "&look=crt");
        // Two rows a line at this size: the beam's row, then the gap at half.
        check(crt.plan.w === 1024 && crt.plan.h === 768 && crt.gap < 0.7 * crt.lit &&
              Math.abs(exact.gap - exact.lit) < 0.05 * exact.lit,
              name + ": look=crt shows its scanlines", brief(exact) + " " + brief(crt));
        check(exact.text === "" && board.text === "" && crt.text === "",
              name + ": nothing said for the looks in 16-bit mode", [exact.text, board.text, crt.text].join("|"));
      }
      const tone = ["--gamma", "1.8", "--brightness", "1.2"];
      const toned = await run("&gamma=1.8&brightness=1.2",
                              nativeFrame(["--seed", "4242", ...tone, "--record-look"], 90));
      check(!toned.against.error && toned.against.mean <= 1.0 && toned.against.farShare <= 0.005 &&
            toned.digest === digests["phase-one"],
            "gamma=1.8&brightness=1.2 as the desktop's, the digest exact",
            JSON.stringify(toned.against) + " " + toned.digest);
      const truecolor = await run("&truecolor=1&look=board");
      const said = truecolor.text.split("nothing to do").length - 1;
      check(said === 1, "truecolor=1&look=board says once that board has nothing to do", truecolor.text);
    } finally {
      await browser.close();
      server.close();
    }
  },

  async nowebgl() {
    const { server, address } = await listen(true);
    const browser = await launch(["--disable-webgl2"]);
    try {
      const page = await open(browser, address + "?seed=4242&renderer=gl");
      const state = await stateWhen(page, "s => s.frames >= 5");
      const text = await messages(page);
      check(/WebGL 2 is not available/.test(text), "the page says WebGL 2 is missing", text);
      const status = await page.evaluate(() => document.getElementById("status").textContent);
      check(/^software/.test(status) && state.frames >= 5, "the software device plays instead", status);
    } finally {
      await browser.close();
      server.close();
    }
  },
};

if (!cases[testCase]) {
  console.error("unknown case " + testCase + "; one of " + Object.keys(cases).join(", "));
  process.exit(2);
}
cases[testCase]().then(() => process.exit(failures ? 1 : 0), error => {
  console.log("FAILED with " + (error && error.stack || error));
  process.exit(1);
});
