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

// The batch file of a fragment, or null when it carries none. A damaged
// one throws.
export async function fromFragment(fragment) {
  const fields = new URLSearchParams(fragment.replace(/^#/, ""));
  if (!fields.has("bat")) return null;
  const bytes = await through(new DecompressionStream("deflate-raw"), fromBase64url(fields.get("bat")));
  return { name: fields.get("name") || null, args: fields.get("args") || "", bytes };
}
