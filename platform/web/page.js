// The page around the program: which build it loads (and its download's
// progress), the canvas the frames are drawn on, the keys, the player's
// controls, the read-outs and the messages. The program calls the functions of
// Module.page (page.cpp); in the threaded program it calls them from the
// demo's own thread, through the page's main thread.
"use strict";
(function () {
  const params = new URLSearchParams(location.search);
  const $ = id => document.getElementById(id);
  const canvas = $("screen");
  const messages = $("messages");
  const statusLine = $("status");
  const digestLine = $("digests");
  const context = canvas.getContext("2d", { alpha: false });
  const keys = [];
  // Off-screen canvases: the picture at its own size, and the sharp filter's enlargement.
  const source = document.createElement("canvas");
  const prescaled = document.createElement("canvas");
  const panel = document.createElement("canvas");
  let refreshRate = 60;
  let lastPicture = null;
  let ended = false;
  let started = false;
  let programStarted = false;  // the program's functions may be called

  // A line over the picture: a notice fades after a few seconds, an error stays
  // until it is closed; either can be closed at once.
  function message(text, kind) {
    const line = document.createElement("div");
    line.className = "message" + (kind === "error" ? " error" : "");
    const words = document.createElement("p");
    words.textContent = text;
    const close = document.createElement("button");
    close.type = "button";
    close.textContent = "\u2715";
    close.setAttribute("aria-label", "Close this message");
    const remove = () => line.remove();
    close.addEventListener("click", remove);
    line.append(words, close);
    messages.appendChild(line);
    page.said.push(text);
    if (kind !== "error") {
      setTimeout(() => line.classList.add("fading"), 8000);
      setTimeout(remove, 8700);
    }
    console.log("quorvane: " + text);
  }

  // The canvas's drawing buffer follows its size on the screen in device pixels;
  // the program is told, for its plan of the next frames.
  function outputSize() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (programStarted) Module._qvSetOutputSize(width, height);
    return [width, height];
  }

  // The newest frame the program handed over, drawn once an animation frame.
  function takeScreen() {
    const frame = page.takeScreen && page.takeScreen();
    if (!frame) return;
    page.showPicture(frame.pixels, frame.width, frame.height, frame.x, frame.y, frame.w, frame.h,
                     frame.prescale, frame.linear);
    const p = frame.panel;
    if (p) page.showPanel(p.pixels, p.width, p.height, p.x, p.y, p.w, p.h);
    page.status(frame.status, frame.state);
  }
  function screenLoop() {
    takeScreen();
    if (!ended) requestAnimationFrame(screenLoop);
  }
  const pushKey = press => {
    if (keys.length >= 64) return;
    keys.push(press);
    if (programStarted) Module._qvKeyPushed();
  };

  // The last picture drawn again, after the canvas changed size: the program's
  // plan was for the old size, so the picture is fitted again in its own shape
  // (4:3), whole multiples first where it had them.
  function refit(p) {
    if (p.canvasWidth === canvas.width && p.canvasHeight === canvas.height) return p;
    const scale = Math.min(canvas.width / p.width, canvas.height / p.height);
    const w = Math.max(1, Math.round(p.width * scale)), h = Math.max(1, Math.round(p.height * scale));
    return { ...p, x: (canvas.width - w) >> 1, y: (canvas.height - h) >> 1, w, h,
             prescale: p.prescale > 1 ? Math.max(1, Math.floor(w / p.width)) : 1,
             canvasWidth: canvas.width, canvasHeight: canvas.height };
  }

  function redrawPicture() {
    if (!lastPicture) return;
    const p = lastPicture = refit(lastPicture);
    context.fillStyle = "#000";
    context.fillRect(0, 0, canvas.width, canvas.height);
    let from = source;
    if (p.prescale > 1) {
      // Whole multiples by nearest first: every pixel stays square, and the
      // filtered step after it only blends at the pixels' edges.
      if (prescaled.width !== source.width * p.prescale || prescaled.height !== source.height * p.prescale) {
        prescaled.width = source.width * p.prescale;
        prescaled.height = source.height * p.prescale;
      }
      const pre = prescaled.getContext("2d", { alpha: false });
      pre.imageSmoothingEnabled = false;
      pre.drawImage(source, 0, 0, prescaled.width, prescaled.height);
      from = prescaled;
    }
    context.imageSmoothingEnabled = p.linear;
    context.imageSmoothingQuality = "low";
    context.drawImage(from, p.x, p.y, p.w, p.h);
  }

  // What the program waits for (page.cpp, PageEvent): 0 the next animation
  // frame (or the tab hiding, which has none), 1 the tab shown again, 2 a turn
  // of the event loop without a timer's clamp of a few milliseconds.
  const waitingForFrame = [], waitingForShown = [];
  function when(event, wake) {
    if (event === 0) {
      if (document.hidden) return wake();
      waitingForFrame.push(wake);
      if (waitingForFrame.length === 1) requestAnimationFrame(() => {
        for (const w of waitingForFrame.splice(0)) w();
      });
    } else if (event === 1) {
      if (!document.hidden) return wake();
      waitingForShown.push(wake);
    } else {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => wake();
      channel.port2.postMessage(0);
    }
  }
  document.addEventListener("visibilitychange", () => {
    if (programStarted) Module._qvSetHidden(document.hidden ? 1 : 0);
    if (document.hidden) for (const w of waitingForFrame.splice(0)) w();
    else for (const w of waitingForShown.splice(0)) w();
  });

  const page = {
    refreshRate: () => refreshRate,
    outputSize,
    when,
    // The program has started: it takes the page's size and visibility from here on.
    programReady() {
      programStarted = true;
      outputSize();
      Module._qvSetHidden(document.hidden ? 1 : 0);
      requestAnimationFrame(screenLoop);
    },
    // pixels: RGBA, top row first, width x height; drawn at (x, y, w, h) of the canvas.
    // The program's frames come this way through takeScreen (page.cpp).
    showPicture(pixels, width, height, x, y, w, h, prescale, linear) {
      if (source.width !== width || source.height !== height) {
        source.width = width;
        source.height = height;
      }
      source.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
      lastPicture = { width, height, x, y, w, h, prescale, linear: !!linear,
                      canvasWidth: canvas.width, canvasHeight: canvas.height };
      redrawPicture();
      if (!started) firstFrame();
    },
    showPanel(pixels, width, height, x, y, w, h) {
      panel.width = width;
      panel.height = height;
      panel.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
      context.imageSmoothingEnabled = false;
      context.drawImage(panel, x, y, w, h);
    },
    takeKey: () => keys.shift() || null,
    savePicture(pixels, width, height, number) {
      const shot = document.createElement("canvas");
      shot.width = width;
      shot.height = height;
      shot.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
      shot.toBlob(blob => {
        const link = document.createElement("a");
        link.href = URL.createObjectURL(blob);
        link.download = "quorvane-" + String(number).padStart(4, "0") + ".png";
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 10000);
        message("Screenshot saved as " + link.download + ".");
      }, "image/png");
    },
    // The read-outs; `state` (frames shown, demo time, paused, seeking and its
    // progress, the program's memory) drives the controls and is read by tests.
    status(text, state) {
      statusLine.textContent = text;
      page.state = state;
      showState(state);
    },
    state: null,
    said: [],
    message,
    digests(text) { digestLine.textContent = text; },
    ended(restart) {
      if (restart) {
        // The demo keeps its state where only a fresh start gives it back: the page
        // starts again at the new time, with the same seed.
        // A pause goes on across the restart, as on the desktop.
        goTo(restart.start, restart.seed, {paused: page.state && page.state.paused ? "1" : null});
        return;
      }
      takeScreen();
      ended = true;
      document.body.dataset.ended = "1";
      statusLine.textContent += " \u00b7 ended";
      showControls();
      playButton(true);
      if (!params.has("frames") && !params.has("seconds"))
        message("The demo has ended: reload the page, or pick a moment on the time line, to watch it again.");
    },
    // What the last frame looked like on the canvas (tests compare it), and the
    // frame itself, before it was scaled and the panel or a notice laid over it.
    lastPicture: () => lastPicture,
    lastFrame: () => source,
    // The address that shows the frame now on the screen: the seed, and the
    // demo time its picture was drawn at, rounded down to the millisecond (a
    // start lands on the first frame at or after it), with the page's other settings.
    linkNow() {
      const next = new URLSearchParams(location.search);
      for (const name of ["digest", "frames", "seconds", "unthrottled", "paused"]) next.delete(name);
      next.set("seed", String(seed));
      next.set("start", (Math.floor(shownTime() * 1000 + 1e-6) / 1000).toFixed(3));
      return location.origin + location.pathname + "?" + next.toString();
    },
  };

  // The seed: the address's, or one chosen now, so that a link and a seek show
  // what this run shows.
  let seed = params.get("seed");
  if (seed === null || !/^\d+$/.test(seed)) {
    seed = String(Math.floor(Date.now() / 1000));
    if (!params.has("seed")) params.set("seed", seed);
  }

  // A new run at another moment (or with other settings), in the address; the
  // address's other parameters stay as they were.
  function goTo(start, runSeed, changes) {
    const next = new URLSearchParams(location.search);
    next.set("seed", String(runSeed));
    if (start > 0) next.set("start", (Math.floor(start * 1000 + 1e-6) / 1000).toFixed(3));
    else next.delete("start");
    for (const [name, value] of Object.entries(changes || {})) {
      if (value === null) next.delete(name);
      else next.set(name, value);
    }
    location.search = next.toString();
  }

  // The demo time of the picture on the screen.
  const shownTime = () => (page.state || {}).pictureTime || 0;

  // ---- The controls. ----
  const play = $("play"), seek = $("seek"), speed = $("speed");
  function playButton(paused) {
    play.innerHTML = paused ? "&#9654;" : "&#10074;&#10074;";
    play.setAttribute("aria-label", paused ? "Play" : "Pause");
  }
  const clock = t => {
    t = Math.max(0, t);
    return Math.floor(t / 60) + ":" + String(Math.floor(t % 60)).padStart(2, "0");
  };
  let seeking = false;
  function showState(s) {
    if (s.seeking) {
      showLoading(s.progress, "Going to " + clock(Number(params.get("start")) || 0) + ": " +
                  Math.round(s.progress * 100) + " %");
      return;
    }
    showLoading(null);
    playButton(s.paused);
    const t = s.pictureTime;
    $("now").textContent = clock(t);
    if (!seeking) {
      const length = Math.max(300, Math.ceil((t + 60) / 60) * 60);
      if (Number(seek.max) !== length) {
        seek.max = String(length);
        $("length").textContent = clock(length);
      }
      seek.value = String(t);
      seek.setAttribute("aria-valuetext", clock(t));
    }
    if (s.paused) showControls();
  }
  const press = key => pushKey({ key, repeat: false });
  let speedFactor = 1;
  function setSpeed(factor) {
    speedFactor = Math.min(8, Math.max(1 / 8, factor));
    speed.textContent = speedFactor >= 1 ? speedFactor + "x" : "1/" + (1 / speedFactor) + "x";
  }
  play.addEventListener("click", () => {
    if (ended) goTo(0, seed);
    else press(" ");
  });
  $("step").addEventListener("click", () => press("."));
  $("slower").addEventListener("click", () => { press("["); setSpeed(speedFactor / 2); });
  $("faster").addEventListener("click", () => { press("]"); setSpeed(speedFactor * 2); });
  // The time line: dragging shows where, letting go goes there (the exact seek,
  // the demo run from 0 to that moment without drawing, its progress on the bar).
  seek.addEventListener("input", () => { seeking = true; $("now").textContent = clock(Number(seek.value)); });
  // Arrow keys on it change it a step at a time: the page goes there once they stop.
  let seekTimer = 0;
  seek.addEventListener("change", () => {
    clearTimeout(seekTimer);
    seekTimer = setTimeout(() => goTo(Number(seek.value), seed), 300);
  });
  seek.addEventListener("pointerup", () => { if (!seekTimer) seeking = false; });
  $("share").addEventListener("click", async () => {
    const link = page.linkNow();
    const box = $("linkbox"), field = $("link");
    field.value = link;
    box.hidden = false;
    field.focus();
    field.select();
    try {
      await navigator.clipboard.writeText(link);
      message("The link to this moment is copied.");
    } catch (e) {
      message("The link to this moment is in the box above the controls: copy it from there.");
    }
  });
  $("linkclose").addEventListener("click", () => { $("linkbox").hidden = true; $("share").focus(); });
  // Settings: each is a parameter of the address; a change starts the demo
  // again at the moment shown, with the new setting.
  const gear = $("gear"), settings = $("settings");
  gear.addEventListener("click", () => {
    settings.hidden = !settings.hidden;
    gear.setAttribute("aria-expanded", String(!settings.hidden));
    if (!settings.hidden) settings.querySelector("select, input").focus();
  });
  for (const field of settings.elements) {
    const given = params.get(field.name);
    if (given !== null) field.value = given;
    field.addEventListener("change", () => goTo(shownTime(), seed, { [field.name]: field.value }));
  }

  // The bar shows while the pointer moves, a key is pressed, the demo is paused
  // or has ended, or a control has the focus; it hides after three seconds of
  // nothing while the demo plays. A tap on the picture shows it (and hides it again).
  let idleTimer = 0;
  function showControls() {
    document.body.classList.remove("idle");
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      const s = page.state || {};
      const busy = ended || s.paused || !settings.hidden || !$("linkbox").hidden ||
                   $("controls").contains(document.activeElement);
      if (busy) showControls();
      else document.body.classList.add("idle");
    }, 3000);
  }
  window.addEventListener("pointermove", event => { if (event.pointerType === "mouse") showControls(); });
  canvas.addEventListener("pointerdown", event => {
    canvas.focus();
    if (event.pointerType !== "mouse" && !document.body.classList.contains("idle")) {
      clearTimeout(idleTimer);
      document.body.classList.add("idle");
    } else {
      showControls();
    }
  });
  $("controls").addEventListener("focusin", showControls);
  showControls();

  // The keys the desktop has; the browser's own meaning of them (help, the
  // developer tools, scrolling, going back) gives way on this page. On a
  // control the keys are the control's: Tab moves on, Space and Enter press it.
  const taken = new Set(["Escape", " ", "p", "P", "ArrowRight", ".", "[", "]", "Backspace",
    "PageUp", "PageDown", "Home", "F1", "F12", "Enter", "Tab", "ArrowLeft", "ArrowUp",
    "ArrowDown"]);
  const onControl = target => target instanceof Element &&
    target.closest("button, input, select, textarea, a, [role=toolbar]") !== null;
  window.addEventListener("keydown", event => {
    showControls();
    if (event.altKey && event.key === "Enter") {
      // As on the desktop.
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (onControl(event.target)) {
      // Escape leaves the controls for the picture, where the keys are the demo's again.
      if (event.key === "Escape") {
        settings.hidden = true;
        $("linkbox").hidden = true;
        canvas.focus();
        event.preventDefault();
      }
      return;
    }
    if (event.key === "Tab") {
      // From the picture, Tab goes to the controls.
      event.preventDefault();
      play.focus();
      return;
    }
    if (taken.has(event.key) || event.key.length === 1) event.preventDefault();
    if (event.key === "[" && !event.repeat) setSpeed(speedFactor / 2);
    if (event.key === "]" && !event.repeat) setSpeed(speedFactor * 2);
    if (event.key === "Backspace") setSpeed(1);
    pushKey({ key: event.key, repeat: event.repeat });
  });
  // The picture keeps its shape whatever changes the page's size.
  new ResizeObserver(() => { outputSize(); redrawPicture(); }).observe(canvas);

  function toggleFullscreen() {
    const stage = $("stage");
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen)
      stage.requestFullscreen().catch(e => message("The browser gives no full screen here: " + e.message));
  }
  $("fullscreen").addEventListener("click", toggleFullscreen);
  document.addEventListener("fullscreenchange", () => {
    $("fullscreen").setAttribute("aria-label", document.fullscreenElement ? "Leave full screen" : "Full screen");
  });

  // ---- The title, the first visit's hint, the download's progress. ----
  let firstVisit = true;
  try {
    firstVisit = !localStorage.getItem("quorvane-visited");
    localStorage.setItem("quorvane-visited", "1");
  } catch (e) { /* no storage: every visit is a first one */ }
  $("hint").textContent = firstVisit
    ? "Space pauses \u00b7 F1 shows the keys \u00b7 tap or move the mouse for the controls"
    : "F1: keys";
  function firstFrame() {
    started = true;
    page.firstFrameAt = performance.now();
    showLoading(null);
    setTimeout(() => $("title").classList.add("gone"), firstVisit ? 4000 : 1500);
  }
  function showLoading(fraction, text) {
    const box = $("loading");
    if (fraction === null) {
      box.hidden = true;
      return;
    }
    box.hidden = false;
    const bar = $("progress");
    if (fraction === undefined) bar.removeAttribute("value");
    else bar.value = fraction;
    if (text) $("loadtext").textContent = text;
  }
  showLoading(undefined, "Loading...");

  // Without cross-origin isolation there is no shared memory, and so no threads.
  const isolated = self.crossOriginIsolated === true && typeof SharedArrayBuffer === "function";
  const wantsGl = params.get("renderer") === "gl";
  if (!isolated)
    message("This page is not cross-origin isolated (its server sends no Cross-Origin-Opener-Policy " +
            "and Cross-Origin-Embedder-Policy headers): the program runs on one thread" +
            (wantsGl ? "." : ", and the software device draws on it alone."));

  // The page's own parameters (nosw: no offline copy) are not the program's.
  const args = [];
  for (const [name, value] of params)
    if (name !== "nosw") args.push(value === "" ? name : name + "=" + value);
  if (wantsGl) {
    const probe = document.createElement("canvas");
    if (!probe.getContext("webgl2")) {
      message("WebGL 2 is not available in this browser: drawing with the software device.");
      args[args.indexOf("renderer=gl")] = "renderer=software";
    }
  }

  const program = isolated ? "quorvane-mt" : "quorvane-st";
  function failed(what) {
    showLoading(null);
    statusLine.textContent = "Not loaded";
    message(what + " Check the connection and reload the page; if it happens again, the site " +
            "is missing the program's files (scripts/web.sh --no-serve builds them).", "error");
  }
  // The program's WebAssembly, fetched here to show its progress, then handed over.
  async function download() {
    let response;
    try {
      response = await fetch(program + ".wasm");
    } catch (e) {
      throw new Error("The program (" + program + ".wasm) could not be downloaded: the network " +
                      "gave no answer.");
    }
    if (!response.ok)
      throw new Error("The program (" + program + ".wasm) could not be downloaded: the server " +
                      "answered " + response.status + " " + response.statusText + ".");
    const total = Number(response.headers.get("Content-Length")) || 0;
    // Compressed on the way, the length is the compressed one: the bar then
    // counts against the size as stored, which the page knows roughly.
    const expected = response.headers.get("Content-Encoding") ? 0 : total;
    const reader = response.body.getReader();
    const parts = [];
    let got = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      got += value.length;
      showLoading(expected ? got / expected : undefined,
                  "Loading the program: " + (got / 1048576).toFixed(1) + " MB" +
                  (expected ? " of " + (expected / 1048576).toFixed(1) + " MB" : ""));
    }
    const bytes = new Uint8Array(got);
    let at = 0;
    for (const part of parts) { bytes.set(part, at); at += part.length; }
    return bytes;
  }

  // The display's refresh, from a few animation frames, for the pacing; the
  // program is fetched meanwhile.
  function measureRefresh() {
    return new Promise(resolve => {
      const times = [];
      function tick(now) {
        times.push(now);
        if (times.length < 6) return requestAnimationFrame(tick);
        const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
        const median = gaps[gaps.length >> 1];
        if (median > 2 && median < 100) refreshRate = 1000 / median;
        resolve();
      }
      requestAnimationFrame(tick);
      // A hidden tab has no animation frames: 60 Hz until it shows.
      setTimeout(resolve, 1000);
    });
  }

  window.Module = {
    arguments: args,
    page,
    canvas,
    print: text => console.log(text),
    printErr: text => { console.warn(text); if (/^quorvane: /.test(text)) message(text.slice(10)); },
    onAbort: what => {
      showLoading(null);
      message("The program stopped" + (what ? ": " + what : "") +
              ". Reload the page to start it again.", "error");
    },
  };
  Promise.all([download(), measureRefresh()]).then(([bytes]) => {
    Module.wasmBinary = bytes;
    showLoading(undefined, "Starting...");
    const script = document.createElement("script");
    script.src = program + ".js";
    script.onerror = () => failed("The program (" + script.src.split("/").pop() + ") could not be downloaded.");
    document.body.appendChild(script);
  }, error => failed(error.message));

  // After a first visit the page plays offline (sw.js keeps its files).
  if ("serviceWorker" in navigator && location.protocol !== "file:" && !params.has("nosw"))
    navigator.serviceWorker.register("sw.js").catch(() => { /* plays online only */ });
})();
