// Instances of the WebAssembly module, and a batch file's run in one: the
// part of window.mode13 that runs in its worker as well as on the page.
export const ADAPTER_SIZE = 66320;

// The drive's one folder, the current directory of a run.
const DRIVE = "/C";
// Standard error kept of one run; beyond it the text is dropped, so that
// a batch file that fails for ever cannot fill the memory before it is
// stopped. (Standard output is kept by the module, mode13_stdout.)
const LONGEST_OUTPUT = 1 << 20;

// Ends a run at the call the replay asks for; thrown through the
// WebAssembly frames, so that instance is given up afterwards.
class StopAtCall extends Error {}

// mode13_run's status for a batch file refused before its first line ran.
const REFUSED = -1;

// A DOS file name of the drive: 8.3, no folder.
export function checkedName(name) {
  if (!/^[A-Za-z0-9_$~!#%&'(){}^@`-]{1,8}(\.[A-Za-z0-9_$~!#%&'(){}^@`-]{0,3})?$/.test(name))
    throw new TypeError(`not a DOS file name (8.3, no folder): ${name}`);
  return name;
}

// A new instance of the compiled module `wasm` made by emscripten's
// `factory`; `onCall` is told of each call that passed its checks.
export async function makeInstance(factory, wasm, onCall) {
  const stderr = [];
  const module = await factory({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasm, imports).then((made) => receive(made, wasm));
      return {};
    },
    // No terminal: PAUSE reads no key (standard input is at its end) and
    // texts are not wrapped.
    stdin: () => null,
    stdout: () => {},
    stderr: (byte) => stderr.length < LONGEST_OUTPUT && stderr.push(byte & 0xff),
    print: () => {},
    printErr: () => {},
    onCall,
  });
  module.FS.mkdir(DRIVE);
  module.FS.chdir(DRIVE);
  return { module, stderr };
}

export function adapterOf(module) {
  const at = module._mode13_adapter();
  return module.HEAPU8.slice(at, at + ADAPTER_SIZE);
}

export const problemOf = (module) => module.UTF8ToString(module._mode13_problem());

// Copies `bytes` into the module's memory, NUL behind them, for `use(at)`.
export function withBytes(module, bytes, use) {
  const at = module._malloc(bytes.length + 1);
  module.HEAPU8.set(bytes, at);
  module.HEAPU8[at + bytes.length] = 0;
  try {
    return use(at);
  } finally {
    module._free(at);
  }
}

// How often a run that takes long tells how far it has got.
const PROGRESS_MS = 100;

// Runs the batch file `name` (`batch`, its bytes) with `files` beside it
// and `args` (code page 437 bytes each) in a fresh instance, as MODE13 run
// does from the adapter's initial state, console text drawn into the
// picture unless `console` is false. `stopAfter` ends the run once that
// many calls have drawn. With `frames` (a count), the result also holds
// that many to twice that many pictures evenly spaced over the run, each
// as the replay would show it after its number of calls. `progress(calls,
// adapter)` is told how far a run has got every PROGRESS_MS. With `record`
// ({ gif, every, delay, hold, scale, aspect }) the run is recorded as
// MODE13 run --record records it, the file's bytes in `animation`.
export async function runBatch(factory, wasm, request, progress) {
  const { batch, name, files, args, stopAfter, console, frames: wanted = 0, watch = -1, record } = request;
  let calls = 0;
  // The watched pixel (an offset into the adapter, or -1): its colour at
  // the last call, and the call after which it last changed.
  let watched = -1;
  let changer = 0;
  const look = () => {
    const now = module.HEAPU8[module._mode13_adapter() + watch];
    if (now !== watched && calls > 0) changer = calls;
    watched = now;
  };
  let frames = [];
  let stride = 1; // the calls between two frames kept
  let nextProgress = performance.now() + PROGRESS_MS;
  const { module, stderr } = await makeInstance(factory, wasm, () => {
    if (calls === stopAfter) throw new StopAtCall();
    // Here the adapter is as the replay shows it after `calls` calls: the
    // next one has only passed its checks.
    if (wanted > 0 && calls > 0 && calls % stride === 0) {
      frames.push({ calls, adapter: adapterOf(module) });
      // Twice as many as wanted: every other one goes, the rest stay evenly spaced.
      if (frames.length === 2 * wanted) {
        stride *= 2;
        frames = frames.filter((frame) => frame.calls % stride === 0);
      }
    }
    if (watch >= 0) look();
    if (progress && (calls & 63) === 0 && performance.now() >= nextProgress) {
      progress(calls, adapterOf(module));
      nextProgress = performance.now() + PROGRESS_MS;
    }
    ++calls;
  });
  const FS = module.FS;
  for (const [fileName, bytes] of Object.entries(files)) FS.writeFile(checkedName(fileName), bytes);
  FS.writeFile(checkedName(name), batch);

  const strings = [new TextEncoder().encode(name), ...args].map((bytes) => {
    const at = module._malloc(bytes.length + 1);
    module.HEAPU8.set(bytes, at);
    module.HEAPU8[at + bytes.length] = 0;
    return at;
  });
  const vector = module._malloc(4 * Math.max(1, args.length));
  new Uint32Array(module.HEAPU8.buffer, vector, args.length).set(strings.slice(1));
  let status;
  let animation;
  let stopped = false;
  try {
    if (!record) status = module._mode13_run(strings[0], vector, args.length, console ? 0 : 1);
    else {
      const { gif, every, delay, hold, scale, aspect } = record;
      const length = module._mode13_record(strings[0], vector, args.length, gif ? 1 : 0, every, delay, hold, scale,
        aspect ? 1 : 0, console ? 0 : 1);
      const at = module._mode13_animation_bytes();
      animation = module.HEAPU8.slice(at, at + length);
      status = length > 0 ? 0 : -1;
    }
  } catch (error) {
    if (!(error instanceof StopAtCall)) throw error;
    stopped = true;
  }
  const stdout = module.HEAPU8.slice(module._mode13_stdout(), module._mode13_stdout() + module._mode13_stdout_length());
  const result = { errorlevel: status, stdout, adapter: adapterOf(module), calls };
  if (record) result.animation = animation;
  if (stopped) {
    result.errorlevel = undefined;
    result.stopped = true;
  } else if (status < 0) {
    // Refused before it drew, or stopped at a line: MODE13 run says so on
    // standard error, naming itself, and ends with status 2.
    result.errorlevel = 2;
    result.problem = problemOf(module);
    result.refused = status === REFUSED;
    stderr.push(...new TextEncoder().encode(`MODE13 run: ${result.problem}\n`));
  }
  result.stderr = new Uint8Array(stderr);
  if (wanted > 0) result.frames = frames;
  if (watch >= 0) {
    look();
    result.lastChange = changer;
  }
  if (request.places) {
    const count = module._mode13_places();
    const names = Array.from({ length: module._mode13_place_file_count() }, (_, i) => module.UTF8ToString(module._mode13_place_file(i)));
    result.places = {
      names,
      file: new Uint16Array(module.HEAPU8.buffer, module._mode13_place_files(), count).slice(),
      line: new Uint32Array(module.HEAPU8.buffer, module._mode13_place_lines(), count).slice(),
    };
  }
  // The files the batch file left on the drive, for a look or a save.
  result.files = {};
  for (const entry of FS.readdir(".")) {
    if (entry === "." || entry === "..") continue;
    if (FS.isFile(FS.stat(entry).mode)) result.files[entry] = FS.readFile(entry);
  }
  return result;
}
