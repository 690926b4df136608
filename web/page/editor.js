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
});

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
