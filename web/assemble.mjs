// Makes the playground page, one self-contained HTML file: the page's
// script bundled with its npm libraries, the module's script and its
// WebAssembly, the example batch files, the styles. Nothing is loaded at
// run time, so the file works from disk and from any static server.
//
//   node web/assemble.mjs NODE_MODULES MODULE.js MODULE.wasm OUT.html EXAMPLE.BAT...
import { readFileSync, writeFileSync, renameSync } from "node:fs";
import { basename, dirname, join, resolve } from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const [nodeModules, moduleScript, moduleWasm, out, ...examples] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const esbuild = createRequire(resolve(nodeModules, "..", "package.json"))("esbuild");

// The module's script as emscripten writes it, with its blanks and long
// names taken out (names that are looked up as strings stay).
const moduleCode = (await esbuild.transform(readFileSync(moduleScript, "utf8"), { minify: true, target: "es2020" })).code;

const bundle = async (entry, assets) =>
  (
    await esbuild.build({
      entryPoints: [join(here, "page", entry)],
      bundle: true,
      minify: true,
      format: "iife",
      target: "es2020",
      write: false,
      nodePaths: [resolve(nodeModules)],
      legalComments: "none",
      plugins: [
        {
          name: "assets",
          setup(build) {
            build.onResolve({ filter: /^mode13:assets$/ }, () => ({ path: "assets", namespace: "mode13" }));
            build.onLoad({ filter: /.*/, namespace: "mode13" }, () => ({
              contents: `export default ${JSON.stringify(assets)};`,
              loader: "js",
            }));
          },
        },
      ],
    })
  ).outputFiles[0].text;

// The page's script carries the module's script, the worker's and the
// WebAssembly as texts; the examples' bytes travel as base64: they are
// code page 437, CR LF, exactly as the DOS build writes them.
const pageCode = await bundle("main.js", {
  moduleCode,
  workerCode: await bundle("worker.js", {}),
  wasmBase64: readFileSync(moduleWasm).toString("base64"),
  // The page's short starter first, then the kit's generated examples.
  examples: [join(here, "page", "STARTER.BAT"), ...examples].map((file) => ({
    name: basename(file),
    base64: readFileSync(file).toString("base64"),
  })),
});

// Inlined into a <script> element, a text must not close it early.
const inline = (text) => text.replace(/<\/(script)/gi, "<\\/$1").replace(/<!--/g, "<\\!--");
const template = readFileSync(join(here, "page", "playground.html"), "utf8");
const page = template
  .replace("/*STYLE*/", () => readFileSync(join(here, "page", "playground.css"), "utf8"))
  .replace("/*PAGE*/", () => inline(pageCode));
writeFileSync(out + ".partial", page);
renameSync(out + ".partial", out);
