// Runs one batch file in the playground page (headless chromium) through
// window.mode13.run and writes the adapter it leaves, for the C++ tests
// that hold the page against DOSBox:
//   node tests/web/run_in_page.mjs WEB_DIR FILE.BAT OUT.adapter [ARGUMENT...]
// Ends with status 77 and the reason when chromium or the page is missing,
// 1 when the batch file was refused.
import { readFileSync, writeFileSync } from "node:fs";
import { basename, join, resolve } from "node:path";
import { openPage, whyNot } from "./browser.mjs";

const [webDir, batchFile, out, ...args] = process.argv.slice(2);
const web = resolve(webDir);
const page = join(web, "mode13-playground.html");
const missing = whyNot(page);
if (missing) {
  console.log(`SKIP: ${missing}`);
  process.exit(77);
}
const opened = await openPage(join(web, "npm", "node_modules"), page);
try {
  const result = await opened.tab.evaluate(
    async (bytes, name, args) => {
      const { adapter, problem } = await mode13.run(new Uint8Array(bytes), { name, args });
      return { adapter: Array.from(adapter), problem };
    },
    Array.from(readFileSync(batchFile)),
    basename(batchFile).toUpperCase(),
    args,
  );
  if (result.problem) {
    console.error(result.problem);
    process.exitCode = 1;
  }
  writeFileSync(out, Buffer.from(result.adapter));
} finally {
  await opened.close();
}
