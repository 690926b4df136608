// The playground page in a real browser (Debian's chromium, headless):
// what window.mode13 draws must be, byte for byte, what the host's
// programs draw.
//
//   node --test tests/web/playground_test.mjs
// with MODE13_BIN_DIR (the host programs), MODE13_WEB_DIR (the web build:
// the page and its npm folder) set. Ends with status 77 (a skip) and the
// reason when chromium or the page is missing.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openPage, whyNot } from "./browser.mjs";

const bin = process.env.MODE13_BIN_DIR;
const web = process.env.MODE13_WEB_DIR;
const pagePath = join(web, "mode13-playground.html");
const skip = whyNot(pagePath);
if (skip) {
  console.log(`SKIP: ${skip}`);
  process.exit(77);
}

// A small random generator with a seed, so that a failing case can be had
// again.
function generator(seed) {
  let state = seed >>> 0;
  return (below) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % below;
  };
}

const TOOLS = ["DOT_PLOT", "RULEPLOT", "RINGPLOT", "ORBSHADE", "HUEMIXER"];
const COUNTS = [3, 5, 4, 4, 4];

// Calls of the five programs: mostly valid, some out of range, too short or
// too long, so that the usage screens and every status show up.
function randomCalls(seed, count) {
  const next = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const tool = next(5);
    const values = Array.from({ length: COUNTS[tool] + (next(20) === 0 ? 1 : 0) - (next(20) === 0 ? 1 : 0) }, () =>
      next(8) === 0 ? next(1000) : next(next(2) ? 64 : 320),
    );
    calls.push([tool, values.join(",")]);
  }
  return calls;
}

// The host: a fresh adapter, then each call as a process of its own.
function hostCalls(calls) {
  const dir = mkdtempSync(join(tmpdir(), "mode13-web-test-"));
  try {
    const env = { ...process.env, MODE13_ADAPTER: join(dir, "adapter") };
    execFileSync(join(bin, "MODE13"), ["init"], { env });
    const statuses = [];
    let stdout = "";
    for (const [tool, values] of calls) {
      try {
        stdout += execFileSync(join(bin, TOOLS[tool]), [values], { env, encoding: "utf8" });
        statuses.push(0);
      } catch (failed) {
        stdout += failed.stdout;
        statuses.push(failed.status);
      }
    }
    return { statuses, stdout, adapter: readFileSync(env.MODE13_ADAPTER) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Where two adapters first differ, for a message that says more than
// "not equal".
function firstDifference(a, b) {
  for (let i = 0; i < Math.max(a.length, b.length); ++i) if (a[i] !== b[i]) return i;
  return -1;
}

function assertSameAdapter(got, expected, what) {
  const at = firstDifference(got, expected);
  assert.equal(at, -1, `${what}: the adapters differ first at byte ${at} (page ${got[at]}, host ${expected[at]})`);
}

let page;
before(async () => {
  page = await openPage(join(web, "npm", "node_modules"), pagePath);
});
after(async () => {
  await page?.close();
});

describe("the five programs in the page", () => {
  for (const seed of [1, 2, 3]) {
    test(`draw what the host's draw, random calls with seed ${seed}`, async () => {
      const calls = randomCalls(seed, 120);
      const got = await page.tab.evaluate(async (list) => {
        const result = await mode13.calls(list.map(([tool, values]) => [tool, " " + values]));
        return { ...result, adapter: Array.from(result.adapter) };
      }, calls);
      const expected = hostCalls(calls);
      assert.deepEqual(got.statuses, expected.statuses);
      assert.equal(got.stdout, expected.stdout);
      assertSameAdapter(got.adapter, expected.adapter, `seed ${seed}`);
      assert.deepEqual(page.problems, []);
    });
  }
});
