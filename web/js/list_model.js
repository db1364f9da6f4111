// The game list model: the picked ROM, keys and games, and the module's plan of what kxappend
// will make of them. Every name, kind, size and key is the plan's.
import { ask, keyPath, kx, putBytes, removeTree, romFolder, store } from "./bridge.js";
import { bytesText } from "./words.js";

export const state = {
  rom: null,      // { file, name, bytes }
  keys: null,     // { bytes, label, name }: the keyboard configuration picked or converted
  converted: null,
  rows: [],       // { id, file, leaf, keys, opened, plan }
  plan: null,
  built: null,    // { problems }
};

let nextId = 1;
const planned = [];  // what is told of each new plan: the view

export function whenPlanned(show) {
  planned.push(show);
}

// What is told of each change to the list, its names or its keys, before it is planned: a
// result built from the list as it was is stale from then on.
const changes = [];

export function whenChanged(forget) {
  changes.push(forget);
}

export function listChanged() {
  for (const forget of changes) forget();
  replan();
}

// The module's facts, which every plan gives.
export const cartridgeSize = () => (state.plan ? state.plan.cartridge_size : 0);
export const cartridgeText = () => cartridgeSize() / 1048576 + " MiB";
// The most an image made from a ROM read ahead grows to in the ROM's own buffer (only address
// space is set aside for it); a larger image is made in a buffer of its own.
export const imageRoom = () => 4 * cartridgeSize();

export function romPath() {
  return state.rom ? romFolder + "/" + state.rom.name : "";
}

export function rowPath(row) {
  return store + "/" + row.id + "/" + row.leaf;
}

// A new row at the list's end, its file's bytes in a folder of its own. A row taken back from
// kept work keeps the id it was kept under.
export function addRow(file, leaf, bytes, fields = { keys: null, opened: null }) {
  const id = fields.id || nextId;
  nextId = Math.max(nextId, id + 1);
  const row = { id, file, leaf, keys: fields.keys, opened: fields.opened, plan: null };
  kx().FS.mkdir(store + "/" + row.id);
  putBytes(rowPath(row), bytes);
  state.rows.push(row);
  return row;
}

export function clearRows() {
  for (const row of state.rows) removeTree(store + "/" + row.id);
  state.rows = [];
}

// ---- the keyboard configuration the build uses: the picked one, then the list's own lines

function keyLines() {
  const lines = [];
  state.rows.forEach((row) => {
    if (row.keys !== null && row.plan && row.plan.lookup_writable) {
      lines.push(row.plan.key_line_name + " " + row.keys);
    }
  });
  return lines;
}

function writeKeyFile() {
  const lines = keyLines();
  const base = state.keys ? state.keys.bytes : new Uint8Array(0);
  if (lines.length === 0) {
    kx().FS.writeFile(keyPath, base);
    return base;
  }
  const extra = new TextEncoder().encode(
    (base.length && base[base.length - 1] !== 10 ? "\n" : "") + lines.join("\n") + "\n");
  const bytes = new Uint8Array(base.length + extra.length);
  bytes.set(base);
  bytes.set(extra, base.length);
  kx().FS.writeFile(keyPath, bytes);
  return bytes;
}

// ---- the plan: what kxappend will make of the list

export function replan() {
  // The lines of keys edited here name their games by the lookup names the plan gives. A game
  // keeps its lookup name while its path stays; when one with edited keys has a path its last
  // plan did not see, its line is written with an old name, and the list is planned once more.
  let again;
  let afresh = 0;
  do {
    again = state.rows.some((row) => row.keys !== null && row.plannedAs !== rowPath(row));
    writeKeyFile();
    state.plan = ask(kx()._kx_plan, [romPath(), String(state.rom ? state.rom.file.size : 0),
                                     keyPath, ...state.rows.map(rowPath)]);
    state.plan.games.forEach((game, i) => {
      state.rows[i].plan = game;
      state.rows[i].plannedAs = rowPath(state.rows[i]);
    });
    afresh += state.plan.planned_afresh;
  } while (again);
  // How many plans were made: tests wait on it.
  document.body.dataset.plans = String(Number(document.body.dataset.plans || 0) + 1);
  // How many games the module loaded for it (the rest it kept from earlier plans).
  document.body.dataset.plannedAfresh = String(afresh);
  for (const show of planned) show();
}

export function planProblems() {
  const problems = [];
  const plan = state.plan;
  if (!state.rom) {
    problems.push("No emulator ROM is picked yet.");
  } else {
    for (const finding of plan.rom.findings) {
      problems.push("The ROM " + state.rom.name + ": " + finding.text + ".");
    }
  }
  if (state.rows.length === 0) {
    problems.push("No games are in the list yet.");
  }
  state.rows.forEach((row, i) => {
    const game = row.plan;
    const label = "Game " + (i + 1) + " (" + row.file.name + ")";
    if (game.kind === "skipped") {
      problems.push(label + " will be skipped: " + game.skipped + ".");
    }
    // Every finding a row shows, a warning too: the image is offered once they are read.
    for (const finding of game.findings) {
      problems.push(label + ": " + finding.text + ".");
    }
    const others = game.same_name.filter((n) => n !== i + 1);
    if (others.length) {
      problems.push(label + " is stored under the same name, " + game.name + ", as game " +
                    others.join(", ") + ": \"Make the names distinct\" gives each its own.");
    }
    if (row.keys !== null && !game.lookup_writable && (!row.opened || row.changed)) {
      problems.push(label + ": its keys cannot be written into a key file under its name " +
                    game.lookup + "; give it a name without spaces.");
    }
    if (row.opened && !row.opened.same_again && !row.changed) {
      problems.push(label + " will not be stored exactly as in the opened image: " +
                    row.opened.reason + ".");
    }
  });
  if (state.rows.length > 0 && state.rows.every((row) => row.plan.kind === "skipped")) {
    problems.push("Every game would be skipped: the image would hold no games.");
  }
  if (plan.image_size > cartridgeSize()) {
    problems.push("The image would be " + bytesText(plan.image_size) + ", " +
                  bytesText(plan.image_size - cartridgeSize()) + " more than a " +
                  cartridgeText() + " cartridge holds.");
  }
  problems.push(...plan.problems.map((p) => "The list: " + p + "."));
  return problems;
}

// ---- changes to the list, each planned afresh

// Moves a row to `to`; false when there is no such place.
export function moveRow(from, to) {
  if (to < 0 || to >= state.rows.length) return false;
  const [row] = state.rows.splice(from, 1);
  state.rows.splice(to, 0, row);
  listChanged();
  return true;
}

export function removeRow(index) {
  const [row] = state.rows.splice(index, 1);
  removeTree(store + "/" + row.id);
  listChanged();
}

// Gives a row a new name, kept with the suffix its plan keeps out of the name field; false when
// the name is the one it has.
function setName(row, name) {
  const leaf = name + row.plan.suffix;
  if (leaf === row.leaf) return false;
  // The keys its key file entry gave it stay its own under the new name: they are written
  // into the key file under its new lookup name, as keys typed for it are.
  if (row.keys === null && row.plan.key_name) {
    row.keys = row.plan.keys;
    row.foundUnder = row.plan.key_name;
  }
  kx().FS.rename(rowPath(row), store + "/" + row.id + "/" + leaf);
  row.leaf = leaf;
  row.changed = true;
  return true;
}

export function renameRow(index, name) {
  if (setName(state.rows[index], name)) {
    listChanged();
  } else {
    replan();
  }
}

const nameBytes = (name) => new TextEncoder().encode(name).length;

// Whether `name` can be a stored name as it is: not empty, no "/", within the name field.
export function nameFits(name) {
  return name.length > 0 && !name.includes("/") && nameBytes(name) <= state.plan.name_size;
}

// New names for the games that share a stored name, so that no two do: each game's disc title
// where that title is its alone and no other game's name, else the name with a number (the
// first such game keeps the name). [index, name] pairs.
export function distinctNames() {
  const taken = new Set(state.rows.map((row) => row.plan.name));
  const groups = new Map();
  state.rows.forEach((row, i) => {
    if (row.plan.same_name.length > 1 && row.plan.suffix !== "") {
      groups.set(row.plan.same_name.join(","), row.plan.same_name.map((n) => n - 1));
    }
  });
  const renames = [];
  for (const members of groups.values()) {
    const titles = members.map((i) => state.rows[i].plan.title);
    const untitled = [];
    members.forEach((i, at) => {
      const title = titles[at];
      if (title && nameFits(title) && !title.includes("\\x") && !taken.has(title) &&
          titles.indexOf(title) === titles.lastIndexOf(title)) {
        taken.add(title);
        renames.push([i, title]);
      } else {
        untitled.push(i);
      }
    });
    const base = state.rows[members[0]].plan.name;
    let number = 2;
    for (const i of untitled.slice(untitled.length === members.length ? 1 : 0)) {
      let name;
      do {
        let stem = base;
        const digits = String(number);
        while (stem && nameBytes(stem + digits) > state.plan.name_size) stem = stem.slice(0, -1);
        name = stem + digits;
        ++number;
      } while (taken.has(name));
      taken.add(name);
      renames.push([i, name]);
    }
  }
  return renames;
}

export function makeNamesDistinct() {
  let renamed = false;
  for (const [index, name] of distinctNames()) {
    renamed = setName(state.rows[index], name) || renamed;
  }
  if (renamed) listChanged();
}

// Keys typed for a row: ten key tokens and up to four settings, read by the module, which
// refuses what it would change; nothing typed gives the key file's keys back. The reason when
// the text is refused (the row keeps its keys), else null.
export function editKeys(index, typed) {
  const row = state.rows[index];
  const text = typed.trim();
  let keys = null;
  if (text !== "") {
    const answer = ask(kx()._kx_typed_keys, [text, row.plan.keys]);
    if (answer.error) return answer.error;
    keys = answer.keys;
  }
  if ((keys === null || keys === row.plan.keys) && row.keys === null) return null;
  row.keys = keys;
  row.changed = true;
  listChanged();
  return null;
}

// The A-Z fold of a stored name (a skipped file's own name), for sorting.
const sortKey = (row) =>
  (row.plan.kind === "skipped" ? row.file.name : row.plan.name).replace(/[a-z]/g,
    (c) => c.toUpperCase());

// Sorts the list A-Z by stored name, rows of one name kept in their order: one change. False when
// the list is in that order already.
export async function sortRows() {
  const keyed = state.rows.map((row, at) => ({ row, at, key: sortKey(row) }));
  keyed.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : a.at - b.at));
  if (keyed.every((k, i) => k.at === i)) return false;
  state.rows = keyed.map((k) => k.row);
  await listChanged();
  return true;
}

// Removes the rows at `indices` (0-based, any order): one change.
export async function removeRows(indices) {
  const gone = new Set(indices);
  if (gone.size === 0) return;
  const kept = [];
  for (const [i, row] of state.rows.entries()) {
    if (gone.has(i)) {
      await removeTree(store + "/" + row.id);
    } else {
      kept.push(row);
    }
  }
  state.rows = kept;
  await listChanged();
}
