// window.mode13: the kit in the page. Every run gets a fresh instance of
// the WebAssembly module (compiled once), so that it starts as a DOS
// machine does: the adapter in the state setting mode 13h leaves, and a
// drive holding only the files given. Runs happen in a worker, so that
// the page stays responsive and a batch file that never ends is stopped.

import { fromCp437, toCp437, setUpperHalf } from "./cp437.js";
import { ADAPTER_SIZE, adapterOf, checkedName, makeInstance, problemOf, withBytes } from "./instance.js";

export { ADAPTER_SIZE };
export const WINDOW_OFFSET = 16;
export const DAC_OFFSET = 16 + 65536;
export const WIDTH = 320;
export const HEIGHT = 200;
// MODE13 png --aspect: each pixel 5 wide and 6 tall, 4:3 as a monitor
// showed mode 13h.
const ASPECT = [5, 6];
const LARGEST_SCALE = 16;

// The name a batch file runs under when none is given.
export const DEFAULT_NAME = "PICTURE.BAT";

function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// How long a run may take before it is stopped, unless told otherwise.
const PATIENCE_MS = 10000;

// `moduleCode` is the module's script (it defines createMode13),
// `workerCode` the worker's (worker.js), `wasmBase64` the WebAssembly.
export function createApi({ moduleCode, workerCode, wasmBase64 }) {
  const factory = new Function(`${moduleCode}\nreturn createMode13;`)();
  const compiled = WebAssembly.compile(base64Bytes(wasmBase64));
  const utf8 = new TextDecoder();

  // One instance kept on the page for what holds no state of a run: the
  // code page, PNG files, the canvas's colours, checking an adapter file.
  const first = compiled.then(async (wasm) => {
    const { module } = await makeInstance(factory, wasm);
    const at = module._mode13_cp437_upper_half();
    setUpperHalf(Array.from(new Uint16Array(module.HEAPU8.buffer, at, 128)));
    api.LONGEST_BATCH = module._mode13_longest_batch();
    // The kit's programs, the five tools first with their usage screens.
    for (let program = 0; module.UTF8ToString(module._mode13_program_name(program)); ++program) {
      const at = module._mode13_usage_screen(program);
      const usage = module.HEAPU8.subarray(at, module.HEAPU8.indexOf(0x24, at)); // "$"-terminated code page 437
      api.programs.push({ name: module.UTF8ToString(module._mode13_program_name(program)), usage: fromCp437(usage) });
    }
    return module;
  });

  // The worker that runs batch files, made when first needed and again
  // after a stop; each run waits there for its answer.
  let worker = null;
  let nextId = 0;
  const waiting = new Map();
  function runner(wasm) {
    if (worker) return worker;
    const script = URL.createObjectURL(new Blob([moduleCode, "\n", workerCode], { type: "text/javascript" }));
    worker = new Worker(script);
    URL.revokeObjectURL(script);
    worker.postMessage({ wasm });
    worker.onmessage = ({ data }) => {
      const run = waiting.get(data.id);
      if (!run) return;
      if (data.progress) {
        run.progress = data.progress;
        run.onProgress?.(data.progress);
        return;
      }
      waiting.delete(data.id);
      clearTimeout(run.timer);
      if (data.error) run.reject(new Error(data.error));
      else run.resolve(data.result);
    };
    worker.onerror = (event) => stop(`the run failed: ${event.message}`);
    return worker;
  }

  // Ends every run that has not ended yet; each rejects with `why`.
  function stop(why = "stopped") {
    worker?.terminate();
    worker = null;
    for (const run of waiting.values()) {
      clearTimeout(run.timer);
      // How far it got: the calls and the picture it last told of.
      run.reject(Object.assign(new Error(why), { stopped: true, progress: run.progress ?? null }));
    }
    waiting.clear();
  }

  // Runs `batch` (its text, or its code page 437 bytes) as MODE13 run
  // does, from the adapter's initial state, with `files` on the drive
  // beside it. `stopAfter` ends the run once that many calls have drawn
  // (the replay); `name` is the batch file's name (DEFAULT_NAME); a run
  // that takes longer than `patience` milliseconds (Infinity: no limit) is
  // stopped; `console: false` leaves console text out of the picture
  // (MODE13 run --no-console). `frames` (a count) records that many to
  // twice that many pictures evenly spaced over the run, as the replay
  // shows them (result.frames: { calls, adapter }); `onProgress({ calls,
  // adapter })` is told how far a long run has got, ten times a second.
  // `places: true` gives result.places: the file (an index into its
  // `names`) and line of each call (`file`, `line`, the first 2^20 calls);
  // `lastChangeOf: [x, y]` gives result.lastChange: the number of the call
  // after which that pixel last changed (from 1; 0: no call changed it).
  function run(batch, options) {
    return runInWorker(batch, options, null);
  }
  // The same, recording the run as `record` asks (see record() below).
  async function runInWorker(
    batch,
    {
      args = [],
      files = {},
      name = DEFAULT_NAME,
      stopAfter = -1,
      patience = PATIENCE_MS,
      console: withConsole = true,
      frames = 0,
      onProgress = null,
      places = false,
      lastChangeOf = null,
    } = {},
    record,
  ) {
    if (!(patience > 0)) throw new RangeError("patience is a number of milliseconds above 0, or Infinity");
    await first;
    const wasm = await compiled;
    // A text (the batch file, or another file) is taken as the editor keeps
    // it and saved in code page 437; bytes are taken as they are.
    const bytesOf = (content) => (typeof content === "string" ? toCp437(content) : new Uint8Array(content));
    const request = {
      batch: bytesOf(batch),
      name: checkedName(String(name)),
      files: Object.fromEntries(Object.entries(files).map(([file, content]) => [checkedName(file), bytesOf(content)])),
      args: args.map((arg) => toCp437(String(arg))),
      stopAfter: Number.isFinite(stopAfter) && stopAfter >= 0 ? stopAfter : -1,
      console: withConsole !== false,
      record,
      frames: Number.isInteger(frames) && frames > 0 ? frames : 0,
      places: places === true,
      watch: lastChangeOf ? WINDOW_OFFSET + checkedPixel(lastChangeOf) : -1,
    };
    const id = ++nextId;
    const result = await new Promise((resolve, reject) => {
      const limit = `the batch file did not end within the time limit of ${patience / 1000} s`;
      const timer = Number.isFinite(patience) ? setTimeout(() => stop(limit), patience) : 0;
      waiting.set(id, { resolve, reject, timer, onProgress });
      runner(wasm).postMessage({ id, request });
    });
    result.stdout = utf8.decode(result.stdout);
    result.stderr = utf8.decode(result.stderr);
    return result;
  }

  // Records `batch` as MODE13 run --record FILE.gif or FILE.apng does,
  // with --every, --delay, --hold, --scale and --aspect (their bounds
  // checked by the module), run as run() runs it: the file's bytes.
  async function record(
    batch,
    { format = "apng", every = 1, delay = 20, hold = 2000, scale = 1, aspect = false, ...options } = {},
  ) {
    if (format !== "gif" && format !== "apng") throw new TypeError('format is "gif" or "apng"');
    for (const [option, value] of Object.entries({ every, delay, hold, scale }))
      if (!Number.isInteger(value) || value < 0 || value >= 2 ** 32) throw new TypeError(`${option} is a whole number`);
    const asked = { gif: format === "gif", every, delay, hold, scale, aspect: Boolean(aspect) };
    const result = await runInWorker(batch, { ...options, stopAfter: -1 }, asked);
    if (result.problem) throw new Error(result.problem);
    return result.animation;
  }

  // The offset in display memory of the pixel [x, y].
  function checkedPixel([x, y]) {
    if (!Number.isInteger(x) || !Number.isInteger(y) || x < 0 || x >= WIDTH || y < 0 || y >= HEIGHT)
      throw new RangeError(`a pixel is [x, y] with x from 0 to ${WIDTH - 1} and y from 0 to ${HEIGHT - 1}`);
    return y * WIDTH + x;
  }

  function checkedAdapter(adapter) {
    if (!(adapter instanceof Uint8Array) || adapter.length !== ADAPTER_SIZE)
      throw new TypeError(`an adapter is a Uint8Array of ${ADAPTER_SIZE} bytes`);
    return adapter;
  }

  // The picture of `adapter` as MODE13 png writes it (--scale, --aspect).
  async function png(adapter, { scale = 1, aspect = false } = {}) {
    const module = await first;
    checkedAdapter(adapter);
    if (!Number.isInteger(scale) || scale < 1 || scale > LARGEST_SCALE)
      throw new RangeError(`scale is a whole number from 1 to ${LARGEST_SCALE}`);
    const [across, down] = aspect ? [scale * ASPECT[0], scale * ASPECT[1]] : [scale, scale];
    const length = withBytes(module, adapter, (at) => module._mode13_png(at, across, down));
    if (length === 0) throw new Error(problemOf(module));
    const at = module._mode13_png_bytes();
    return module.HEAPU8.slice(at, at + length);
  }

  // The adapter of one of the kit's PNG files, as MODE13 load gives it.
  async function openPng(bytes) {
    const module = await first;
    if (!withBytes(module, bytes, (at) => module._mode13_open_png(at, bytes.length))) throw new Error(problemOf(module));
    return adapterOf(module);
  }

  // An adapter file (.M13) checked as VGALOAD checks one.
  async function openAdapter(bytes) {
    const module = await first;
    if (!withBytes(module, bytes, (at) => module._mode13_check_adapter(at, bytes.length)))
      throw new Error(problemOf(module));
    return new Uint8Array(bytes);
  }

  // The adapter's visible picture as RGBA, for a canvas's ImageData.
  async function rgba(adapter) {
    const module = await first;
    checkedAdapter(adapter);
    const size = WIDTH * HEIGHT * 4;
    const out = module._malloc(size);
    try {
      withBytes(module, adapter, (at) => module._mode13_rgba(at, out));
      return new Uint8ClampedArray(module.HEAPU8.slice(out, out + size).buffer);
    } finally {
      module._free(out);
    }
  }

  // The initial state: the adapter as setting mode 13h leaves it.
  async function initialAdapter() {
    const module = await first;
    module._mode13_reset();
    return adapterOf(module);
  }

  const api = {
    ready: false,
    loaded: first,
    run,
    record,
    // The formats record() writes: "apng", and "gif" unless the page was
    // built without giflib's source.
    recordFormats: [],
    stop,
    png,
    openPng,
    openAdapter,
    rgba,
    initialAdapter,
    fromCp437: (bytes) => fromCp437(bytes),
    toCp437: (text) => toCp437(text),
    ADAPTER_SIZE,
    // { name, usage } of each program a batch file can call; `usage` is
    // the tool's usage screen ("" for MODE13, VGASAVE and VGALOAD).
    programs: [],
    WIDTH,
    HEIGHT,
    WINDOW_OFFSET,
    DAC_OFFSET,
  };
  first.then((module) => {
    api.recordFormats = module._mode13_records_gif() ? ["gif", "apng"] : ["apng"];
    api.ready = true;
  });
  return api;
}
