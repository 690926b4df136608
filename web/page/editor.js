// The batch file's editor: CodeMirror with line numbers, the batch
// language coloured, the lines that MODE13 run names on standard error
// marked with its lines, a program's parameters shown when the mouse
// rests on its name, and the line of a picked call highlighted.
import { Decoration, EditorView, hoverTooltip, lineNumbers, highlightActiveLine, highlightActiveLineGutter, keymap } from "@codemirror/view";
import { Compartment, EditorState, Prec, StateEffect, StateField } from "@codemirror/state";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { StreamLanguage, syntaxHighlighting, HighlightStyle } from "@codemirror/language";
import { lintGutter, setDiagnostics } from "@codemirror/lint";
import { classHighlighter, tags } from "@lezer/highlight";
import { COMMAND_WORDS } from "./help.js";

// A word of a line: what DOS takes as one name or argument.
const WORD = /^[^\s,;=<>|%@"]+/;
const programOf = (word, programs) => {
  const name = word.toUpperCase().replace(/\.EXE$/, "");
  return programs.has(name) ? name : null;
};

// The batch language, line by line: remarks, labels, variables, the
// commands and the kit's `programs` (a Set of names), each a whole word:
// the line's first, or one that IF or FOR at the line's start takes
// (IF NOT ERRORLEVEL 1 GOTO END).
const TAKES_COMMANDS = new Set(["IF", "FOR"]);
const batchLanguage = (programs) =>
  StreamLanguage.define({
    startState: () => ({ first: true, lead: "" }),
    copyState: (state) => ({ ...state }),
    token(stream, state) {
      if (stream.sol()) {
        state.first = true;
        state.lead = "";
        stream.eatSpace();
        if (stream.match(/^@?REM(?![^\s.:;,=])/i) || stream.match(/^::/)) {
          stream.skipToEnd();
          return "comment";
        }
        if (stream.match(/^:\S*/)) return "labelName";
      }
      if (stream.eatSpace()) return null;
      if (stream.match(/^%%?[A-Za-z_0-9]+%?/) || stream.match(/^%[0-9]/)) return "variableName";
      if (stream.match(/^@/)) return "meta";
      if (stream.match(/^[<>|]+/)) return "operator";
      const word = stream.match(WORD);
      if (!word) {
        stream.next();
        return null;
      }
      if (/^\d+$/.test(word[0])) return "number";
      const upper = word[0].toUpperCase();
      const counts = state.first || TAKES_COMMANDS.has(state.lead);
      if (state.first) state.lead = upper;
      state.first = false;
      if (!counts) return null;
      if (programOf(upper, programs)) return "keyword";
      return COMMAND_WORDS.has(upper) ? "controlKeyword" : null;
    },
  });

// The line picked in the picture, highlighted.
const pick = StateEffect.define();
const picked = StateField.define({
  create: () => Decoration.none,
  update(decorations, transaction) {
    decorations = decorations.map(transaction.changes);
    for (const effect of transaction.effects)
      if (effect.is(pick))
        decorations = effect.value === null ? Decoration.none : Decoration.set([Decoration.line({ class: "cm-picked" }).range(effect.value)]);
    return decorations;
  },
  provide: (field) => EditorView.decorations.from(field),
});

const colours = HighlightStyle.define([
  { tag: tags.comment, color: "var(--syntax-comment)" },
  { tag: tags.labelName, color: "var(--syntax-label)" },
  { tag: tags.variableName, color: "var(--syntax-variable)" },
  { tag: tags.keyword, color: "var(--syntax-program)", fontWeight: "bold" },
  { tag: tags.controlKeyword, color: "var(--syntax-command)" },
  { tag: tags.operator, color: "var(--syntax-operator)" },
  { tag: tags.number, color: "var(--syntax-number)" },
  { tag: tags.meta, color: "var(--syntax-comment)" },
]);

// The page's colours (playground.css), light or dark as the system asks.
const theme = EditorView.theme({
  "&": { height: "100%", backgroundColor: "var(--well)", color: "var(--text)" },
  ".cm-content": { fontFamily: "ui-monospace, 'DejaVu Sans Mono', monospace", caretColor: "var(--caret)" },
  ".cm-gutters": { backgroundColor: "var(--gutter)", color: "var(--gutter-text)", border: "none" },
  ".cm-activeLine, .cm-activeLineGutter": { backgroundColor: "var(--active)" },
  ".cm-scroller": { overflow: "auto" },
  ".cm-picked": { backgroundColor: "var(--picked)" },
  ".cm-tooltip": { backgroundColor: "var(--bar)", color: "var(--text)", border: "1px solid var(--line)", padding: "4px 8px", maxWidth: "min(90vw, 40em)" },
});

// `onChange` is told of each edit, `onRun` of Ctrl+Enter (Cmd+Enter), which
// runs the batch file instead of the editor's own binding (a new line);
// `describe(program)` gives what the mouse resting on a program's name
// shows (an element), or null.
export function createEditor(parent, { onChange, onRun, describe }) {
  let programs = new Set();
  const language = new Compartment();
  const hover = hoverTooltip((view, pos) => {
    const line = view.state.doc.lineAt(pos);
    let from = pos - line.from;
    let to = from;
    while (from > 0 && WORD.test(line.text[from - 1])) --from;
    while (to < line.text.length && WORD.test(line.text[to])) ++to;
    const program = programOf(line.text.slice(from, to), programs);
    const shown = program && describe(program);
    if (!shown) return null;
    return { pos: line.from + from, end: line.from + to, above: true, create: () => ({ dom: shown }) };
  });
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: "",
      extensions: [
        // Lines end at LF alone (CR LF is made LF on the way in), so that a
        // lone CR inside a line stays a byte of it, as DOS reads it.
        EditorState.lineSeparator.of("\n"),
        lineNumbers(),
        highlightActiveLine(),
        highlightActiveLineGutter(),
        history(),
        Prec.highest(keymap.of([{ key: "Mod-Enter", run: () => (onRun(), true) }])),
        keymap.of([...defaultKeymap, ...historyKeymap]),
        language.of(batchLanguage(programs)),
        syntaxHighlighting(colours),
        // The tokens' kinds as classes too (tok-keyword, ...), for a look at what is coloured.
        syntaxHighlighting(classHighlighter),
        lintGutter(),
        hover,
        picked,
        theme,
        EditorView.updateListener.of((update) => update.docChanged && onChange()),
      ],
    }),
  });
  return {
    view,
    // The text with DOS's line ends.
    text: () => view.state.doc.toString().replace(/\r?\n/g, "\r\n"),
    setText(text) {
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text.replace(/\r\n/g, "\n") } });
    },
    // The names of the programs a batch file can call, for the colours and
    // the hover.
    setPrograms(names) {
      programs = new Set(names);
      view.dispatch({ effects: language.reconfigure(batchLanguage(programs)) });
    },
    // Highlights line `line` (from 1) and scrolls to it; 0 takes the
    // highlight away.
    highlight(line) {
      const { doc } = view.state;
      if (line < 1 || line > doc.lines) return view.dispatch({ effects: pick.of(null) });
      const at = doc.line(line).from;
      view.dispatch({ effects: [pick.of(at), EditorView.scrollIntoView(at, { y: "center" })] });
    },
    // Marks each of `marks` ({ line, message, severity }, lines from 1);
    // none clears the marks.
    mark(marks) {
      const { doc } = view.state;
      const diagnostics = marks
        .filter(({ line }) => line >= 1 && line <= doc.lines)
        .map(({ line, message, severity }) => ({ from: doc.line(line).from, to: doc.line(line).to, severity, message }));
      view.dispatch(setDiagnostics(view.state, diagnostics));
    },
  };
}
