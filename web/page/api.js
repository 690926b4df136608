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

// Where the files of a run live in the module's file system: the drive's
// one folder, the current directory of the run.
const DRIVE = "/C";

// Ends a run at the call the replay asks for; thrown through the
// WebAssembly frames, so that instance is given up afterwards.
class StopAtCall extends Error {}

function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function createApi(factory, wasmBase64) {
  const compiled = WebAssembly.compile(base64Bytes(wasmBase64));
  let cp437Ready = null;

  // A new instance; `hooks.onCall` is told of each call that draws.
  async function instance(hooks = {}) {
    const wasm = await compiled;
    const stdout = [];
    const module = await factory({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((made) => receive(made, wasm));
        return {};
      },
      stdout: (byte) => byte !== null && stdout.push(byte),
      stderr: () => {},
      print: () => {},
      printErr: () => {},
      onCall: hooks.onCall,
    });
    if (!cp437Ready) {
      const at = module._mode13_cp437_upper_half();
      setUpperHalf(Array.from(new Uint16Array(module.HEAPU8.buffer, at, 128)));
      cp437Ready = true;
    }
    module.FS.mkdir(DRIVE);
    module.FS.chdir(DRIVE);
    return { module, stdout };
  }

  function adapterOf(module) {
    const at = module._mode13_adapter();
    return module.HEAPU8.slice(at, at + ADAPTER_SIZE);
  }

  function withBytes(module, bytes, use) {
    const at = module._malloc(bytes.length + 1);
    module.HEAPU8.set(bytes, at);
    try {
      return use(at, bytes.length);
    } finally {
      module._free(at);
    }
  }

  const utf8 = new TextDecoder();

  // Runs the five programs' calls one after another from the initial
  // state: [[tool number, command tail], ...] (0 DOT_PLOT, 1 RULEPLOT,
  // 2 RINGPLOT, 3 ORBSHADE, 4 HUEMIXER; the tail as DOS hands it over,
  // blank first).
  async function calls(list) {
    const { module, stdout } = await instance();
    module._mode13_reset();
    const statuses = list.map(([tool, tail]) =>
      withBytes(module, toCp437(tail), (at, length) => module._mode13_call(tool, at, length)),
    );
    return { statuses, stdout: utf8.decode(new Uint8Array(stdout)), adapter: adapterOf(module) };
  }

  return { ready: true, calls, ADAPTER_SIZE, WIDTH, HEIGHT, fromCp437, toCp437, _instance: instance, _adapterOf: adapterOf };
}
