// Opening an image: listed and taken apart by kxlist, or opened for editing into the list.
import { ask, changeFolder, fileOps, putFiles, readFolder, removeTree,
         run } from "./bridge.js";
import { changed } from "./building.js";
import { $, clearExtracted, element, offer } from "./dom.js";
import { addRows, clearRows, state } from "./list_model.js";
import { mayReplaceList } from "./undo.js";
import { inPersonsNames } from "./words.js";

// The ROM size typed in: null when none is, undefined (with the reason shown) when it is not a
// size kxlist takes.
export function romSizeGiven() {
  const text = $("romsize").value.trim();
  const error = $("romsize-error");
  const least = state.plan.rom_least;  // the module's
  error.hidden = true;
  $("romsize").removeAttribute("aria-invalid");
  if (text === "") return null;
  if (!/^[0-9]+$/.test(text) || Number(text) < least) {
    error.textContent = "The ROM size is a whole number of bytes, at least " + least +
                        " (for instance 4194304), not \"" + text + "\".";
    error.hidden = false;
    $("romsize").setAttribute("aria-invalid", "true");
    $("romsize").focus();
    return undefined;
  }
  return text;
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
  await fileOps([["freshFolder", "/job"], ["chdir", "/job"]]);
  const files = [{ path: "image/" + image.name, blob: image }];
  const romArgs = state.rom && size === null ? ["-i", "rom/" + state.rom.name] : ["-s", size];
  if (state.rom && size === null) {
    files.push({ path: "rom/" + state.rom.name, blob: state.rom.file, name: state.rom.name });
  }
  await putFiles(files);
  return romArgs;
}

async function leaveJob() {
  await changeFolder("/");
  await removeTree("/job");
}

export async function inspect() {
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
    const listed = await run(["kxlist", ...romArgs, "-x", "games", "image/" + image.name]);
    let names = [];
    try {
      names = (await readFolder("games")).filter((n) => n !== "." && n !== "..").sort();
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
    const ordered = [...names.filter((n) => !extra.includes(n)),
                     ...names.filter((n) => extra.includes(n))];
    const bytes = await fileOps(ordered.map((name) => ["readFile", "games/" + name]));
    ordered.forEach((name, i) => {
      const link = element("a", { textContent: name });
      offer(link, new Blob([bytes[i]]), name);
      list.append(element("li", {}, link));
    });
    if (lines.some((line) => line.startsWith(rebuild))) {
      list.append(element("li", { className: "hint", textContent:
        "games.txt and kxkeys.cfg rebuild this image: saved beside the games, run " +
        "kxappend -i ROM -k kxkeys.cfg -o NEW.gba @games.txt there." }));
    }
    $("listing").focus();
  } finally {
    await leaveJob();
  }
}

export async function openImage() {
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
    opened = await ask("kx_open", ["/job/image/" + image.name, romArg, romArgs[1]]);
  } finally {
    await leaveJob();
  }
  if (opened.error) {
    $("listing").textContent = image.name + ": " + opened.error + ".\n";
    return;
  }
  if (!mayReplaceList("the games of " + image.name)) {
    $("listing").textContent = image.name + " was not opened: the list stays as it is.\n";
    return;
  }
  await clearRows();
  await addOpened(image, opened);
  const notes = [...opened.problems, ...opened.warnings].map(
    (note) => inPersonsNames(note, jobNames(image)));
  $("listing").textContent = image.name + ": " + opened.records.length +
    " games opened into the list." + (notes.length ? "\n" + notes.join("\n") : "") + "\n";
  await changed();
  const first = $("game-list").tBodies[0].rows[0];
  (first ? first.querySelector(".name") : $("games")).focus();
}

// The games `opened` (kx_open's answer) found in `image`, added at the list's end, each with
// the keys its record holds.
export async function addOpened(image, opened) {
  await addRows(opened.records.map((record) => ({
    file: new File([image.slice(record.offset, record.offset + record.length)], record.leaf),
    leaf: record.leaf, bytes: null, name: image.name,
    fields: { keys: record.keys, opened: { same_again: record.same_again,
                                           reason: record.reason } } })));
}
