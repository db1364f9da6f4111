// Kept work: the working cartridge (the ROM, the key file, and the games with their names, keys
// and order) kept in the browser's own storage as it changes, and offered back on the next
// visit. Each game's file is written once, when it joins the list, as a record of its own under
// the row's id, and deleted when it leaves; the list itself is one small record, written again
// a moment after each change, so a change to a long list writes no game again. Storage that
// fails (full, private browsing, none at all) never stops the page: it says once that the work
// is not kept, and goes on.
import { setRom } from "./adding.js";
import { readAll } from "./bridge.js";
import { changed } from "./building.js";
import { $ } from "./dom.js";
import { setKeys } from "./keys.js";
import { addRows, state, whenPlanned } from "./list_model.js";
import { listBuilt, quietly, unbuiltEdits } from "./undo.js";

const games = "games";  // row id: the game's file
const work = "work";    // "list": the list record; "rom": the ROM's file; "keyfile"
const pause = 300;      // ms from a change to the list record written

let database = null;  // the open database; null before it opens and once storage has failed
let restoring = false;  // no save while kept work is being put back
let offered = null;   // the list record of the work offered back, until it is answered
// This visit's mark on the list record: a list record of another visit (another tab, or an
// earlier one) has games of its own, which the first save of this visit replaces.
const visit = String(Date.now()) + "-" + String(Math.random()).slice(2);
let adopted = null;   // the mark of the work restored, which this visit's first save takes over
let owned = false;    // the list record is this visit's (a save or a restore made it so)
// What is in storage now, so that a save writes only what changed.
let keptIds = new Set();
let keptRom = null;
let keptKeyFile = null;

function request(r) {
  return new Promise((done, failed) => {
    r.onsuccess = () => done(r.result);
    r.onerror = () => failed(r.error);
  });
}

function finished(transaction) {
  return new Promise((done, failed) => {
    transaction.oncomplete = () => done();
    transaction.onerror = () => failed(transaction.error);
    transaction.onabort = () => failed(transaction.error || new Error("aborted"));
  });
}

function notKept(e) {
  database = null;
  offered = null;
  $("kept").hidden = true;
  const full = e && e.name === "QuotaExceededError";
  const note = $("keep-status");
  note.textContent = "Your work is not kept in this browser (" +
    (full ? "its storage is full" : "its storage is not available to the page") +
    "): a reload starts afresh.";
  note.hidden = false;
}

async function openDatabase() {
  const opening = indexedDB.open("kxtools", 1);
  opening.onupgradeneeded = () => {
    opening.result.createObjectStore(games);
    opening.result.createObjectStore(work);
  };
  return request(opening);
}

const anything = () => state.rom || state.keys || state.rows.length > 0;

// The list record: its rows as columns (one array for each of a row's facts, in list order),
// which the browser copies into storage several times faster than a record for each row.
function listRecord() {
  const rows = state.rows;
  return {
    visit,
    when: Date.now(),
    rom: state.rom ? state.rom.name : null,
    romFromImage: state.romFromImage || null,
    unbuilt: unbuiltEdits(),
    count: rows.length,
    id: rows.map((row) => row.id),
    leaf: rows.map((row) => row.leaf),
    keys: rows.map((row) => row.keys),
    opened: rows.map((row) => row.opened),
    changed: rows.map((row) => Boolean(row.changed)),
    foundUnder: rows.map((row) => row.foundUnder || null),
  };
}

// A transaction over both stores in which `write` asks for its changes; nothing of it is kept
// when `write` fails part way.
async function inTransaction(write) {
  const transaction = database.transaction([games, work], "readwrite");
  const done = finished(transaction);
  try {
    await write(transaction.objectStore(games), transaction.objectStore(work));
  } catch (e) {
    try {
      transaction.abort();
    } catch (ignored) {
      // It had ended already.
    }
    done.catch(() => {});
    throw e;
  }
  await done;
}

// A browser refuses to write more than some thousands of files in one transaction: new games'
// files go this many at a time.
const filesAtOnce = 256;

// Writes what changed since the last save: the new games' files, then in one transaction what
// is left of them, the games gone, the ROM and key file when they changed, and the list record.
async function save() {
  const plans = document.body.dataset.plans;
  await inTransaction(async (gameFiles, workRecords) => {
    const kept = await request(workRecords.get("list"));
    if (!kept || (kept.visit !== visit && kept.visit !== adopted)) {
      gameFiles.clear();
      keptIds = new Set();
      keptRom = keptKeyFile = undefined;
    }
  });
  adopted = null;
  owned = true;
  for (;;) {
    const fresh = anything() ? state.rows.filter((row) => !keptIds.has(row.id)) : [];
    if (fresh.length <= filesAtOnce) break;
    for (let at = 0; at < fresh.length; at += filesAtOnce) {
      const part = fresh.slice(at, at + filesAtOnce);
      await inTransaction((gameFiles) => {
        for (const row of part) gameFiles.put(row.file, row.id);
      });
      for (const row of part) keptIds.add(row.id);
    }
  }
  await inTransaction(writeTheRest);
  // How many saves are done, and the plan each saved: tests wait on them.
  document.body.dataset.kept = String(Number(document.body.dataset.kept || 0) + 1);
  document.body.dataset.keptPlans = plans;
}

function writeTheRest(gameFiles, workRecords) {
  if (!anything()) {
    gameFiles.clear();
    workRecords.clear();
    keptIds = new Set();
    keptRom = keptKeyFile = null;
  } else {
    const ids = new Set();
    for (const row of state.rows) {
      ids.add(row.id);
      if (!keptIds.has(row.id)) gameFiles.put(row.file, row.id);
    }
    for (const id of keptIds) {
      if (!ids.has(id)) gameFiles.delete(id);
    }
    keptIds = ids;
    const rom = state.rom ? state.rom.file : null;
    if (rom !== keptRom) {
      rom ? workRecords.put(rom, "rom") : workRecords.delete("rom");
      keptRom = rom;
    }
    const keyFile = state.keys ? state.keys.bytes : null;
    if (keyFile !== keptKeyFile) {
      keyFile ? workRecords.put(state.keys, "keyfile") : workRecords.delete("keyfile");
      keptKeyFile = keyFile;
    }
    workRecords.put(listRecord(), "list");
  }
}

// Saves one at a time, a moment after the last change; a change during a save saves again.
let timer = null;
let saving = null;
let again = false;

function saveSoon(delay = pause) {
  if (!database || offered || restoring) return;
  clearTimeout(timer);
  timer = setTimeout(saveNow, delay);
}

async function saveNow() {
  clearTimeout(timer);
  timer = null;
  if (!database) return;
  if (saving) {
    again = true;
    return;
  }
  saving = save().catch(notKept);
  await saving;
  saving = null;
  if (again) {
    again = false;
    saveNow();
  }
}

// A build changes whether the list holds edits not built.
export function keepNow() {
  saveSoon(0);
}

whenPlanned(() => {
  if (offered && anything()) {
    // Work begun before the kept work was answered takes its place.
    offered = null;
    $("kept").hidden = true;
  }
  saveSoon();
});

function whenText(time) {
  const date = new Date(time);
  const clock = date.toLocaleTimeString("en-GB", { hour: "2-digit", minute: "2-digit" });
  const day = (d) => d.toDateString();
  const yesterday = new Date();
  yesterday.setDate(yesterday.getDate() - 1);
  if (day(date) === day(new Date())) return "today at " + clock;
  if (day(date) === day(yesterday)) return "yesterday at " + clock;
  return date.toLocaleDateString("en-GB", { day: "numeric", month: "long", year: "numeric" }) +
         " at " + clock;
}

// Opens the storage and offers the work kept there, if any. Called once the page is ready.
export async function startKeeping() {
  try {
    database = await openDatabase();
    const kept = await request(database.transaction(work).objectStore(work).get("list"));
    if (kept && Number.isInteger(kept.count) && !anything()) {
      offered = kept;
      const count = kept.count;
      $("kept-text").textContent = "Your cartridge from " + whenText(kept.when) + ": " +
        (count === 0 ? "no games" : count + (count === 1 ? " game" : " games")) +
        (kept.rom ? ", " + kept.rom : "") + ".";
      $("kept").hidden = false;
    } else if (anything()) {
      saveSoon();
    }
  } catch (e) {
    notKept(e);
  }
  document.body.dataset.keeping = database ? "ready" : "off";
}

// The work offered back, put back: the ROM, the key file, and the list with its names, keys and
// order, each game under the row id it was kept by. Nothing of it is an edit to undo.
export async function restoreKept() {
  const kept = offered;
  if (!kept) return;
  offered = null;
  $("kept").hidden = true;
  restoring = true;
  try {
    await putBack(kept);
  } finally {
    restoring = false;
    saveSoon(0);
  }
}

async function putBack(kept) {
  const transaction = database.transaction([games, work]);
  const [rom, keyFile, ids, files] = await Promise.all([
    request(transaction.objectStore(work).get("rom")),
    request(transaction.objectStore(work).get("keyfile")),
    request(transaction.objectStore(games).getAllKeys()),
    request(transaction.objectStore(games).getAll()),
  ]);
  const fileOf = new Map(ids.map((id, i) => [id, files[i]]));
  const rows = [];
  for (let i = 0; i < kept.count; ++i) {
    if (fileOf.has(kept.id[i])) rows.push(i);
  }
  const bytes = await readAll(rows.map((i) => fileOf.get(kept.id[i])),
                              rows.map((i) => kept.leaf[i]));
  keptIds = new Set(rows.map((i) => kept.id[i]));
  keptRom = rom || null;
  keptKeyFile = keyFile ? keyFile.bytes : null;
  adopted = kept.visit;
  owned = true;
  await quietly(async () => {
    if (rom) await setRom(rom);
    state.romFromImage = kept.romFromImage;
    if (keyFile) await setKeys(keyFile.bytes, keyFile.label, keyFile.name);
    // The rows' files go to the module in one message.
    const added = await addRows(rows.map((i, at) => ({
      file: fileOf.get(kept.id[i]), leaf: kept.leaf[i], bytes: bytes[at],
      fields: { keys: kept.keys[i], opened: kept.opened[i], id: kept.id[i] } })));
    added.forEach((row, at) => {
      row.changed = kept.changed[rows[at]];
      row.foundUnder = kept.foundUnder[rows[at]];
    });
    await changed();
    if (!kept.unbuilt) listBuilt();
  });
  if (rows.length < kept.count) {
    $("log").textContent = kept.count - rows.length + " of the kept games could not be " +
                           "read back from the browser's storage.\n";
  }
}

// The work offered back, forgotten.
export async function forgetKept() {
  offered = null;
  $("kept").hidden = true;
  saveNow();
}

// Before the page goes (or is hidden, as a phone's browser may end it unseen), what waits to
// be saved is saved in one transaction asked for at once: the page may not live to make a
// second. Asked for as the page begins to go (beforeunload), it is written; asked for later
// (pagehide), a browser may drop it.
function saveAsThePageGoes() {
  if (!database || offered || restoring || (timer === null && !saving)) return;
  clearTimeout(timer);
  timer = null;
  try {
    const transaction = database.transaction([games, work], "readwrite");
    const gameFiles = transaction.objectStore(games);
    if (!owned) {
      gameFiles.clear();
      keptIds = new Set();
      keptRom = keptKeyFile = undefined;
      owned = true;
    }
    writeTheRest(gameFiles, transaction.objectStore(work));
  } catch (e) {
    // The page is going: there is no one left to tell.
  }
}

addEventListener("beforeunload", saveAsThePageGoes);
addEventListener("pagehide", saveAsThePageGoes);
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "hidden") saveAsThePageGoes();
});
