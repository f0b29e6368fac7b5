// A small static server for the page: the files of one folder on 127.0.0.1,
// with the two headers that make the page cross-origin isolated (shared
// memory, so the program's threads), compressed, with validators for the
// browser's cache. Any web server that sends the two headers will do as well.
//   node serve.js FOLDER [PORT] [--no-isolation]
// Port 0 (the default) takes a free one; the address is printed on the first line.
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");

const zlib = require("zlib");

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".png": "image/png",
  ".json": "application/json",
};
const compressible = new Set([".html", ".js", ".wasm", ".json"]);

// Files as sent: the bytes, gzip's of them, and the validator, made again when
// the file changes on disk.
const sent = new Map();
function prepare(file, stat, data) {
  const key = file;
  const tag = '"' + stat.size.toString(16) + "-" + Math.floor(stat.mtimeMs).toString(16) + '"';
  let entry = sent.get(key);
  if (!entry || entry.tag !== tag) {
    entry = { tag, data, gzip: null, modified: stat.mtime.toUTCString() };
    if (compressible.has(path.extname(file))) entry.gzip = zlib.gzipSync(data, { level: 9 });
    sent.set(key, entry);
  }
  return entry;
}

// The address's path as a file under root, or null when it cannot be one
// (a malformed escape, a way out of the folder).
function fileOf(root, requestUrl) {
  let pathname;
  try {
    pathname = decodeURIComponent(new URL(requestUrl, "http://127.0.0.1").pathname);
  } catch (e) {
    return { status: 400 };
  }
  if (pathname.includes("\0")) return { status: 400 };
  let file = path.normalize(path.join(root, pathname));
  if (file !== root && !file.startsWith(root + path.sep)) return { status: 403 };
  if (pathname.endsWith("/")) file = path.join(file, "index.html");
  return { file };
}

// Serves `folder`; with isolation false the page goes without the headers (tests).
// Calls ready(server, address) once listening. Every file is sent with a
// validator, so a visit after the first gets 304 for what has not changed,
// and gzip'd to browsers that take it.
function serve(folder, port, isolation, ready) {
  const root = path.resolve(folder);
  const server = http.createServer((request, response) => {
    const plain = (status, text) =>
      response.writeHead(status, { "Content-Type": "text/plain" }).end(text + "\n");
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.setHeader("Allow", "GET, HEAD");
      plain(405, "only GET and HEAD");
      return;
    }
    const { file, status } = fileOf(root, request.url);
    if (!file) {
      plain(status, status === 400 ? "bad request" : "forbidden");
      return;
    }
    fs.stat(file, (statError, stat) => {
      if (statError || !stat.isFile()) {
        plain(404, "not found");
        return;
      }
      fs.readFile(file, (error, data) => {
        if (error) {
          plain(404, "not found");
          return;
        }
        const entry = prepare(file, stat, data);
        const headers = {
          "Content-Type": types[path.extname(file)] || "application/octet-stream",
          // Kept, and asked again each visit: unchanged files come back as 304.
          "Cache-Control": "no-cache",
          "ETag": entry.tag,
          "Last-Modified": entry.modified,
          "Vary": "Accept-Encoding",
          "X-Content-Type-Options": "nosniff",
        };
        if (isolation) {
          headers["Cross-Origin-Opener-Policy"] = "same-origin";
          headers["Cross-Origin-Embedder-Policy"] = "require-corp";
        }
        if (request.headers["if-none-match"] === entry.tag) {
          response.writeHead(304, headers).end();
          return;
        }
        let body = entry.data;
        if (entry.gzip && /\bgzip\b/.test(request.headers["accept-encoding"] || "")) {
          headers["Content-Encoding"] = "gzip";
          body = entry.gzip;
        }
        headers["Content-Length"] = body.length;
        response.writeHead(200, headers);
        response.end(request.method === "HEAD" ? undefined : body);
      });
    });
  });
  // A client that sends what is not HTTP is answered 400 and the server goes on.
  server.on("clientError", (error, socket) => {
    if (socket.writable) socket.end("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
    else socket.destroy();
  });
  server.on("error", error => {
    // A port asked for that is taken: any free one rather than none.
    if (error.code === "EADDRINUSE" && port !== 0) {
      console.error("Port " + port + " is taken; serving on a free one.");
      port = 0;
      server.listen(0, "127.0.0.1");
    } else {
      throw error;
    }
  });
  server.on("listening", () => {
    ready(server, "http://127.0.0.1:" + server.address().port + "/");
  });
  server.listen(port, "127.0.0.1");
  return server;
}

module.exports = { serve, fileOf };

if (require.main === module) {
  const args = process.argv.slice(2);
  const isolation = !args.includes("--no-isolation");
  const [folder, port] = args.filter(a => !a.startsWith("--"));
  if (!folder) {
    console.error("usage: node serve.js FOLDER [PORT] [--no-isolation]");
    process.exit(2);
  }
  serve(folder, Number(port || 0), isolation, (server, address) => {
    console.log(address);
    console.log("Serving " + path.resolve(folder) + (isolation ? " (cross-origin isolated)" : "") +
                "; Ctrl+C stops.");
  });
}
