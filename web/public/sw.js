// Caches the app's shell so it opens without the network. Only the files below are ever
// cached: the relay's endpoint and all media stay out of the cache by construction.
const cacheName = "nidora-shell-v1";
const shellPaths = ["/", "/manifest.webmanifest", "/icons/app-192.png", "/icons/app-512.png"];
const shellPrefixes = ["/assets/", "/icons/", "/fonts/"];

function isShell(url) {
  return url.origin === self.location.origin &&
    (shellPaths.includes(url.pathname) || shellPrefixes.some((prefix) => url.pathname.startsWith(prefix)));
}

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(shellPaths)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== cacheName).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  if (!isShell(url)) return;
  if (url.pathname.startsWith("/assets/")) {
    // Hashed names never change their content.
    event.respondWith(caches.match(request).then((hit) => hit ?? fetch(request).then((response) => {
      if (response.ok) void caches.open(cacheName).then((cache) => cache.put(request, response.clone()));
      return response;
    })));
    return;
  }
  // The page and the rest: the network first, so an update shows at once; the cache offline.
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) void caches.open(cacheName).then((cache) => cache.put(request, response.clone()));
    return response;
  }).catch(() => caches.match(request).then((hit) => hit ?? Response.error())));
});
