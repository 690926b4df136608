// window.mode13: the kit in the page. Every run gets a fresh instance of
// the WebAssembly module (compiled once), so that it starts as a DOS
// machine does: the adapter in the state setting mode 13h leaves, and a
// drive holding only the files given.

import { fromCp437, toCp437, setUpperHalf } from "./cp437.js";

export const ADAPTER_SIZE = 66320;
export const WINDOW_OFFSET = 16;
export const DAC_OFFSET = 16 + 65536;
export const WIDTH = 320;
export const HEIGHT = 200;
// MODE13 png --aspect: each pixel 5 wide and 6 tall, 4:3 as a monitor
// showed mode 13h.
const ASPECT = [5, 6];
const LARGEST_SCALE = 16;

// The drive's one folder, the current directory of a run.
const DRIVE = "/C";
// The name a batch file runs under when none is given.
export const DEFAULT_NAME = "PICTURE.BAT";

// Ends a run at the call the replay asks for; thrown through the
// WebAssembly frames, so that instance is given up afterwards.
class StopAtCall extends Error {}

function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// A DOS file name of the drive: 8.3, no folder, no device.
function checkedName(name) {
  if (!/^[A-Za-z0-9_$~!#%&'(){}^@`-]{1,8}(\.[A-Za-z0-9_$~!#%&'(){}^@`-]{0,3})?$/.test(name))
    throw new TypeError(`not a DOS file name (8.3, no folder): ${name}`);
  return name;
}

export function createApi(factory, wasmBase64) {
  const compiled = WebAssembly.compile(base64Bytes(wasmBase64));
  const utf8 = new TextDecoder();

  // A new instance. `onCall` is told of each call that passed its checks.
  async function instance(onCall) {
    const wasm = await compiled;
    const stdout = [];
    const module = await factory({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((made) => receive(made, wasm));
        return {};
      },
      // No terminal: PAUSE reads no key (standard input is at its end) and
      // texts are not wrapped.
      stdin: () => null,
      stdout: (byte) => stdout.push(byte & 0xff),
      stderr: () => {},
      print: () => {},
      printErr: () => {},
      onCall,
    });
    module.FS.mkdir(DRIVE);
    module.FS.chdir(DRIVE);
    return { module, stdout };
  }

  // One instance kept for what holds no state of a run: the code page,
  // PNG files, the canvas's colours, checking an adapter file.
  const first = instance().then(({ module }) => {
    const at = module._mode13_cp437_upper_half();
    setUpperHalf(Array.from(new Uint16Array(module.HEAPU8.buffer, at, 128)));
    return module;
  });

  const adapterOf = (module) => {
    const at = module._mode13_adapter();
    return module.HEAPU8.slice(at, at + ADAPTER_SIZE);
  };
  const problemOf = (module) => module.UTF8ToString(module._mode13_problem());

  function withBytes(module, bytes, use) {
    const at = module._malloc(bytes.length + 1);
    module.HEAPU8.set(bytes, at);
    try {
      return use(at);
    } finally {
      module._free(at);
    }
  }

  // Runs `batch` (its text, or its code page 437 bytes) as MODE13 run
  // does, from the adapter's initial state, with `files` on the drive
  // beside it. `stopAfter` ends the run before the call after that many
  // calls (the replay); `name` is the batch file's name (DEFAULT_NAME).
  async function run(batch, { args = [], files = {}, name = DEFAULT_NAME, stopAfter = Infinity } = {}) {
    await first;
    let calls = 0;
    const { module, stdout } = await instance(() => {
      if (calls === stopAfter) throw new StopAtCall();
      ++calls;
    });
    const FS = module.FS;
    for (const [fileName, bytes] of Object.entries(files)) FS.writeFile(checkedName(fileName), bytes);
    FS.writeFile(checkedName(name), typeof batch === "string" ? toCp437(batch) : batch);

    // The name and the arguments as C strings of code page 437, as a DOS
    // command line holds them.
    const strings = [name, ...args].map((text) => {
      const bytes = toCp437(String(text));
      const at = module._malloc(bytes.length + 1);
      module.HEAPU8.set(bytes, at);
      module.HEAPU8[at + bytes.length] = 0;
      return at;
    });
    const vector = module._malloc(4 * Math.max(1, args.length));
    new Uint32Array(module.HEAPU8.buffer, vector, args.length).set(strings.slice(1));
    let status;
    let stopped = false;
    try {
      status = module._mode13_run(strings[0], vector, args.length);
    } catch (error) {
      if (!(error instanceof StopAtCall)) throw error;
      stopped = true;
    }
    const result = { errorlevel: status, stdout: utf8.decode(new Uint8Array(stdout)), adapter: adapterOf(module), calls };
    if (stopped) {
      result.errorlevel = undefined;
      result.stopped = true;
    } else if (status < 0) {
      result.errorlevel = 2;
      result.problem = problemOf(module);
    }
    // The files the batch file left on the drive, for a look or a save.
    result.files = {};
    for (const entry of FS.readdir(".")) {
      if (entry === "." || entry === "..") continue;
      if (FS.isFile(FS.stat(entry).mode)) result.files[entry] = FS.readFile(entry);
    }
    return result;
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
    png,
    openPng,
    openAdapter,
    rgba,
    initialAdapter,
    fromCp437: (bytes) => fromCp437(bytes),
    toCp437: (text) => toCp437(text),
    ADAPTER_SIZE,
    WIDTH,
    HEIGHT,
    WINDOW_OFFSET,
    DAC_OFFSET,
  };
  first.then(() => (api.ready = true));
  return api;
}
