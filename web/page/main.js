// The playground page: window.mode13 for scripts and tests, and the page
// around it: the batch file's editor, the picture drawn as the batch file
// runs and replayed call by call, saving and opening files, share links.
import assets from "mode13:assets";
import { createApi, DEFAULT_NAME } from "./api.js";
import { createEditor } from "./editor.js";
import { createPicture } from "./picture.js";
import { fromFragment, LinkProblem, shareFragment } from "./share.js";

const api = createApi(assets);
window.mode13 = api;

const $ = (id) => document.getElementById(id);
const base64Bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
const examples = assets.examples
  .map(({ name, base64 }) => ({ name, bytes: base64Bytes(base64) }))
  .sort((a, b) => a.name.localeCompare(b.name));
// The sunset first: the kit's demo picture.
const firstExample = examples.find(({ name }) => name === "DEMO.BAT") ?? examples[0];

// A drawing's steps when it is shown as it runs, and how long each stays.
const SHOWN_STEPS = 30;
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
// The largest adapter file or PNG that Open… reads (a batch file: the
// most a run takes); a larger one is refused by its size, unread.
const LARGEST_PICTURE_FILE = 64 << 20;
const inMiB = (bytes) => `${bytes / (1 << 20)} MiB`;

// What the page says of itself (a link it could not open, a file it could
// not read): it stays until the next such notice, whatever runs.
const notice = (text) => ($("notice").textContent = text);

const picture = createPicture({ canvas: $("picture"), swatch: $("swatch"), info: $("info"), api });
const editor = createEditor($("editor"), () => scheduleRun());
const slider = $("replay");

let last = null; // the last whole run: { text, name, args, result }
let runCount = 0; // which run is the latest, so that a slower older one never shows
let animation = 0; // which drawing as it runs is shown; the slider ends it

function batchName() {
  const name = $("name").value.trim().toUpperCase() || DEFAULT_NAME;
  return name.includes(".") ? name : `${name}.BAT`;
}
const batchArgs = () => $("args").value.split(/\s+/).filter(Boolean);
// What a run is asked for: the batch file's name, its arguments, the console.
const runOptions = () => ({ name: batchName(), args: batchArgs(), console: $("console").checked });

// MODE13 run's lines on standard error that name a place: FILE:LINE: and
// what happened there; the refusal that ends a run names MODE13 run first.
const PLACED = /^(MODE13 run: )?(.*?):(\d+): /;

function showOutcome(result, name) {
  $("stdout").textContent = result.stdout;
  $("stderr").textContent = result.stderr;
  $("errorlevel").textContent = `ERRORLEVEL ${result.errorlevel}`;
  // Each line of the batch file in the editor that a line names is marked
  // with it: a refusal as an error, a call that failed as a warning.
  const marks = [];
  for (const text of result.stderr.split("\n")) {
    const at = PLACED.exec(text);
    if (at && at[2].toUpperCase() === name)
      marks.push({ line: Number(at[3]), message: text.slice(at[1]?.length ?? 0), severity: at[1] ? "error" : "warning" });
  }
  editor.mark(marks);
  slider.max = String(result.calls);
  slider.value = String(result.calls);
  $("replay-count").textContent = `${result.calls} of ${result.calls} calls`;
}

// The next frame, or a moment where the page is hidden and draws no frames.
const nextFrame = () =>
  new Promise((resolve) => (document.hidden ? setTimeout(resolve, 16) : requestAnimationFrame(resolve)));

// Runs in flight; a new run from the editor stops them, so that a batch
// file that never ends gives way to the next version of it.
let inFlight = 0;
async function running(request) {
  ++inFlight;
  const slow = setTimeout(() => ($("stop").hidden = false), 300);
  try {
    return await request;
  } finally {
    clearTimeout(slow);
    if (--inFlight === 0) $("stop").hidden = true;
  }
}
$("stop").addEventListener("click", () => api.stop("stopped with Stop"));

// Runs the editor's batch file; with `drawn`, the picture is shown as it
// runs, in SHOWN_STEPS steps, before the whole of it.
async function runNow(drawn) {
  if (inFlight > 0) api.stop("stopped for a newer run");
  const count = ++runCount;
  const text = editor.text();
  const options = runOptions();
  const { name } = options;
  try {
    const result = await running(api.run(text, options));
    if (count !== runCount) return;
    last = { text, options, result };
    showOutcome(result, name);
    const shownBy = ++animation;
    if (drawn && result.calls > 1) {
      const steps = Math.min(SHOWN_STEPS, result.calls);
      for (let step = 1; step < steps && count === runCount && shownBy === animation; ++step) {
        const stopAfter = Math.round((result.calls * step) / steps);
        const partial = await running(api.run(text, { ...options, stopAfter }));
        if (count !== runCount || shownBy !== animation) return;
        await picture.show(partial.adapter);
        await nextFrame();
      }
    }
    if (count === runCount && shownBy === animation) await picture.show(result.adapter);
  } catch (error) {
    // A run stopped for a newer one says nothing; any other failure is
    // shown where a refusal would be.
    if (count === runCount) $("stderr").textContent = `${name}: ${error.message}`;
  }
}

let editTimer = 0;
function scheduleRun() {
  clearTimeout(editTimer);
  editTimer = setTimeout(() => runNow(false), 400);
}

// The replay: the picture after the slider's number of calls. Only the
// latest position is drawn when the slider moves faster than runs end.
let replaying = false;
let wanted = null;
async function replay() {
  if (replaying || !last) return;
  replaying = true;
  while (wanted !== null) {
    const calls = wanted;
    wanted = null;
    const { text, options, result } = last;
    try {
      const adapter =
        calls >= result.calls ? result.adapter : (await running(api.run(text, { ...options, stopAfter: calls }))).adapter;
      await picture.show(adapter);
      $("replay-count").textContent = `${calls} of ${result.calls} calls`;
    } catch {
      // Stopped for a newer run: that one shows its own picture.
    }
  }
  replaying = false;
}
slider.addEventListener("input", () => {
  ++animation;
  wanted = Number(slider.value);
  replay();
});

function loadBatch(name, bytes, args = "") {
  $("name").value = name;
  $("args").value = args;
  clearTimeout(editTimer);
  editor.setText(api.fromCp437(bytes));
  clearTimeout(editTimer);
  return runNow(true);
}

for (const { name } of examples) $("example").append(new Option(name, name));
$("example").addEventListener("change", () => {
  const chosen = examples.find(({ name }) => name === $("example").value);
  if (chosen) loadBatch(chosen.name, chosen.bytes);
});
$("run").addEventListener("click", () => runNow(true));
document.addEventListener("keydown", (event) => {
  if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    runNow(true);
  }
});
for (const id of ["name", "args", "console"]) $(id).addEventListener("change", () => runNow(false));

function download(name, bytes, type) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}
const stem = () => batchName().replace(/\.[^.]*$/, "");

$("save-png").addEventListener("click", async () => {
  const png = await api.png(picture.adapter(), { aspect: $("aspect").checked });
  download(`${stem()}.png`, png, "image/png");
});
$("save-bat").addEventListener("click", () => download(batchName(), api.toCp437(editor.text()), "application/octet-stream"));
$("save-m13").addEventListener("click", () => download(`${stem()}.M13`, picture.adapter(), "application/octet-stream"));

$("open").addEventListener("click", () => $("open-file").click());
$("open-file").addEventListener("change", async () => {
  const file = $("open-file").files[0];
  $("open-file").value = "";
  if (!file) return;
  if (file.size > LARGEST_PICTURE_FILE) {
    notice(`${file.name}: ${file.size} bytes, more than the ${inMiB(LARGEST_PICTURE_FILE)} the page opens`);
    return;
  }
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    notice(`${file.name}: cannot be read: ${error.message}`);
    return;
  }
  const isPng = PNG_SIGNATURE.every((byte, i) => bytes[i] === byte);
  try {
    const adapter = isPng ? await api.openPng(bytes) : await api.openAdapter(bytes);
    ++runCount;
    last = null;
    slider.max = "0";
    $("replay-count").textContent = "";
    $("stdout").textContent = "";
    $("stderr").textContent = "";
    $("errorlevel").textContent = "";
    await picture.show(adapter);
    $("info").textContent = `${file.name} opened.`;
  } catch (error) {
    notice(`${file.name}: ${error.message}`);
  }
});

$("share").addEventListener("click", async () => {
  const fragment = await shareFragment(batchName(), api.toCp437(editor.text()), $("args").value.trim());
  history.replaceState(null, "", fragment);
  const link = document.createElement("a");
  link.href = location.href;
  link.textContent = location.href;
  $("share-link").replaceChildren("Link to this batch file: ", link);
  try {
    await navigator.clipboard.writeText(location.href);
    $("share-link").append(" (copied)");
  } catch {
    // No clipboard from here (a file:// page, or no permission): the link
    // stays on the page to copy.
  }
});

// The batch file of the link this page was opened with, else the first
// example.
async function loadFromLocation() {
  try {
    const shared = await fromFragment(location.hash, api.LONGEST_BATCH);
    if (shared) return loadBatch(shared.name || DEFAULT_NAME, shared.bytes, shared.args);
  } catch (error) {
    if (!(error instanceof LinkProblem)) throw error;
    notice(`${error.message}; showing an example instead.`);
  }
  $("example").value = firstExample.name;
  return loadBatch(firstExample.name, firstExample.bytes);
}
window.addEventListener("hashchange", loadFromLocation);

// For tests and scripts: the page's own state.
window.playground = {
  ready: false,
  text: () => editor.text(),
  setText: (text) => editor.setText(text),
  adapter: () => picture.adapter(),
  run: () => runNow(false),
  last: () => last,
};

api.loaded
  .then(loadFromLocation)
  .then(() => (window.playground.ready = true));
