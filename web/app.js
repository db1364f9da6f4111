// The page: a game list over the programs' own code (compiled to WebAssembly). Picked files live
// in the module's in-memory file system, each in a folder of its own, for as long as they are in
// the list; every name, kind, size and key the list shows is what the module's plan says
// kxappend will make, and Build runs kxappend itself.
"use strict";

const $ = (id) => document.getElementById(id);
let cartridgeSize = 0;  // the module's, which every plan gives
// The most an image made from a ROM read ahead grows to in the ROM's own buffer (only address
// space is set aside for it); a larger image is made in a buffer of its own.
const imageRoom = () => 4 * cartridgeSize;
const cartridgeText = () => cartridgeSize / 1048576 + " MiB";
let kx = null;
let sink = null;  // the lines of the run in progress
let nextId = 1;
let outputBuffer = null;  // where the next written file goes: the image, sized once

const state = {
  rom: null,      // { file, name }
  keys: null,     // { bytes, label }: the keyboard configuration picked or converted
  converted: null,
  rows: [],       // { id, file, leaf, keys, opened, plan }
  plan: null,
  built: null,    // { url, problems }
};

// The file system: /files/ID/NAME for each game, /files/rom/NAME and /files/keys/kxkeys.cfg;
// a run works in /job, which each run makes afresh and removes when it ends. Of the ROM only its
// first bytes stay (the plan checks its header): a run reads it whole and lets it go after.
const store = "/files";
const romFolder = store + "/rom";
const keyPath = store + "/keys/kxkeys.cfg";
const romHeadSize = 4096;

function removeTree(path) {
  let node;
  try {
    node = kx.FS.lstat(path);
  } catch (e) {
    return;
  }
  if (kx.FS.isDir(node.mode)) {
    for (const name of kx.FS.readdir(path)) {
      if (name !== "." && name !== "..") {
        removeTree(path + "/" + name);
      }
    }
    kx.FS.rmdir(path);
  } else {
    release(path);
  }
}

// Removes a file and gives its memory back at once rather than at the next garbage collection
// (the module owns every file's bytes alone; a link is only unlinked).
function release(path) {
  const node = kx.FS.lookupPath(path, { follow: false }).node;
  kx.FS.unlink(path);
  const contents = kx.FS.isFile(node.mode) && node.contents;
  if (contents && contents.buffer.transfer && node.link === undefined) {
    node.contents = null;
    contents.buffer.transfer(0);
  }
}

function freshFolder(path) {
  kx.FS.chdir("/");
  removeTree(path);
  kx.FS.mkdir(path);
}

function putBytes(path, bytes) {
  // The module keeps the bytes as they are, without a copy.
  kx.FS.writeFile(path, bytes, { canOwn: true });
}

// A failure the page says in its own words, as it is.
class PageWords extends Error {}

// The bytes of picked files (or of pieces of them, named by `names`). A file the browser can no
// longer read (moved, changed or removed since it was picked) is named in words.
async function readAll(blobs, names = blobs.map((blob) => blob.name)) {
  return Promise.all(blobs.map(async (blob, i) => {
    try {
      return new Uint8Array(await blob.arrayBuffer());
    } catch (e) {
      if (e instanceof RangeError) throw e;
      throw new PageWords(names[i] + " cannot be read (it was moved, changed or removed since " +
                          "it was picked, or it is not a file): pick it again.");
    }
  }));
}

// What a program's messages show: the page's own paths given back as the person's file names.
// `names` maps each path the run was given (or wrote) to the name shown; each is replaced
// exactly, longest first, where a path begins in a message (a line's start, after a space, a
// bracket or a quote), so that no folder of the page's own reaches the page.
function inPersonsNames(text, names) {
  const paths = [...names.keys()].sort((a, b) => b.length - a.length);
  if (paths.length === 0) return text;
  const pattern = new RegExp("(?<=^|[\\s(\"'])(?:" +
    paths.map((path) => path.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("|") + ")", "gm");
  return text.replace(pattern, (path) => names.get(path));
}

// Strings in, strings out, in the module's memory for the length of one call.
function call(entry, args) {
  const pointers = args.map((arg) => {
    const size = kx.lengthBytesUTF8(arg) + 1;
    const p = kx._malloc(size);
    kx.stringToUTF8(arg, p, size);
    return p;
  });
  const argv = kx._malloc(4 * (pointers.length + 1));
  pointers.forEach((p, i) => kx.setValue(argv + 4 * i, p, "i32"));
  kx.setValue(argv + 4 * pointers.length, 0, "i32");
  try {
    return entry(args.length, argv);
  } finally {
    pointers.forEach((p) => kx._free(p));
    kx._free(argv);
  }
}

const tooLarge = "The job is too large for the memory this page may use. Try fewer or smaller " +
                 "files, or the command-line programs.";
let memorySpent = false;  // a run ran out of memory: the module's memory is given back after

// Runs one program with its command line; gives its status and output. A run that ran out of
// memory says so in the program's words, and the page's follow.
function run(args) {
  sink = [];
  let status, output;
  try {
    status = call(kx._kx_run, args);
  } finally {
    output = sink.map((line) => line + "\n").join("");
    sink = null;
  }
  if (new RegExp("^" + args[0] + ": out of memory$", "m").test(output)) {
    output += tooLarge + "\n";
    memorySpent = true;
  }
  return { status, output };
}

function ask(entry, args) {
  return JSON.parse(kx.UTF8ToString(call(entry, args)));
}

function element(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  Object.assign(node, props);
  node.append(...children);
  return node;
}

function bytesText(n) {
  return n.toLocaleString("en") + " bytes";
}

function mib(n) {
  return (n / 1048576).toFixed(2) + " MiB";
}

function offer(link, blob, name) {
  if (link.href) {
    URL.revokeObjectURL(link.href);
  }
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.hidden = false;
}

function withdraw(link) {
  if (link.href) {
    URL.revokeObjectURL(link.href);
  }
  link.removeAttribute("href");
  link.hidden = true;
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
    kx.FS.writeFile(keyPath, base);
    return base;
  }
  const extra = new TextEncoder().encode(
    (base.length && base[base.length - 1] !== 10 ? "\n" : "") + lines.join("\n") + "\n");
  const bytes = new Uint8Array(base.length + extra.length);
  bytes.set(base);
  bytes.set(extra, base.length);
  kx.FS.writeFile(keyPath, bytes);
  return bytes;
}

// ---- the plan: what kxappend will make of the list

function romPath() {
  return state.rom ? romFolder + "/" + state.rom.name : "";
}

function rowPath(row) {
  return store + "/" + row.id + "/" + row.leaf;
}

function replan() {
  // The lines of keys edited here name their games by the lookup names the plan gives. A game
  // keeps its lookup name while its path stays; when one with edited keys has a path its last
  // plan did not see, its line is written with an old name, and the list is planned once more.
  let again;
  do {
    again = state.rows.some((row) => row.keys !== null && row.plannedAs !== rowPath(row));
    writeKeyFile();
    state.plan = ask(kx._kx_plan, [romPath(), String(state.rom ? state.rom.file.size : 0),
                                   keyPath, ...state.rows.map(rowPath)]);
    state.plan.games.forEach((game, i) => {
      state.rows[i].plan = game;
      state.rows[i].plannedAs = rowPath(state.rows[i]);
    });
  } while (again);
  cartridgeSize = state.plan.cartridge_size;
  // How many plans were made: tests wait on it.
  document.body.dataset.plans = String(Number(document.body.dataset.plans || 0) + 1);
  showPlan();
}

function planProblems() {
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
    for (const finding of game.findings.filter((f) => f.problem)) {
      problems.push(label + ": " + finding.text + ".");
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
  if (plan.image_size > cartridgeSize) {
    problems.push("The image would be " + bytesText(plan.image_size) + ", " +
                  bytesText(plan.image_size - cartridgeSize) + " more than a " +
                  cartridgeText() + " cartridge holds.");
  }
  problems.push(...plan.problems.map((p) => "The list: " + p + "."));
  return problems;
}

function showProblems(problems) {
  const list = $("problems");
  list.replaceChildren(...problems.map((p) => element("li", { textContent: p })));
  $("problems-title").hidden = problems.length === 0;
}

function showRomChecks() {
  const list = $("rom-checks");
  if (!state.rom) {
    list.replaceChildren();
    return;
  }
  const rom = state.plan.rom;
  if (rom.findings.length === 0) {
    list.replaceChildren(element("li", { className: "good",
      textContent: "✓ " + state.rom.name + ": the cartridge header is valid (" +
                   bytesText(rom.size) + ")." }));
  } else {
    list.replaceChildren(...rom.findings.map((f) => element("li", { className: "bad",
      textContent: "⚠ " + state.rom.name + ": " + f.text + "." })),
      element("li", { className: "hint", textContent:
        "The emulator ROM is the .gba file of the emulator itself, not a game or a key file." }));
  }
}

function kindText(game) {
  if (game.kind === "ssd") return "disc";
  if (game.kind === "uef") return "save state";
  return "skipped: " + game.skipped;
}

function moveRow(from, to, focusClass) {
  if (to < 0 || to >= state.rows.length) return;
  const [row] = state.rows.splice(from, 1);
  state.rows.splice(to, 0, row);
  replan();
  const target = $("game-list").tBodies[0].rows[to];
  const button = target && target.querySelector("." + focusClass);
  (button && !button.disabled ? button : target.querySelector(".name")).focus();
}

function removeRow(index) {
  const [row] = state.rows.splice(index, 1);
  removeTree(store + "/" + row.id);
  replan();
  const rows = $("game-list").tBodies[0].rows;
  if (rows.length) {
    rows[Math.min(index, rows.length - 1)].querySelector(".remove").focus();
  } else {
    $("games").focus();
  }
}

function renameRow(index, input) {
  const row = state.rows[index];
  const name = input.value;
  const error = input.parentNode.querySelector(".error-text");
  if (name.length === 0 || name.includes("/")) {
    error.textContent = name.length === 0 ? "A name needs at least one character."
                                          : "A name cannot hold \"/\".";
    error.hidden = false;
    input.setAttribute("aria-invalid", "true");
    return;
  }
  const leaf = name + row.plan.suffix;
  if (leaf !== row.leaf) {
    kx.FS.rename(rowPath(row), store + "/" + row.id + "/" + leaf);
    row.leaf = leaf;
    row.changed = true;
  }
  replan();
}

function editKeys(index, input) {
  const row = state.rows[index];
  const text = input.value.trim().replace(/\s+/g, " ");
  if (text === row.plan.keys && row.keys === null) return;
  row.keys = text === "" ? null : text;
  row.changed = true;
  replan();
}

function keyCell(row, i) {
  const game = row.plan;
  const input = element("input", { type: "text", className: "keys", value: game.keys,
    spellcheck: false, autocomplete: "off", id: "keys-" + row.id });
  input.setAttribute("aria-label", "Keys and settings of game " + (i + 1) +
                     ": ten key tokens then four settings");
  input.addEventListener("change", () => editKeys(i, input));
  let hit;
  if (row.keys !== null) {
    hit = row.opened && !row.changed ? "from the opened image" : "edited here";
  } else if (game.key_name) {
    hit = "found under " + game.key_name;
  } else {
    hit = "defaults: no entry for " + game.lookup;
  }
  return element("td", { className: "keys-cell" }, input,
                 element("span", { className: "hint", textContent: hit }));
}

function nameCell(row, i) {
  const game = row.plan;
  const input = element("input", { type: "text", className: "name", maxLength: 11,
    value: game.name, spellcheck: false, autocomplete: "off", id: "name-" + row.id,
    disabled: game.suffix === "" });
  input.setAttribute("aria-label", "Stored name of game " + (i + 1) + " (at most 11 characters)");
  input.addEventListener("change", () => renameRow(i, input));
  const notes = [];
  if (game.cut) notes.push("✂ cut to 11 characters from " + row.file.name);
  const others = game.same_name.filter((n) => n !== i + 1);
  if (others.length) notes.push("⚠ same name as game " + others.join(", "));
  const cell = element("td", { className: "name-cell" }, input);
  for (const note of notes) {
    cell.append(element("span", { className: "note", textContent: note }));
  }
  cell.append(element("span", { className: "error-text", hidden: true }));
  return cell;
}

function button(className, label, text, action, disabled) {
  const b = element("button", { type: "button", className, textContent: text, disabled });
  b.setAttribute("aria-label", label);
  b.addEventListener("click", action);
  return b;
}

function showList() {
  const body = $("game-list").tBodies[0];
  const focusedId = document.activeElement && document.activeElement.id;
  body.replaceChildren();
  state.rows.forEach((row, i) => {
    const game = row.plan;
    const tr = element("tr", { draggable: true });
    tr.dataset.name = game.name;
    tr.dataset.kind = game.kind;
    tr.dataset.bytes = String(game.bytes);
    if (game.kind === "skipped") tr.className = "skipped";
    tr.append(
      element("td", { className: "position", textContent: String(i + 1) }),
      nameCell(row, i),
      element("td", { className: "kind" },
              element("span", { textContent: (game.kind === "skipped" ? "✗ " : "") +
                                              kindText(game) }),
              element("span", { className: "bytes", textContent: game.kind === "skipped"
                                  ? "not in the image" : bytesText(game.bytes) }),
              ...game.findings.map((f) => element("span", {
                className: f.problem ? "finding problem" : "finding",
                textContent: (f.problem ? "✗ " : "⚠ ") + f.text }))),
      keyCell(row, i),
      element("td", { className: "order" },
              button("up", "Move game " + (i + 1) + " up", "↑ Up", () => moveRow(i, i - 1, "up"),
                     i === 0),
              button("down", "Move game " + (i + 1) + " down", "↓ Down",
                     () => moveRow(i, i + 1, "down"), i === state.rows.length - 1),
              button("remove", "Remove game " + (i + 1), "✕ Remove", () => removeRow(i))));
    tr.addEventListener("dragstart", (e) => {
      e.dataTransfer.setData("application/x-kx-row", String(i));
      e.dataTransfer.effectAllowed = "move";
    });
    tr.addEventListener("dragover", (e) => {
      if (e.dataTransfer.types.includes("application/x-kx-row")) e.preventDefault();
    });
    tr.addEventListener("drop", (e) => {
      const from = e.dataTransfer.getData("application/x-kx-row");
      if (from !== "") {
        e.preventDefault();
        e.stopPropagation();
        moveRow(Number(from), i, "up");
      }
    });
    body.append(tr);
  });
  $("list-empty").hidden = state.rows.length > 0;
  if (focusedId && $(focusedId)) $(focusedId).focus();
}

function showFit() {
  const plan = state.plan;
  const size = state.rom ? plan.image_size : plan.records_bytes;
  const fit = $("fit");
  fit.max = fit.high = cartridgeSize;
  fit.low = Math.floor(0.8 * cartridgeSize);
  fit.value = size;
  fit.dataset.bytes = String(size);
  const share = Math.round((100 * size) / cartridgeSize);
  let text = bytesText(size) + " (" + mib(size) + ") of " + cartridgeText() + ", " + share +
             "%";
  if (!state.rom) text += ", the ROM not counted yet";
  if (size > cartridgeSize) text = "⚠ Too large: " + text;
  $("fit-text").textContent = text;
}

function showPlan() {
  showList();
  showFit();
  showRomChecks();
  if (!state.built) showProblems(planProblems());
}

// What a change to the list makes stale: the last result.
function clearResult() {
  state.built = null;
  withdraw($("download"));
  withdraw($("keys-download"));
  $("confirm").hidden = true;
  $("result").hidden = true;
  $("summary").textContent = "";
}

function changed() {
  clearResult();
  replan();
  prefetchRom();
}

// ---- adding files

// A compressed save state is unpacked by kxappend; this page's module has no gzip, so the
// browser unpacks the rows the plan marks, within the same bound, and the module then sees the
// unpacked state as kxappend would. When the browser cannot, the page finds how and where it
// failed as zlib finds it, and tells the module, whose checks word the reason as kxappend does.

// One try of the browser's gzip over `bytes`: { bytes } unpacked, { large } past `limit`, or
// { failed } with "write" when the data is not valid (or goes on after a member's end) and
// "close" when it ends before its end.
async function inflateOnce(bytes, limit) {
  const stream = new DecompressionStream("gzip");
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const written = (async () => {
    try {
      await writer.write(bytes);
    } catch (e) {
      return "write";
    }
    try {
      await writer.close();
    } catch (e) {
      return "close";
    }
    return null;
  })();
  const parts = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > limit) {
        reader.cancel().catch(() => {});
        return { large: true };
      }
      parts.push(value);
    }
  } catch (e) {
    return { failed: (await written) || "write" };
  }
  const failed = await written;
  if (failed) return { failed };
  return { bytes: joined(parts, total) };
}

function joined(parts, total) {
  const out = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

const isGzip = (bytes, at) => bytes.length - at >= 2 && bytes[at] === 0x1f && bytes[at + 1] === 0x8b;

// Unpacks every gzip member of `bytes` (bytes after the last member are left, as kxappend leaves
// them): { bytes }, or { error, offset } as zlib would give them: "damaged" at the last byte read
// when the data showed it is not valid, "cut" at the end, "too_large".
async function gunzipInBrowser(bytes, limit) {
  const parts = [];
  let total = 0;
  for (let at = 0; at < bytes.length && isGzip(bytes, at);) {
    const rest = bytes.subarray(at);
    let tried = await inflateOnce(rest, limit - total);
    if (tried.large) return { error: "too_large", offset: at };
    if (tried.failed === "close") return { error: "cut", offset: bytes.length };
    if (tried.bytes) {
      parts.push(tried.bytes);
      total += tried.bytes.length;
      break;
    }
    // The shortest start of the rest that shows the fault: the data up to its last byte is all
    // that zlib read when it stopped.
    let good = 0;
    let bad = rest.length;
    while (bad - good > 1) {
      const middle = Math.floor((good + bad) / 2);
      tried = await inflateOnce(rest.subarray(0, middle), limit - total);
      if (tried.large) return { error: "too_large", offset: at };
      if (tried.failed === "write") bad = middle; else good = middle;
    }
    // Unpacked whole without its last byte: a member ended there and something follows it.
    tried = await inflateOnce(rest.subarray(0, bad - 1), limit - total);
    if (!tried.bytes || bad - 1 === 0) return { error: "damaged", offset: at + bad - 1 };
    parts.push(tried.bytes);
    total += tried.bytes.length;
    at += bad - 1;
  }
  return { bytes: joined(parts, total) };
}

async function unpackCompressed() {
  const rows = state.rows.filter((row) => row.plan && row.plan.unpack && !row.unpacked);
  for (const row of rows) {
    row.unpacked = true;
    const result = await gunzipInBrowser(kx.FS.readFile(rowPath(row)), state.plan.max_unpacked);
    if (!state.rows.includes(row)) continue;
    if (result.bytes) {
      release(rowPath(row));
      putBytes(rowPath(row), result.bytes);
    } else {
      call(kx._kx_unpack_failed, [rowPath(row), result.error, String(result.offset)]);
    }
  }
  if (rows.length) replan();
}

async function addGames(files) {
  const bytes = await readAll(files);
  files.forEach((file, i) => {
    const row = { id: nextId++, file, leaf: file.name, keys: null, opened: null, plan: null };
    kx.FS.mkdir(store + "/" + row.id);
    putBytes(rowPath(row), bytes[i]);
    state.rows.push(row);
  });
  changed();
  await unpackCompressed();
}

async function setRom(file) {
  removeTree(romFolder);
  kx.FS.mkdir(romFolder);
  state.rom = file ? { file, name: file.name, bytes: null } : null;
  if (file) {
    putBytes(romPath(), (await readAll([file.slice(0, romHeadSize)], [file.name]))[0]);
    prefetchRom();
  }
  changed();
}

// The whole ROM, read ahead of Build so that a click does not wait for it. A run takes it over
// and lets it go; it is read again when the list changes or Build is about to be pressed, not at
// once, while the image is still being handed to its download.
function prefetchRom() {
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

// `name` is the key file's name in messages: the picked file's, or kxkeys.cfg.
async function setKeys(bytes, label, name = label) {
  state.keys = bytes ? { bytes, label, name } : null;
  $("keys-status").textContent = bytes
    ? "Using " + label + " for the key lookup."
    : "No keyboard configuration: games get the default keys.";
  changed();
}

// ---- Build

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
    outputBuffer = new Uint8Array(rom.buffer);
    return;
  }
  const image = new Uint8Array(new ArrayBuffer(imageSize, { maxByteLength: imageSize }));
  image.set(rom);
  putBytes(path, image.subarray(0, rom.length));
  if (rom.buffer.transfer) rom.buffer.transfer(0);
  outputBuffer = image;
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
         "), " + Math.round((100 * size) / cartridgeSize) + "% of a " + cartridgeText() +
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

async function build() {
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
  freshFolder(job);
  try {
    kx.FS.chdir(job);
    kx.FS.mkdir("rom");
    kx.FS.mkdir("keys");
    putRom("rom/" + state.rom.name, await takeRom(), plan.image_size);
    kx.FS.symlink(keyPath, "keys/kxkeys.cfg");
    const args = ["kxappend", "-i", "rom/" + state.rom.name, "-k", "keys/kxkeys.cfg",
                  "-o", "menu.gba"];
    // Game N is N/LEAF: its name and lookup name are LEAF's, as the folder part is dropped.
    const names = new Map([["rom/" + state.rom.name, state.rom.name],
                           ["keys/kxkeys.cfg", state.keys ? state.keys.name : "kxkeys.cfg"]]);
    state.rows.forEach((row, i) => {
      kx.FS.mkdir(String(i + 1));
      kx.FS.symlink(rowPath(row), i + 1 + "/" + row.leaf);
      args.push(i + 1 + "/" + row.leaf);
      names.set(i + 1 + "/" + row.leaf, row.file.name);
    });
    const start = performance.now();
    let built;
    try {
      built = run(args);
    } finally {
      outputBuffer = null;
    }
    kx.FS.unlink("rom/" + state.rom.name);  // its bytes are the image's now
    built.output = inPersonsNames(built.output, names);
    $("log").textContent = built.output;
    if (built.status !== 0) {
      const lines = built.output.trim().split("\n");
      problems.unshift("kxappend stopped: " + lines[0]);
      showResult(false, "No image was made.", problems);
      $("result").focus();
      return;
    }
    const node = kx.FS.lookupPath("menu.gba").node;
    document.body.dataset.runMs = String(performance.now() - start);
    const listed = run(["kxlist", "-s", String(state.rom.file.size), "menu.gba"]);
    const image = takeBlob(node);
    $("listing").textContent = listed.output;
    if (listed.status !== 0) {
      problems.push("kxlist found problems in the image: see the listing below.");
    }
    offer($("download"), image, "menu.gba");
    const keyBytes = kx.FS.readFile(keyPath);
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
    kx.FS.chdir("/");
    removeTree(job);
  }
}

// ---- Open an image for editing, or look inside it

function romSizeGiven() {
  const text = $("romsize").value.trim();
  const error = $("romsize-error");
  error.hidden = true;
  $("romsize").removeAttribute("aria-invalid");
  if (text === "") return null;
  if (!/^[0-9]+$/.test(text) || Number(text) < 4) {
    error.textContent = "The ROM size is a whole number of bytes, at least 4 (for instance " +
                        "4194304), not \"" + text + "\".";
    error.hidden = false;
    $("romsize").setAttribute("aria-invalid", "true");
    $("romsize").focus();
    return undefined;
  }
  return text;
}

function clearExtracted() {
  for (const link of document.querySelectorAll("#extracted a")) {
    withdraw(link);
  }
  $("extracted").replaceChildren();
}

// The names the paths of imageJob's files are shown as, from /job or from the folder in it.
function jobNames(image) {
  const names = new Map([["image/" + image.name, image.name],
                         ["/job/image/" + image.name, image.name]]);
  if (state.rom) {
    names.set("rom/" + state.rom.name, state.rom.name);
    names.set("/job/rom/" + state.rom.name, state.rom.name);
  }
  return names;
}

// The image (and the ROM when picked) in /job; the arguments that tell kxlist about the ROM.
async function imageJob(image) {
  const size = romSizeGiven();
  if (size === undefined) return null;
  if (!state.rom && size === null) {
    $("listing").textContent = "Pick the emulator ROM above, or give its size in bytes.\n";
    return null;
  }
  freshFolder("/job");
  kx.FS.chdir("/job");
  kx.FS.mkdir("image");
  putBytes("image/" + image.name, (await readAll([image]))[0]);
  const romArgs = state.rom && size === null ? ["-i", "rom/" + state.rom.name] : ["-s", size];
  if (state.rom && size === null) {
    kx.FS.mkdir("rom");
    putBytes("rom/" + state.rom.name, (await readAll([state.rom.file]))[0]);
  }
  return romArgs;
}

async function inspect() {
  $("listing").textContent = "";
  clearExtracted();
  const image = $("image").files[0];
  if (!image) {
    $("listing").textContent = "Pick a game image.\n";
    return;
  }
  try {
    const romArgs = await imageJob(image);
    if (!romArgs) return;
    const listed = run(["kxlist", ...romArgs, "-x", "games", "image/" + image.name]);
    let names = [];
    try {
      names = kx.FS.readdir("games").filter((n) => n !== "." && n !== "..").sort();
    } catch (e) {
      names = [];
    }
    // The files come to the person as downloads: their folder is the page's own.
    const shown = jobNames(image);
    for (const name of names) shown.set("games/" + name, name);
    shown.set("the folder games", "the page's memory");
    // kxlist's hint for a shell names the page's own folders; the page says it in its words.
    const rebuild = "kxlist: to rebuild the image: ";
    const lines = listed.output.split("\n");
    $("listing").textContent = inPersonsNames(
      lines.filter((line) => !line.startsWith(rebuild)).join("\n"), shown);
    const list = $("extracted");
    const extra = ["games.txt", "kxkeys.cfg"];
    for (const name of [...names.filter((n) => !extra.includes(n)),
                        ...names.filter((n) => extra.includes(n))]) {
      const link = element("a", { textContent: name });
      offer(link, new Blob([kx.FS.readFile("games/" + name)]), name);
      list.append(element("li", {}, link));
    }
    if (lines.some((line) => line.startsWith(rebuild))) {
      list.append(element("li", { className: "hint", textContent:
        "games.txt and kxkeys.cfg rebuild this image: saved beside the games, run " +
        "kxappend -i ROM -k kxkeys.cfg -o NEW.gba @games.txt there." }));
    }
    $("listing").focus();
  } finally {
    kx.FS.chdir("/");
    removeTree("/job");
  }
}

async function openImage() {
  const image = $("image").files[0];
  if (!image) {
    $("listing").textContent = "Pick a game image to open.\n";
    return;
  }
  let opened;
  try {
    const romArgs = await imageJob(image);
    if (!romArgs) return;
    const romArg = romArgs[0] === "-i" ? "/job/" + romArgs[1] : "";
    opened = ask(kx._kx_open, ["/job/image/" + image.name, romArg, romArgs[1]]);
  } finally {
    kx.FS.chdir("/");
    removeTree("/job");
  }
  if (opened.error) {
    $("listing").textContent = image.name + ": " + opened.error + ".\n";
    return;
  }
  for (const row of state.rows) removeTree(store + "/" + row.id);
  state.rows = [];
  const slices = opened.records.map((r) => image.slice(r.offset, r.offset + r.length));
  const bytes = await readAll(slices, slices.map(() => image.name));
  opened.records.forEach((record, i) => {
    const file = new File([slices[i]], record.leaf);
    const row = { id: nextId++, file, leaf: record.leaf, keys: record.keys,
                  opened: { same_again: record.same_again, reason: record.reason }, plan: null };
    kx.FS.mkdir(store + "/" + row.id);
    putBytes(rowPath(row), bytes[i]);
    state.rows.push(row);
  });
  const notes = [...opened.problems, ...opened.warnings].map(
    (note) => inPersonsNames(note, jobNames(image)));
  $("listing").textContent = image.name + ": " + opened.records.length +
    " games opened into the list." + (notes.length ? "\n" + notes.join("\n") : "") + "\n";
  changed();
  const first = $("game-list").tBodies[0].rows[0];
  (first ? first.querySelector(".name") : $("games")).focus();
}

// ---- key databases

async function convert() {
  withdraw($("keyfile"));
  $("use-converted").hidden = true;
  const database = $("database").files[0];
  if (!database) {
    $("convert-log").textContent = "Pick a key database.\n";
    return;
  }
  freshFolder("/job");
  try {
    kx.FS.chdir("/job");
    kx.FS.mkdir("database");
    kx.FS.mkdir("out");
    putBytes("database/" + database.name, (await readAll([database]))[0]);
    const converted = run(["kxconvert", "database/" + database.name, "out/kxkeys.cfg"]);
    const names = new Map([["database/" + database.name, database.name],
                           ["out/kxkeys.cfg", "kxkeys.cfg"]]);
    $("convert-log").textContent = inPersonsNames(converted.output, names) || "Converted.\n";
    if (converted.status === 0) {
      const bytes = kx.FS.readFile("out/kxkeys.cfg");
      state.converted = bytes;
      offer($("keyfile"), new Blob([bytes], { type: "text/plain" }), "kxkeys.cfg");
      $("use-converted").hidden = false;
    }
  } finally {
    kx.FS.chdir("/");
    removeTree("/job");
  }
}

// ---- the page's own failures are shown where the person looks, never left in the console

function failureText(e) {
  if (e instanceof PageWords) return e.message;
  const message = String(e && e.message ? e.message : e);
  if (typeof e === "number" || e instanceof RangeError || /abort|memory|OOM/i.test(message)) {
    return tooLarge;
  }
  return "Something went wrong in the page: " + message;
}

let busy = false;
function guarded(action, where) {
  return async (...args) => {
    if (busy) return;
    busy = true;
    try {
      await action(...args);
      // The memory a run grew to stays the module's: a fresh module gives it back.
      if (memorySpent) await restart();
    } catch (e) {
      $(where).textContent = failureText(e) + "\n";
      await restart();
    } finally {
      memorySpent = false;
      busy = false;
    }
  };
}

// After a failure inside the module its memory may be unusable: a fresh module, with the
// list's files put back.
async function restart() {
  try {
    kx = await loadModule();
    kx.FS.mkdir(store);
    kx.FS.mkdir(store + "/keys");
    kx.FS.mkdir(romFolder);
    if (state.rom) {
      putBytes(romPath(), (await readAll([state.rom.file.slice(0, romHeadSize)], [state.rom.name]))[0]);
    }
    const bytes = await readAll(state.rows.map((row) => row.file));
    state.rows.forEach((row, i) => {
      kx.FS.mkdir(store + "/" + row.id);
      putBytes(rowPath(row), bytes[i]);
      row.unpacked = false;
    });
    replan();
    await unpackCompressed();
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

function loadModule() {
  return createKxtools({
    print: (line) => sink && sink.push(line),
    printErr: (line) => sink && sink.push(line),
  }).then((module) => {
    // The image is written into the buffer made for it instead of growing in steps that copy
    // it each time.
    const memfs = module.FS.filesystems.MEMFS;
    const expand = memfs.expandFileStorage;
    memfs.expandFileStorage = (node, capacity) => {
      if (outputBuffer && capacity <= outputBuffer.length) {
        // The image's buffer (shrinkable, so that the download can take it over a piece at a
        // time). The first write took a copy of its bytes; they go where they belong.
        if (node.usedBytes > 0) outputBuffer.set(node.contents.subarray(0, node.usedBytes));
        node.contents = outputBuffer;
        outputBuffer = null;
        return;
      }
      expand.call(memfs, node, capacity);
    };
    return module;
  });
}

function setup(module) {
  kx = module;
  kx.FS.mkdir(store);
  kx.FS.mkdir(store + "/keys");
  kx.FS.mkdir(romFolder);
  $("rom").addEventListener("change", guarded(() => setRom($("rom").files[0]), "log"));
  $("games").addEventListener("change", guarded(async () => {
    const files = [...$("games").files];
    $("games").value = "";
    if (files.length) await addGames(files);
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
    const files = [...e.dataTransfer.files];
    const roms = files.filter((f) => /\.gba$/i.test(f.name));
    const configs = files.filter((f) => /\.cfg$/i.test(f.name));
    const games = files.filter((f) => !roms.includes(f) && !configs.includes(f));
    if (roms.length) await setRom(roms[0]);
    if (configs.length) await setKeys((await readAll([configs[0]]))[0], configs[0].name);
    if (games.length) await addGames(games);
  }, "log"));
  replan();
  for (const id of ["build", "inspect", "open", "convert"]) {
    $(id).disabled = false;
  }
}

if (typeof createKxtools !== "function") {
  pageFailed("The page's program (kxweb.js) did not load. Serve the page's folder from a web " +
             "server, or open the single file kxtools.html, which works from disk.");
} else {
  loadModule().then(setup, (e) => {
    pageFailed("The page's program could not start" +
               (location.protocol === "file:"
                 ? ": a browser does not let a page opened from disk load its WebAssembly. " +
                   "Open kxtools.html instead (one file that works from disk), or serve this " +
                   "folder from a web server."
                 : ": " + (e && e.message ? e.message : e)) );
  });
}
