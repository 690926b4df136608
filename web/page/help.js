// The page's help: the five tools with their parameters and ranges (read
// from each tool's own usage screen, the one place that names them), the
// kit's other programs, the batch commands a run knows, and where the
// page differs from DOS in DOSBox. Built as elements of text, never HTML.

// The batch commands MODE13 run knows: how each is written, what it does.
// The editor colours their words (COMMAND_WORDS).
export const BATCH_COMMANDS = [
  ["ECHO text", "writes text (after MODE13 into the picture too); ECHO OFF, ECHO ON, ECHO. an empty line"],
  ["REM text, :: text", "a remark"],
  [":LABEL", "a place for GOTO"],
  ["GOTO LABEL", "goes on at :LABEL"],
  ["IF [NOT] ERRORLEVEL n command", "when the last program ended with n or more"],
  ["IF [NOT] s1==s2 command", "when the two texts are the same"],
  ["IF [NOT] EXIST FILE command", "when drive C: holds FILE"],
  ["FOR %%V IN (set) DO command", "the command once for each word of the set, as %%V"],
  ["CALL FILE.BAT [arguments]", "runs another batch file (one of yours), then goes on"],
  ["SHIFT", "%2 becomes %1, and so on"],
  ["SET NAME=value", "a variable, used as %NAME%; %0 is the file's name, %1 to %9 its arguments"],
  ["PAUSE", "waits for a key (not in the page: there is no keyboard to wait for)"],
  ["CLS", "text mode, as DOSBox sets it"],
  ["command > FILE, >> FILE, > NUL", "the command's text into FILE on drive C:, added to it, or nowhere"],
];
export const COMMAND_WORDS = new Set(BATCH_COMMANDS.flatMap(([written]) => written.match(/\b[A-Z]{2,}\b/g) ?? []).filter((word) => !["FILE", "LABEL", "NAME", "NUL", "BAT"].includes(word)));

// The kit's programs beside the five tools.
const COMPANIONS = [
  ["MODE13", "sets mode 13h: display memory cleared, the default palette; MODE13 3 sets text mode and leaves the picture"],
  ["VGASAVE FILE", "writes display memory and the DAC (the adapter) into FILE on drive C:"],
  ["VGALOAD FILE", "sets display memory and the DAC from FILE, an adapter file (.M13)"],
];

const DIFFERENCES = [
  "PAUSE does not wait: the page has no keyboard for a batch file.",
  "Drive C: holds the batch file and your other files; what a run writes there (VGASAVE, > FILE) lasts only for that run.",
  "A run is stopped at the time limit; a loop without end (:A … GOTO A) runs until then, as in DOSBox it runs until Ctrl-C.",
  "FOR runs as in MS-DOS; DOSBox 0.74's shell has none.",
  "MODE13 3 leaves the picture as it is (the picture is what is kept), where DOSBox clears display memory.",
  "DIR, TYPE, COPY, DEL, pipes (|) and input from a file (<) are refused before anything is drawn.",
];

// A tool's syntax and ranges from its usage screen: the SYNTAX: row and
// the "NAME:  von LOW  bis HIGH" rows.
export function toolOf({ name, usage }) {
  const syntax = /SYNTAX:\s+\S+?(?:\.exe)?\s+(\S+)/i.exec(usage);
  if (!syntax) return null;
  // Row by row (80 columns each, some screens without line ends); a label
  // is words with single blanks between them, after a wider gap or the
  // box's lines.
  const rows = usage.split(/\r?\n/).flatMap((line) => line.match(/.{1,80}/g) ?? []);
  const ranges = rows.flatMap((row) => {
    const range = /(?:^|\s\s|[║│┘└┌┐])\s*([^\s║│┘└┌┐](?:[^\s║│]| (?! ))*?)\s*:\s+von\s+(\d+)\s+bis\s+(\d+)/.exec(row);
    return range ? [{ label: range[1], low: Number(range[2]), high: Number(range[3]) }] : [];
  });
  return { name, parameters: syntax[1], ranges };
}

const element = (tag, text, className) => {
  const made = document.createElement(tag);
  if (text !== undefined) made.textContent = text;
  if (className) made.className = className;
  return made;
};

// What the mouse resting on a tool's name shows: its syntax and ranges.
export function describeTool(tool) {
  const box = element("div", undefined, "tool-help");
  box.append(element("code", `${tool.name} ${tool.parameters}`));
  const list = element("ul");
  for (const { label, low, high } of tool.ranges) list.append(element("li", `${label}: ${low} to ${high}`));
  box.append(list);
  return box;
}

// Fills `panel` with the help, the tools from `programs` (mode13.programs).
export function fillHelp(panel, programs) {
  const section = (title, ...content) => {
    const part = element("section");
    part.append(element("h2", title), ...content);
    return part;
  };
  const table = (rows) => {
    const list = element("dl");
    for (const [term, what] of rows) list.append(element("dt", term), element("dd", what));
    return list;
  };
  const tools = programs.map(toolOf).filter(Boolean);
  panel.replaceChildren(
    element("p", "A batch file of calls of the kit's programs draws the picture, as in DOS: it runs as you type. Hover a program's name in the editor for its parameters; click a pixel (or press Enter on it) to find the line whose call drew it last."),
    section("The five tools", ...tools.map(describeTool)),
    section("The kit's other programs", table(COMPANIONS)),
    section("Batch commands", table(BATCH_COMMANDS)),
    section("Where the page differs from DOSBox", ...[DIFFERENCES.reduce((list, text) => (list.append(element("li", text)), list), element("ul"))]),
  );
}
