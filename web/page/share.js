// A link that carries the batch file: its code page 437 bytes, deflated
// (raw DEFLATE, the browser's own CompressionStream) and in base64url, in
// the URL's fragment, which never leaves the browser, with its name and
// its arguments when it has any:
//   mode13-playground.html#name=DEMO.BAT&bat=...
//   mode13-playground.html#name=RINGS.BAT&args=5%2015&bat=...
async function through(stream, bytes) {
  const piped = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(piped).arrayBuffer());
}

function base64url(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64url(text) {
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

export async function shareFragment(name, bytes, args = "") {
  const packed = await through(new CompressionStream("deflate-raw"), bytes);
  const given = args ? `&args=${encodeURIComponent(args)}` : "";
  return `#name=${encodeURIComponent(name)}${given}&bat=${base64url(packed)}`;
}

// Why a link's batch file is not opened.
export class LinkProblem extends Error {}

// Compressed bytes go in this much at a time, so that what one piece
// inflates to (DEFLATE makes at most 1032 bytes of one) stays small.
const PIECE = 1024;

// `packed` inflated, or a LinkProblem once it holds more than `longest`
// bytes: inflating stops there, so that a small link that stands for
// gigabytes costs no more than the bound.
async function inflated(packed, longest) {
  const stream = new DecompressionStream("deflate-raw");
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const feeding = (async () => {
    for (let at = 0; at < packed.length; at += PIECE) await writer.write(packed.subarray(at, at + PIECE));
    await writer.close();
  })();
  feeding.catch(() => {});
  const pieces = [];
  let length = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
      if (length > longest) throw new LinkProblem(`this link holds more than ${longest / (1 << 20)} MiB`);
      pieces.push(value);
    }
    await feeding;
  } catch (error) {
    reader.cancel().catch(() => {});
    writer.abort().catch(() => {});
    if (error instanceof LinkProblem) throw error;
    throw new LinkProblem("this link is damaged: its batch file cannot be read");
  }
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes;
}

// The batch file of a fragment, or null when it carries none; a damaged
// one, or one of more than `longest` bytes, throws a LinkProblem.
export async function fromFragment(fragment, longest) {
  const fields = new URLSearchParams(fragment.replace(/^#/, ""));
  if (!fields.has("bat")) return null;
  let packed;
  try {
    packed = fromBase64url(fields.get("bat"));
  } catch {
    throw new LinkProblem("this link is damaged: its batch file cannot be read");
  }
  const bytes = await inflated(packed, longest);
  return { name: fields.get("name") || null, args: fields.get("args") || "", bytes };
}
