// How fast the playground page draws: the sunset (DEMO.BAT, about 1 000
// calls) through window.mode13.run in headless chromium, the first run
// right after the page has loaded (and drawn its first example) and then RUNS runs more; and how big the
// page is.
//   node bench/playground_bench.mjs WEB_DIR [RUNS]
// (bash bench/playground.sh builds what it needs and runs this.)
import { readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { openPage, whyNot } from "../tests/web/browser.mjs";

const web = resolve(process.argv[2] ?? "build/web");
const runs = Number(process.argv[3] ?? 50);
const page = join(web, "mode13-playground.html");
const missing = whyNot(page);
if (missing) {
  console.error(`playground_bench: ${missing}`);
  process.exit(1);
}

const demo = Array.from(readFileSync(join(web, "examples", "DEMO.BAT")));
const opened = await openPage(join(web, "npm", "node_modules"), page);
// Loaded: the page has drawn its first example.
await opened.tab.waitForFunction(() => window.playground && window.playground.ready, { timeout: 60000 });
const times = await opened.tab.evaluate(
  async (demo, runs) => {
    const bytes = new Uint8Array(demo);
    const timed = async () => {
      const start = performance.now();
      const { calls } = await mode13.run(bytes, { name: "DEMO.BAT" });
      return { ms: performance.now() - start, calls };
    };
    const first = await timed();
    const rest = [];
    for (let i = 0; i < runs; ++i) rest.push((await timed()).ms);
    return { first, rest };
  },
  demo,
  runs,
);
await opened.close();

const sorted = times.rest.sort((a, b) => a - b);
const median = sorted[Math.floor(sorted.length / 2)];
console.log(`page: ${statSync(page).size} bytes (${(statSync(page).size / 1e6).toFixed(3)} MB)`);
console.log(`sunset, ${times.first.calls} drawing calls, in headless chromium:`);
console.log(`  first run after load  ${times.first.ms.toFixed(1)} ms`);
console.log(`  ${runs} runs after that  median ${median.toFixed(1)} ms, fastest ${sorted[0].toFixed(1)} ms, slowest ${sorted.at(-1).toFixed(1)} ms`);
