import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig, type Plugin } from "vite";
import solid from "vite-plugin-solid";

// Four pages, their entry scripts, and the shared modules split out by name: `components` (the
// template library and widgets), `ipc` (the page runtime with the English table) and one chunk per
// other locale. Every asset name carries an eight-character content hash.
const pages: Record<string, string> = {
  index: "/src/main/main.tsx",
  settings: "/src/settings/settings.tsx",
  panel: "/src/panel/panel.tsx",
  troubleshooting: "/src/troubleshooting/troubleshooting.tsx",
};
const pageFile = (page: string) => resolve(__dirname, `${page}.html`);

// Every page's document is the same shell around its entry script: the build asks for
// `<page>.html` and gets the shell from this plugin, so no page keeps a copy of it. Only `vite build`
// asks plugins for pages; the development server would look for the files on disk.
const shell = (entry: string) => `<!doctype html>
<html lang="en">
  <head>
    <meta charset="utf-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1" />
    <meta name="color-scheme" content="light dark" />
    <title>Pemrow</title>
    <script type="module" src="${entry}"></script>
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
`;
const pageShells = (): Plugin => {
  const entries = new Map(Object.entries(pages).map(([page, entry]) => [pageFile(page), entry]));
  return {
    name: "page-shells",
    enforce: "pre",
    resolveId: (id) => (entries.has(id) ? id : null),
    load: (id) => {
      const entry = entries.get(id);
      return entry === undefined ? null : shell(entry);
    },
  };
};

// The shared page modules other than the runtime and the widgets, by the files they gather.
const SHARED: Record<string, string[]> = {
  Readiness: ["Readiness", "readiness.css"],
  Sparkline: ["Sparkline", "sparkline_geometry", "logo_mark_geometry"],
  GitNote: ["GitNote"],
  shortcuts: ["shortcuts", "shortcut_table"],
};

// The translation tables come from the catalogue's generator (scripts/build-pages.sh runs it).
const locales = process.env.PEMROW_LOCALES ?? resolve(__dirname, "../../build/app-windows/web/locales");

// The fonts travel with their licences: each licence file goes into the build beside them.
const FONT_LICENCES: Record<string, string> = {
  "licenses/Inter-LICENSE.txt": "node_modules/inter-ui/LICENSE.txt",
  "licenses/JetBrainsMono-LICENSE.txt": "node_modules/@fontsource-variable/jetbrains-mono/LICENSE",
};
const fontLicences = (): Plugin => ({
  name: "font-licences",
  apply: "build",
  generateBundle() {
    for (const [fileName, from] of Object.entries(FONT_LICENCES)) {
      this.emitFile({ type: "asset", fileName, source: readFileSync(resolve(__dirname, from)) });
    }
  },
});

// Debian's fonts (deps/apt): the monospace font's full files, for the ranges its web subsets lack.
const systemFonts = "/usr/share/fonts/truetype";

export default defineConfig({
  plugins: [pageShells(), solid(), fontLicences()],
  resolve: { alias: { "@locales": locales, "@system-fonts": systemFonts } },
  base: "/",
  server: { port: 1420, strictPort: true },
  build: {
    target: "es2022",
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: Object.fromEntries(Object.keys(pages).map((page) => [page === "index" ? "main" : page, pageFile(page)])),
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        manualChunks(id) {
          if (id.includes("/node_modules/solid-js/") || id.includes("/src/widgets/")) return "components";
          if (id.includes("/src/ipc/") || id.endsWith("/en-US.js")) return "ipc";
          for (const [module, files] of Object.entries(SHARED)) {
            if (files.some((file) => id.includes(`/src/shared/${file}`))) return module;
          }
          return undefined;
        },
      },
    },
  },
});
