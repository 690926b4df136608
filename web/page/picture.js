// The picture on a canvas at 4:3, what lies under the mouse, and the
// palette swatch beside it.
export function createPicture({ canvas, swatch, info, api }) {
  const { WIDTH, HEIGHT, WINDOW_OFFSET, DAC_OFFSET } = api;
  const context = canvas.getContext("2d");
  const swatchContext = swatch.getContext("2d");
  const CELL = swatch.width / 16;
  let adapter = null;
  let rgba = null;
  let pointed = null; // the colour number under the mouse

  const dacOf = (colour) => Array.from(adapter.subarray(DAC_OFFSET + colour * 3, DAC_OFFSET + colour * 3 + 3));
  const hexOf = (colour) => {
    const at = colour * 4;
    return "#" + [0, 1, 2].map((i) => swatchRgba[at + i].toString(16).padStart(2, "0")).join("");
  };
  let swatchRgba = null;

  function describe(colour, where) {
    const [red, green, blue] = dacOf(colour);
    info.textContent = `${where}colour ${colour}, DAC ${red},${green},${blue} (${hexOf(colour)})`;
  }

  // The 256 DAC entries' colours, drawn through the module as the canvas
  // is, from a picture whose first 256 pixels are the colour numbers.
  async function drawSwatch() {
    const probe = new Uint8Array(adapter);
    for (let i = 0; i < 256; ++i) probe[WINDOW_OFFSET + i] = i;
    swatchRgba = (await api.rgba(probe)).subarray(0, 256 * 4);
    for (let i = 0; i < 256; ++i) {
      swatchContext.fillStyle = hexOf(i);
      swatchContext.fillRect((i % 16) * CELL, Math.floor(i / 16) * CELL, CELL, CELL);
    }
    if (pointed !== null) {
      swatchContext.strokeStyle = "#fff";
      swatchContext.lineWidth = 2;
      swatchContext.strokeRect((pointed % 16) * CELL + 1, Math.floor(pointed / 16) * CELL + 1, CELL - 2, CELL - 2);
    }
  }

  async function show(next) {
    adapter = next;
    rgba = await api.rgba(adapter);
    context.putImageData(new ImageData(rgba, WIDTH, HEIGHT), 0, 0);
    await drawSwatch();
  }

  canvas.addEventListener("mousemove", (event) => {
    if (!adapter) return;
    const box = canvas.getBoundingClientRect();
    const x = Math.min(WIDTH - 1, Math.floor(((event.clientX - box.left) / box.width) * WIDTH));
    const y = Math.min(HEIGHT - 1, Math.floor(((event.clientY - box.top) / box.height) * HEIGHT));
    pointed = adapter[WINDOW_OFFSET + y * WIDTH + x];
    describe(pointed, `x ${x}, y ${y}: `);
    drawSwatch();
  });
  swatch.addEventListener("mousemove", (event) => {
    if (!adapter) return;
    const box = swatch.getBoundingClientRect();
    const column = Math.floor(((event.clientX - box.left) / box.width) * 16);
    const row = Math.floor(((event.clientY - box.top) / box.height) * 16);
    pointed = Math.min(255, row * 16 + column);
    describe(pointed, "");
    drawSwatch();
  });

  return { show, adapter: () => adapter };
}
