// Bundles every tests/runtime/*.test.ts and the page logic's src/**/*.test.ts for node (Vite's
// server-side build), so node's own test runner runs them with the same module resolution as the pages.
import { readdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const out = process.argv[2];
const runtime = readdirSync(resolve(web, "tests/runtime"))
  .filter((name) => name.endsWith(".test.ts"))
  .map((name) => resolve(web, "tests/runtime", name));
const logic = readdirSync(resolve(web, "src"), { recursive: true })
  .filter((name) => name.endsWith(".test.ts"))
  .map((name) => resolve(web, "src", name));
const tests = [...runtime, ...logic];
await build({
  root: web,
  configFile: false,
  logLevel: "warn",
  resolve: { alias: { "@locales": process.env.PEMROW_LOCALES } },
  build: {
    ssr: true,
    outDir: out,
    emptyOutDir: true,
    target: "node20",
    rollupOptions: {
      input: Object.fromEntries(tests.map((path) => [path.split("/").pop().replace(/\.ts$/, ""), path])),
      output: { format: "es", entryFileNames: "[name].mjs" },
    },
  },
});
