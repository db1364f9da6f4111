// The page: a game list over the programs' own code (compiled to WebAssembly). Picked files live
// in the module's in-memory file system, each in a folder of its own, for as long as they are in
// the list; every name, kind, size and key the list shows is what the module's plan says
// kxappend will make, and Build runs kxappend itself. This module starts the page and wires its
// controls to the others.
import { addFolder, addGames, setRom } from "./adding.js";
import { forgetSpentMemory, idle, memoryWasSpent, putFiles, readAll, romHeadSize, startModule,
         testHooks, tooLarge, workersRun } from "./bridge.js";
import { build, prefetchRom } from "./building.js";
import { $ } from "./dom.js";
import { endStatus } from "./job_status.js";
import { forgetKept, keepNow, restoreKept, startKeeping } from "./keeping.js";
import { convert, setKeys } from "./keys.js";
import { replan, romPath, rowPath, state } from "./list_model.js";
import { inspect, openImage, romSizeGiven } from "./opening.js";
import { isUndoKey, listBuilt, unbuiltEdits, undo } from "./undo.js";
import { PageWords } from "./words.js";

// ---- the page's own failures are shown where the person looks, never left in the console

function failureText(e) {
  if (e instanceof PageWords) return e.message;
  const message = String(e && e.message ? e.message : e);
  if (typeof e === "number" || e instanceof RangeError || /abort|memory|OOM/i.test(message)) {
    return tooLarge;
  }
  return "Something went wrong in the page: " + message;
}

// One job at a time: while one runs (on the module's thread, the page free to draw), the others
// are not started, and the list takes no edits: its clicks, typing and drops go nowhere (focus
// and Tab still move).
let busy = false;
function setBusy(on) {
  busy = on;
  document.body.dataset.busy = on ? "true" : "";
}

const listEdits = "#game-list, #distinct, #sort, #remove-selected";
for (const type of ["click", "keydown", "beforeinput", "paste", "drop", "dragstart"]) {
  document.addEventListener(type, (e) => {
    if (busy && e.key !== "Tab" && e.target.closest && e.target.closest(listEdits)) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  }, true);
}

function guarded(action, where) {
  return async (...args) => {
    if (busy) return;
    setBusy(true);
    try {
      // A change made in the list just before (its plan on its way) is planned first.
      await idle();
      await action(...args);
      // The memory a run grew to stays the module's: a fresh module gives it back.
      if (memoryWasSpent()) await restart();
    } catch (e) {
      $(where).textContent = failureText(e) + "\n";
      await restart();
    } finally {
      forgetSpentMemory();
      endStatus();
      setBusy(false);
    }
  };
}

// After a failure inside the module its memory may be unusable: a fresh module, with the
// list's files put back.
async function restart() {
  try {
    await startModule();
    const files = state.rows.map((row) => ({ path: rowPath(row), blob: row.file }));
    if (state.rom) {
      state.rom.bytes = null;  // the ROM read ahead went with the old module
      files.unshift({ path: romPath(), blob: state.rom.file.slice(0, romHeadSize),
                      name: state.rom.name });
    }
    await putFiles(files);
    await replan();
  } catch (e) {
    pageFailed("The page cannot go on after this failure: reload it.");
  }
}

function pageFailed(text) {
  const status = $("page-status");
  status.textContent = text;
  status.hidden = false;
  for (const id of ["build", "inspect", "open", "convert"]) {
    $(id).disabled = true;
  }
}

// A picked folder's name, and its files by their paths within it.
function folderOfPicked(files) {
  const name = files[0].webkitRelativePath.split("/")[0];
  return [name, files.map((file) => ({
    path: file.webkitRelativePath.slice(name.length + 1), file }))];
}

// A dropped folder's files and subfolders ({ path, file } and { path }): its own files read, its
// subfolders only named, as a folder's games are its own files.
async function folderEntries(folder) {
  const reader = folder.createReader();
  const entries = [];
  for (;;) {
    const some = await new Promise((done, failed) => reader.readEntries(done, failed));
    if (some.length === 0) break;
    entries.push(...some);
  }
  return Promise.all(entries.map(async (entry) => entry.isDirectory ? { path: entry.name }
    : { path: entry.name, file: await new Promise((done, failed) => entry.file(done, failed)) }));
}

async function setup() {
  $("rom").addEventListener("change", guarded(() => setRom($("rom").files[0]), "log"));
  $("games").addEventListener("change", guarded(async () => {
    const files = [...$("games").files];
    $("games").value = "";
    if (files.length) await addGames(files);
  }, "log"));
  $("folder").addEventListener("change", guarded(async () => {
    const files = [...$("folder").files];
    $("folder").value = "";
    if (files.length) await addFolder(...folderOfPicked(files));
  }, "log"));
  $("keys").addEventListener("change", guarded(async () => {
    const file = $("keys").files[0];
    await setKeys(file ? (await readAll([file]))[0] : null, file ? file.name : "");
  }, "log"));
  $("use-converted").addEventListener("click", guarded(async () => {
    await setKeys(state.converted, "the key database converted on this page", "kxkeys.cfg");
    $("keys-status").focus();
  }, "convert-log"));
  for (const event of ["pointerenter", "focus", "touchstart"]) {
    $("build").addEventListener(event, prefetchRom, { passive: true });
  }
  $("build").addEventListener("click", guarded(async () => {
    const start = performance.now();
    await build();
    // How long the build took, for the benchmark that drives the page.
    document.body.dataset.buildMs = String(performance.now() - start);
    if (state.built) listBuilt();
    keepNow();
  }, "log"));
  $("confirm").addEventListener("click", () => {
    $("confirm").hidden = true;
    $("download").hidden = false;
    $("download").focus();
  });
  $("inspect").addEventListener("click", guarded(inspect, "listing"));
  $("open").addEventListener("click", guarded(openImage, "listing"));
  $("convert").addEventListener("click", guarded(convert, "convert-log"));
  $("romsize").addEventListener("change", romSizeGiven);
  document.addEventListener("dragover", (e) => {
    if (e.dataTransfer.types.includes("Files")) e.preventDefault();
  });
  document.addEventListener("drop", guarded(async (e) => {
    if (!e.dataTransfer.files.length) return;
    e.preventDefault();
    // A dropped folder is known by its entry, which is to be asked for before anything waits.
    const entries = [...(e.dataTransfer.items || [])].map((item) =>
      item.kind === "file" && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null);
    const files = [...e.dataTransfer.files];
    const folders = entries.filter((entry) => entry && entry.isDirectory);
    const loose = files.filter((f, i) => !(entries[i] && entries[i].isDirectory));
    const roms = loose.filter((f) => /\.gba$/i.test(f.name));
    const configs = loose.filter((f) => /\.cfg$/i.test(f.name));
    const games = loose.filter((f) => !roms.includes(f) && !configs.includes(f));
    if (roms.length) await setRom(roms[0]);
    if (configs.length) await setKeys((await readAll([configs[0]]))[0], configs[0].name);
    if (games.length) await addGames(games);
    for (const folder of folders) await addFolder(folder.name, await folderEntries(folder));
  }, "log"));
  $("restore").addEventListener("click", guarded(async () => {
    await restoreKept();
    $("build").focus();
  }, "log"));
  $("afresh").addEventListener("click", () => {
    forgetKept();
    $("rom").focus();
  });
  const undoing = guarded(async () => {
    await undo();
    // With nothing left to undo the button is disabled: focus goes to the list.
    if ($("undo").disabled && [document.body, $("undo")].includes(document.activeElement)) {
      ($("game-list").querySelector("tbody tr[tabindex='0']") || $("games")).focus();
    }
  }, "log");
  $("undo").addEventListener("click", undoing);
  document.addEventListener("keydown", (e) => {
    if (!isUndoKey(e)) return;
    e.preventDefault();
    undoing();
  });
  // Leaving with edits that were not built asks first. A browser asks only on a page the person
  // has used (clicked or typed into); before that the request would only be refused.
  addEventListener("beforeunload", (e) => {
    const used = !navigator.userActivation || navigator.userActivation.hasBeenActive;
    if (used && unbuiltEdits()) e.preventDefault();
  });
  await replan();
  for (const id of ["build", "inspect", "open", "convert"]) {
    $(id).disabled = false;
  }
  startKeeping();
}

// The module's answers and files, for the browser's console and the page's tests (each a
// promise).
globalThis.kxTest = testHooks;

if (!workersRun()) {
  pageFailed("This browser does not run the page's program on a thread of its own (a Web " +
             "Worker), which the page needs: open it in a current browser, or use the " +
             "command-line programs.");
} else {
  startModule().then(setup, (e) => {
    pageFailed("The page's program could not start" +
               (location.protocol === "file:"
                 ? ": a browser does not let a page opened from disk load its WebAssembly. " +
                   "Open kxtools.html instead (one file that works from disk), or serve this " +
                   "folder from a web server."
                 : ": " + (e && e.message ? e.message : e)) );
  });
}
