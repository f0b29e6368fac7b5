// Lets the page play offline after a first visit: every file of the site the
// page fetched is kept, and asked for from the network first (so a new build
// is seen at once), from what was kept when the network gives no answer. The
// kept answers carry their headers, the cross-origin isolation's among them.
"use strict";
const keep = "quorvane-site";

// The whole site at the first visit: the page is not yet the worker's while it
// loads, so what it fetches then would not be kept.
const site = ["./", "page.js", "quorvane-mt.js", "quorvane-mt.wasm", "quorvane-mt.worker.js",
              "quorvane-st.js", "quorvane-st.wasm"];
self.addEventListener("install", event => {
  event.waitUntil(caches.open(keep).then(cache => cache.addAll(site)).then(() => self.skipWaiting()));
});
self.addEventListener("activate", event => event.waitUntil(self.clients.claim()));
self.addEventListener("fetch", event => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(keep);
    // The page is kept once, whatever its address's parameters.
    const url = new URL(request.url);
    const key = request.mode === "navigate" ? url.origin + url.pathname : request;
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(key, response.clone());
      return response;
    } catch (offline) {
      const kept = await cache.match(key);
      if (kept) return kept;
      throw offline;
    }
  })());
});
