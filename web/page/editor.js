// The batch file's editor: CodeMirror with line numbers, the batch
// language coloured, and the lines that MODE13 run names on standard error
// marked with its lines.
import { EditorView, lineNumbers, highlightActiveLine, highlightActiveLineGutter, keymap } from "@codemirror/view";
import { EditorState, Prec } from "@codemirror/state";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { StreamLanguage, syntaxHighlighting, HighlightStyle } from "@codemirror/language";
import { lintGutter, setDiagnostics } from "@codemirror/lint";
import { tags } from "@lezer/highlight";

const PROGRAMS = /^(DOT_PLOT|RULEPLOT|RINGPLOT|ORBSHADE|HUEMIXER|MODE13|VGASAVE|VGALOAD)(\.EXE)?\b/i;
const COMMANDS = /^(ECHO|SET|IF|NOT|ERRORLEVEL|EXIST|GOTO|CALL|FOR|IN|DO|SHIFT|PAUSE)\b/i;

// The batch language, line by line: remarks, labels, variables, the
// commands and the kit's programs.
const batch = StreamLanguage.define({
  token(stream) {
    if (stream.sol()) {
      stream.eatSpace();
      if (stream.match(/^@?REM\b.*/i) || stream.match(/^::.*/)) return "comment";
      if (stream.match(/^:\S*/)) return "labelName";
    }
    if (stream.eatSpace()) return null;
    if (stream.match(/^%%?[A-Za-z_0-9]+%?/) || stream.match(/^%[0-9]/)) return "variableName";
    if (stream.match(/^@/)) return "meta";
    if (stream.match(PROGRAMS)) return "keyword";
    if (stream.match(COMMANDS)) return "controlKeyword";
    if (stream.match(/^[<>|]+/)) return "operator";
    if (stream.match(/^\d+/)) return "number";
    stream.next();
    return null;
  },
});

const colours = HighlightStyle.define([
  { tag: tags.comment, color: "#7f8c98" },
  { tag: tags.labelName, color: "#e5c07b" },
  { tag: tags.variableName, color: "#c678dd" },
  { tag: tags.keyword, color: "#61afef", fontWeight: "bold" },
  { tag: tags.controlKeyword, color: "#56b6c2" },
  { tag: tags.operator, color: "#e06c75" },
  { tag: tags.number, color: "#d19a66" },
  { tag: tags.meta, color: "#7f8c98" },
]);

const theme = EditorView.theme(
  {
    "&": { height: "100%", backgroundColor: "#16181d", color: "#dcdfe4" },
    ".cm-content": { fontFamily: "ui-monospace, 'DejaVu Sans Mono', monospace", caretColor: "#fff" },
    ".cm-gutters": { backgroundColor: "#1d2026", color: "#6b7280", border: "none" },
    ".cm-activeLine, .cm-activeLineGutter": { backgroundColor: "#22262e" },
    ".cm-scroller": { overflow: "auto" },
  },
  { dark: true },
);

// `onChange` is told of each edit, `onRun` of Ctrl+Enter (Cmd+Enter), which
// runs the batch file instead of the editor's own binding (a new line).
export function createEditor(parent, { onChange, onRun }) {
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: "",
      extensions: [
        lineNumbers(),
        highlightActiveLine(),
        highlightActiveLineGutter(),
        history(),
        Prec.highest(keymap.of([{ key: "Mod-Enter", run: () => (onRun(), true) }])),
        keymap.of([...defaultKeymap, ...historyKeymap]),
        batch,
        syntaxHighlighting(colours),
        lintGutter(),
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
