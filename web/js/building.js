// Building: the ROM read ahead, kxappend run over the list, the image handed to its download
// and listed by kxlist.
import { buildImage, keyPath, readRomAhead } from "./bridge.js";
import { $, clearExtracted, offer, withdraw } from "./dom.js";
import { countText, sayStatus } from "./job_status.js";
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
  await prefetchRom();
}

// The whole ROM, read ahead of Build on the module's thread so that a click does not wait for
// it. A run takes it over and lets it go; it is read again when the list changes or Build is
// about to be pressed, not at once, while the image is still being handed to its download.
export async function prefetchRom() {
  const rom = state.rom;
  if (rom && !rom.bytes) {
    rom.bytes = readRomAhead(rom.file, imageRoom());
    await rom.bytes;
  }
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
  const rom = state.rom;
  // The module's thread reads the ROM now if it has not read it ahead; the run takes it over.
  await prefetchRom();
  rom.bytes = null;
  sayStatus("Building the image.");
  const ops = [["freshFolder", job], ["chdir", job], ["mkdir", "rom"], ["mkdir", "keys"],
               ["symlink", keyPath, "keys/kxkeys.cfg"]];
  const args = ["kxappend", "-i", "rom/" + rom.name, "-k", "keys/kxkeys.cfg", "-o", "menu.gba"];
  // Game N is N/LEAF: its name and lookup name are LEAF's, as the folder part is dropped.
  const names = new Map([["rom/" + rom.name, rom.name],
                         ["keys/kxkeys.cfg", state.keys ? state.keys.name : "kxkeys.cfg"]]);
  state.rows.forEach((row, i) => {
    ops.push(["mkdir", String(i + 1)], ["symlink", rowPath(row), i + 1 + "/" + row.leaf]);
    args.push(i + 1 + "/" + row.leaf);
    names.set(i + 1 + "/" + row.leaf, row.file.name);
  });
  const games = state.rows.length;
  const { built, runMs, listed, image, keys: keyBytes } = await buildImage({
    ops, romPath: "rom/" + rom.name, imageSize: plan.image_size, args,
    listArgs: ["kxlist", "-s", String(rom.file.size), "menu.gba"], imagePath: "menu.gba",
    keyPath, folder: job,
  }, (done) => sayStatus("Building the image: " + countText(done, games) + " games."));
  built.output = inPersonsNames(built.output, names);
  $("log").textContent = builtText.log = built.output;
  if (built.status !== 0) {
    const lines = built.output.trim().split("\n");
    problems.unshift("kxappend stopped: " + lines[0]);
    showResult(false, "No image was made.", problems);
    $("result").focus();
    return;
  }
  document.body.dataset.runMs = String(runMs);
  $("listing").textContent = builtText.listing = listed.output;
  if (listed.status !== 0) {
    problems.push("kxlist found problems in the image: see the listing below.");
  }
  offer($("download"), image, "menu.gba");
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
}
