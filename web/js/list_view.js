// The game list's view: its rows, the cartridge space, the ROM's checks and the problems, drawn
// from each new plan.
import { $, element } from "./dom.js";
import { cartridgeSize, cartridgeText, editKeys, makeNamesDistinct, moveRow, nameFits,
         namesShared, planProblems, removeRow, renameRow, sameNameAs, state,
         whenPlanned } from "./list_model.js";
import { bytesText, mib } from "./words.js";

// The problems shown, so that a change redraws only the lines it changes: a long list's
// problems may be many thousands of lines, of which a move changes a few.
let shownProblems = [];

export function showProblems(problems) {
  const list = $("problems");
  if (list.children.length !== shownProblems.length) shownProblems = [];  // emptied elsewhere
  let first = 0;
  const common = Math.min(problems.length, shownProblems.length);
  while (first < common && problems[first] === shownProblems[first]) ++first;
  let end = problems.length;
  let shownEnd = shownProblems.length;
  while (end > first && shownEnd > first && problems[end - 1] === shownProblems[shownEnd - 1]) {
    --end;
    --shownEnd;
  }
  // Lines [first, end) take the place of the lines shown [first, shownEnd): those there are
  // given the new texts, the rest added or taken away.
  const items = list.children;
  let at = first;
  for (; at < end && at < shownEnd; ++at) items[at].textContent = problems[at];
  if (at < end) {
    const added = document.createDocumentFragment();
    for (let i = at; i < end; ++i) added.append(element("li", { textContent: problems[i] }));
    list.insertBefore(added, items[at] || null);
  }
  for (let gone = shownEnd - at; gone > 0; --gone) items[end].remove();
  shownProblems = problems;
  $("problems-title").hidden = problems.length === 0;
}

function showRomChecks() {
  const list = $("rom-checks");
  if (!state.rom) {
    list.replaceChildren();
    return;
  }
  const rom = state.plan.rom;
  const opened = state.romFromImage;
  const note = opened ? [element("li", { className: "hint", textContent:
    opened.name + " is a game image: its " + opened.games + " game" +
    (opened.games === 1 ? " is" : "s are") + " opened into the list, and its first " +
    bytesText(opened.rom) + " are the ROM the new image is made from." })] : [];
  if (rom.findings.length === 0) {
    list.replaceChildren(element("li", { className: "good",
      textContent: "✓ " + state.rom.name + ": the cartridge header is valid (" +
                   bytesText(rom.size) + ")." }), ...note);
  } else {
    list.replaceChildren(...rom.findings.map((f) => element("li", { className: "bad",
      textContent: "⚠ " + state.rom.name + ": " + f.text + "." })),
      element("li", { className: "hint", textContent:
        "The emulator ROM is the .gba file of the emulator itself, not a game or a key file." }),
      ...note);
  }
}

function kindText(game) {
  if (game.kind === "ssd") return "disc";
  if (game.kind === "uef") return "save state";
  return "skipped: " + game.skipped;
}

// The row of game `index` (0-based) on screen, brought into view first when the list is long.
function rowOnScreen(index) {
  if (index < 0 || index >= state.rows.length) return null;
  if (windowed()) showWindowAround(index);
  return $("game-list").tBodies[0].querySelector('tr[data-index="' + index + '"]');
}

async function moveAndFocus(from, to, focusClass) {
  if (!(await moveRow(from, to))) return;
  const target = rowOnScreen(to);
  const button = target && target.querySelector("." + focusClass);
  (button && !button.disabled ? button : target.querySelector(".name")).focus();
}

async function removeAndFocus(index) {
  await removeRow(index);
  const target = rowOnScreen(Math.min(index, state.rows.length - 1));
  if (target) {
    target.querySelector(".remove").focus();
  } else {
    $("games").focus();
  }
}

// A value the row does not take is said beside its field, and the field shows the row's value
// again.
function refuse(input, kept, reason) {
  const error = input.parentNode.querySelector(".error-text");
  error.textContent = "Not taken: " + reason + ". It stays " + JSON.stringify(kept) + ".";
  error.hidden = false;
  input.value = kept;
  input.setAttribute("aria-invalid", "true");
}

async function rename(index, input) {
  const name = input.value;
  const game = state.rows[index].plan;
  const size = state.plan.name_size;  // the name field's, from the module
  const bytes = new TextEncoder().encode(name).length;
  if (name.length === 0) {
    refuse(input, game.name, "a name needs at least one character");
  } else if (name.includes("/")) {
    refuse(input, game.name, "a name cannot hold \"/\"");
  } else if (!nameFits(name)) {
    refuse(input, game.name, "a stored name holds at most " + size + " bytes, and " +
           JSON.stringify(name) + " has " + bytes);
  } else {
    await renameRow(index, name);
  }
}

function keyCell(row, i) {
  const game = row.plan;
  if (game.kind === "skipped") {
    // Not in the image: it has no keys, and its lookup name may be a path of the page's own.
    return element("td", { className: "keys-cell" },
                   element("span", { className: "hint", textContent: "no keys: not in the image" }));
  }
  const input = element("input", { type: "text", className: "keys", value: game.keys,
    spellcheck: false, autocomplete: "off", id: "keys-" + row.id, tabIndex: -1 });
  input.setAttribute("aria-label", "Keys and settings of game " + (i + 1) +
                     ": ten key tokens then four settings");
  input.addEventListener("change", async () => {
    const reason = await editKeys(i, input.value);
    if (reason) refuse(input, game.keys, reason);
  });
  let hit;
  if (row.keys !== null && row.foundUnder && row.keys === game.keys) {
    hit = "found under " + row.foundUnder + ", kept under its new name";
  } else if (row.keys !== null) {
    hit = row.opened && !row.changed ? "from the opened image" : "edited here";
  } else if (game.key_name) {
    hit = "found under " + game.key_name;
  } else {
    hit = "defaults: no entry for " + game.lookup;
  }
  return element("td", { className: "keys-cell" }, input,
                 element("span", { className: "hint", textContent: hit }),
                 element("span", { className: "error-text", hidden: true }));
}

function nameCell(row, i) {
  const game = row.plan;
  const size = state.plan.name_size;  // the name field's, from the module
  // A skipped file has no stored name (what it would be may hold the page's own folders): its
  // row shows the file's own name.
  const skipped = game.kind === "skipped";
  const input = element("input", { type: "text", className: "name",
    value: skipped ? row.file.name : game.name, spellcheck: false, autocomplete: "off",
    id: "name-" + row.id, disabled: skipped || game.suffix === "", tabIndex: -1 });
  input.setAttribute("aria-label", skipped ? "File name of game " + (i + 1) + ", skipped"
    : "Stored name of game " + (i + 1) + " (at most " + size + " bytes)");
  input.addEventListener("change", () => rename(i, input));
  const notes = [];
  if (game.cut && !skipped) notes.push("✂ cut to " + size + " characters from " + row.file.name);
  const others = sameNameAs(row);
  if (others.length) notes.push("⚠ same name as game " + others.join(", "));
  const cell = element("td", { className: "name-cell" }, input);
  for (const note of notes) {
    cell.append(element("span", { className: "note", textContent: note }));
  }
  cell.append(element("span", { className: "error-text", hidden: true }));
  return cell;
}

function button(className, label, text, action, disabled) {
  const b = element("button", { type: "button", className, textContent: text, disabled,
                                tabIndex: -1 });
  b.setAttribute("aria-label", label);
  b.addEventListener("click", action);
  return b;
}

// What a screen reader hears of a row: its name, kind, size and status.
function rowLabel(row, i) {
  const game = row.plan;
  if (game.kind === "skipped") {
    return row.file.name + ", skipped, not in the image, " + game.skipped;
  }
  const status = game.findings.map((f) => f.text);
  if (game.cut) status.push("cut to " + state.plan.name_size + " characters");
  const others = sameNameAs(row);
  if (others.length) status.push("same name as game " + others.join(", "));
  return game.name + ", " + kindText(game) + ", " + bytesText(game.bytes) + ", " +
         (status.length ? status.join("; ") : "ready");
}

// The list is one stop for Tab: one row at a time takes focus from Tab (the last one focused),
// and the controls inside a row are reached from it.
let current = 0;

function rowControls(tr) {
  return [...tr.querySelectorAll("input:not([disabled]), button:not([disabled])")];
}

function makeCurrent(index) {
  current = index;
  for (const tr of $("game-list").tBodies[0].querySelectorAll("tr[data-index]")) {
    tr.tabIndex = Number(tr.dataset.index) === current ? 0 : -1;
  }
}

function focusRow(index) {
  const target = rowOnScreen(index);
  if (target) target.focus();
}

// Keys on a row: Up and Down go to the rows beside it, Alt+Up and Alt+Down move it, Enter goes
// into it, Escape back out, and Tab goes through its controls and then on past the list.
async function rowKeys(e, tr, i) {
  const onRow = e.target === tr;
  const vertical = e.key === "ArrowUp" || e.key === "ArrowDown";
  const step = e.key === "ArrowUp" ? -1 : 1;
  if (vertical && e.altKey && (onRow || e.target.tagName === "BUTTON")) {
    e.preventDefault();
    const focusClass = onRow ? null : e.target.classList[0];
    if (!(await moveRow(i, i + step))) return;
    const target = rowOnScreen(i + step);
    const control = focusClass && target.querySelector("." + focusClass);
    (control && !control.disabled ? control : target).focus();
  } else if (vertical && onRow && !e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
    e.preventDefault();
    focusRow(i + step);
  } else if (e.key === "Enter" && onRow) {
    e.preventDefault();
    const controls = rowControls(tr);
    if (controls.length) controls[0].focus();
  } else if (e.key === "Escape" && !onRow) {
    e.preventDefault();
    tr.focus();
  } else if (e.key === "Tab" && !onRow) {
    const controls = rowControls(tr);
    const at = controls.indexOf(e.target);
    if (e.shiftKey) {
      e.preventDefault();
      (at > 0 ? controls[at - 1] : tr).focus();
    } else if (at >= 0 && at < controls.length - 1) {
      e.preventDefault();
      controls[at + 1].focus();
    }  // from the row's last control, Tab goes on past the list
  }
}

function rowElement(row, i) {
  const game = row.plan;
  const skipped = game.kind === "skipped";
  const tr = element("tr", { draggable: true, id: "row-" + row.id, tabIndex: -1 });
  tr.setAttribute("aria-label", rowLabel(row, i));
  tr.addEventListener("keydown", (e) => rowKeys(e, tr, i));
  tr.addEventListener("focusin", () => {
    if (current !== i) makeCurrent(i);
  });
  tr.dataset.name = skipped ? row.file.name : game.name;
  tr.dataset.kind = game.kind;
  tr.dataset.bytes = String(game.bytes);
  tr.dataset.index = String(i);
  tr.setAttribute("aria-rowindex", String(i + 2));  // the header row is the first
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
            button("up", "Move game " + (i + 1) + " up", "↑ Up",
                   () => moveAndFocus(i, i - 1, "up"), i === 0),
            button("down", "Move game " + (i + 1) + " down", "↓ Down",
                   () => moveAndFocus(i, i + 1, "down"), i === state.rows.length - 1),
            button("remove", "Remove game " + (i + 1), "✕ Remove", () => removeAndFocus(i))));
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
      moveAndFocus(Number(from), i, "up");
    }
  });
  return tr;
}

// A long list shows only the rows in view of its own scrolling box (and a few either side),
// with a spacer for the rows above and below: a change draws a few dozen rows, not every one.
const longList = 200;
const margin = 10;  // rows drawn beyond each edge of the view
let rowHeight = 0;  // the drawn rows' mean height, measured
let drawn = { first: 0, end: 0 };

const windowed = () => state.rows.length > longList;

function spacer(rows) {
  const tr = element("tr", { className: "spacer" }, element("td", { colSpan: 5 }));
  tr.setAttribute("aria-hidden", "true");
  tr.firstChild.style.height = rows * (rowHeight || 80) + "px";
  return tr;
}

// Draws rows [first, end) of the list, and remembers what it drew.
function draw(first, end) {
  const body = $("game-list").tBodies[0];
  const focusedId = document.activeElement && document.activeElement.id;
  const rows = [];
  for (let i = first; i < end; ++i) rows.push(rowElement(state.rows[i], i));
  body.replaceChildren(...(first > 0 ? [spacer(first)] : []), ...rows,
                       ...(end < state.rows.length ? [spacer(state.rows.length - end)] : []));
  if (rows.length && windowed()) {
    rowHeight = rows.reduce((sum, tr) => sum + tr.offsetHeight, 0) / rows.length || rowHeight;
    if (first > 0) body.firstChild.firstChild.style.height = first * rowHeight + "px";
    if (end < state.rows.length) {
      body.lastChild.firstChild.style.height = (state.rows.length - end) * rowHeight + "px";
    }
  }
  drawn = { first, end };
  // The row Tab stops at: the last one focused, or the first drawn when that one is not.
  const stop = current >= first && current < end ? current : first;
  if (rows.length) rows[stop - first].tabIndex = 0;
  if (focusedId && $(focusedId)) $(focusedId).focus();
}

// The rows the scrolling box shows now.
function inView() {
  const box = $("game-list").parentNode;
  const height = rowHeight || 80;
  const first = Math.max(0, Math.floor(box.scrollTop / height) - margin);
  const end = Math.min(state.rows.length,
                       first + Math.ceil(box.clientHeight / height) + 2 * margin);
  return { first, end };
}

function showWindowAround(index) {
  const { first, end } = inView();
  if (index < first + margin / 2 || index >= end - margin / 2) {
    $("game-list").parentNode.scrollTop = Math.max(0, (index - margin) * (rowHeight || 80));
  }
  const now = inView();
  if (now.first !== drawn.first || now.end !== drawn.end) {
    draw(now.first, now.end);
  }
}

function showList() {
  const long = windowed();
  $("game-list").parentNode.classList.toggle("long", long);
  if (long) {
    $("game-list").setAttribute("aria-rowcount", String(state.rows.length + 1));
    const { first, end } = inView();
    draw(first, end);
  } else {
    $("game-list").removeAttribute("aria-rowcount");
    draw(0, state.rows.length);
  }
  $("list-empty").hidden = state.rows.length > 0;
}

let scrollPending = false;
$("game-list").parentNode.addEventListener("scroll", () => {
  if (scrollPending || !windowed()) return;
  scrollPending = true;
  requestAnimationFrame(() => {
    scrollPending = false;
    const { first, end } = inView();
    if (first !== drawn.first || end !== drawn.end) draw(first, end);
  });
}, { passive: true });

function showFit() {
  const plan = state.plan;
  const size = state.rom ? plan.image_size : plan.records_bytes;
  const fit = $("fit");
  const tooLarge = size > cartridgeSize();
  // An image too large reaches past the meter's high mark, which shows it red.
  fit.max = Math.max(size, cartridgeSize());
  fit.high = cartridgeSize();
  fit.low = Math.floor(0.8 * cartridgeSize());
  fit.value = size;
  fit.dataset.bytes = String(size);
  $("cartridge-bar").classList.toggle("too-large", tooLarge);
  const games = state.rows.filter((row) => row.plan.kind !== "skipped").length;
  $("bar-text").textContent = games + (games === 1 ? " game, " : " games, ") +
    (tooLarge ? mib(size - cartridgeSize()) + " over"
              : mib(cartridgeSize() - size) + " free");
  const share = Math.round((100 * size) / cartridgeSize());
  let text = bytesText(size) + " (" + mib(size) + ") of " + cartridgeText() + ", " + share +
             "%";
  if (!state.rom) text += ", the ROM not counted yet";
  if (tooLarge) text = "⚠ Too large: " + text;
  $("fit-text").textContent = text;
}

$("distinct").addEventListener("click", async () => {
  await makeNamesDistinct();
  $("distinct").hidden ? $("games").focus() : $("distinct").focus();
});

whenPlanned(() => {
  $("distinct").hidden = !namesShared();
  showList();
  showFit();
  showRomChecks();
  if (!state.built) showProblems(planProblems());
});
