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
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { openPage, whyNot } from "./browser.mjs";

const bin = resolve(process.env.MODE13_BIN_DIR);
const web = resolve(process.env.MODE13_WEB_DIR);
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
  const next = (below) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return (state >>> 8) % below;
  };
  next.pick = (list) => list[next(list.length)];
  return next;
}

const COUNTS = { DOT_PLOT: 3, RULEPLOT: 5, RINGPLOT: 4, ORBSHADE: 4, HUEMIXER: 4 };

// A call of one of the five programs: mostly valid, some out of range, too
// short or too long, so that the usage screens and every status show up.
function randomCall(next) {
  const program = next.pick(Object.keys(COUNTS));
  const count = COUNTS[program] + (next(15) === 0 ? 1 : 0) - (next(15) === 0 ? 1 : 0);
  const values = Array.from({ length: count }, () => (next(10) === 0 ? next(1000) : next(next(2) ? 64 : 320)));
  return `${program} ${values.join(",")}`;
}

// A batch file of calls and the batch language around them: ECHO,
// variables, %1, IF ERRORLEVEL, GOTO, FOR, redirection, CALL, VGASAVE and
// VGALOAD. Its lines end in CR LF as a DOS editor writes them.
function randomBatch(seed) {
  const next = generator(seed);
  const lines = ["@ECHO OFF", "MODE13"];
  for (let i = 0; i < 80; ++i) {
    switch (next(14)) {
      case 0: lines.push(`ECHO line ${i} %1 ${next(2) ? "%COLOUR%" : ""}`); break;
      case 1: lines.push(`SET COLOUR=${next(256)}`); break;
      case 2: lines.push(`DOT_PLOT ${next(320)},${next(200)},%COLOUR%`); break;
      case 3: lines.push(`IF ERRORLEVEL ${next(7)} ECHO errorlevel at least so`); break;
      case 4: lines.push(`IF NOT ERRORLEVEL 1 GOTO skip${i}`, randomCall(next), `:skip${i}`); break;
      case 5: lines.push(`FOR %%C IN (${next(256)} ${next(256)} %1) DO RINGPLOT ${next(320)},${next(200)},${next(90)},%%C`); break;
      case 6: lines.push(`${randomCall(next)} > OUT${next(3)}.TXT`); break;
      case 7: lines.push(`VGASAVE SAVED.M13`); break;
      case 8: lines.push(`VGALOAD SAVED.M13`); break;
      case 9: lines.push(`CALL PART.BAT ${next(256)}`); break;
      case 10: lines.push(`ECHO ${i} >> LOG.TXT`); break;
      default: lines.push(randomCall(next));
    }
  }
  lines.push("VGASAVE LAST.M13");
  const part = ["ORBSHADE 160,100,%1,40", "ECHO part %1 done", `HUEMIXER %1,${next(64)},${next(64)},${next(64)}`];
  const crlf = (list) => list.map((line) => line + "\r\n").join("");
  return { batch: crlf(lines), files: { "PART.BAT": crlf(part) }, args: [String(next(256))] };
}

// MODE13 run on the host, in a fresh folder holding `files` and the batch
// file, with a fresh adapter: its status, standard output and standard
// error, the adapter and every file of the folder afterwards.
function hostRun(name, batch, files = {}, args = []) {
  const dir = mkdtempSync(join(tmpdir(), "mode13-web-test-"));
  try {
    for (const [file, text] of Object.entries({ ...files, [name]: batch })) writeFileSync(join(dir, file), text, "latin1");
    const adapter = join(tmpdir(), `${dir.split("/").pop()}.adapter`);
    const done = spawnSync(join(bin, "MODE13"), ["run", "--adapter", adapter, name, ...args], { cwd: dir });
    const left = {};
    for (const file of readdirSync(dir).sort()) left[file] = readFileSync(join(dir, file));
    const result = { status: done.status, stdout: done.stdout.toString(), stderr: done.stderr.toString(), files: left };
    result.adapter = readFileSync(adapter);
    rmSync(adapter);
    return result;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The same in the page, through window.mode13.run.
async function pageRun(name, batch, files = {}, args = []) {
  const got = await page.tab.evaluate(
    async (name, batch, files, args) => {
      const bytes = (text) => new Uint8Array(Array.from(text, (c) => c.charCodeAt(0)));
      const given = Object.fromEntries(Object.entries(files).map(([file, text]) => [file, bytes(text)]));
      const result = await mode13.run(bytes(batch), { name, files: given, args });
      const left = Object.fromEntries(Object.entries(result.files).map(([file, data]) => [file, Array.from(data)]));
      return { ...result, adapter: Array.from(result.adapter), files: left };
    },
    name, batch, files, args,
  );
  got.adapter = Buffer.from(got.adapter);
  for (const file of Object.keys(got.files)) got.files[file] = Buffer.from(got.files[file]);
  return got;
}

// Where two adapters first differ, for a message that says more than
// "not equal".
function firstDifference(a, b) {
  for (let i = 0; i < Math.max(a.length, b.length); ++i) if (a[i] !== b[i]) return i;
  return -1;
}

function assertSameRun(got, expected, what) {
  const at = firstDifference(got.adapter, expected.adapter);
  assert.equal(at, -1, `${what}: the adapters differ first at byte ${at} (page ${got.adapter[at]}, host ${expected.adapter[at]})`);
  assert.equal(got.errorlevel, expected.status, `${what}: ERRORLEVEL`);
  assert.equal(got.stdout, expected.stdout, `${what}: standard output`);
  assert.deepEqual(Object.keys(got.files).sort(), Object.keys(expected.files), `${what}: the files left`);
  for (const file of Object.keys(expected.files)) assert.ok(got.files[file].equals(expected.files[file]), `${what}: ${file}`);
}

let page;
before(async () => {
  page = await openPage(join(web, "npm", "node_modules"), pagePath);
});
after(async () => {
  assert.deepEqual(page?.problems ?? [], [], "errors in the page");
  await page?.close();
});

describe("mode13.run draws what MODE13 run draws", () => {
  for (const example of readdirSync(join(web, "examples")).sort()) {
    test(`the example ${example}`, async () => {
      const batch = readFileSync(join(web, "examples", example), "latin1");
      assertSameRun(await pageRun(example, batch), hostRun(example, batch), example);
    });
  }
  for (const seed of [1, 2, 3, 4, 5, 6]) {
    test(`a generated batch file, seed ${seed}`, async () => {
      const { batch, files, args } = randomBatch(seed);
      assertSameRun(await pageRun("GEN.BAT", batch, files, args), hostRun("GEN.BAT", batch, files, args), `seed ${seed}`);
    });
  }
});
