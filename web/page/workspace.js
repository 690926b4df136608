// The user's files, kept in the browser's storage so that a reload or a
// crash loses nothing: each batch file under a key of its own (so that two
// tabs editing different files do not undo each other), and which one is
// shown with the page's settings under another.
const PREFIX = "mode13-playground/";
const FILE = `${PREFIX}file/`;
const STATE = `${PREFIX}state`;

// `onProblem(text)` is told once when the storage refuses (full, or
// turned off): the work then lives only as long as the page.
export function createWorkspace(onProblem) {
  let storage = null;
  try {
    storage = window.localStorage;
  } catch {
    // A page whose storage is turned off.
  }
  const held = new Map(); // what could not be stored, for as long as the page is open
  let told = false;

  function kept(action) {
    try {
      if (!storage) throw new Error("the browser's storage is turned off");
      action();
      return true;
    } catch (error) {
      if (!told) onProblem(`Your files cannot be kept in this browser's storage (${error.message}); save them with Save .BAT.`);
      told = true;
      return false;
    }
  }
  const read = (key) => {
    try {
      return JSON.parse(storage?.getItem(key) ?? "null");
    } catch {
      return null;
    }
  };

  return {
    // The names of the user's files, in order.
    names() {
      const names = new Set(held.keys());
      for (let i = 0; storage && i < storage.length; ++i) {
        const key = storage.key(i);
        if (key.startsWith(FILE)) names.add(key.slice(FILE.length));
      }
      return [...names].sort();
    },
    // { text, args } of the file `name`, or null.
    get: (name) => held.get(name) ?? read(FILE + name),
    put(name, entry) {
      if (kept(() => storage.setItem(FILE + name, JSON.stringify(entry)))) held.delete(name);
      else held.set(name, entry);
    },
    remove(name) {
      held.delete(name);
      kept(() => storage.removeItem(FILE + name));
    },
    // The page's settings: which file is shown, the console, the time limit.
    state: () => read(STATE) ?? {},
    setState: (state) => kept(() => storage.setItem(STATE, JSON.stringify(state))),
  };
}
