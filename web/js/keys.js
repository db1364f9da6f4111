// Keys: the keyboard configuration the lookup uses, and key databases converted by kxconvert.
import { freshFolder, kx, putBytes, readAll, removeTree, run } from "./bridge.js";
import { changed } from "./building.js";
import { $, offer, withdraw } from "./dom.js";
import { state } from "./list_model.js";
import { inPersonsNames } from "./words.js";

// `name` is the key file's name in messages: the picked file's, or kxkeys.cfg.
export async function setKeys(bytes, label, name = label) {
  state.keys = bytes ? { bytes, label, name } : null;
  $("keys-status").textContent = bytes
    ? "Keys: " + label + " ✓"
    : "Keys: the defaults (no key file)";
  await changed();
}

export async function convert() {
  withdraw($("keyfile"));
  $("use-converted").hidden = true;
  const database = $("database").files[0];
  if (!database) {
    $("convert-log").textContent = "Pick a key database.\n";
    return;
  }
  freshFolder("/job");
  const FS = kx().FS;
  try {
    FS.chdir("/job");
    FS.mkdir("database");
    FS.mkdir("out");
    putBytes("database/" + database.name, (await readAll([database]))[0]);
    const converted = run(["kxconvert", "database/" + database.name, "out/kxkeys.cfg"]);
    const names = new Map([["database/" + database.name, database.name],
                           ["out/kxkeys.cfg", "kxkeys.cfg"]]);
    $("convert-log").textContent = inPersonsNames(converted.output, names) || "Converted.\n";
    if (converted.status === 0) {
      const bytes = FS.readFile("out/kxkeys.cfg");
      state.converted = bytes;
      offer($("keyfile"), new Blob([bytes], { type: "text/plain" }), "kxkeys.cfg");
      $("use-converted").hidden = false;
    }
  } finally {
    FS.chdir("/");
    removeTree("/job");
  }
}
