// The worker that runs batch files for window.mode13, so that the page
// stays responsive and a batch file that never ends can be stopped. Its
// script is the module's (createMode13) followed by this.
import { runBatch } from "./instance.js";

let wasm = null;
self.onmessage = async ({ data }) => {
  if (data.wasm) {
    wasm = data.wasm;
    return;
  }
  try {
    const progress = (calls, adapter) => self.postMessage({ id: data.id, progress: { calls, adapter } }, [adapter.buffer]);
    const result = await runBatch(createMode13, wasm, data.request, progress);
    self.postMessage({ id: data.id, result });
  } catch (error) {
    self.postMessage({ id: data.id, error: String(error.message ?? error) });
  }
};
