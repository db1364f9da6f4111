// The game list model: the picked ROM, keys and games, and the module's plan of what kxappend
// will make of them. Every name, kind, size and key is the plan's.
import { ask, fileOps, keyPath, putBytes, putFiles, removeTree, rename, romFolder,
         store } from "./bridge.js";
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
const byId = new Map();  // the rows by id, as the module's answers name them
// The rows whose files the module has not been told of yet (new, renamed, or the module fresh).
const unsent = new Set();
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

async function listChanged() {
  for (const forget of changes) forget();
  await replan();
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

// New rows at the list's end, their files written in one message: each { file, leaf, bytes,
// fields, name }, where bytes null has the module's thread read the file itself (named `name`,
// else by its own name, should it fail). `progress`, when given, is told how many are read.
export async function addRows(added, progress = null) {
  // A row put back (kept work, an undo) keeps its id.
  const rows = added.map(({ file, leaf, fields = { keys: null, opened: null } }, i) => {
    const id = fields.id || nextId;
    nextId = Math.max(nextId, id + 1);
    return { id, file, leaf, keys: fields.keys, opened: fields.opened, plan: null,
             at: state.rows.length + i, sameName: null };
  });
  await putFiles(rows.map((row, i) => added[i].bytes
    ? { path: rowPath(row), bytes: added[i].bytes }
    : { path: rowPath(row), blob: row.file, name: added[i].name }), progress);
  for (const row of rows) {
    state.rows.push(row);
    byId.set(row.id, row);
    unsent.add(row);
  }
  return rows;
}

export async function clearRows() {
  await fileOps(state.rows.map((row) => ["removeTree", store + "/" + row.id]));
  state.rows = [];
  byId.clear();
  unsent.clear();
  nameGroups.clear();
  sharedNames = 0;
}

// ---- games stored under one name, grouped by the name field the module gives each game

const nameGroups = new Map();  // name field -> the rows stored under it (not skipped)
let sharedNames = 0;  // how many of those groups hold more than one row

function leaveGroup(row) {
  const group = row.sameName;
  if (!group) return;
  group.delete(row);
  if (group.size === 1) --sharedNames;
  if (group.size === 0) nameGroups.delete(row.plan.name_field);
  row.sameName = null;
}

function joinGroup(row) {
  const key = row.plan.name_field;
  if (!key) return;
  let group = nameGroups.get(key);
  if (!group) nameGroups.set(key, (group = new Set()));
  group.add(row);
  if (group.size === 2) ++sharedNames;
  row.sameName = group;
}

// The positions (1-based, in order) of the other games stored under the name `row` has.
export function sameNameAs(row) {
  if (!row.sameName || row.sameName.size < 2) return [];
  const others = [];
  for (const other of row.sameName) if (other !== row) others.push(other.at + 1);
  return others.sort((a, b) => a - b);
}

export const namesShared = () => sharedNames > 0;

function takePlan(row, game) {
  leaveGroup(row);
  row.plan = game;
  joinGroup(row);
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

// The key file as last written, so that it is written (and read by the module) only when it
// changes.
let keyFileWritten = null;  // { base, text }
const noKeys = new Uint8Array(0);

async function writeKeyFile() {
  const lines = keyLines();
  const base = state.keys ? state.keys.bytes : noKeys;
  const text = lines.join("\n");
  if (keyFileWritten && keyFileWritten.base === base && keyFileWritten.text === text) return;
  let bytes;
  if (lines.length === 0) {
    bytes = base.slice();  // the module owns what it is given
  } else {
    const extra = new TextEncoder().encode(
      (base.length && base[base.length - 1] !== 10 ? "\n" : "") + text + "\n");
    bytes = new Uint8Array(base.length + extra.length);
    bytes.set(base);
    bytes.set(extra, base.length);
  }
  await putBytes(keyPath, bytes);
  keyFileWritten = { base, text };
}

// ---- the plan: what kxappend will make of the list

// The module keeps the list: each plan tells it the list's order as row ids, and the files of
// the rows it has not been told of; it answers the list's totals and problems, and the games
// whose answers changed.
let toldModule = false;  // an earlier plan told a module of the list

// Plans run one after another: a plan asked for while one is under way waits for it, so that
// answers are taken in the order the list changed and never interleave.
let planning = Promise.resolve();

export function replan() {
  const next = planning.then(planOnce);
  planning = next.catch(() => {});
  return next;
}

async function planOnce() {
  let afresh = 0;
  let answered = 0;
  for (;;) {
    // The lines of keys edited here name their games by the lookup names the plan gives: when
    // a row with edited keys has a file the module has not seen, its line is written with an
    // old name, and the list is planned once more.
    let again = false;
    for (const row of unsent) again ||= row.keys !== null;
    await writeKeyFile();
    const sent = [...unsent];
    unsent.clear();
    const args = [romPath(), String(state.rom ? state.rom.file.size : 0), keyPath,
                  state.rows.map((row) => row.id).join(",")];
    for (const row of sent) args.push(String(row.id), rowPath(row));
    const plan = await ask("kx_plan", args);
    if (plan.new_module && toldModule) {
      // A fresh module since the last plan (after a failure): told the whole list again.
      keyFileWritten = null;
      for (const row of state.rows) unsent.add(row);
      toldModule = false;
      continue;
    }
    toldModule = true;
    for (const id of plan.unknown) {
      if (byId.has(id)) unsent.add(byId.get(id));
    }
    for (const game of plan.games) {
      const row = byId.get(game.id);
      if (row) takePlan(row, game);
    }
    state.plan = plan;
    afresh += plan.planned_afresh;
    answered += plan.games.length;
    if (!again && unsent.size === 0) break;
  }
  state.rows.forEach((row, i) => (row.at = i));
  // How many plans were made: tests wait on it.
  document.body.dataset.plans = String(Number(document.body.dataset.plans || 0) + 1);
  // How many games the module loaded for it (the rest it kept from earlier plans), and how
  // many it answered (the rest the page kept from earlier answers).
  document.body.dataset.plannedAfresh = String(afresh);
  document.body.dataset.answered = String(answered);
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
  let skipped = 0;
  state.rows.forEach((row, i) => {
    const game = row.plan;
    const label = () => "Game " + (i + 1) + " (" + row.file.name + ")";
    if (game.kind === "skipped") {
      ++skipped;
      problems.push(label() + " will be skipped: " + game.skipped + ".");
    }
    // Every finding a row shows, a warning too: the image is offered once they are read.
    for (const finding of game.findings) {
      problems.push(label() + ": " + finding.text + ".");
    }
    if (row.sameName && row.sameName.size > 1) {
      problems.push(label() + " is stored under the same name, " + game.name + ", as game " +
                    sameNameAs(row).join(", ") + ": \"Make the names distinct\" gives each " +
                    "its own.");
    }
    if (row.keys !== null && !game.lookup_writable && (!row.opened || row.changed)) {
      problems.push(label() + ": its keys cannot be written into a key file under its name " +
                    game.lookup + "; give it a name without spaces.");
    }
    if (row.opened && !row.opened.same_again && !row.changed) {
      problems.push(label() + " will not be stored exactly as in the opened image: " +
                    row.opened.reason + ".");
    }
  });
  if (state.rows.length > 0 && skipped === state.rows.length) {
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
export async function moveRow(from, to) {
  if (to < 0 || to >= state.rows.length) return false;
  const [row] = state.rows.splice(from, 1);
  state.rows.splice(to, 0, row);
  await listChanged();
  return true;
}

// A row leaves the list: the module lets its game go at the next plan.
function forgetRow(row) {
  byId.delete(row.id);
  unsent.delete(row);
  leaveGroup(row);
}

export async function removeRow(index) {
  await removeRows([index]);
}

// Gives a row a new name, kept with the suffix its plan keeps out of the name field; false when
// the name is the one it has.
async function setName(row, name) {
  const leaf = name + row.plan.suffix;
  if (leaf === row.leaf) return false;
  // The keys its key file entry gave it stay its own under the new name: they are written
  // into the key file under its new lookup name, as keys typed for it are.
  if (row.keys === null && row.plan.key_name) {
    row.keys = row.plan.keys;
    row.foundUnder = row.plan.key_name;
  }
  await rename(rowPath(row), store + "/" + row.id + "/" + leaf);
  row.leaf = leaf;
  row.changed = true;
  unsent.add(row);
  return true;
}

export async function renameRow(index, name) {
  if (await setName(state.rows[index], name)) {
    await listChanged();
  } else {
    await replan();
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
  const groups = new Map();  // in the order of their first games
  for (const row of state.rows) {
    if (row.sameName && row.sameName.size > 1 && row.plan.suffix !== "" &&
        !groups.has(row.sameName)) {
      groups.set(row.sameName, [...row.sameName].map((member) => member.at)
                                                 .sort((a, b) => a - b));
    }
  }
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

export async function makeNamesDistinct() {
  let renamed = false;
  for (const [index, name] of distinctNames()) {
    renamed = (await setName(state.rows[index], name)) || renamed;
  }
  if (renamed) await listChanged();
}

// Keys typed for a row: ten key tokens and up to four settings, read by the module, which
// refuses what it would change; nothing typed gives the key file's keys back. The reason when
// the text is refused (the row keeps its keys), else null.
export async function editKeys(index, typed) {
  const row = state.rows[index];
  const text = typed.trim();
  let keys = null;
  if (text !== "") {
    const answer = await ask("kx_typed_keys", [text, row.plan.keys]);
    if (answer.error) return answer.error;
    keys = answer.keys;
  }
  if ((keys === null || keys === row.plan.keys) && row.keys === null) return null;
  row.keys = keys;
  row.changed = true;
  await listChanged();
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
  // The list changes at once, before any wait, so that an action that fires meanwhile sees the
  // rows gone; their files go in one message.
  const leaving = state.rows.filter((row, i) => gone.has(i));
  state.rows = state.rows.filter((row, i) => !gone.has(i));
  for (const row of leaving) forgetRow(row);
  await fileOps(leaving.map((row) => ["removeTree", store + "/" + row.id]));
  await listChanged();
}

// The list put back as it was (an undo): `rows` in their order, with the leaf each had then.
// Rows not among them leave; rows among them that had left come back with `bytes`, their
// files' bytes in order, and are told to the module again, as are rows renamed back. One change.
export async function putListBack(rows, leaves, bytes) {
  const staying = new Set(rows);
  const leaving = state.rows.filter((row) => !staying.has(row));
  for (const row of leaving) forgetRow(row);
  await fileOps(leaving.map((row) => ["removeTree", store + "/" + row.id]));
  const returning = [];
  for (let i = 0; i < rows.length; ++i) {
    const row = rows[i];
    if (byId.has(row.id)) {
      if (row.leaf !== leaves[i]) {
        await rename(rowPath(row), store + "/" + row.id + "/" + leaves[i]);
        row.leaf = leaves[i];
        unsent.add(row);
      }
      continue;
    }
    row.leaf = leaves[i];
    row.sameName = null;  // the group it was in was the list's as it was then
    returning.push({ path: rowPath(row), bytes: bytes[returning.length] });
    byId.set(row.id, row);
    unsent.add(row);
  }
  await putFiles(returning);  // in one message
  state.rows = rows.slice();
  await listChanged();
}
