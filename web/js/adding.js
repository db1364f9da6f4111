// Adding files: games at the list's end, and the ROM.
import { ask, fileBytes, freshFolder, kx, makeFolder, putBytes, readAll, removeTree, romFolder,
         romHeadSize } from "./bridge.js";
import { changed, prefetchRom } from "./building.js";
import { $ } from "./dom.js";
import { addRow, romPath, state } from "./list_model.js";
import { addOpened } from "./opening.js";

// Many games at once take a while: the page says how far it is, and lets the browser draw that
// before the list is planned.
const manyGames = 500;

export async function addGames(files) {
  const status = $("list-status");
  const many = files.length >= manyGames;
  const say = (text) => {
    status.textContent = text;
    status.hidden = false;
  };
  try {
    let shown = 0;
    const bytes = await readAll(files, undefined, many ? (done) => {
      if (done - shown >= 1000 || done === files.length) {
        shown = done;
        say("Reading the games: " + done.toLocaleString("en") + " of " +
            files.length.toLocaleString("en") + ".");
      }
    } : null);
    if (many) {
      say("Working out what each of the " + files.length.toLocaleString("en") +
          " games becomes.");
      await new Promise((drawn) => setTimeout(drawn, 0));
    }
    const notes = [];
    for (let i = 0; i < files.length; ++i) {
      const file = files[i];
      if (!/\.zip$/i.test(file.name) || !(await addArchive(file, bytes[i], notes))) {
        await addRow(file, file.name, bytes[i]);
      }
    }
    if (notes.length) $("log").textContent = notes.join("\n") + "\n";
    await changed();
  } finally {
    status.hidden = true;
    status.textContent = "";
  }
}

// A game image given as the ROM (an old menu) is opened for editing, by kxappend's rule for one:
// its games come first in the list, and its bytes before them are the ROM. The number of
// places its records fit a ROM at: 0 for a ROM, 1 for an image opened, more when which games
// it holds cannot be told.
async function openedAsImage(file) {
  const FS = kx().FS;
  freshFolder("/shape");
  try {
    const path = "/shape/" + file.name;
    putBytes(path, (await readAll([file]))[0]);
    const shape = ask(kx()._kx_image_shape, [path]);
    const sizes = shape.rom_sizes || [];
    if (sizes.length !== 1) return sizes;
    const opened = ask(kx()._kx_open, [path, "", String(sizes[0])]);
    if (opened.error) return [];
    const rom = new File([file.slice(0, sizes[0])], file.name);
    const kept = state.rows.length;
    await addOpened(file, opened);
    state.rows.unshift(...state.rows.splice(kept));
    state.romFromImage = { name: file.name, games: opened.records.length, rom: rom.size };
    return [rom];
  } finally {
    removeTree("/shape");
  }
}

// A zip archive's games, each added as a game of its own, as kxappend takes them from it: the
// module unpacks them. What the archive leaves out, and why a game in it cannot be read, go to
// `notes`. False when the module does not take the file for an archive.
async function addArchive(file, bytes, notes) {
  const FS = kx().FS;
  freshFolder("/zip");
  try {
    const path = "/zip/" + file.name;
    putBytes(path, bytes);
    FS.mkdir("/zip/games");
    const archive = ask(kx()._kx_archive, [path, "/zip/games"]);
    if (!archive.games) {
      notes.push(file.name + ": " + archive.error);
      return true;
    }
    for (const game of archive.games) {
      if (game.error) {
        notes.push(file.name + ": " + game.leaf + ": " + game.error);
        continue;
      }
      const member = FS.readFile(game.path);
      await addRow(new File([member], game.leaf), game.leaf, member);
    }
    for (const sentence of archive.left_out) notes.push(file.name + ": " + sentence);
    return true;
  } finally {
    removeTree("/zip");
  }
}

// A folder's games, by kxappend's rule for a folder given on its command line: its own game files
// in byte order of their names and its zip archives' games, not its subfolders. `entries` are
// its files ({ path, file }, the path within the folder) and its subfolders' paths ({ path });
// only the files directly in it are read. The module says which are games and in what order,
// and what the folder leaves out.
export async function addFolder(name, entries) {
  const top = entries.filter((entry) => !entry.path.includes("/"));
  const files = top.filter((entry) => entry.file);
  const bytes = await readAll(files.map((entry) => entry.file));
  const root = "/zip/folder/" + name;
  await freshFolder("/zip");
  const notes = [];
  try {
    await makeFolder("/zip/folder");
    await makeFolder(root);
    await makeFolder("/zip/games");
    const byPath = new Map();
    for (const [i, entry] of files.entries()) {
      await putBytes(root + "/" + entry.path, bytes[i]);
      byPath.set(root + "/" + entry.path, entry.file);
    }
    for (const entry of top.filter((e) => !e.file)) await makeFolder(root + "/" + entry.path);
    // A subfolder is known by its files' paths alone; it is made too, to be said as left out.
    for (const path of new Set(entries.filter((e) => e.path.includes("/"))
                                      .map((e) => e.path.split("/")[0]))) {
      if (!top.some((e) => e.path === path)) await makeFolder(root + "/" + path);
    }
    const folder = await ask(kx()._kx_archive, [root, "/zip/games"]);
    if (!folder.games) {
      notes.push(name + ": " + folder.error);
    } else {
      for (const game of folder.games) {
        if (game.error) {
          notes.push(name + ": " + game.leaf + ": " + game.error);
          continue;
        }
        const member = await fileBytes(game.path);
        const file = byPath.get(game.path) || new File([member], game.leaf);
        await addRow(file, game.leaf, member);
      }
      for (const sentence of folder.left_out) notes.push(name + ": " + sentence);
    }
  } finally {
    await removeTree("/zip");
  }
  if (notes.length) $("log").textContent = notes.join("\n") + "\n";
  await changed();
}

export async function setRom(file) {
  state.romFromImage = null;
  if (file) {
    const found = await openedAsImage(file);
    if (found.length > 1) {
      $("log").textContent = file.name + " is a game image whose records fit a ROM of " +
        found.slice(0, -1).join(", ") + " or " + found[found.length - 1] + " bytes: which " +
        "games it holds cannot be told, so it is not taken. Pick the emulator ROM itself.\n";
      return;
    }
    if (found.length === 1) file = found[0];
  }
  removeTree(romFolder);
  kx().FS.mkdir(romFolder);
  state.rom = file ? { file, name: file.name, bytes: null } : null;
  if (file) {
    putBytes(romPath(), (await readAll([file.slice(0, romHeadSize)], [file.name]))[0]);
    prefetchRom();
  }
  await changed();
}
