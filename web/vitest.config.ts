import { defineConfig, mergeConfig } from "vitest/config";
import { fileURLToPath } from "node:url";
import path from "node:path";
import viteConfig from "./vite.config.ts";

const here = path.dirname(fileURLToPath(import.meta.url));
const tests = path.join(here, "../tests/web");
const bench = path.join(here, "../bench/web");

// Unit tests by default; NIDORA_WEB_SUITE=e2e runs the browser tests (one file per CTest test),
// NIDORA_WEB_SUITE=bench the browser benchmark.
const suite = process.env.NIDORA_WEB_SUITE ?? "unit";
const e2e = suite !== "unit";
export default mergeConfig(viteConfig, defineConfig({
  test: {
    dir: suite === "bench" ? bench : tests,
    include: suite === "bench" ? ["*.measure.ts"] : e2e ? ["e2e/**/*.test.ts"] : ["unit/**/*.test.ts"],
    environment: "node",
    testTimeout: e2e ? 240_000 : 5_000,
    hookTimeout: e2e ? 120_000 : 10_000,
    fileParallelism: !e2e,
  },
  server: { fs: { allow: [here, tests, bench] } },
}));
