// The picture on a canvas at 4:3, scaled to the room it has (in whole
// screen pixels per picture pixel where it fits), zoomed or full screen;
// what lies under the mouse or the keyboard's cursor, and the palette
// swatch beside it.
//
// `onPick(x, y)` is told of a pixel clicked, or chosen with Enter.
// `layout` is the element that holds the editor and the picture side by
// side (its --editor-min the editor's narrowest, --wide the media query
// under which they stand one above the other).
export function createPicture({ canvas, swatch, info, frame, cursor, zoom, layout, api, onPick }) {
  const { WIDTH, HEIGHT, WINDOW_OFFSET, DAC_OFFSET } = api;
  // Mode 13h's 320 x 200 pixels fill a 4:3 screen: 320 x 240 at 1x.
  const SHOWN_HEIGHT = (WIDTH * 3) / 4;
  const context = canvas.getContext("2d");
  const swatchContext = swatch.getContext("2d");
  const CELL = swatch.width / 16;
  const IDLE = info.textContent;
  let adapter = null;
  let pointed = null; // the colour number under the mouse or the cursor
  let at = null; // the keyboard's cursor: { x, y }, while the picture has the focus
  let swatchRgba = null;

  const dacOf = (colour) => Array.from(adapter.subarray(DAC_OFFSET + colour * 3, DAC_OFFSET + colour * 3 + 3));
  const hexOf = (colour) => {
    const at = colour * 4;
    return "#" + [0, 1, 2].map((i) => swatchRgba[at + i].toString(16).padStart(2, "0")).join("");
  };

  function describe(colour, where) {
    const [red, green, blue] = dacOf(colour);
    info.textContent = `${where}colour ${colour}, DAC ${red},${green},${blue} (${hexOf(colour)})`;
  }
  const describePixel = (x, y) => {
    pointed = adapter[WINDOW_OFFSET + y * WIDTH + x];
    describe(pointed, `x ${x}, y ${y}: `);
    drawSwatch();
  };
  function clear() {
    pointed = null;
    info.textContent = IDLE;
    if (adapter) drawSwatch();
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
    const rgba = await api.rgba(adapter);
    context.putImageData(new ImageData(rgba, WIDTH, HEIGHT), 0, 0);
    if (at) describePixel(at.x, at.y);
    else await drawSwatch();
  }

  // The picture's size on the screen: at a zoom, 1x to 8x of 320 x 240;
  // else the largest whole multiple that fits the room beside the editor
  // (or the screen, full screen) and the window's height, so that the
  // picture is seen whole without scrolling; where not even 1x fits, as
  // wide as there is room.
  function fit() {
    const full = document.fullscreenElement === frame;
    const style = getComputedStyle(layout);
    const inner = layout.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const wide = matchMedia(style.getPropertyValue("--wide")).matches;
    const beside = wide ? inner - parseFloat(style.columnGap) - parseFloat(style.getPropertyValue("--editor-min")) : inner;
    frame.style.maxWidth = full ? "" : `${beside}px`;
    let width;
    if (zoom.value !== "fit" && !full) width = WIDTH * Number(zoom.value);
    else {
      const room = full ? innerWidth : beside;
      const top = full ? 0 : frame.getBoundingClientRect().top + scrollY;
      const high = ((innerHeight - top - 8) * 4) / 3;
      // A window too low even for 1x: the picture takes the width, and
      // the page scrolls down to it.
      const most = Math.min(room, high >= WIDTH ? high : room);
      width = most >= WIDTH ? WIDTH * Math.floor(most / WIDTH) : Math.max(1, Math.floor(most));
    }
    canvas.style.width = `${width}px`;
    canvas.style.height = `${(width * SHOWN_HEIGHT) / WIDTH}px`;
    placeCursor();
  }

  function placeCursor() {
    cursor.hidden = !at;
    if (!at) return;
    const across = canvas.clientWidth / WIDTH;
    const down = canvas.clientHeight / HEIGHT;
    Object.assign(cursor.style, {
      left: `${canvas.offsetLeft + at.x * across}px`,
      top: `${canvas.offsetTop + at.y * down}px`,
      width: `${across}px`,
      height: `${down}px`,
    });
  }

  // The pixel under a mouse event.
  function pixelOf(event) {
    const box = canvas.getBoundingClientRect();
    const x = Math.max(0, Math.min(WIDTH - 1, Math.floor(((event.clientX - box.left) / box.width) * WIDTH)));
    const y = Math.max(0, Math.min(HEIGHT - 1, Math.floor(((event.clientY - box.top) / box.height) * HEIGHT)));
    return { x, y };
  }
  canvas.addEventListener("mousemove", (event) => {
    if (!adapter) return;
    const { x, y } = pixelOf(event);
    describePixel(x, y);
  });
  canvas.addEventListener("mouseleave", () => (at ? describePixel(at.x, at.y) : clear()));
  canvas.addEventListener("click", (event) => {
    if (!adapter) return;
    const { x, y } = pixelOf(event);
    onPick(x, y);
  });

  // The keyboard's cursor: the arrow keys move it a pixel (with Shift ten),
  // Home and End to the row's ends, Enter picks its pixel.
  const MOVES = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  canvas.addEventListener("focus", () => {
    at ??= { x: WIDTH / 2, y: HEIGHT / 2 };
    placeCursor();
    if (adapter) describePixel(at.x, at.y);
  });
  canvas.addEventListener("blur", () => {
    at = null;
    placeCursor();
    clear();
  });
  canvas.addEventListener("keydown", (event) => {
    if (!adapter || !at) return;
    const step = event.shiftKey ? 10 : 1;
    if (MOVES[event.key]) {
      const [dx, dy] = MOVES[event.key];
      at = { x: Math.max(0, Math.min(WIDTH - 1, at.x + dx * step)), y: Math.max(0, Math.min(HEIGHT - 1, at.y + dy * step)) };
    } else if (event.key === "Home") at = { ...at, x: 0 };
    else if (event.key === "End") at = { ...at, x: WIDTH - 1 };
    else if (event.key === "Enter" || event.key === " ") onPick(at.x, at.y);
    else return;
    event.preventDefault();
    placeCursor();
    describePixel(at.x, at.y);
  });

  swatch.addEventListener("mousemove", (event) => {
    if (!adapter) return;
    const box = swatch.getBoundingClientRect();
    const column = Math.floor(((event.clientX - box.left) / box.width) * 16);
    const row = Math.floor(((event.clientY - box.top) / box.height) * 16);
    pointed = Math.max(0, Math.min(255, row * 16 + column));
    describe(pointed, "");
    drawSwatch();
  });
  swatch.addEventListener("mouseleave", clear);

  zoom.addEventListener("change", fit);
  addEventListener("resize", fit);
  document.addEventListener("fullscreenchange", fit);
  new ResizeObserver(fit).observe(layout);
  fit();

  return {
    show,
    adapter: () => adapter,
    fullscreen: () => (document.fullscreenElement ? document.exitFullscreen() : frame.requestFullscreen()),
  };
}
