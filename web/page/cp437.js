// Code page 437, the batch file's character set, in both directions. The
// upper half comes from the module (encoding/cp437.hpp, the kit's one
// table); below 80h the code page is ASCII.

let upperHalf = null;
let byteOf = null;

export function setUpperHalf(points) {
  upperHalf = points;
  byteOf = new Map(points.map((point, i) => [point, 0x80 + i]));
}

export function fromCp437(bytes) {
  let text = "";
  for (const byte of bytes) text += String.fromCharCode(byte < 0x80 ? byte : upperHalf[byte - 0x80]);
  return text;
}

// A character that code page 437 lacks becomes "?", as a DOS editor would
// save it.
export function toCp437(text) {
  const bytes = [];
  for (const character of text) {
    const point = character.codePointAt(0);
    bytes.push(point < 0x80 ? point : (byteOf.get(point) ?? 0x3f));
  }
  return new Uint8Array(bytes);
}
