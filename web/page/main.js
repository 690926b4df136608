// The playground page: window.mode13 for scripts and tests, and the page
// around it: the batch file's editor, the picture drawn as the batch file
// runs and replayed call by call, saving and opening files, share links.
import assets from "mode13:assets";
import { createApi, DEFAULT_NAME } from "./api.js";
import { createEditor } from "./editor.js";
import { describeTool, fillHelp, toolOf } from "./help.js";
import { createPicture } from "./picture.js";
import { checkedName } from "./instance.js";
import { addSaveAnimation } from "./save_animation.js";
import { fromFragment, LinkProblem, shareFragment } from "./share.js";
import { createWorkspace } from "./workspace.js";

const api = createApi(assets);
window.mode13 = api;

const $ = (id) => document.getElementById(id);
const base64Bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
// The starter first, a short batch file to learn from; then the kit's
// generated examples by name.
const [starter, ...generated] = assets.examples.map(({ name, base64 }) => ({ name, bytes: base64Bytes(base64) }));
const examples = [starter, ...generated.sort((a, b) => a.name.localeCompare(b.name))];
const firstExample = starter;

// The pictures a drawing is shown in as it runs (up to twice as many).
const SHOWN_STEPS = 30;
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
// The largest adapter file or PNG that Open… reads (a batch file: the
// most a run takes); a larger one is refused by its size, unread.
const LARGEST_PICTURE_FILE = 64 << 20;
const inMiB = (bytes) => `${bytes / (1 << 20)} MiB`;

// What the page says of itself (a link it could not open, a file it could
// not read): it stays until the next such notice, whatever runs.
const notice = (text) => ($("notice").textContent = text);

const picture = createPicture({
  canvas: $("picture"),
  swatch: $("swatch"),
  info: $("info"),
  frame: $("frame"),
  cursor: $("cursor"),
  zoom: $("zoom"),
  layout: $("layout"),
  api,
  onPick: (x, y) => findCall(x, y),
});
$("fullscreen").addEventListener("click", () => picture.fullscreen());
// The five tools by name, as their usage screens describe them.
const tools = new Map();
const editor = createEditor($("editor"), {
  onChange: edited,
  onRun: () => runNow(true),
  describe: (program) => (tools.has(program) ? describeTool(tools.get(program)) : null),
});
const slider = $("replay");
const workspace = createWorkspace(notice);

let last = null; // the last whole run: { text, name, args, result }
let runCount = 0; // which run is the latest, so that a slower older one never shows
let animation = 0; // which drawing as it runs is shown; the slider ends it

function batchName() {
  const name = $("name").value.trim().toUpperCase() || DEFAULT_NAME;
  return name.includes(".") ? name : `${name}.BAT`;
}
const batchArgs = () => $("args").value.split(/\s+/).filter(Boolean);
// The user's other files, on drive C: beside the batch file.
function driveFiles(name) {
  const files = {};
  for (const other of workspace.names()) if (other !== name) files[other] = api.toCp437(workspace.get(other).text);
  return files;
}
// What a run is asked for: the batch file's name, its arguments, the console.
const timeLimit = () => Number($("limit").value) || Infinity;
const limitText = () => (Number.isFinite(timeLimit()) ? ` (time limit ${timeLimit() / 1000} s)` : "");
const runOptions = () => ({
  name: batchName(),
  args: batchArgs(),
  files: driveFiles(batchName()),
  console: $("console").checked,
  patience: timeLimit(),
});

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
}

// The slider and its label at `calls` of the `total` the picture's run made.
function showCalls(calls, total) {
  slider.max = String(total);
  slider.value = String(calls);
  $("replay-count").textContent = `${calls} of ${total} calls${pictureKind === "earlier" ? " (earlier run)" : ""}`;
}

// The slider's call named, its line highlighted (none at the end).
function nameCall(calls, total) {
  if (calls > 0 && calls < total) $("call-line").textContent = `call ${calls}: ${placeOf(calls)}`;
  else {
    $("call-line").textContent = "";
    editor.highlight(0);
  }
}

// Where call `number` (from 1) of the last run was made, as "FILE line N",
// and that line highlighted when it is the editor's file.
function placeOf(number) {
  const places = last?.result.places;
  if (!places || number > places.line.length) return "where, is not known (past the first calls kept)";
  const file = places.names[places.file[number - 1]].toUpperCase();
  const line = places.line[number - 1];
  editor.highlight(file === last.options.name ? line : 0);
  return `${file} line ${line}`;
}

// The call that last changed the pixel x, y: found by running the batch
// file again, watching that pixel; its line is highlighted.
async function findCall(x, y) {
  if (!last || pictureKind) {
    $("call-line").textContent = "Run the batch file to find the call that drew a pixel.";
    return;
  }
  const { text, options } = last;
  try {
    const { lastChange } = await running(api.run(text, { ...options, lastChangeOf: [x, y] }));
    if (last?.text !== text) return;
    if (lastChange === 0) {
      editor.highlight(0);
      $("call-line").textContent = `x ${x}, y ${y}: no call changed it`;
    } else $("call-line").textContent = `x ${x}, y ${y}: last changed by call ${lastChange}, ${placeOf(lastChange)}`;
  } catch {
    // Stopped for a newer run.
  }
}

// Whether the picture, the slider and Save PNG are from the run of the
// editor's text: "" when they are, "earlier" when they are from an earlier
// run (the latest was refused, or stopped before it showed anything),
// "unfinished" when the latest was stopped and the picture is as far as
// it got; `note` says why.
let pictureKind = "";
function notePicture(note, kind = note ? "earlier" : "") {
  pictureKind = kind;
  $("picture-state").textContent = note;
  $("view").classList.toggle("earlier", kind !== "");
  $("save-png").textContent = { "": "Save PNG", earlier: "Save PNG (earlier run)", unfinished: "Save PNG (unfinished)" }[kind];
  if (kind === "unfinished") {
    slider.max = "0";
    $("replay-count").textContent = "";
  } else if (last) showCalls(Number(slider.value), last.result.calls);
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
$("stop").addEventListener("click", () => api.stop("Stop was pressed"));

// Runs the editor's batch file; with `drawn`, the picture is shown as it
// runs, in SHOWN_STEPS steps, before the whole of it.
let drawing = 0; // runs of the editor's file not yet shown whole
async function runNow(drawn) {
  ++drawing;
  try {
    await runAndShow(drawn);
  } finally {
    --drawing;
  }
}
async function runAndShow(drawn) {
  if (inFlight > 0) api.stop("stopped for a newer run");
  const count = ++runCount;
  const text = editor.text();
  const options = runOptions();
  const { name } = options;
  const started = performance.now();
  // A long run shows how far it has got, the picture included.
  const onProgress = ({ calls, adapter }) => {
    if (count !== runCount) return;
    picture.show(adapter);
    const seconds = ((performance.now() - started) / 1000).toFixed(1);
    notePicture(`Running ${name}: ${calls} calls in ${seconds} s${limitText()}…`, "unfinished");
  };
  try {
    const result = await running(api.run(text, { ...options, frames: drawn ? SHOWN_STEPS : 0, onProgress, places: true }));
    if (count !== runCount) return;
    showOutcome(result, name);
    // Refused before it drew: the last picture stays, saying whose it is.
    if (result.refused) {
      notePicture(`The picture is from an earlier run: ${name} was refused (see the marked line).`);
      return;
    }
    last = { text, options, result };
    notePicture("");
    nameCall(0, 0);
    // Drawn as it ran, from the pictures the run recorded on its way.
    const shownBy = ++animation;
    for (const frame of result.frames ?? []) {
      if (count !== runCount || shownBy !== animation) return;
      await picture.show(frame.adapter);
      showCalls(frame.calls, result.calls);
      await nextFrame();
    }
    if (count === runCount && shownBy === animation) {
      await picture.show(result.adapter);
      showCalls(result.calls, result.calls);
    }
  } catch (error) {
    // A run stopped for a newer one says nothing: that one shows itself.
    if (count !== runCount) return;
    if (!error.stopped) $("stderr").textContent = `${name}: ${error.message}`;
    else if (!error.progress) notePicture(`The picture is from an earlier run: ${name} was stopped: ${error.message}.`);
    else {
      last = null;
      await picture.show(error.progress.adapter);
      notePicture(`${name} was stopped after ${error.progress.calls} calls: ${error.message}. The picture is as far as it got.`, "unfinished");
    }
  }
}

let editTimer = 0;
function scheduleRun() {
  clearTimeout(editTimer);
  editTimer = setTimeout(() => {
    editTimer = 0;
    runNow(false);
  }, 400);
}

// What the editor shows: one of the user's files ("yours"), or an example
// as the kit has it. An example that is edited becomes the user's own
// file; the example itself stays as it is.
let shown = { kind: "example", name: "" };
let loading = false; // the editor is being given a file, not edited
const exampleNamed = (name) => examples.find((example) => example.name === name);
const exampleText = (name) => api.fromCp437(exampleNamed(name).bytes);

function listFiles() {
  const group = (label, names, kind) => {
    const element = document.createElement("optgroup");
    element.label = label;
    for (const name of names) element.append(new Option(name, `${kind}:${name}`));
    return element;
  };
  const yours = workspace.names();
  $("example").replaceChildren(
    ...(yours.length ? [group("Your files", yours, "yours")] : []),
    group("Examples", examples.map(({ name }) => name), "example"),
  );
  $("example").value = `${shown.kind}:${shown.name}`;
  $("remove").disabled = shown.kind !== "yours";
}

const keepState = () => workspace.setState({ shown, console: $("console").checked, limit: $("limit").value });

// Shows `text` as the file `name` in the editor and runs it, drawn.
function show(kind, name, text, args = "") {
  shown = { kind, name };
  $("name").value = name;
  $("args").value = args;
  loading = true;
  editor.setText(text);
  loading = false;
  clearTimeout(editTimer);
  editTimer = 0;
  listFiles();
  keepState();
  return runNow(true);
}
const showYours = (name) => show("yours", name, workspace.get(name).text, workspace.get(name).args);
const showExample = (name) => show("example", name, exampleText(name));

// A free name beside `name` for a file that is kept aside: NAME~1.BAT on.
function freeName(name) {
  const [stem, extension = ""] = name.split(".");
  for (let n = 1; ; ++n) {
    const free = `${stem.slice(0, 7 - String(n).length)}~${n}${extension ? "." + extension : ""}`;
    if (!workspace.get(free)) return free;
  }
}
// Keeps `text` as the user's file `name`; a different file of that name
// that was there is kept aside under a free name, never lost.
function keep(name, entry) {
  const before = workspace.get(name);
  if (before && (before.text !== entry.text || before.args !== entry.args)) {
    const aside = freeName(name);
    workspace.put(aside, before);
    notice(`Your earlier ${name} is kept as ${aside}.`);
  }
  workspace.put(name, entry);
}

// The editor's text, name and arguments kept as the user's file; an
// example left as it is stays an example.
let saveTimer = 0;
function save() {
  clearTimeout(saveTimer);
  saveTimer = 0;
  const { name } = shown;
  if (!name) return; // nothing shown yet
  const entry = { text: editor.text(), args: $("args").value };
  if (shown.kind === "example" && entry.text === exampleText(name) && entry.args === "") return;
  if (shown.kind === "example") keep(name, entry);
  else workspace.put(name, entry);
  if (shown.kind !== "yours") {
    shown = { kind: "yours", name };
    listFiles();
    keepState();
  }
}
function edited() {
  if (loading) return;
  clearTimeout(saveTimer);
  saveTimer = setTimeout(save, 250);
  scheduleRun();
}
// What is typed is kept even when the page goes away within the moment.
window.addEventListener("pagehide", () => saveTimer && save());
document.addEventListener("visibilitychange", () => document.hidden && saveTimer && save());

// A new name in the File field renames the shown file.
$("name").addEventListener("change", () => {
  const name = batchName();
  const was = shown.name;
  if (name === was) return ($("name").value = name);
  try {
    checkedName(name);
  } catch (error) {
    notice(error.message);
    $("name").value = was;
    return;
  }
  if (workspace.get(name)) {
    notice(`You have a file named ${name} already; choose another name.`);
    $("name").value = was;
    return;
  }
  save();
  if (shown.kind === "yours") workspace.remove(was);
  shown = { kind: "yours", name };
  $("name").value = name;
  save();
  listFiles();
  keepState();
  runNow(false);
});
$("args").addEventListener("change", () => {
  save();
  runNow(false);
});
$("console").addEventListener("change", () => {
  keepState();
  runNow(false);
});
$("limit").addEventListener("change", keepState);

$("example").addEventListener("change", () => {
  save();
  const [kind, name] = $("example").value.split(/:(.*)/);
  if (kind === "yours" && workspace.get(name)) showYours(name);
  else if (kind === "example" && exampleNamed(name)) showExample(name);
});
$("new").addEventListener("click", () => {
  save();
  let name = "NEW.BAT";
  for (let n = 2; workspace.get(name); ++n) name = `NEW${n}.BAT`;
  workspace.put(name, { text: "", args: "" });
  showYours(name);
  editor.view.focus();
});
$("remove").addEventListener("click", () => {
  if (shown.kind !== "yours" || !confirm(`Remove ${shown.name} from your files? It is not kept anywhere else.`)) return;
  workspace.remove(shown.name);
  showExample(firstExample.name);
});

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
      showCalls(calls, result.calls);
      nameCall(calls, result.calls);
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

$("run").addEventListener("click", () => runNow(true));
// Ctrl+Enter runs from anywhere on the page; the editor takes it first.
document.addEventListener("keydown", (event) => {
  if (event.key === "Enter" && (event.ctrlKey || event.metaKey) && !event.defaultPrevented) {
    event.preventDefault();
    runNow(true);
  }
});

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
addSaveAnimation({
  api,
  anchor: $("aspect").parentElement,
  download,
  recording: () => ({ batch: editor.text(), ...runOptions(), aspect: $("aspect").checked, stem: stem() }),
  report: notice,
});
$("save-bat").addEventListener("click", () => download(batchName(), api.toCp437(editor.text()), "application/octet-stream"));
$("save-m13").addEventListener("click", () => download(`${stem()}.M13`, picture.adapter(), "application/octet-stream"));

$("open").addEventListener("click", () => $("open-file").click());
// A file's name as DOS would have it: 8.3, in capitals, what DOS
// refuses in a name left out.
function dosName(fileName) {
  const parts = fileName.toUpperCase().replace(/[^A-Z0-9_$~!#%&'(){}^@`.-]/g, "").split(".");
  const extension = parts.length > 1 ? parts.pop().slice(0, 3) : "BAT";
  return `${parts.join("").slice(0, 8) || "OPENED"}.${extension || "BAT"}`;
}
const isBatchFile = (fileName) => /\.bat$/i.test(fileName);

$("open-file").addEventListener("change", async () => {
  const file = $("open-file").files[0];
  $("open-file").value = "";
  if (!file) return;
  const largest = isBatchFile(file.name) ? api.LONGEST_BATCH : LARGEST_PICTURE_FILE;
  if (file.size > largest) {
    notice(`${file.name}: ${file.size} bytes, more than the ${inMiB(largest)} the page opens`);
    return;
  }
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    notice(`${file.name}: cannot be read: ${error.message}`);
    return;
  }
  // A batch file as DOS saved it: code page 437, its line ends kept.
  if (isBatchFile(file.name)) {
    save();
    const name = dosName(file.name);
    keep(name, { text: api.fromCp437(bytes), args: "" });
    notice(name === file.name ? `${name} opened.` : `${file.name} opened as ${name}.`);
    return showYours(name);
  }
  const isPng = PNG_SIGNATURE.every((byte, i) => bytes[i] === byte);
  try {
    const adapter = isPng ? await api.openPng(bytes) : await api.openAdapter(bytes);
    ++runCount;
    last = null;
    notePicture("");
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

// Copy link: the link that carries the batch file, to the clipboard where
// the browser lets the page write there, and in a one-line field to copy
// from; the page's own address stays as it is.
$("share").addEventListener("click", async () => {
  const name = batchName();
  const fragment = await shareFragment(name, api.toCp437(editor.text()), $("args").value.trim());
  const url = location.href.replace(/#.*$/, "") + fragment;
  const field = document.createElement("input");
  field.id = "share-url";
  field.readOnly = true;
  field.value = url;
  field.setAttribute("aria-label", "The link");
  let said = `A link of ${url.length} characters that opens ${name} and its picture`;
  try {
    await navigator.clipboard.writeText(url);
    said += " is copied.";
  } catch {
    said += ": copy it from here.";
  }
  // A page opened from disk makes links to that file, on this computer.
  if (location.protocol === "file:")
    said += " This page is opened from a file, so the link works only where that file is: put the page on a web server to share links.";
  $("share-link").replaceChildren(said, " ", field);
  field.select();
});

// The batch file of the link this page was opened with (kept as the
// user's file, and the link then taken off the address, so that a reload
// shows what was made of it), else the file shown last, else the first
// example.
async function loadFromLocation() {
  try {
    const shared = await fromFragment(location.hash, api.LONGEST_BATCH);
    if (shared) {
      save();
      history.replaceState(null, "", location.pathname + location.search);
      const name = shared.name && isName(shared.name) ? shared.name : DEFAULT_NAME;
      const text = api.fromCp437(shared.bytes);
      if (exampleNamed(name) && text === exampleText(name) && !shared.args) return showExample(name);
      keep(name, { text, args: shared.args });
      return showYours(name);
    }
  } catch (error) {
    if (!(error instanceof LinkProblem)) throw error;
    notice(`${error.message}; showing an example instead.`);
    return showExample(firstExample.name);
  }
  const { shown: was, console: withConsole, limit } = workspace.state();
  if (withConsole === false) $("console").checked = false;
  if ([...$("limit").options].some((option) => option.value === limit)) $("limit").value = limit;
  if (was?.kind === "yours" && workspace.get(was.name)) return showYours(was.name);
  if (was?.kind === "example" && exampleNamed(was.name)) return showExample(was.name);
  return showExample(firstExample.name);
}
function isName(name) {
  try {
    return checkedName(name) === name;
  } catch {
    return false;
  }
}
window.addEventListener("hashchange", () => /[#&]bat=/.test(location.hash) && loadFromLocation());

// For tests and scripts: the page's own state.
window.playground = {
  ready: false,
  text: () => editor.text(),
  setText: (text) => editor.setText(text),
  // Shows `text` as the user's file `name` (replacing one of that name)
  // and runs it as the page does.
  open(name, text, args = "") {
    save();
    workspace.put(checkedName(name), { text, args });
    return showYours(name);
  },
  adapter: () => picture.adapter(),
  run: () => runNow(false),
  last: () => last,
  // How many runs of the editor's file there have been; whether one is
  // still to come or to be shown.
  runs: () => runCount,
  busy: () => drawing > 0 || editTimer !== 0,
};

$("help").addEventListener("click", () => {
  $("help-panel").hidden = !$("help-panel").hidden;
  $("help").setAttribute("aria-expanded", String(!$("help-panel").hidden));
});

api.loaded
  .then(() => {
    for (const program of api.programs) {
      const tool = toolOf(program);
      if (tool) tools.set(program.name, tool);
    }
    editor.setPrograms(api.programs.map(({ name }) => name));
    fillHelp($("help-panel"), api.programs);
  })
  .then(loadFromLocation)
  .then(() => (window.playground.ready = true));
