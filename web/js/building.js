// Building: the ROM read ahead, kxappend run over the list, the image handed to its download
// and listed by kxlist.
import { freshFolder, keyPath, kx, putBytes, readAll, removeTree, run,
         writeNextInto } from "./bridge.js";
import { $, clearExtracted, offer, withdraw } from "./dom.js";
import { cartridgeSize, cartridgeText, imageRoom, planProblems, replan, rowPath, state,
         whenChanged } from "./list_model.js";
import { showProblems } from "./list_view.js";
import { bytesText, inPersonsNames, mib } from "./words.js";

// What a change to the ROM, the key file, the list, a name or keys makes stale: the last
// result, its download, its problems, and kxappend's messages and kxlist's listing of it.
function clearResult() {
  state.built = null;
  withdraw($("download"));
  withdraw($("keys-download"));
  $("confirm").hidden = true;
  $("result").hidden = true;
  $("summary").textContent = "";
  for (const id of ["log", "listing"]) {
    if ($(id).textContent === builtText[id]) $(id).textContent = "";
  }
  builtText = {};
}
let builtText = {};  // what the last build wrote into the log and the listing
whenChanged(clearResult);

export async function changed() {
  clearResult();
  await replan();
  prefetchRom();
}

// The whole ROM, read ahead of Build so that a click does not wait for it. A run takes it over
// and lets it go; it is read again when the list changes or Build is about to be pressed, not at
// once, while the image is still being handed to its download.
export function prefetchRom() {
  const rom = state.rom;
  if (rom && !rom.bytes) {
    rom.bytes = readRom(rom.file);
  }
}

// The ROM read a piece at a time into a buffer that can later grow in place to the image's size,
// so that the ROM and the image are never held side by side, nor the ROM twice while it is read.
async function readRom(file) {
  const buffer = new ArrayBuffer(file.size, { maxByteLength: Math.max(file.size, imageRoom()) });
  const bytes = new Uint8Array(buffer, 0, file.size);
  const piece = 1 << 20;
  for (let at = 0; at < file.size; at += piece) {
    bytes.set((await readAll([file.slice(at, at + piece)], [file.name]))[0], at);
  }
  return bytes;
}

async function takeRom() {
  prefetchRom();
  const bytes = await state.rom.bytes;
  state.rom.bytes = null;
  return bytes;
}

// The ROM for a run, put where the image will begin: the image is made in one buffer of its
// planned size whose first bytes are the ROM, which kxappend then copies onto itself. The ROM
// and the image are not held side by side, and the image never grows by copying.
function putRom(path, rom, imageSize) {
  if (imageSize < rom.length) {
    putBytes(path, rom);
    return;
  }
  if (rom.buffer.resizable && imageSize <= rom.buffer.maxByteLength) {
    rom.buffer.resize(imageSize);
    putBytes(path, rom);
    writeNextInto(new Uint8Array(rom.buffer));
    return;
  }
  const image = new Uint8Array(new ArrayBuffer(imageSize, { maxByteLength: imageSize }));
  image.set(rom);
  putBytes(path, image.subarray(0, rom.length));
  if (rom.buffer.transfer) rom.buffer.transfer(0);
  writeNextInto(image);
}

// The file's bytes as a Blob, taken from its end a piece at a time while the file gives up what
// was taken: the image is not held twice.
function takeBlob(node) {
  const contents = node.contents;
  const piece = 1 << 20;
  const parts = [];
  // A Blob takes no view of a shrinkable buffer: each piece is copied out first, into one
  // scratch buffer used again for every piece, as a Blob keeps a copy of what it is made from.
  const resizable = contents.buffer.resizable;
  const scratch = resizable ? new Uint8Array(Math.min(piece, node.usedBytes)) : null;
  for (let end = node.usedBytes; end > 0;) {
    const from = Math.max(0, end - piece);
    let part = contents.subarray(from, end);
    if (resizable) {
      part = scratch.subarray(0, end - from);
      part.set(contents.subarray(from, end));
    }
    parts.unshift(new Blob([part]));
    if (resizable) contents.buffer.resize(from);
    end = from;
  }
  node.contents = null;
  node.usedBytes = 0;
  return new Blob(parts, { type: "application/octet-stream" });
}

function summaryText(plan, size) {
  const games = state.rows.filter((row) => row.plan.kind !== "skipped").length;
  const skipped = state.rows.length - games;
  return games + (games === 1 ? " game, " : " games, ") + bytesText(size) + " (" + mib(size) +
         "), " + Math.round((100 * size) / cartridgeSize()) + "% of a " + cartridgeText() +
         " cartridge" +
         (skipped ? "; " + skipped + " skipped." : ".");
}

function showResult(ok, text, problems) {
  const result = $("result");
  result.className = "result " + (ok ? "success" : "failure");
  $("summary").textContent = (ok ? "✓ Built: " : "⚠ ") + text;
  result.hidden = false;
  showProblems(problems);
}

export async function build() {
  clearResult();
  $("log").textContent = "";
  $("listing").textContent = "";
  clearExtracted();
  if (!state.rom || state.rows.length === 0) {
    showResult(false, "Pick the emulator ROM and at least one game.", planProblems());
    $("result").focus();
    return;
  }
  const plan = state.plan;  // made afresh on every change, so it is the list's
  const problems = planProblems();
  const job = "/job";
  const FS = kx().FS;
  freshFolder(job);
  try {
    FS.chdir(job);
    FS.mkdir("rom");
    FS.mkdir("keys");
    putRom("rom/" + state.rom.name, await takeRom(), plan.image_size);
    FS.symlink(keyPath, "keys/kxkeys.cfg");
    const args = ["kxappend", "-i", "rom/" + state.rom.name, "-k", "keys/kxkeys.cfg",
                  "-o", "menu.gba"];
    // Game N is N/LEAF: its name and lookup name are LEAF's, as the folder part is dropped.
    const names = new Map([["rom/" + state.rom.name, state.rom.name],
                           ["keys/kxkeys.cfg", state.keys ? state.keys.name : "kxkeys.cfg"]]);
    state.rows.forEach((row, i) => {
      FS.mkdir(String(i + 1));
      FS.symlink(rowPath(row), i + 1 + "/" + row.leaf);
      args.push(i + 1 + "/" + row.leaf);
      names.set(i + 1 + "/" + row.leaf, row.file.name);
    });
    const start = performance.now();
    let built;
    try {
      built = run(args);
    } finally {
      writeNextInto(null);
    }
    FS.unlink("rom/" + state.rom.name);  // its bytes are the image's now
    built.output = inPersonsNames(built.output, names);
    $("log").textContent = builtText.log = built.output;
    if (built.status !== 0) {
      const lines = built.output.trim().split("\n");
      problems.unshift("kxappend stopped: " + lines[0]);
      showResult(false, "No image was made.", problems);
      $("result").focus();
      return;
    }
    const node = FS.lookupPath("menu.gba").node;
    document.body.dataset.runMs = String(performance.now() - start);
    const listed = run(["kxlist", "-s", String(state.rom.file.size), "menu.gba"]);
    const image = takeBlob(node);
    $("listing").textContent = builtText.listing = listed.output;
    if (listed.status !== 0) {
      problems.push("kxlist found problems in the image: see the listing below.");
    }
    offer($("download"), image, "menu.gba");
    const keyBytes = FS.readFile(keyPath);
    if (keyBytes.length) {
      offer($("keys-download"), new Blob([keyBytes], { type: "text/plain" }), "kxkeys.cfg");
    }
    state.built = { problems };
    showResult(problems.length === 0, summaryText(plan, image.size) +
               (problems.length ? " See the problems above: the image is offered once you " +
                                  "confirm." : ""), problems);
    if (problems.length) {
      $("download").hidden = true;
      $("confirm").hidden = false;
      $("confirm").focus();
    } else {
      $("download").focus();
    }
  } finally {
    FS.chdir("/");
    removeTree(job);
  }
}
