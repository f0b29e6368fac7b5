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
//   server    malformed addresses answered 400 with the server going on; gzip
//             and 304 for what has not changed
//   faults    bad parameters said in the desktop's words and left out; the
//             picture 4:3 after the end at any size; a missing program said
//   hidden    a hidden tab pauses the demo, which goes on where it was
//   moments   the time line's seek and the link at this moment show the frame
//             a run from 0 shows there
//   memory    a long deterministic run holds the program's memory
//   controls  keyboard, labels, pointer and touch on the player's controls
//   offline   after a first visit the page plays with its server gone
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

// The demo's own frame now on the page (before scaling and the panel), hashed,
// with the read-outs.
async function frameNow(page) {
  return page.evaluate(() => {
    const canvas = Module.page.lastFrame();
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let h = 0x811c9dc5;
    for (let i = 0; i < data.length; i++) h = Math.imul(h ^ data[i], 16777619) >>> 0;
    return { hash: h, width: canvas.width, height: canvas.height, state: Module.page.state };
  });
}

const ended = page => page.waitForFunction(() => document.body.dataset.ended, { timeout: 0, polling: 100 });

// A request to the server as a client sends it, the bytes as given.
function rawRequest(address, text) {
  const net = require("net");
  const { port } = new URL(address);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), "127.0.0.1", () => socket.end(text));
    let answer = "";
    socket.on("data", d => { answer += d.toString("latin1"); });
    socket.on("end", () => resolve(answer));
    socket.on("error", reject);
  });
}

function get(address, file, headers = {}) {
  const http = require("http");
  return new Promise((resolve, reject) => {
    http.get(new URL(file, address), { headers }, response => {
      const parts = [];
      response.on("data", d => parts.push(d));
      response.on("end", () => resolve({ status: response.statusCode, headers: response.headers,
                                         body: Buffer.concat(parts) }));
    }).on("error", reject);
  });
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
      // A restart of a paused run starts paused, as the desktop's does; of a playing
      // one, playing.
      await page.keyboard.press("Space");
      await stateWhen(page, "s => s.paused");
      await Promise.all([page.waitForNavigation(), page.keyboard.press("PageDown")]);
      check(new URL(page.url()).searchParams.get("paused") === "1", "Page Down keeps the pause in the address", page.url());
      const restarted = await stateWhen(page, "s => s.frames >= 1");
      const held = await canvasAfter(page, 30);
      check(held.state.paused && held.state.demoTime === restarted.demoTime &&
            held.state.demoTime >= 20, "Page Down of a paused run starts paused 10 s on",
            JSON.stringify([restarted, held.state]));
      await page.keyboard.press("Space");
      await stateWhen(page, "s => !s.paused");
      await Promise.all([page.waitForNavigation(), page.keyboard.press("PageUp")]);
      check(!new URL(page.url()).searchParams.has("paused"), "a playing run's restart plays", page.url());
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

  // The server: malformed addresses are answered 400 and it goes on; files go
  // compressed to a browser that takes gzip, and come back 304 when unchanged.
  async server() {
    const { server, address } = await listen(true);
    try {
      for (const bad of ["/%", "/%E0%A4%A", "/a%00b"]) {
        const answer = await rawRequest(address, "GET " + bad + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        check(/^HTTP\/1\.1 400 /.test(answer), "GET " + bad + " is answered 400", answer.split("\r\n")[0]);
      }
      const garbage = await rawRequest(address, "\x16\x03\x01 not http at all\r\n\r\n");
      check(/^HTTP\/1\.1 400 /.test(garbage), "what is not HTTP is answered 400", garbage.split("\r\n")[0]);
      const page = await get(address, "/");
      check(page.status === 200 && /<canvas id="screen"/.test(page.body.toString()),
            "the server goes on: the page after them", String(page.status));
      check(page.headers["cross-origin-opener-policy"] === "same-origin" &&
            page.headers["cross-origin-embedder-policy"] === "require-corp", "the isolation headers");
      const stored = fs.readFileSync(path.join(site, "quorvane-mt.wasm"));
      const packed = await get(address, "/quorvane-mt.wasm", { "Accept-Encoding": "gzip, br" });
      const zlib = require("zlib");
      check(packed.headers["content-encoding"] === "gzip" && packed.body.length < stored.length / 2 &&
            zlib.gunzipSync(packed.body).equals(stored),
            "the program goes gzip'd, the same bytes unpacked", packed.body.length + " of " + stored.length);
      check(packed.headers["content-type"] === "application/wasm", "as application/wasm");
      const again = await get(address, "/quorvane-mt.wasm",
                              { "Accept-Encoding": "gzip", "If-None-Match": packed.headers.etag });
      check(again.status === 304 && again.body.length === 0, "unchanged, it comes back 304",
            again.status + " " + packed.headers.etag);
      const plain = await get(address, "/quorvane-mt.wasm");
      check(!plain.headers["content-encoding"] && plain.body.equals(stored), "uncompressed to a client that takes no gzip");
    } finally {
      server.close();
    }
  },

  // Bad parameters get the desktop's words and are left out; the picture keeps
  // 4:3 after the end whatever the page's size; a missing program says so.
  async faults() {
    const { server, address } = await listen(true);
    const browser = await launch();
    try {
      let page = await open(browser, address + "?seed=4242&start=900000&frames=0&scale=9&digest=1&look=soft");
      await stateWhen(page, "s => s.frames >= 1");
      const said = await messages(page);
      for (const words of ["start needs a number of seconds from 0 to 864000 (ten days)",
                           "frames needs a whole number, at least 1",
                           "scale needs a whole number from 1 to 8",
                           "look needs exact, board or crt"])
        check(said.includes(words), "said: " + words, said);
      const start = await page.evaluate(() => Module.page.state.demoTime);
      check(start < 1, "start=900000 is left out: the demo starts at 0", String(start));
      // Escape ends the run; the page then changes shape, and the picture keeps its own.
      await page.keyboard.press("Escape");
      await ended(page);
      for (const [width, height] of [[1024, 860], [700, 900], [1200, 500]]) {
        await page.setViewport({ width, height, deviceScaleFactor: 1 });
        const fit = await page.waitForFunction(([w, h]) => {
          const p = Module.page.lastPicture(), c = document.getElementById("screen");
          return c.width === w && c.height === h && p.canvasWidth === w && { ...p, cw: c.width, ch: c.height };
        }, { timeout: 0, polling: "raf" }, [width, height]);
        const p = await fit.jsonValue();
        const fills = p.w === width || p.h === height;
        check(Math.abs(p.w / p.h - 4 / 3) < 0.01 && fills && p.x >= 0 && p.y >= 0 &&
              p.x + p.w <= width && p.y + p.h <= height,
              "after the end, in " + width + " x " + height + ", the picture is 4:3 and fills the page",
              JSON.stringify(p));
      }
      await page.close();

      page = await open(browser, address + "?seed=4242&start=60&seconds=5&frames=3");
      await ended(page);
      const later = await messages(page);
      check(later.includes("it must be later than start"), "seconds before start: said, and left out", later);
      const run = await page.evaluate(() => Module.page.state);
      check(run.frames === 3 && run.demoTime >= 60, "the run plays from start", JSON.stringify(run));
      await page.close();
    } finally {
      await browser.close();
      server.close();
    }
    // A site without its program: the page says what is wrong and what to do.
    const partial = fs.mkdtempSync(path.join(os.tmpdir(), "qv-site-"));
    for (const file of fs.readdirSync(site))
      if (file !== "quorvane-mt.wasm") fs.copyFileSync(path.join(site, file), path.join(partial, file));
    const broken = await new Promise(resolve => serve(partial, 0, true, (s, a) => resolve({ s, a })));
    const second = await launch();
    try {
      const page = await open(second, broken.a + "?seed=4242&nosw=1");
      await page.waitForFunction(() => document.querySelector(".message.error"), { timeout: 0, polling: 100 });
      const text = await page.evaluate(() => document.querySelector(".message.error").textContent);
      check(/could not be downloaded: the server answered 404/.test(text) && /reload/i.test(text),
            "a missing program: the page says so, and what to do", text);
      const loading = await page.evaluate(() => document.getElementById("loading").hidden);
      check(loading, "and no longer says it is loading");
    } finally {
      await second.close();
      broken.s.close();
      fs.rmSync(partial, { recursive: true, force: true });
    }
  },

  // A hidden tab pauses the demo; shown again, it goes on from where it was.
  async hidden() {
    const { server, address } = await listen(true);
    const browser = await launch();
    try {
      const page = await open(browser, address + "?seed=4242&start=100");
      const before = await stateWhen(page, "s => s.frames >= 10 && !s.paused");
      const other = await browser.newPage();
      await other.bringToFront();
      const held = await page.waitForFunction(() => document.hidden && Module.page.state.paused &&
                                              { ...Module.page.state, at: performance.now() },
                                              { timeout: 0, polling: 100 });
      const hiddenAt = await held.jsonValue();
      // Hidden for three seconds of real time at least (a loaded machine only
      // makes it longer): the demo's clock must not move by them.
      await new Promise(resolve => setTimeout(resolve, 3000));
      const meanwhile = await page.evaluate(() => ({ ...Module.page.state, at: performance.now() }));
      check(meanwhile.demoTime === hiddenAt.demoTime && meanwhile.frames === hiddenAt.frames,
            "while hidden the demo stands still", JSON.stringify([hiddenAt, meanwhile]));
      await page.bringToFront();
      await other.close();
      const after = await stateWhen(page, `s => !s.paused && s.frames > ${meanwhile.frames}`);
      const hiddenFor = (meanwhile.at - hiddenAt.at) / 1000;
      check(after.demoTime > hiddenAt.demoTime && after.demoTime - hiddenAt.demoTime < hiddenFor / 2,
            "shown again, it goes on from where it was", JSON.stringify({ before, hiddenAt, after, hiddenFor }));
    } finally {
      await browser.close();
      server.close();
    }
  },

  // The moment shown, twice: the time line's seek and the link to this moment
  // both show the frame a run from 0 shows there.
  async moments() {
    const { server, address } = await listen(true);
    const browser = await launch();
    try {
      const from0 = await open(browser, address + "?seed=4242&digest=1&frames=200");
      await ended(from0);
      const reference = await frameNow(from0);
      const link = await from0.evaluate(() => {
        document.getElementById("share").click();
        return document.getElementById("link").value;
      });
      const url = new URL(link);
      check(url.searchParams.get("seed") === "4242" && Number(url.searchParams.get("start")) > 3 &&
            !url.searchParams.has("digest") && !url.searchParams.has("frames"),
            "the link gives the seed and the moment", link);
      await from0.close();

      const linked = await open(browser, link + "&frames=1");
      await ended(linked);
      const shown = await frameNow(linked);
      check(shown.hash === reference.hash && shown.state.pictureTime === reference.state.pictureTime,
            "the link shows the same frame", JSON.stringify([reference, shown]));
      await linked.close();

      const player = await open(browser, address + "?seed=4242&frames=1");
      await ended(player);
      await Promise.all([
        player.waitForNavigation(),
        player.evaluate(t => {
          const seek = document.getElementById("seek");
          seek.value = String(t);
          seek.dispatchEvent(new Event("input"));
          seek.dispatchEvent(new Event("change"));
        }, Math.floor(reference.state.pictureTime * 1000) / 1000),
      ]);
      await ended(player);
      const sought = await frameNow(player);
      check(sought.hash === reference.hash, "the time line's seek shows the frame of the run from 0",
            JSON.stringify([reference, sought, player.url()]));
    } finally {
      await browser.close();
      server.close();
    }
  },

  // A long deterministic run holds the program's memory: the digest is made as
  // the frames come. Phase two, where each frame costs least.
  async memory() {
    const { server, address } = await listen(true);
    const browser = await launch();
    try {
      const frames = 900;
      const page = await open(browser, address + "?seed=4242&digest=1&start=150&frames=" + frames);
      const early = await stateWhen(page, "s => s.frames >= 100");
      await ended(page);
      const late = await page.evaluate(() => Module.page.state);
      const digest = await page.evaluate(() => document.getElementById("digests").textContent);
      // 640 x 480 frames of 460,800 bytes each, twice each in phase two: kept, they would add 800 MB.
      check(/^[0-9a-f]{16}$/.test(digest) && late.frames === frames && late.memory === early.memory,
            "the program's memory stays as it was from frame 100 to " + frames,
            JSON.stringify({ early, late, digest }));
    } finally {
      await browser.close();
      server.close();
    }
  },

  // The controls by keyboard (visible focus, labels), by pointer and by touch.
  async controls() {
    const { server, address } = await listen(true);
    const browser = await launch();
    try {
      const page = await browser.newPage();
      page.on("pageerror", e => console.log("page error: " + e.message));
      await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
      await page.goto(address + "?seed=4242&start=10");
      await stateWhen(page, "s => s.frames >= 5 && !s.paused");
      const unlabelled = await page.evaluate(() => [...document.querySelectorAll("button, input, select")]
        .filter(e => !e.getAttribute("aria-label") && !(e.id && document.querySelector(`label[for="${e.id}"]`)))
        .map(e => e.id || e.outerHTML));
      check(unlabelled.length === 0, "every control has a label for screen readers", unlabelled.join(", "));
      // From the picture, Tab goes to the controls and on through them; Space presses a button.
      await page.focus("#screen");
      const visited = [];
      for (let i = 0; i < 16 && !visited.includes("fullscreen"); i++) {
        await page.keyboard.press("Tab");
        visited.push(await page.evaluate(() => document.activeElement.id));
      }
      check(visited[0] === "seek" || visited[0] === "play", "Tab from the picture reaches the controls", visited.join(" "));
      check(visited.includes("fullscreen"), "the Full screen button is reached by Tab", visited.join(" "));
      const ring = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
      check(ring !== "none", "the focus shows", ring);
      await page.focus("#play");
      await page.keyboard.press("Space");
      const paused = await stateWhen(page, "s => s.paused");
      check(paused.paused, "Space on the play button pauses");
      await page.keyboard.press("Enter");
      await stateWhen(page, "s => !s.paused");
      check(true, "Enter on it plays again");
      await page.click("#faster");
      const speed = await page.evaluate(() => document.getElementById("speed").textContent);
      check(speed === "2x", "the faster button doubles the speed", speed);
      // Left alone while playing, the bar hides; a tap on the picture shows it.
      await page.focus("#screen");
      await page.waitForFunction(() => document.body.classList.contains("idle"), { timeout: 0, polling: 100 });
      check(true, "the bar hides while the demo plays");
      await page.touchscreen.tap(640, 300);
      const shown = await page.evaluate(() => !document.body.classList.contains("idle"));
      check(shown, "a tap on the picture shows it");
      // A setting is part of the address, and the demo goes on from the moment shown.
      await page.click("#gear");
      await Promise.all([page.waitForNavigation(), page.select("#set-look", "board")]);
      const next = new URL(page.url());
      check(next.searchParams.get("look") === "board" && Number(next.searchParams.get("start")) > 10,
            "a setting goes into the address, at the moment shown", page.url());
    } finally {
      await browser.close();
      server.close();
    }
  },

  // After a first visit the page plays with its server gone.
  async offline() {
    const { server, address } = await listen(true);
    const browser = await launch();
    try {
      const page = await open(browser, address + "?seed=4242");
      await stateWhen(page, "s => s.frames >= 3");
      await page.evaluate(async () => {
        const registration = await navigator.serviceWorker.ready;
        return !!registration.active;
      });
      await new Promise(resolve => server.close(resolve));
      server.closeAllConnections && server.closeAllConnections();
      await page.goto(address + "?seed=4242&frames=30");
      await ended(page);
      const state = await page.evaluate(() => Module.page.state);
      check(state.frames === 30, "with the server gone, the page plays from what it kept", JSON.stringify(state));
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
