// Adding files: games at the list's end, and the ROM.
import { kx, putBytes, readAll, removeTree, romFolder, romHeadSize } from "./bridge.js";
import { changed, prefetchRom } from "./building.js";
import { $ } from "./dom.js";
import { addRow, romPath, state } from "./list_model.js";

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
    files.forEach((file, i) => addRow(file, file.name, bytes[i]));
    changed();
  } finally {
    status.hidden = true;
    status.textContent = "";
  }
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
