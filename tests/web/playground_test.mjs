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
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from "node:fs";
import { constants as zlibConstants, deflateRawSync } from "node:zlib";
import { pathToFileURL } from "node:url";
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

// A batch file of calls and the batch language around them: ECHO (drawn
// into the picture after MODE13), variables, %1, IF ERRORLEVEL, GOTO, FOR,
// redirection, CALL, VGASAVE and VGALOAD, CLS and text mode. Its lines end in CR LF as a DOS editor writes them.
function randomBatch(seed) {
  const next = generator(seed);
  const lines = ["@ECHO OFF", "MODE13"];
  for (let i = 0; i < 80; ++i) {
    switch (next(15)) {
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
      case 11: lines.push(next.pick(["CLS", "MODE13 3", "MODE13", "ECHO ON", "ECHO OFF"])); break;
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
function hostRun(name, batch, files = {}, args = [], options = []) {
  const dir = mkdtempSync(join(tmpdir(), "mode13-web-test-"));
  try {
    for (const [file, text] of Object.entries({ ...files, [name]: batch })) writeFileSync(join(dir, file), text, "latin1");
    const adapter = join(tmpdir(), `${dir.split("/").pop()}.adapter`);
    const done = spawnSync(join(bin, "MODE13"), ["run", "--adapter", adapter, ...options, name, ...args], { cwd: dir });
    const left = {};
    for (const file of readdirSync(dir).sort()) left[file] = readFileSync(join(dir, file));
    const result = { status: done.status, stdout: done.stdout.toString(), stderr: done.stderr.toString(), files: left };
    // A refused batch file leaves no adapter: it was never opened.
    result.adapter = existsSync(adapter) ? readFileSync(adapter) : null;
    rmSync(adapter, { force: true });
    return result;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The same in the page, through window.mode13.run.
async function pageRun(name, batch, files = {}, args = [], options = {}) {
  const got = await page.tab.evaluate(
    async (name, batch, files, args, options) => {
      const bytes = (text) => new Uint8Array(Array.from(text, (c) => c.charCodeAt(0)));
      const given = Object.fromEntries(Object.entries(files).map(([file, text]) => [file, bytes(text)]));
      const result = await mode13.run(bytes(batch), { name, files: given, args, ...options });
      const left = Object.fromEntries(Object.entries(result.files).map(([file, data]) => [file, Array.from(data)]));
      return { ...result, adapter: Array.from(result.adapter), files: left };
    },
    name, batch, files, args, options,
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
  assert.equal(got.stderr, expected.stderr, `${what}: standard error`);
  assert.deepEqual(Object.keys(got.files).sort(), Object.keys(expected.files), `${what}: the files left`);
  for (const file of Object.keys(expected.files)) assert.ok(got.files[file].equals(expected.files[file]), `${what}: ${file}`);
}

// The page's starter example, ten lines to learn from.
const starter = readFileSync(new URL("../../web/page/STARTER.BAT", import.meta.url), "latin1");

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
  test("a lone CR inside a line stays a byte of the line in the editor, as on the host", async () => {
    const batch = "@ECHO OFF\r\nMODE13\r\nECHO a\rb\r\nDOT_PLOT 1,1,15\r\n";
    const kept = await page.tab.evaluate((batch) => {
      playground.setText(batch);
      return { lines: document.querySelectorAll(".cm-content .cm-line").length, text: playground.text() };
    }, batch);
    assert.equal(kept.lines, 5, "the editor shows four lines and the empty last one");
    assert.equal(kept.text, batch, "the editor gives the bytes back");
    assertSameRun(await pageRun("CR.BAT", kept.text), hostRun("CR.BAT", batch), "a lone CR");
  });
  test("a file given as a text is taken as the batch file is, in code page 437", async () => {
    const got = await page.tab.evaluate(async () => {
      const { stdout } = await mode13.run("@ECHO OFF\r\nCALL PART\r\n", { files: { "PART.BAT": "ECHO Grüße from PART\r\n" } });
      return stdout;
    });
    assert.equal(got, "Grüße from PART\r\n");
  });
  test("arguments beyond ASCII: each character in code page 437, one it lacks a ?", async () => {
    const batch = "@ECHO OFF\r\nMODE13\r\nECHO [%1] [%2] [%3]\r\nVGASAVE ARGS.M13\r\n";
    const args = ["Äpfel", "€uro", "ß½░"];
    const expected = hostRun("T.BAT", batch, {}, args);
    assert.equal(expected.stdout, "[Äpfel] [?uro] [ß½░]\r\n");
    assertSameRun(await pageRun("T.BAT", batch, {}, args), expected, "arguments");
  });
  test("a file of the drive holds DOS's bytes: a usage screen, ECHO's and SET's text in code page 437", async () => {
    const batch = "@ECHO OFF\r\nRINGPLOT 1,1,1,x > E1.TXT\r\nRINGPLOT 1,1,1,x >> E1.TXT\r\nECHO Gr\x81\xE1e \xC9\xCD\xBB >> E1.TXT\r\nSET X=\x82\r\nSET >> E1.TXT\r\n";
    const expected = hostRun("DOSBYTES.BAT", batch);
    const file = expected.files["E1.TXT"];
    assert.ok(file.includes(Buffer.from([0xba])) && !file.includes(Buffer.from("║")), "the host's file is in code page 437");
    assert.ok(file.includes(Buffer.from("Gr\x81\xe1e \xc9\xcd\xbb\r\n", "latin1")), "ECHO's bytes as they are");
    assertSameRun(await pageRun("DOSBYTES.BAT", batch), expected, "DOS bytes in files");
  });
  test("a generated batch file without the console in the picture (--no-console)", async () => {
    const { batch, files, args } = randomBatch(7);
    const got = await pageRun("GEN.BAT", batch, files, args, { console: false });
    assertSameRun(got, hostRun("GEN.BAT", batch, files, args, ["--no-console"]), "--no-console");
    const drawn = await pageRun("GEN.BAT", batch, files, args);
    assert.ok(!got.adapter.equals(drawn.adapter), "the console's text is what tells the two apart");
  });
});

// The host's refusal of a batch file: one line on standard error, status 2.
const REFUSED = [
  ["a command the kit does not run", ["@ECHO OFF", "MODE13", "DOT_PLOT 10,10,15", "DIR"]],
  ["a pipe", ["DOT_PLOT 1,2,3 | MORE"]],
  ["input redirection", ["ECHO x", "REM y", "SORT < X.TXT"]],
  ["FOR inside FOR", ["FOR %%A IN (1 2) DO FOR %%B IN (3) DO DOT_PLOT %%A,%%B,4"]],
  ["SET without a name", ["RULEPLOT 0,0,319,199,14", "SET =5"]],
];

describe("a refused batch file", () => {
  test("past the bound of what it takes to hold: the same line and message as on the host", async () => {
    const batch = "REM\r\n".repeat(600000);
    const expected = hostRun("BIG.BAT", batch);
    assert.equal(expected.status, 2, "the host refuses it");
    assert.match(expected.stderr, /^MODE13 run: BIG\.BAT:\d+: a batch file that takes more than 6 MiB to hold/);
    const got = await pageRun("BIG.BAT", batch);
    assert.equal(got.errorlevel, 2);
    assert.equal(got.problem, expected.stderr.trim().replace(/^MODE13 run: /, ""));
  });
  for (const [what, lines] of REFUSED) {
    test(`is refused as on the host, marked at its line: ${what}`, async () => {
      const batch = lines.map((line) => line + "\r\n").join("");
      const expected = hostRun("REFUSED.BAT", batch);
      assert.equal(expected.status, 2, "the host refuses it");
      // The host names itself in front of the FILE:LINE: message, as every
      // message of MODE13 on standard error does; the page shows the message.
      const problem = expected.stderr.trim().replace(/^MODE13 run: /, "");
      const got = await pageRun("REFUSED.BAT", batch);
      assert.equal(got.errorlevel, 2);
      assert.equal(got.problem, problem);
      assert.equal(got.stderr, expected.stderr, "standard error, byte for byte");
      const initial = Buffer.from(await page.tab.evaluate(async () => Array.from(await mode13.initialAdapter())));
      assert.ok(got.adapter.equals(initial), "the adapter is untouched");

      // In the editor: the message under it and the line marked.
      const line = Number(/^REFUSED\.BAT:(\d+): /.exec(problem)[1]);
      const marked = await page.tab.evaluate(async (batch) => {
        await playground.open("REFUSED.BAT", batch);
        await new Promise(requestAnimationFrame);
        const lines = Array.from(document.querySelectorAll(".cm-content .cm-line"));
        return {
          stderr: document.getElementById("stderr").textContent,
          lines: lines.flatMap((element, i) => (element.querySelector(".cm-lintRange-error") ? [i + 1] : [])),
        };
      }, batch);
      assert.equal(marked.stderr, expected.stderr);
      assert.deepEqual(marked.lines, [line]);
    });
  }
});

// The lines of the editor marked as a refusal (error) and as a call that
// failed (warning), after the editor's batch file has run.
async function editorMarks(name, batch) {
  return page.tab.evaluate(async (name, batch) => {
    await playground.open(name, batch);
    // The marks are drawn in the frame after the run has ended.
    await new Promise(requestAnimationFrame);
    const lines = Array.from(document.querySelectorAll(".cm-content .cm-line"));
    const marked = (kind) => lines.flatMap((element, i) => (element.querySelector(`.cm-lintRange-${kind}`) ? [i + 1] : []));
    return {
      errors: marked("error"),
      warnings: marked("warning"),
      stderr: document.getElementById("stderr").textContent,
      errorlevel: document.getElementById("errorlevel").textContent,
    };
  }, name, batch);
}

describe("a call that fails while the batch file runs", () => {
  const crlf = (lines) => lines.map((line) => line + "\r\n").join("");
  for (const [what, lines, errors, warnings] of [
    ["calls that fail, the last one redirected", ["@ECHO OFF", "MODE13", "DOT_PLOT 10 10 15", "RINGPLOT 160,100,300,14", "REM", "HUEMIXER 300,1,1,1 > NUL", "ORBSHADE 160,100,50,40,4"], [], [3, 4]],
    ["a run that ends with a failed call", ["RULEPLOT 0,0,400,0,1", "ECHO on"], [], [1]],
    ["a line computed while it runs, refused there", ["DOT_PLOT 999,1,1", "SET X=DIR", "RINGPLOT 100,100,20,9", "%X%", "DOT_PLOT 1,1,1"], [4], [1]],
  ]) {
    test(`gives the host's standard error and ERRORLEVEL, its line marked: ${what}`, async () => {
      const batch = crlf(lines);
      const expected = hostRun("FAIL.BAT", batch);
      assertSameRun(await pageRun("FAIL.BAT", batch), expected, what);
      const shown = await editorMarks("FAIL.BAT", batch);
      assert.deepEqual(shown, { errors, warnings, stderr: expected.stderr, errorlevel: `ERRORLEVEL ${expected.status}` });
    });
  }

  test("in a CALLed file: standard error as on the host", async () => {
    const batch = crlf(["MODE13", "CALL PART.BAT 7", "DOT_PLOT 1,1,%1"]);
    const files = { "PART.BAT": crlf(["HUEMIXER 1,%1,99,1", "RULEPLOT 1,1"]) };
    const expected = hostRun("MAIN.BAT", batch, files, ["300"]);
    assert.match(expected.stderr, /^PART\.BAT:1: HUEMIXER ended with ERRORLEVEL \d\nPART\.BAT:2: /);
    assertSameRun(await pageRun("MAIN.BAT", batch, files, ["300"]), expected, "CALL");
  });
});

// MODE13 png of the adapter a batch file leaves, on the host.
function hostPng(batch, options) {
  const dir = mkdtempSync(join(tmpdir(), "mode13-web-png-"));
  try {
    writeFileSync(join(dir, "DEMO.BAT"), batch, "latin1");
    const adapter = join(dir, "adapter");
    spawnSync(join(bin, "MODE13"), ["run", "--adapter", adapter, "DEMO.BAT"], { cwd: dir });
    const done = spawnSync(join(bin, "MODE13"), ["png", join(dir, "out.png"), "--adapter", adapter, ...options]);
    assert.equal(done.status, 0, done.stderr.toString());
    return readFileSync(join(dir, "out.png"));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe("pictures saved and opened", () => {
  const demo = () => readFileSync(join(web, "examples", "DEMO.BAT"), "latin1");

  for (const [options, hostOptions] of [
    [{}, []],
    [{ aspect: true }, ["--aspect"]],
    [{ scale: 3 }, ["--scale", "3"]],
  ]) {
    test(`mode13.png gives MODE13 png's bytes (${hostOptions.join(" ") || "no options"})`, async () => {
      const got = await page.tab.evaluate(async (demo, options) => {
        const bytes = new Uint8Array(Array.from(demo, (c) => c.charCodeAt(0)));
        const { adapter } = await mode13.run(bytes, { name: "DEMO.BAT" });
        return Array.from(await mode13.png(adapter, options));
      }, demo(), options);
      assert.ok(Buffer.from(got).equals(hostPng(demo(), hostOptions)));
    });
  }

  test("mode13.png refuses what MODE13 png refuses: 66 320 bytes that are no adapter", async () => {
    const dir = mkdtempSync(join(tmpdir(), "mode13-web-zero-"));
    try {
      writeFileSync(join(dir, "zero.adapter"), Buffer.alloc(66320));
      const host = spawnSync(join(bin, "MODE13"), ["png", join(dir, "zero.png"), "--adapter", join(dir, "zero.adapter")]);
      assert.equal(host.status, 9);
      const why = await page.tab.evaluate(() => mode13.png(new Uint8Array(66320)).then(() => "drawn", (e) => e.message));
      assert.equal(`MODE13 png: ${join(dir, "zero.adapter")}: ${why}\n`, host.stderr.toString());
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("Save PNG and Save .M13 download MODE13 png's and MODE13 run's files; opening them gives the picture back", async () => {
    const downloads = mkdtempSync(join(tmpdir(), "mode13-web-downloads-"));
    try {
      const session = await page.tab.createCDPSession();
      await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
      await page.tab.evaluate(async () => {
        document.getElementById("example").value = "example:DEMO.BAT";
        document.getElementById("example").dispatchEvent(new Event("change"));
        while (playground.busy() || playground.last()?.options.name !== "DEMO.BAT") await new Promise((r) => setTimeout(r, 20));
        await playground.run();
      });
      await page.tab.click("#save-png");
      await page.tab.click("#save-m13");
      await page.tab.click("#save-bat");
      const saved = async (name) => {
        for (let tries = 0; tries < 200 && !readdirSync(downloads).includes(name); ++tries)
          await new Promise((resolve) => setTimeout(resolve, 50));
        return readFileSync(join(downloads, name));
      };
      const png = await saved("DEMO.png");
      assert.ok(png.equals(hostPng(demo(), ["--aspect"])), "Save PNG (4:3) gives MODE13 png --aspect's bytes");
      const m13 = await saved("DEMO.M13");
      const host = hostRun("DEMO.BAT", demo());
      assert.ok(m13.equals(host.adapter), "Save .M13 gives the adapter MODE13 run leaves");
      assert.ok(m13.equals(host.files["DEMO.M13"]), "and the file VGASAVE writes");
      assert.ok((await saved("DEMO.BAT")).equals(readFileSync(join(web, "examples", "DEMO.BAT"))), "Save .BAT: CR LF, code page 437");

      // Opening the PNG: the picture as MODE13 load gives it.
      const dir = mkdtempSync(join(tmpdir(), "mode13-web-load-"));
      writeFileSync(join(dir, "in.png"), png);
      const loaded = spawnSync(join(bin, "MODE13"), ["load", join(dir, "in.png"), "--adapter", join(dir, "adapter")]);
      assert.equal(loaded.status, 0, loaded.stderr.toString());
      const expected = readFileSync(join(dir, "adapter"));
      rmSync(dir, { recursive: true, force: true });
      for (const [file, want] of [[join(downloads, "DEMO.png"), expected], [join(downloads, "DEMO.M13"), m13]]) {
        const input = await page.tab.$("#open-file");
        await input.uploadFile(file);
        await page.tab.waitForFunction(() => /opened/.test(document.getElementById("info").textContent));
        const shown = Buffer.from(await page.tab.evaluate(() => Array.from(playground.adapter())));
        assert.ok(shown.equals(want), `opening ${file}`);
        await page.tab.evaluate(() => (document.getElementById("info").textContent = ""));
      }
    } finally {
      rmSync(downloads, { recursive: true, force: true });
    }
  });
});

describe("a shared link", () => {
  test("opens the same batch file and picture in another browser", async () => {
    // Code page 437 beyond ASCII, and a picture that depends on %0 and %1.
    const batch = "@ECHO OFF\r\nMODE13\r\nECHO Grüße ░▒▓ ²\r\nORBSHADE 160,100,200,60\r\nIF \"%0\"==\"SHARED.BAT\" RINGPLOT 160,100,90,%1\r\n";
    const link = await page.tab.evaluate(async (batch) => {
      await playground.open("SHARED.BAT", batch, "15");
      document.getElementById("share").click();
      while (!document.getElementById("share-url")) await new Promise((r) => setTimeout(r, 20));
      return document.getElementById("share-url").value;
    }, batch);
    // Made from disk: the page says where such a link works.
    assert.match(await page.tab.evaluate(() => document.getElementById("share-link").textContent),
                 /^A link of \d+ characters that opens SHARED\.BAT and its picture(: copy it from here| is copied)\. This page is opened from a file, so the link works only where that file is: put the page on a web server to share links\. $/);
    assert.match(link, /#name=SHARED\.BAT&args=15&bat=[A-Za-z0-9_-]+$/);

    const other = await page.browser.createBrowserContext();
    try {
      const tab = await other.newPage();
      await tab.goto(link);
      await tab.waitForFunction(() => window.playground && window.playground.ready, { timeout: 60000 });
      const opened = await tab.evaluate(() => ({
        text: playground.text(),
        name: document.getElementById("name").value,
        listed: document.getElementById("example").value,
        args: document.getElementById("args").value,
        adapter: Array.from(playground.adapter()),
      }));
      assert.equal(opened.text, batch);
      assert.equal(opened.name, "SHARED.BAT");
      assert.equal(opened.listed, "yours:SHARED.BAT", "listed as the shared file, not as an example");
      assert.equal(opened.args, "15");
      const cp437 = Buffer.from(await page.tab.evaluate((batch) => Array.from(mode13.toCp437(batch)), batch));
      const expected = hostRun("SHARED.BAT", cp437.toString("latin1"), {}, ["15"]);
      assert.ok(Buffer.from(opened.adapter).equals(expected.adapter), "the picture MODE13 run draws");
    } finally {
      await other.close();
    }
  });
});

// Raw DEFLATE of `piece` repeated `times`: the piece compressed once into
// blocks that need nothing before them, repeated, then a last empty block;
// so a link of gigabytes is made in a moment.
function deflatedRepeats(piece, times) {
  const blocks = deflateRawSync(piece, { finishFlush: zlibConstants.Z_SYNC_FLUSH });
  return Buffer.concat([...Array(times).fill(blocks), Buffer.from([0x03, 0x00])]);
}
const base64url = (bytes) => bytes.toString("base64url");

// A fresh tab opened at `url`, once the page has drawn what it opens with.
async function openedAt(url) {
  const tab = await page.browser.newPage();
  await tab.goto(url);
  await tab.waitForFunction(() => window.playground && window.playground.ready, { timeout: 60000 });
  return tab;
}

describe("what the page cannot open", () => {
  const pageUrl = pathToFileURL(pagePath).href;
  for (const [what, fragment, message] of [
    ["a link of 1.4 GiB of zeros (2 MB)", `#name=Z.BAT&bat=${base64url(deflatedRepeats(Buffer.alloc(1 << 20), 1450))}`, "this link holds more than 8 MiB"],
    ["a link of 256 MiB of batch text (0.7 MB)", `#bat=${base64url(deflatedRepeats(Buffer.from("DOT_PLOT 1,1,1\r\n".repeat(65536)), 256))}`, "this link holds more than 8 MiB"],
    ["a damaged link", "#bat=!!!", "this link is damaged: its batch file cannot be read"],
    ["a link whose DEFLATE is cut short", `#bat=${base64url(deflateRawSync(Buffer.from("DOT_PLOT 1,1,1\r\n".repeat(99))).subarray(0, 10))}`, "this link is damaged: its batch file cannot be read"],
  ]) {
    test(`${what}: said, and still said once the page has drawn its example`, async () => {
      const tab = await openedAt(pageUrl + fragment);
      try {
        const shown = await tab.evaluate(() => ({
          notice: document.getElementById("notice").textContent,
          calls: playground.last()?.result.calls,
        }));
        assert.equal(shown.notice, `${message}; showing an example instead.`);
        assert.ok(shown.calls > 0, "an example was drawn");
      } finally {
        await tab.close();
      }
    });
  }

  test("Open… refuses a file of 3 GB by its size, reading nothing", async () => {
    const dir = mkdtempSync(join(tmpdir(), "mode13-web-large-"));
    try {
      const large = join(dir, "LARGE.M13");
      writeFileSync(large, "");
      truncateSync(large, 3 * 2 ** 30); // sparse: no disk taken
      const input = await page.tab.$("#open-file");
      await input.uploadFile(large);
      await page.tab.waitForFunction(() => /LARGE/.test(document.getElementById("notice").textContent));
      assert.equal(await page.tab.evaluate(() => document.getElementById("notice").textContent),
                   "LARGE.M13: 3221225472 bytes, more than the 64 MiB the page opens");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

// A tab in a browser of its own (its own storage), at the page; `use(tab)`
// and then the browser closed.
async function inOwnBrowser(use, url = pathToFileURL(pagePath).href) {
  const context = await page.browser.createBrowserContext();
  try {
    const tab = await context.newPage();
    tab.on("pageerror", (error) => page.problems.push(String(error)));
    await tab.goto(url);
    await tab.waitForFunction(() => window.playground && window.playground.ready, { timeout: 60000 });
    return await use(tab);
  } finally {
    await context.close();
  }
}
const ready = (tab) => tab.waitForFunction(() => window.playground && window.playground.ready, { timeout: 60000 });
// The page's run of the file shown, once the last edit has run.
const settled = (tab, text) =>
  tab.waitForFunction((text) => playground.last()?.text === text && !playground.busy(), {}, text);
// Types `text` into the field `selector` in place of what it held, and
// leaves it (which takes the new value).
async function typeInto(tab, selector, text) {
  await tab.click(selector, { clickCount: 3 });
  await tab.keyboard.type(text);
  await tab.keyboard.press("Tab");
}

describe("work is never lost", () => {
  test("the files, their names and arguments come back after a reload, and are on drive C: for CALL", async () => {
    await inOwnBrowser(async (tab) => {
      // Typed as a user types: a new file, named, with a second file it CALLs.
      await tab.click("#new");
      await tab.focus(".cm-content");
      await tab.keyboard.type("RINGPLOT 160,100,40,%1\nCALL PART");
      await typeInto(tab, "#name", "main");
      await typeInto(tab, "#args", "14");
      await tab.click("#new");
      await tab.focus(".cm-content");
      await tab.keyboard.type("DOT_PLOT 5,5,9");
      await typeInto(tab, "#name", "PART.BAT");
      // Back to the first file; then a reload, as after a crash.
      await tab.select("#example", "yours:MAIN.BAT");
      await settled(tab, "RINGPLOT 160,100,40,%1\r\nCALL PART");
      await tab.reload();
      await ready(tab);
      const shown = await tab.evaluate(() => ({
        text: playground.text(),
        name: document.getElementById("name").value,
        args: document.getElementById("args").value,
        files: Array.from(document.querySelectorAll("#example optgroup[label='Your files'] option"), (o) => o.value),
        picture: Array.from(playground.adapter()),
      }));
      assert.deepEqual({ ...shown, picture: undefined }, {
        text: "RINGPLOT 160,100,40,%1\r\nCALL PART",
        name: "MAIN.BAT",
        args: "14",
        files: ["yours:MAIN.BAT", "yours:PART.BAT"],
        picture: undefined,
      });
      const expected = hostRun("MAIN.BAT", shown.text, { "PART.BAT": "DOT_PLOT 5,5,9" }, ["14"]);
      assert.ok(Buffer.from(shown.picture).equals(expected.adapter), "PART.BAT was CALLed from drive C:");
    });
  });

  test("an example that is edited becomes a file of its own; choosing another one by the arrow keys loses nothing", async () => {
    await inOwnBrowser(async (tab) => {
      await tab.select("#example", "example:DEMO.BAT");
      await tab.focus(".cm-content");
      await tab.keyboard.down("Control");
      await tab.keyboard.press("End");
      await tab.keyboard.up("Control");
      await tab.keyboard.type("REM mine");
      const mine = await tab.evaluate(() => playground.text());
      await settled(tab, mine);
      // The arrow keys on the list change the file shown at once.
      await tab.focus("#example");
      await tab.keyboard.press("ArrowDown");
      await tab.keyboard.press("ArrowDown");
      await tab.waitForFunction(() => playground.text().startsWith("@ECHO OFF") && !playground.text().includes("REM mine"));
      assert.equal(await tab.evaluate(() => document.querySelector("#example optgroup[label='Your files']").children.length), 1);
      // The example again, as the kit has it, and edited again: the first
      // edit stays, under a name of its own.
      await tab.select("#example", "example:DEMO.BAT");
      assert.ok(!(await tab.evaluate(() => playground.text())).includes("REM mine"));
      await tab.focus(".cm-content");
      await tab.keyboard.type("REM ");
      await tab.waitForFunction(() => document.querySelectorAll("#example optgroup[label='Your files'] option").length === 2);
      await tab.select("#example", "yours:DEMO~1.BAT");
      assert.equal(await tab.evaluate(() => playground.text()), mine);
      assert.equal(await tab.evaluate(() => document.getElementById("notice").textContent), "Your earlier DEMO.BAT is kept as DEMO~1.BAT.");
    });
  });

  test("Open… takes a batch file as DOS saved it: CR LF and code page 437, saved back byte for byte", async () => {
    const dir = mkdtempSync(join(tmpdir(), "mode13-web-bat-"));
    try {
      // "Grüße ░▒▓" in code page 437, a blank line, and no line end at the end.
      const bytes = Buffer.from([...Buffer.from("@ECHO OFF\r\nMODE13\r\nECHO Gr"), 0x81, 0xe1, 0x65, 0x20, 0xb0, 0xb1, 0xb2, ...Buffer.from("\r\n\r\nDOT_PLOT 1,1,1")]);
      const file = join(dir, "Picture One.bat");
      writeFileSync(file, bytes);
      await inOwnBrowser(async (tab) => {
        const downloads = join(dir, "downloads");
        const session = await tab.createCDPSession();
        await session.send("Page.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
        await (await tab.$("#open-file")).uploadFile(file);
        await tab.waitForFunction(() => document.getElementById("name").value === "PICTUREO.BAT");
        assert.equal(await tab.evaluate(() => document.getElementById("notice").textContent), "Picture One.bat opened as PICTUREO.BAT.");
        const text = "@ECHO OFF\r\nMODE13\r\nECHO Grüße ░▒▓\r\n\r\nDOT_PLOT 1,1,1";
        assert.equal(await tab.evaluate(() => playground.text()), text);
        await settled(tab, text);
        const expected = hostRun("PICTUREO.BAT", bytes.toString("latin1"));
        assert.ok(Buffer.from(await tab.evaluate(() => Array.from(playground.adapter()))).equals(expected.adapter));
        await tab.click("#save-bat");
        for (let tries = 0; tries < 200 && !existsSync(join(downloads, "PICTUREO.BAT")); ++tries) await new Promise((r) => setTimeout(r, 50));
        assert.ok(readFileSync(join(downloads, "PICTUREO.BAT")).equals(bytes));
      });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("Ctrl+Enter in the editor runs the batch file and leaves its text as it was", async () => {
    await inOwnBrowser(async (tab) => {
      const before = await tab.evaluate(() => ({ text: playground.text(), runs: playground.runs() }));
      await tab.focus(".cm-content");
      await tab.keyboard.down("Control");
      await tab.keyboard.press("Enter");
      await tab.keyboard.up("Control");
      await tab.waitForFunction((runs) => playground.runs() > runs && !playground.busy(), {}, before.runs);
      assert.equal(await tab.evaluate(() => playground.text()), before.text);
    });
  });
});

describe("the page", () => {
  test("is one file of at most 1 MB that loads nothing, and shows the sunset (screenshot playground.png)", async () => {
    assert.ok(statSync(pagePath).size <= 1000000, `${statSync(pagePath).size} bytes`);
    // A browser of its own: no files kept by the other tests.
    const context = await page.browser.createBrowserContext();
    const fresh = await context.newPage();
    const requests = [];
    fresh.on("request", (request) => requests.push(request.url()));
    await fresh.setViewport({ width: 1280, height: 800 });
    await fresh.goto(pathToFileURL(pagePath).href);
    await fresh.waitForFunction(() => window.playground && window.playground.ready, { timeout: 60000 });
    assert.deepEqual(requests.filter((url) => !url.startsWith("file:") && !url.startsWith("blob:") && !url.startsWith("data:")), []);
    assert.equal(await fresh.evaluate(() => document.getElementById("name").value), "STARTER.BAT", "the starter first");
    assert.ok(Buffer.from(await fresh.evaluate(() => Array.from(playground.adapter()))).equals(hostRun("STARTER.BAT", starter).adapter));
    await fresh.select("#example", "example:DEMO.BAT");
    await fresh.waitForFunction(() => playground.last()?.options.name === "DEMO.BAT" && !playground.busy());
    const box = await (await fresh.$("#picture")).boundingBox();
    assert.equal(box.width * 3, box.height * 4, "the picture at 4:3");
    // Under the mouse: the pixel's colour number and its DAC entry.
    await fresh.mouse.move(box.x + (box.width * 160.5) / 320, box.y + (box.height * 60.5) / 200);
    await fresh.waitForFunction(() => /^x 160, y 60: /.test(document.getElementById("info").textContent));
    const { info, adapter } = await fresh.evaluate(() => ({
      info: document.getElementById("info").textContent,
      adapter: Array.from(playground.adapter()),
    }));
    const colour = adapter[16 + 60 * 320 + 160];
    const dac = adapter.slice(16 + 65536 + colour * 3, 16 + 65536 + colour * 3 + 3);
    assert.match(info, new RegExp(`^x 160, y 60: colour ${colour}, DAC ${dac.join(",")} \\(#[0-9a-f]{6}\\)$`));
    await fresh.screenshot({ path: join(web, "playground.png") });
    await context.close();
  });
});

// Where the picture is on the screen, and whether the page scrolls sideways.
const geometry = (tab) =>
  tab.evaluate(() => {
    const box = document.getElementById("picture").getBoundingClientRect();
    return { x: box.x, y: box.y, width: box.width, height: box.height, scrollWidth: document.documentElement.scrollWidth };
  });

describe("any screen", () => {
  for (const [width, height, what] of [
    [1024, 768, "a laptop: the picture above the fold"],
    [375, 667, "a phone: nothing scrolls sideways"],
    [1920, 1080, "a large screen"],
    [800, 360, "a low window"],
  ]) {
    test(`${width} x ${height}, ${what}; the picture at 4:3 in whole pixels (screenshot playground-${width}.png)`, async () => {
      await inOwnBrowser(async (tab) => {
        await tab.setViewport({ width, height });
        await tab.waitForFunction(() => new Promise((resolve) => requestAnimationFrame(() => resolve(true))));
        const box = await geometry(tab);
        await tab.screenshot({ path: join(web, `playground-${width}.png`), fullPage: true });
        assert.ok(box.scrollWidth <= width, `the page is ${box.scrollWidth} wide`);
        assert.ok(box.x >= 0 && box.x + box.width <= width, "the picture inside the window");
        assert.equal(box.width * 3, box.height * 4, "4:3");
        assert.equal(box.width % 320, 0, `${box.width} wide: whole pixels`);
        if (box.width * 3 <= (height - 100) * 4 && width >= 720) assert.ok(box.y + box.height <= height, "above the fold");
        if (width === 1024) assert.ok(box.width >= 640 && box.y + box.height <= height, "640 x 480 or more, above the fold");
      });
    });
  }

  test("zoom 1x to 8x scrolls inside the picture's frame, not the page; full screen fills the screen", async () => {
    await inOwnBrowser(async (tab) => {
      await tab.setViewport({ width: 1024, height: 768 });
      for (const zoom of ["1", "3", "8"]) {
        await tab.select("#zoom", zoom);
        const box = await geometry(tab);
        assert.deepEqual([box.width, box.height], [320 * zoom, 240 * zoom], `${zoom}x`);
        assert.ok(box.scrollWidth <= 1024, `${zoom}x: the page is ${box.scrollWidth} wide`);
      }
      await tab.select("#zoom", "fit");
      await tab.click("#fullscreen");
      await tab.waitForFunction(() => document.fullscreenElement?.id === "frame");
      await tab.waitForFunction(() => document.getElementById("picture").getBoundingClientRect().width > 640);
      const full = await geometry(tab);
      const screen = await tab.evaluate(() => ({ width: innerWidth, height: innerHeight }));
      assert.ok(full.width <= screen.width && full.height <= screen.height && full.width * 3 === full.height * 4);
      assert.ok(full.width + 320 > Math.min(screen.width, (screen.height * 4) / 3), "as large as fits");
      await tab.keyboard.press("Escape");
      await tab.evaluate(() => document.fullscreenElement && document.exitFullscreen());
      await tab.waitForFunction(() => !document.fullscreenElement);
    });
  });

  test("by the keyboard alone: the picture takes the focus, the arrow keys move a cursor that says x, y, colour and DAC", async () => {
    await inOwnBrowser(async (tab) => {
      await tab.setViewport({ width: 1024, height: 768 });
      for (let presses = 0; presses < 60 && (await tab.evaluate(() => document.activeElement.id)) !== "picture"; ++presses)
        await tab.keyboard.press("Tab");
      assert.equal(await tab.evaluate(() => document.activeElement.id), "picture", "reached with Tab");
      await tab.keyboard.press("ArrowRight");
      await tab.keyboard.press("ArrowRight");
      await tab.keyboard.press("ArrowUp");
      await tab.keyboard.down("Shift");
      await tab.keyboard.press("ArrowLeft");
      await tab.keyboard.up("Shift");
      const shown = await tab.evaluate(() => {
        const picture = document.getElementById("picture").getBoundingClientRect();
        const cursor = document.getElementById("cursor");
        const box = cursor.getBoundingClientRect();
        return {
          info: document.getElementById("info").textContent,
          cursor: cursor.hidden ? null : [(box.x - picture.x) / (picture.width / 320), (box.y - picture.y) / (picture.height / 200)],
          adapter: Array.from(playground.adapter()),
        };
      });
      const [x, y] = [152, 99];
      const colour = shown.adapter[16 + y * 320 + x];
      const dac = shown.adapter.slice(16 + 65536 + colour * 3, 16 + 65536 + colour * 3 + 3);
      assert.match(shown.info, new RegExp(`^x ${x}, y ${y}: colour ${colour}, DAC ${dac.join(",")} \\(#[0-9a-f]{6}\\)$`));
      assert.deepEqual(shown.cursor.map(Math.round), [x, y], "the cursor on that pixel");
      // Leaving the picture takes the cursor and the readout away.
      await tab.keyboard.press("Tab");
      assert.deepEqual(await tab.evaluate(() => [document.getElementById("cursor").hidden, document.getElementById("info").textContent]),
                       [true, "Point at the picture or the palette."]);
    });
  });

  test("the readout clears when the mouse leaves the picture", async () => {
    await inOwnBrowser(async (tab) => {
      const box = await geometry(tab);
      await tab.mouse.move(box.x + 10, box.y + 10);
      await tab.waitForFunction(() => /^x \d+, y \d+: colour/.test(document.getElementById("info").textContent));
      await tab.mouse.move(box.x + box.width + 5, box.y + box.height + 50);
      await tab.waitForFunction(() => document.getElementById("info").textContent === "Point at the picture or the palette.");
    });
  });

  test("light and dark, as the system asks", async () => {
    await inOwnBrowser(async (tab) => {
      const colours = async (scheme) => {
        await tab.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
        return tab.evaluate(() => [document.body, document.querySelector(".cm-editor")].map((element) => getComputedStyle(element).backgroundColor));
      };
      const luminance = (rgb) => rgb.match(/\d+/g).slice(0, 3).reduce((sum, c) => sum + Number(c), 0);
      const [dark, light] = [await colours("dark"), await colours("light")];
      assert.ok(dark.every((colour) => luminance(colour) < 200), `dark: ${dark}`);
      assert.ok(light.every((colour) => luminance(colour) > 600), `light: ${light}`);
    });
  });
});

describe("the page teaches itself", () => {
  test("Help lists the five tools with their parameters and ranges, from their usage screens, and the batch commands", async () => {
    await inOwnBrowser(async (tab) => {
      assert.equal(await tab.evaluate(() => document.getElementById("help-panel").hidden), true);
      await tab.click("#help");
      const help = await tab.evaluate(() => ({
        tools: Array.from(document.querySelectorAll("#help-panel .tool-help"), (tool) => ({
          syntax: tool.querySelector("code").textContent,
          ranges: Array.from(tool.querySelectorAll("li"), (li) => li.textContent),
        })),
        text: document.getElementById("help-panel").textContent,
      }));
      assert.deepEqual(help.tools.map(({ syntax }) => syntax.split(" ")[0]), Object.keys(COUNTS));
      assert.deepEqual(help.tools[2], {
        syntax: "RINGPLOT X-Mittelpunkt,Y-Mittelpunkt,Radius,Farbe",
        ranges: ["X-Mittelpunkt: 0 to 319", "Y-Mittelpunkt: 0 to 199", "Radius: 0 to 255", "Farbe: 0 to 255"],
      });
      // Each syntax names as many parameters as the tool takes: that many
      // zeros draw, one fewer is too few (ERRORLEVEL 1).
      for (const { syntax } of help.tools) {
        const [name, parameters] = syntax.split(" ");
        const count = parameters.split(",").length;
        const status = (values) => hostRun("T.BAT", `${name} ${values.join(",")}\r\n`).status;
        assert.deepEqual([status(Array(count).fill(0)), status(Array(count - 1).fill(0))], [0, 1], name);
        assert.ok(help.tools.find((tool) => tool.syntax === syntax).ranges.length >= 3, `${name}'s ranges`);
      }
      for (const words of ["MODE13", "VGASAVE FILE", "VGALOAD FILE", "IF [NOT] ERRORLEVEL n command", "FOR %%V IN (set) DO command", "PAUSE does not wait"])
        assert.ok(help.text.includes(words), words);
    });
  });

  test("the mouse resting on a program's name shows its parameters", async () => {
    await inOwnBrowser(async (tab) => {
      await tab.evaluate(() => playground.open("HOVER.BAT", "REM a ring\r\nRINGPLOT 160,100,50,14\r\n"));
      const name = await tab.evaluateHandle(() => document.querySelectorAll(".cm-line")[1].querySelector("span"));
      const box = await name.boundingBox();
      await tab.mouse.move(box.x + 5, box.y + box.height / 2);
      await tab.waitForSelector(".cm-tooltip .tool-help");
      assert.equal(await tab.evaluate(() => document.querySelector(".cm-tooltip .tool-help code").textContent),
                   "RINGPLOT X-Mittelpunkt,Y-Mittelpunkt,Radius,Farbe");
    });
  });

  test("a pixel clicked, or picked with Enter, highlights the line of the last call that changed it; the slider names its call's line", async () => {
    await inOwnBrowser(async (tab) => {
      // Picture pixels of 2 x 2.4 screen pixels: a click lands on the one meant.
      await tab.setViewport({ width: 1024, height: 768 });
      const lines = ["@ECHO OFF", "MODE13", "RINGPLOT 100,100,20,14", "DOT_PLOT 5,5,9", "RINGPLOT 100,100,20,12", "DOT_PLOT 6,6,9"];
      await tab.evaluate((text) => playground.open("PICK.BAT", text), lines.join("\r\n") + "\r\n");
      const picked = () =>
        tab.evaluate(() => ({
          said: document.getElementById("call-line").textContent,
          lines: Array.from(document.querySelectorAll(".cm-content .cm-line")).flatMap((line, i) => (line.classList.contains("cm-picked") ? [i + 1] : [])),
        }));
      const box = await geometry(tab);
      const click = async (x, y) => {
        await tab.mouse.click(box.x + ((x + 0.5) * box.width) / 320, box.y + ((y + 0.5) * box.height) / 200);
        await tab.waitForFunction((x, y) => document.getElementById("call-line").textContent.startsWith(`x ${x}, y ${y}: `), {}, x, y);
        return picked();
      };
      const callOf = (line) => lines.slice(0, line).filter((text) => /^(RINGPLOT|DOT_PLOT)/.test(text)).length; // the tools' calls
      assert.deepEqual(await click(120, 100), { said: `x 120, y 100: last changed by call ${callOf(5)}, PICK.BAT line 5`, lines: [5] });
      assert.deepEqual(await click(5, 5), { said: `x 5, y 5: last changed by call ${callOf(4)}, PICK.BAT line 4`, lines: [4] });
      assert.deepEqual(await click(300, 190), { said: "x 300, y 190: no call changed it", lines: [] });
      // By the keyboard: the cursor starts in the middle; Enter picks.
      await tab.focus("#picture");
      await tab.keyboard.press("Enter");
      await tab.waitForFunction(() => document.getElementById("call-line").textContent.startsWith("x 160, y 100: "));
      assert.deepEqual(await picked(), { said: "x 160, y 100: no call changed it", lines: [] });
      // The slider at a call: its line.
      await tab.evaluate((calls) => {
        const slider = document.getElementById("replay");
        slider.value = String(calls);
        slider.dispatchEvent(new Event("input"));
      }, callOf(4));
      await tab.waitForFunction((calls) => document.getElementById("replay-count").textContent.startsWith(`${calls} of`), {}, callOf(4));
      assert.deepEqual(await picked(), { said: `call ${callOf(4)}: PICK.BAT line 4`, lines: [4] });
    });
  });
});

describe("the editor's colours", () => {
  test("mark whole words only: programs and commands, not their letters inside other words", async () => {
    await inOwnBrowser(async (tab) => {
      const text = [":AGAIN", "GOTO AGAIN", "VGASAVE DEMO.M13", "IF ERRORLEVEL 1 ECHO DOING INDOOR", "RINGPLOT.EXE 1,2,3,4", "SET DOT_PLOTTER=5", "REMARK not a remark"].join("\r\n");
      await tab.evaluate((text) => playground.open("COLOURS.BAT", text), text);
      const marked = await tab.evaluate(() =>
        Array.from(document.querySelectorAll(".cm-content .cm-line"), (line) => Array.from(line.querySelectorAll(".tok-keyword, .tok-comment"), (span) => span.textContent)),
      );
      assert.deepEqual(marked, [[], ["GOTO"], ["VGASAVE"], ["IF", "ERRORLEVEL", "ECHO"], ["RINGPLOT.EXE"], ["SET"], []]);
    });
  });
});

describe("the installed page", () => {
  test("opens from the path MODE13 playground names and draws as the host does", async () => {
    const prefix = mkdtempSync(join(tmpdir(), "mode13-web-install-"));
    try {
      const install = spawnSync(process.env.MODE13_CMAKE, ["--install", process.env.MODE13_BUILD_TREE, "--prefix", prefix]);
      assert.equal(install.status, 0, install.stderr.toString());
      const where = spawnSync(join(prefix, "bin", "MODE13"), ["playground", "--no-browser"]);
      assert.equal(where.status, 0, where.stderr.toString());
      const installed = /^The playground page: (.*)$/m.exec(where.stdout.toString())[1];
      assert.equal(installed, join(prefix, "share", "mode13-kit", "playground", "mode13-playground.html"));
      const picture = await inOwnBrowser((tab) => tab.evaluate(() => Array.from(playground.adapter())), pathToFileURL(installed).href);
      assert.ok(Buffer.from(picture).equals(hostRun("STARTER.BAT", starter).adapter));
    } finally {
      rmSync(prefix, { recursive: true, force: true });
    }
  });
});

describe("the page from a web server", () => {
  test("works as it does from disk", async () => {
    // A static server on the loopback address, for this test alone.
    const server = createServer((request, response) => {
      if (request.url !== "/mode13-playground.html") return response.writeHead(404).end();
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(readFileSync(pagePath));
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const tab = await page.browser.newPage();
    try {
      await tab.goto(`http://127.0.0.1:${server.address().port}/mode13-playground.html`);
      await tab.waitForFunction(() => window.playground && window.playground.ready, { timeout: 60000 });
      const fromServer = Buffer.from(await tab.evaluate(() => Array.from(playground.adapter())));
      assert.ok(fromServer.equals(hostRun("STARTER.BAT", starter).adapter), "the starter as MODE13 run draws it");
      // Copy link: on the clipboard, a short notice, no word of disk.
      const origin = `http://127.0.0.1:${server.address().port}`;
      await page.browser.defaultBrowserContext().overridePermissions(origin, ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
      await tab.click("#share");
      await tab.waitForSelector("#share-url");
      const shared = await tab.evaluate(async () => ({
        said: document.getElementById("share-link").textContent,
        field: document.getElementById("share-url").value,
        clipboard: await navigator.clipboard.readText(),
        address: location.href,
      }));
      assert.match(shared.said, /^A link of \d+ characters that opens STARTER\.BAT and its picture is copied\. $/);
      assert.equal(shared.clipboard, shared.field);
      assert.ok(shared.field.startsWith(`${origin}/mode13-playground.html#name=STARTER.BAT&bat=`));
      assert.equal(shared.address, `${origin}/mode13-playground.html`, "the page's own address as it was");
    } finally {
      await tab.close();
      server.close();
    }
  });
});

describe("a batch file that never ends", () => {
  test("is stopped when its patience runs out, and the next run goes on as before", async () => {
    const got = await page.tab.evaluate(async () => {
      const endless = mode13.run(":AGAIN\r\nDOT_PLOT 1,1,1\r\nGOTO AGAIN\r\n", { patience: 500 });
      const stopped = await endless.then(() => "ended", (error) => error.message);
      const after = await mode13.run("DOT_PLOT 2,2,2\r\n");
      return { stopped, errorlevel: after.errorlevel, pixel: after.adapter[16 + 2 * 320 + 2] };
    });
    assert.deepEqual(got, { stopped: "the batch file did not end within the time limit of 0.5 s", errorlevel: 0, pixel: 2 });
  });

  test("gives way in the editor to the next version of it", async () => {
    const shown = await page.tab.evaluate(async () => {
      const looping = playground.open("LOOP.BAT", ":AGAIN\r\nGOTO AGAIN\r\n");
      await new Promise((resolve) => setTimeout(resolve, 500));
      const stopShown = !document.getElementById("stop").hidden;
      playground.setText("RINGPLOT 160,100,50,14\r\n");
      await playground.run();
      await looping;
      return { stopShown, stopHidden: document.getElementById("stop").hidden, stderr: document.getElementById("stderr").textContent, pixel: playground.adapter()[16 + 100 * 320 + 210] };
    });
    assert.deepEqual(shown, { stopShown: true, stopHidden: true, stderr: "", pixel: 14 });
  });
});

describe("the picture tells whose it is", () => {
  const rings = "RINGPLOT 160,100,50,14\r\nRINGPLOT 160,100,60,13\r\n";
  // What the page shows of the picture and its calls.
  const state = (tab) =>
    tab.evaluate(() => ({
      note: document.getElementById("picture-state").textContent,
      calls: document.getElementById("replay-count").textContent,
      save: document.getElementById("save-png").textContent,
      picture: Array.from(playground.adapter()),
    }));

  test("after Stop: the picture and the calls are said to be from an earlier run, and Save PNG says so", async () => {
    await inOwnBrowser(async (tab) => {
      await tab.evaluate((rings) => playground.open("RINGS.BAT", rings), rings);
      const before = await state(tab);
      assert.deepEqual({ ...before, picture: undefined }, { note: "", calls: "2 of 2 calls", save: "Save PNG", picture: undefined });
      // A loop without calls: nothing to show on its way.
      const looping = tab.evaluate(() => playground.open("LOOP.BAT", ":AGAIN\r\nGOTO AGAIN\r\n"));
      await tab.waitForSelector("#stop:not([hidden])");
      await tab.click("#stop");
      await looping;
      const after = await state(tab);
      assert.deepEqual({ ...after, picture: undefined }, {
        note: "The picture is from an earlier run: LOOP.BAT was stopped: Stop was pressed.",
        calls: "2 of 2 calls (earlier run)",
        save: "Save PNG (earlier run)",
        picture: undefined,
      });
      assert.deepEqual(after.picture, before.picture);
    });
  });

  test("while a long run draws: its calls and picture so far; stopped, the picture is as far as it got", async () => {
    await inOwnBrowser(async (tab) => {
      const looping = tab.evaluate(() => playground.open("LOOP.BAT", ":AGAIN\r\nRINGPLOT 160,100,50,14\r\nGOTO AGAIN\r\n"));
      await tab.waitForFunction(() => /^Running LOOP\.BAT: \d+ calls in \d+\.\d s \(time limit 10 s\)…$/.test(document.getElementById("picture-state").textContent));
      await tab.waitForSelector("#stop:not([hidden])");
      await tab.click("#stop");
      await looping;
      const after = await state(tab);
      assert.match(after.note, /^LOOP\.BAT was stopped after \d+ calls: Stop was pressed\. The picture is as far as it got\.$/);
      assert.deepEqual([after.calls, after.save], ["", "Save PNG (unfinished)"]);
      assert.equal(after.picture[16 + 100 * 320 + 210], 14, "the ring drawn so far");
    });
  });

  test("the time limit is the page's choice, kept with the files", async () => {
    await inOwnBrowser(async (tab) => {
      // A limit shorter than the page offers, so that the test need not wait.
      await tab.evaluate(() => document.getElementById("limit").append(new Option("0.4 s", "400")));
      await tab.select("#limit", "400");
      await tab.evaluate(() => playground.open("LOOP.BAT", ":AGAIN\r\nGOTO AGAIN\r\n"));
      assert.equal((await state(tab)).note, "The picture is from an earlier run: LOOP.BAT was stopped: the batch file did not end within the time limit of 0.4 s.");
      await tab.evaluate((rings) => playground.open("RINGS.BAT", rings), rings);
      await tab.select("#limit", "0");
      await tab.reload();
      await ready(tab);
      assert.equal(await tab.evaluate(() => document.getElementById("limit").value), "0");
    });
  });

  test("a refused text keeps the last picture that was drawn, and its line is marked", async () => {
    await inOwnBrowser(async (tab) => {
      await tab.evaluate((rings) => playground.open("RINGS.BAT", rings), rings);
      const before = await state(tab);
      const marks = await tab.evaluate(async (text) => {
        playground.setText(text);
        await playground.run();
        await new Promise(requestAnimationFrame);
        return Array.from(document.querySelectorAll(".cm-content .cm-line")).flatMap((line, i) => (line.querySelector(".cm-lintRange-error") ? [i + 1] : []));
      }, rings + "RINGPLOT 1,1,1,1 | MORE\r\n");
      assert.deepEqual(marks, [3]);
      const after = await state(tab);
      assert.deepEqual({ ...after, picture: undefined }, {
        note: "The picture is from an earlier run: RINGS.BAT was refused (see the marked line).",
        calls: "2 of 2 calls (earlier run)",
        save: "Save PNG (earlier run)",
        picture: undefined,
      });
      assert.deepEqual(after.picture, before.picture);
      // Mended: the picture is the latest again.
      await tab.evaluate(async (text) => {
        playground.setText(text);
        await playground.run();
      }, rings + "RINGPLOT 1,1,1,1\r\n");
      assert.deepEqual({ ...(await state(tab)), picture: undefined }, { note: "", calls: "3 of 3 calls", save: "Save PNG", picture: undefined });
    });
  });

  test("while it is drawn, the label counts the calls drawn so far", async () => {
    const labels = await page.tab.evaluate(async () => {
      const seen = [];
      const watcher = new MutationObserver(() => seen.push(document.getElementById("replay-count").textContent));
      watcher.observe(document.getElementById("replay-count"), { childList: true, characterData: true, subtree: true });
      document.getElementById("example").value = "example:DEMO.BAT";
      document.getElementById("example").dispatchEvent(new Event("change"));
      while (playground.busy() || playground.last()?.options.name !== "DEMO.BAT") await new Promise((r) => setTimeout(r, 20));
      watcher.disconnect();
      return seen;
    });
    const counts = labels.map((label) => /^(\d+) of 1002 calls$/.exec(label)).filter(Boolean).map((match) => Number(match[1]));
    assert.ok(counts.length >= 10, `labels seen: ${labels.join(" | ")}`);
    assert.deepEqual(counts, [...counts].sort((a, b) => a - b), "counting up");
    assert.equal(counts.at(-1), 1002);
    assert.ok(counts[0] < 100);
  });
});

describe("a drawing shown as it runs", () => {
  test("is run once, its pictures recorded on the way as the replay shows them", async () => {
    const got = await page.tab.evaluate(async () => {
      const run = mode13.run;
      let runs = 0;
      mode13.run = (...given) => (++runs, run(...given));
      try {
        document.getElementById("example").value = "example:TUNNEL.BAT";
        document.getElementById("example").dispatchEvent(new Event("change"));
        while (playground.busy()) await new Promise((r) => setTimeout(r, 20));
      } finally {
        mode13.run = run;
      }
      const batch = playground.text();
      const { frames, calls } = await mode13.run(batch, { name: "TUNNEL.BAT", frames: 30 });
      const same = [];
      for (const frame of [frames[0], frames[17], frames.at(-1)]) {
        const { adapter } = await mode13.run(batch, { name: "TUNNEL.BAT", stopAfter: frame.calls });
        same.push(adapter.every((byte, i) => byte === frame.adapter[i]));
      }
      return { runs, calls, spaced: frames.map((frame) => frame.calls), same };
    });
    assert.equal(got.runs, 1, "one run for the drawing and its pictures");
    const stride = got.spaced[0];
    assert.ok(got.spaced.length >= 30 && got.spaced.length < 60, `${got.spaced.length} pictures`);
    assert.deepEqual(got.spaced, got.spaced.map((_, i) => (i + 1) * stride), "evenly spaced");
    assert.ok(got.spaced.at(-1) <= got.calls);
    assert.deepEqual(got.same, [true, true, true]);
  });
});

describe("the replay", () => {
  // DEMO.BAT's lines up to its k-th call: what the picture is after k calls.
  const TOOL_LINE = /^(DOT_PLOT|RULEPLOT|RINGPLOT|ORBSHADE|HUEMIXER) /;
  function firstCalls(batch, k) {
    const lines = batch.split("\r\n");
    let calls = 0;
    const end = lines.findIndex((line) => TOOL_LINE.test(line) && ++calls === k);
    return lines.slice(0, end + 1).join("\r\n") + "\r\n";
  }

  test("shows the picture after the slider's number of calls, call by call", async () => {
    const demo = readFileSync(join(web, "examples", "DEMO.BAT"), "latin1");
    await page.tab.evaluate(async () => {
      document.getElementById("example").value = "example:DEMO.BAT";
      document.getElementById("example").dispatchEvent(new Event("change"));
      while (playground.busy() || playground.last()?.options.name !== "DEMO.BAT") await new Promise((r) => setTimeout(r, 20));
    });
    for (const k of [1, 64, 65, 500, 999]) {
      // Moved while the picture is still being drawn as it runs, too.
      const shown = await page.tab.evaluate(async (k) => {
        const slider = document.getElementById("replay");
        slider.value = String(k);
        slider.dispatchEvent(new Event("input"));
        while (document.getElementById("replay-count").textContent !== `${k} of ${slider.max} calls`)
          await new Promise((r) => setTimeout(r, 10));
        return Array.from(playground.adapter());
      }, k);
      const expected = hostRun("DEMO.BAT", firstCalls(demo, k));
      assert.ok(Buffer.from(shown).equals(expected.adapter), `after ${k} calls`);
    }
  });
});

describe("mode13.record records what MODE13 run --record records", () => {
  // A palette cycle: a shaded ball whose entries HUEMIXER turns over in a
  // FOR loop, console text drawn between, so that frames of the DAC alone
  // (a local table in a GIF) and of text come up.
  const CYCLE = [
    "@ECHO OFF", "MODE13", "ORBSHADE 160,100,90,127,1",
    "FOR %%R IN (0 7 14 21 28 35 42 49 56 63) DO HUEMIXER 100,%%R,20,40",
    "ECHO cycling",
    "FOR %%I IN (40 50 60 70 80 90 100 110 120) DO HUEMIXER %%I,63,63,0",
    "RINGPLOT 60,50,30,15",
  ].map((line) => line + "\r\n").join("");
  const batches = () => ({ "DEMO.BAT": readFileSync(join(web, "examples", "DEMO.BAT"), "latin1"), "CYCLE.BAT": CYCLE });
  // The page's options and the host's for the same recording.
  const gifLeftOut = () => readFileSync(join(web, "debian-sources", "giflib.left-out"), "utf8").trim();
  const OPTION_SETS = [
    [{}, []],
    [{ every: 3, scale: 2 }, ["--every", "3", "--scale", "2"]],
    [{ delay: 35, hold: 500, aspect: true }, ["--delay", "35", "--hold", "500", "--aspect"]],
  ];

  // MODE13 run --record FILE on the host: the file's bytes, or the line
  // it said instead.
  function hostRecord(name, batch, format, options) {
    const file = join(mkdtempSync(join(tmpdir(), "mode13-web-record-")), `OUT.${format}`);
    try {
      const done = hostRun(name, batch, {}, [], ["--record", file, ...options]);
      return done.status === 0 ? { bytes: readFileSync(file) } : { said: done.stderr.trim() };
    } finally {
      rmSync(resolve(file, ".."), { recursive: true, force: true });
    }
  }

  async function pageRecord(name, batch, options) {
    const got = await page.tab.evaluate(
      async (name, batch, options) => {
        const bytes = new Uint8Array(Array.from(batch, (c) => c.charCodeAt(0)));
        try {
          return { bytes: Array.from(await mode13.record(bytes, { name, ...options })) };
        } catch (error) {
          return { problem: error.message };
        }
      },
      name, batch, options,
    );
    return got.bytes ? Buffer.from(got.bytes) : got;
  }

  for (const format of ["gif", "apng"])
    for (const [pageOptions, hostOptions] of OPTION_SETS)
      for (const name of ["DEMO.BAT", "CYCLE.BAT"]) {
        const what = `${name} as ${format.toUpperCase()}${hostOptions.length ? ` with ${hostOptions.join(" ")}` : ""}`;
        test(what, async (t) => {
          const formats = await page.tab.evaluate(() => mode13.recordFormats);
          if (!formats.includes(format)) return t.skip(`the page records no ${format.toUpperCase()}: ${gifLeftOut()}`);
          const batch = batches()[name];
          const expected = hostRecord(name, batch, format, hostOptions);
          if (!expected.bytes && /install/i.test(expected.said)) return t.skip(`the host records no ${format}: ${expected.said}`);
          assert.ok(expected.bytes, `the host recorded it: ${expected.said}`);
          const got = await pageRecord(name, batch, { format, ...pageOptions });
          assert.ok(Buffer.isBuffer(got), `the page recorded it: ${got.problem}`);
          const at = firstDifference(got, expected.bytes);
          assert.equal(at, -1, `${what}: the files differ first at byte ${at} of ${expected.bytes.length} (page ${got.length} bytes)`);
        });
      }

  test("a refused batch file is refused with the host's line, and bounds are the host's", async () => {
    const batch = "DOT_PLOT 1,1,1\r\nDIR\r\n";
    const host = hostRecord("BAD.BAT", batch, "apng", []);
    assert.equal(await pageRecord("BAD.BAT", batch, {}).then((got) => got.problem), host.said.replace(/^MODE13 run: /, ""));
    const refused = async (options) => (await pageRecord("OK.BAT", "DOT_PLOT 1,1,1\r\n", options)).problem;
    assert.equal(await refused({ every: 0 }), "every is a whole number from 1 to 100000");
    assert.equal(await refused({ delay: 9 }), "delay is a whole number from 10 to 60000");
    assert.equal(await refused({ scale: 11, aspect: true }), "scale 11 with aspect makes frames 17600 pixels wide; at most 16384");
    assert.equal(await refused({ format: "bmp" }), 'format is "gif" or "apng"');
    if (!(await page.tab.evaluate(() => mode13.recordFormats)).includes("gif"))
      assert.equal(await refused({ format: "gif" }), "this page was built without giflib's source; save an APNG instead");
  });
});

describe("Save animation", () => {
  test("downloads NAME.gif and NAME.apng with MODE13 run --record's bytes, 4:3 as --aspect", async () => {
    const downloads = mkdtempSync(join(tmpdir(), "mode13-web-animations-"));
    const batch = "@ECHO OFF\r\nMODE13\r\nRINGPLOT 160,100,40,14\r\nECHO %1\r\nHUEMIXER 14,63,0,0\r\n";
    try {
      const session = await page.tab.createCDPSession();
      await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
      const formats = await page.tab.evaluate(async (batch) => {
        document.getElementById("name").value = "RING";
        document.getElementById("args").value = "ringed";
        playground.setText(batch);
        await playground.run();
        return mode13.recordFormats;
      }, batch);
      for (const format of formats)
        for (const aspect of [true, false]) {
          const name = `RING.${format}`;
          const dir = mkdtempSync(join(tmpdir(), "mode13-web-record-"));
          const host = hostRun("RING.BAT", batch, {}, ["ringed"], ["--record", join(dir, name), ...(aspect ? ["--aspect"] : [])]);
          const expected = host.status === 0 ? readFileSync(join(dir, name)) : null;
          rmSync(dir, { recursive: true, force: true });
          // A host without giflib records no GIF, and says what to install.
          if (!expected && /install/i.test(host.stderr)) continue;
          assert.equal(host.status, 0, host.stderr);
          await page.tab.evaluate((format, aspect) => {
            document.getElementById("animation-format").value = format;
            document.getElementById("aspect").checked = aspect;
          }, format, aspect);
          await page.tab.click("#save-animation");
          for (let tries = 0; tries < 200 && !readdirSync(downloads).includes(name); ++tries)
            await new Promise((resolve) => setTimeout(resolve, 50));
          assert.ok(readFileSync(join(downloads, name)).equals(expected), `${name}${aspect ? " 4:3" : ""}`);
          rmSync(join(downloads, name));
        }
    } finally {
      rmSync(downloads, { recursive: true, force: true });
    }
  });
});
