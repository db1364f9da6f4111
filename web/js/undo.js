// Undo of list edits, and whether the list holds edits not yet built. After each plan the list
// as it then stands (its rows in order, each row's name and keys) is remembered; when a plan
// finds the list otherwise, the list as it stood becomes the last edit to undo. So every change
// to the list is undone the same way, whichever control made it, and no change needs a hook of
// its own.
import { readAll } from "./bridge.js";
import { $ } from "./dom.js";
import { putListBack, state, whenPlanned } from "./list_model.js";

// The list as it stands: its rows, and what of each row an edit changes in place.
function snapshot() {
  const rows = state.rows.slice();
  return {
    rows,
    leaf: rows.map((row) => row.leaf),
    keys: rows.map((row) => row.keys),
    changed: rows.map((row) => Boolean(row.changed)),
    foundUnder: rows.map((row) => row.foundUnder || null),
  };
}

function sameList(was) {
  const rows = state.rows;
  if (rows.length !== was.rows.length) return false;
  for (let i = 0; i < rows.length; ++i) {
    const row = rows[i];
    if (row !== was.rows[i] || row.leaf !== was.leaf[i] || row.keys !== was.keys[i] ||
        Boolean(row.changed) !== was.changed[i]) {
      return false;
    }
  }
  return true;
}

// A bounded history: at most this many edits, and fewer of a long list, so that what is kept
// for undo stays within so many rows in all.
const mostEdits = 100;
const mostRows = 400000;
const history = [];
let rowsHeld = 0;
let present = snapshot();
let quiet = 0;  // plans made while this is above 0 are not edits (a restore, an undo)
let built = null;  // the list as it was when last built

whenPlanned(() => {
  const now = snapshot();
  if (quiet === 0 && !sameList(present)) {
    history.push(present);
    rowsHeld += present.rows.length;
    while (history.length > mostEdits || (rowsHeld > mostRows && history.length > 1)) {
      rowsHeld -= history.shift().rows.length;
    }
  }
  present = now;
  $("undo").disabled = history.length === 0;
});

// Runs `action`, whose plans are not edits to undo.
export async function quietly(action) {
  ++quiet;
  try {
    return await action();
  } finally {
    --quiet;
  }
}

// The list as it stands has been built (or was, when it was kept).
export function listBuilt() {
  built = snapshot();
}

// Whether the list holds edits that no build has made an image of: leaving the page, or
// replacing the list, asks first. A new ROM or key file is no edit of the list.
export function unbuiltEdits() {
  return state.rows.length > 0 && !(built && sameList(built));
}

// True when the list may be replaced by `what`: it holds no edits that were not built, or the
// person says so.
export function mayReplaceList(what) {
  return !unbuiltEdits() ||
         confirm("The game list has changes that were not built. Replace it with " + what +
                 "? (Cancel keeps the list as it is.)");
}

// The list as it was before its last edit: rows that were removed come back with their files'
// bytes, rows added since go, and names, keys and order are as they were. It is planned again,
// and a result built from the list withdrawn, as after any change.
export async function undo() {
  const was = history[history.length - 1];
  if (!was) return;
  const now = new Set(state.rows);
  // Read first: a file that can no longer be read leaves the list and its history as they are.
  const back = was.rows.filter((row) => !now.has(row));
  const bytes = await readAll(back.map((row) => row.file));
  history.pop();
  rowsHeld -= was.rows.length;
  was.rows.forEach((row, i) => {
    row.keys = was.keys[i];
    row.changed = was.changed[i];
    row.foundUnder = was.foundUnder[i];
  });
  await quietly(() => putListBack(was.rows, was.leaf, bytes));
}

// Ctrl+Z (Cmd+Z) anywhere but in a text field, where the field's own undo is kept.
export function isUndoKey(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.key.toLowerCase() !== "z") {
    return false;
  }
  const target = e.target;
  const textInput = target.tagName === "INPUT" &&
    !["button", "checkbox", "color", "file", "radio", "range", "reset", "submit"]
      .includes(target.type);
  return !(textInput || target.tagName === "TEXTAREA" || target.isContentEditable);
}
