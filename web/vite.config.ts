import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));
// The library's texts and rules, exported by the build (see web/CMakeLists.txt).
const generated = path.join(here, "../build/web-build");
const shared = process.env.NIDORA_SHARED ?? path.join(generated, "shared.json");
// The app's static files with the library's icons and fonts beside them.
const publicDir = process.env.NIDORA_PUBLIC ?? path.join(generated, "public");

export default defineConfig({
  base: "/",
  publicDir,
  resolve: { alias: { "@shared": shared } },
  define: { __APP_VERSION__: JSON.stringify(process.env.NIDORA_VERSION ?? "dev") },
  build: { outDir: "dist", assetsDir: "assets", sourcemap: false, target: "es2022" },
  // `npm run dev`: the relay's endpoint at the dev server's own origin, as the relay serves the app.
  server: { host: "127.0.0.1", proxy: { "/signal.php": process.env.NIDORA_RELAY_ORIGIN ?? "http://127.0.0.1:8080" } },
});
