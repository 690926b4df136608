// How fast the playground page draws, against the host: in headless
// chromium through window.mode13.run,
//   - the sunset (DEMO.BAT, about 1 000 calls), the first run right after
//     the page has loaded (and drawn its first example) and then RUNS more;
//   - 50 000 mixed calls (the five tools in turn, every value in range),
//     RUNS times, against MODE13 run of the same file on the host;
// and how big the page is.
//   node bench/playground_bench.mjs WEB_DIR BIN_DIR [RUNS]
// (bash bench/playground.sh builds what it needs and runs this.)
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { openPage, whyNot } from "../tests/web/browser.mjs";

const web = resolve(process.argv[2] ?? "build/web");
const bin = resolve(process.argv[3] ?? "build/bin");
const runs = Number(process.argv[4] ?? 50);
const page = join(web, "mode13-playground.html");
const missing = whyNot(page);
if (missing) {
  console.error(`playground_bench: ${missing}`);
  process.exit(1);
}

// 50 000 calls of the five tools in turn, from a seeded generator, ECHO off.
function mixedCalls(count) {
  let state = 12345;
  const next = (below) => ((state = (Math.imul(state, 1664525) + 1013904223) >>> 0) >>> 8) % below;
  const lines = ["@ECHO OFF"];
  const calls = [
    () => `DOT_PLOT ${next(320)},${next(200)},${next(256)}`,
    () => `RULEPLOT ${next(320)},${next(200)},${next(320)},${next(200)},${next(256)}`,
    () => `RINGPLOT ${next(320)},${next(200)},${next(40)},${next(256)}`,
    () => `ORBSHADE ${next(320)},${next(200)},${1 + next(20)},${next(256)},1`,
    () => `HUEMIXER ${next(256)},${next(64)},${next(64)},${next(64)}`,
  ];
  for (let i = 0; i < count; ++i) lines.push(calls[i % calls.length]());
  return lines.join("\r\n") + "\r\n";
}
const mixed = mixedCalls(50000);
const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

// The host: MODE13 run of the same file, in a folder of its own.
const dir = mkdtempSync(join(tmpdir(), "mode13-bench-"));
writeFileSync(join(dir, "MIXED.BAT"), mixed);
const host = [];
for (let i = 0; i < Math.min(runs, 15); ++i) {
  const start = process.hrtime.bigint();
  const done = spawnSync(join(bin, "MODE13"), ["run", "--adapter", join(dir, "adapter"), "MIXED.BAT"], { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });
  host.push(Number(process.hrtime.bigint() - start) / 1e6);
  if (done.status !== 0) throw new Error(`MODE13 run: ${done.stderr}`);
}
const hostAdapter = readFileSync(join(dir, "adapter"));
rmSync(dir, { recursive: true, force: true });

const demo = Array.from(readFileSync(join(web, "examples", "DEMO.BAT")));
const opened = await openPage(join(web, "npm", "node_modules"), page);
// Loaded: the page has drawn its first example.
await opened.tab.waitForFunction(() => window.playground && window.playground.ready, { timeout: 60000 });
const times = await opened.tab.evaluate(
  async (demo, mixed, runs) => {
    const timed = async (batch, name) => {
      const start = performance.now();
      const { calls, adapter } = await mode13.run(batch, { name, patience: Infinity });
      return { ms: performance.now() - start, calls, adapter };
    };
    const bytes = new Uint8Array(demo);
    const first = await timed(bytes, "DEMO.BAT");
    const rest = [];
    for (let i = 0; i < runs; ++i) rest.push((await timed(bytes, "DEMO.BAT")).ms);
    const mixedBytes = new TextEncoder().encode(mixed);
    const mixedTimes = [];
    let last;
    for (let i = 0; i < Math.min(runs, 15); ++i) mixedTimes.push((last = await timed(mixedBytes, "MIXED.BAT")).ms);
    return { first: { ms: first.ms, calls: first.calls }, rest, mixed: mixedTimes, mixedCalls: last.calls, mixedAdapter: Array.from(last.adapter) };
  },
  demo,
  mixed,
  runs,
);
await opened.close();
if (!Buffer.from(times.mixedAdapter).equals(hostAdapter)) throw new Error("the page drew the mixed calls differently from the host");

const sorted = [...times.rest].sort((a, b) => a - b);
console.log(`page: ${statSync(page).size} bytes (${(statSync(page).size / 1e6).toFixed(3)} MB)`);
console.log(`sunset, ${times.first.calls} drawing calls, in headless chromium:`);
console.log(`  first run after load  ${times.first.ms.toFixed(1)} ms`);
console.log(`  ${runs} runs after that  median ${median(sorted).toFixed(1)} ms, fastest ${sorted[0].toFixed(1)} ms, slowest ${sorted.at(-1).toFixed(1)} ms`);
const [pageMs, hostMs] = [median(times.mixed), median(host)];
console.log(`${times.mixedCalls} mixed calls (medians of ${times.mixed.length}):`);
console.log(`  MODE13 run on the host  ${hostMs.toFixed(1)} ms`);
console.log(`  the page                ${pageMs.toFixed(1)} ms  (${(pageMs / hostMs).toFixed(2)}x the host)`);
