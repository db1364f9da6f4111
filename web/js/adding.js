// Adding files: games at the list's end, and the ROM.
import { kx, putBytes, readAll, removeTree, romFolder, romHeadSize } from "./bridge.js";
import { changed, prefetchRom } from "./building.js";
import { addRow, romPath, state } from "./list_model.js";

export async function addGames(files) {
  const bytes = await readAll(files);
  files.forEach((file, i) => addRow(file, file.name, bytes[i]));
  changed();
}

export async function setRom(file) {
  removeTree(romFolder);
  kx().FS.mkdir(romFolder);
  state.rom = file ? { file, name: file.name, bytes: null } : null;
  if (file) {
    putBytes(romPath(), (await readAll([file.slice(0, romHeadSize)], [file.name]))[0]);
    prefetchRom();
  }
  changed();
}
