// Adding files: games at the list's end, and the ROM.
import { ask, fileOps, freshFolder, makeFolder, putFiles, removeTree, romFolder,
         romHeadSize } from "./bridge.js";
import { changed } from "./building.js";
import { $ } from "./dom.js";
import { countText, sayStatus } from "./job_status.js";
import { addRows, romPath, state } from "./list_model.js";
import { addOpened } from "./opening.js";

// Games are read on the module's thread, many in one message; the status line says how far
// reading and planning have got while it works.
export async function addGames(files) {
  const notes = [];
  let read = 0;
  const reading = (done) => sayStatus("Reading the games: " + countText(read + done, files.length) +
                                      ".");
  reading(0);
  // Runs of games between zip archives, each run in one message.
  for (let i = 0; i < files.length;) {
    if (/\.zip$/i.test(files[i].name)) {
      if (!(await addArchive(files[i], notes))) {
        await addRows([{ file: files[i], leaf: files[i].name, bytes: null }]);
      }
      reading(++i - read);
      read = i;
      continue;
    }
    let end = i;
    while (end < files.length && !/\.zip$/i.test(files[end].name)) ++end;
    await addRows(files.slice(i, end).map((file) => ({ file, leaf: file.name, bytes: null })),
                  reading);
    read = i = end;
  }
  sayStatus("Working out what " + (files.length === 1 ? "the game becomes."
    : "each of the " + files.length.toLocaleString("en") + " games becomes."));
  if (notes.length) $("log").textContent = notes.join("\n") + "\n";
  await changed();
}

// A game image given as the ROM (an old menu) is opened for editing, by kxappend's rule for one:
// its games come first in the list, and its bytes before them are the ROM. The number of
// places its records fit a ROM at: 0 for a ROM, 1 for an image opened, more when which games
// it holds cannot be told.
async function openedAsImage(file) {
  await freshFolder("/shape");
  try {
    const path = "/shape/" + file.name;
    await putFiles([{ path, blob: file }]);
    const shape = await ask("kx_image_shape", [path]);
    const sizes = shape.rom_sizes || [];
    if (sizes.length !== 1) return sizes;
    const opened = await ask("kx_open", [path, "", String(sizes[0])]);
    if (opened.error) return [];
    const rom = new File([file.slice(0, sizes[0])], file.name);
    const kept = state.rows.length;
    await addOpened(file, opened);
    state.rows.unshift(...state.rows.splice(kept));
    state.romFromImage = { name: file.name, games: opened.records.length, rom: rom.size };
    return [rom];
  } finally {
    await removeTree("/shape");
  }
}

// A zip archive's games, each added as a game of its own, as kxappend takes them from it: the
// module unpacks them. What the archive leaves out, and why a game in it cannot be read, go to
// `notes`. False when the module does not take the file for an archive.
async function addArchive(file, notes) {
  await freshFolder("/zip");
  try {
    const path = "/zip/" + file.name;
    await putFiles([{ path, blob: file }]);
    await makeFolder("/zip/games");
    const archive = await ask("kx_archive", [path, "/zip/games"]);
    if (!archive.games) {
      notes.push(file.name + ": " + archive.error);
      return true;
    }
    await addFound(file.name, archive.games, notes);
    for (const sentence of archive.left_out) notes.push(file.name + ": " + sentence);
    return true;
  } finally {
    await removeTree("/zip");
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
  const root = "/zip/folder/" + name;
  await freshFolder("/zip");
  const notes = [];
  try {
    const folders = ["/zip/folder", root, "/zip/games",
                     ...top.filter((e) => !e.file).map((e) => root + "/" + e.path)];
    // A subfolder is known by its files' paths alone; it is made too, to be said as left out.
    for (const path of new Set(entries.filter((e) => e.path.includes("/"))
                                      .map((e) => e.path.split("/")[0]))) {
      if (!top.some((e) => e.path === path)) folders.push(root + "/" + path);
    }
    await fileOps(folders.map((folder) => ["mkdir", folder]));
    await putFiles(files.map((entry) => ({ path: root + "/" + entry.path, blob: entry.file })));
    const byPath = new Map(files.map((entry) => [root + "/" + entry.path, entry.file]));
    const folder = await ask("kx_archive", [root, "/zip/games"]);
    if (!folder.games) {
      notes.push(name + ": " + folder.error);
    } else {
      await addFound(name, folder.games, notes, byPath);
      for (const sentence of folder.left_out) notes.push(name + ": " + sentence);
    }
  } finally {
    await removeTree("/zip");
  }
  if (notes.length) $("log").textContent = notes.join("\n") + "\n";
  await changed();
}

// The games the module took from an archive or a folder (`label`), each added as a row of its
// own, its bytes read back once for it; why one cannot be read goes to `notes`. `files` gives a
// game's picked file by its path, where it has one.
async function addFound(label, games, notes, files = new Map()) {
  const found = [];
  for (const game of games) {
    if (game.error) {
      notes.push(label + ": " + game.leaf + ": " + game.error);
    } else {
      found.push(game);
    }
  }
  const bytes = await fileOps(found.map((game) => ["readFile", game.path]));
  await addRows(found.map((game, i) => ({
    file: files.get(game.path) || new File([bytes[i]], game.leaf), leaf: game.leaf,
    bytes: bytes[i] })));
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
  await fileOps([["removeTree", romFolder], ["mkdir", romFolder]]);
  state.rom = file ? { file, name: file.name, bytes: null } : null;
  if (file) {
    await putFiles([{ path: romPath(), blob: file.slice(0, romHeadSize), name: file.name }]);
  }
  await changed();
}
