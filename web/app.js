// The page: it runs the programs' own code (compiled to WebAssembly) over an in-memory file
// system, with the files the person picks, and offers what they write as downloads.
"use strict";

const $ = (id) => document.getElementById(id);
let kx = null;
let sink = null;  // the lines of the run in progress
let runNumber = 0;

function text(lines) {
  return lines.map((line) => line + "\n").join("");
}

// Runs one program with its command line in a fresh folder; gives its status and output.
function run(args) {
  sink = [];
  const pointers = args.map((arg) => {
    const size = kx.lengthBytesUTF8(arg) + 1;
    const p = kx._malloc(size);
    kx.stringToUTF8(arg, p, size);
    return p;
  });
  const argv = kx._malloc(4 * (pointers.length + 1));
  pointers.forEach((p, i) => kx.setValue(argv + 4 * i, p, "i32"));
  kx.setValue(argv + 4 * pointers.length, 0, "i32");
  let status;
  try {
    status = kx._kx_run(args.length, argv);
  } finally {
    pointers.forEach((p) => kx._free(p));
    kx._free(argv);
  }
  const output = text(sink);
  sink = null;
  return { status, output };
}

function freshFolder() {
  kx.FS.chdir("/");
  const dir = "/run" + ++runNumber;
  kx.FS.mkdir(dir);
  kx.FS.chdir(dir);
  return dir;
}

async function put(path, file) {
  kx.FS.writeFile(path, new Uint8Array(await file.arrayBuffer()));
}

function offer(link, bytes, name) {
  if (link.href) {
    URL.revokeObjectURL(link.href);
  }
  link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  link.download = name;
  link.hidden = false;
}

function exists(path) {
  try {
    kx.FS.stat(path);
    return true;
  } catch (e) {
    return false;
  }
}

// Lists an image in the current folder and offers each of its games.
function listImage(args) {
  const listed = run(["kxlist", ...args, "-x", "games-out"]);
  $("listing").textContent = listed.output;
  const list = $("extracted");
  list.replaceChildren();
  if (exists("games-out")) {
    for (const name of kx.FS.readdir("games-out").filter((n) => n !== "." && n !== "..").sort()) {
      const item = document.createElement("li");
      const link = document.createElement("a");
      link.textContent = name;
      offer(link, kx.FS.readFile("games-out/" + name), name);
      item.append(link);
      list.append(item);
    }
  }
}

async function build() {
  $("download").hidden = true;
  const rom = $("rom").files[0];
  const games = [...$("games").files];
  const keys = $("keys").files[0];
  if (!rom || games.length === 0) {
    $("log").textContent = "Pick the emulator ROM and at least one game.\n";
    return;
  }
  freshFolder();
  await put(rom.name, rom);
  kx.FS.mkdir("games");
  for (const game of games) {
    await put("games/" + game.name, game);
  }
  const args = ["kxappend", "-i", rom.name, "-o", "menu.gba"];
  if (keys) {
    await put(keys.name, keys);
    args.push("-k", keys.name);
  }
  args.push(...games.map((game) => "games/" + game.name));
  const start = performance.now();
  const built = run(args);
  document.body.dataset.runMs = String(performance.now() - start);
  $("log").textContent = built.output;
  if (built.status === 0) {
    offer($("download"), kx.FS.readFile("menu.gba"), "menu.gba");
    listImage(["-i", rom.name, "menu.gba"]);
  }
}

async function inspect() {
  const image = $("image").files[0];
  const rom = $("rom").files[0];
  const size = $("romsize").value.trim();
  if (!image) {
    $("listing").textContent = "Pick a game image.\n";
    return;
  }
  if (!rom && size === "") {
    $("listing").textContent = "Pick the emulator ROM above, or give its size in bytes.\n";
    return;
  }
  freshFolder();
  await put("image-" + image.name, image);
  if (rom) {
    await put(rom.name, rom);
    listImage(["-i", rom.name, "image-" + image.name]);
  } else {
    listImage(["-s", size, "image-" + image.name]);
  }
}

async function convert() {
  $("keyfile").hidden = true;
  const database = $("database").files[0];
  if (!database) {
    $("convert-log").textContent = "Pick a key database.\n";
    return;
  }
  freshFolder();
  await put("keys.db", database);
  const converted = run(["kxconvert", "keys.db", "kxkeys.cfg"]);
  $("convert-log").textContent = converted.output || "Converted.\n";
  if (converted.status === 0) {
    offer($("keyfile"), kx.FS.readFile("kxkeys.cfg"), "kxkeys.cfg");
  }
}

// A failure of the page itself is shown where the person looks, never left in the console.
function guarded(action, where) {
  return async () => {
    try {
      await action();
    } catch (e) {
      $(where).textContent = "Something went wrong in the page: " + e + "\n";
    }
  };
}

createKxtools({
  print: (line) => sink && sink.push(line),
  printErr: (line) => sink && sink.push(line),
}).then((module) => {
  kx = module;
  $("build").addEventListener("click", guarded(async () => {
    const start = performance.now();
    await build();
    // How long the build took, for the benchmark that drives the page.
    document.body.dataset.buildMs = String(performance.now() - start);
  }, "log"));
  $("inspect").addEventListener("click", guarded(inspect, "listing"));
  $("convert").addEventListener("click", guarded(convert, "convert-log"));
  for (const id of ["build", "inspect", "convert"]) {
    $(id).disabled = false;
  }
});
