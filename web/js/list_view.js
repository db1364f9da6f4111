// The game list's view: its rows, the cartridge space, the ROM's checks and the problems, drawn
// from each new plan.
import { $, element } from "./dom.js";
import { cartridgeSize, cartridgeText, editKeys, makeNamesDistinct, moveRow, nameFits,
         namesShared, planProblems, removeRow, removeRows, renameRow, sameNameAs, sortRows,
         state, whenPlanned } from "./list_model.js";
import { bytesText, mib, sizeText } from "./words.js";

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
  // The picker is heard by the words it shows.
  const pick = state.rom ? "Change the ROM" : "Pick the emulator ROM (.gba)";
  $("rom-pick").textContent = pick;
  $("rom").setAttribute("aria-label", pick);
  if (!state.rom) {
    list.replaceChildren(element("li", { className: "hint",
                                         textContent: "none yet: the emulator's .gba file" }));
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

// What the view holds of each row beyond the model: whether its details are open, whether it is
// selected. Known by row id, so that both stay with a row as it moves.
const opened = new Set();
const selected = new Set();

// The row of game `index` (0-based) on screen, brought into view first when the list is long.
function rowOnScreen(index) {
  if (index < 0 || index >= state.rows.length) return null;
  if (windowed()) showWindowAround(index);
  return $("game-list").tBodies[0].querySelector('tr[data-index="' + index + '"]');
}

// Focus on the control of class `focusClass` in row `index` when its details show it, else on
// the row.
function focusIn(index, focusClass) {
  const target = rowOnScreen(index);
  if (!target) return;
  const control = focusClass && target.querySelector("." + focusClass);
  (control && !control.disabled && !control.closest("[hidden]") ? control : target).focus();
}

// An action on `row` given the row's place in the list when it fires, not when the row was
// drawn: an edit just made (a move, a removal) changes the list at once, and its rows are drawn
// again only once its plan is back. Nothing is done for a row that has left the list.
function atRow(row, action) {
  return (...args) => {
    const at = state.rows.indexOf(row);
    return at < 0 ? undefined : action(at, ...args);
  };
}

async function moveAndFocus(from, to, focusClass) {
  if (!(await moveRow(from, to))) return;
  focusIn(to, focusClass);
}

async function removeAndFocus(index) {
  await removeRow(index);
  if (state.rows.length) {
    focusIn(Math.min(index, state.rows.length - 1), "remove");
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
    return element("div", { className: "keys-cell" },
                   element("span", { className: "hint", textContent: "no keys: not in the image" }));
  }
  const input = element("input", { type: "text", className: "keys", value: game.keys,
    spellcheck: false, autocomplete: "off", id: "keys-" + row.id, tabIndex: -1 });
  input.setAttribute("aria-label", "Keys and settings of game " + (i + 1) +
                     ": ten key tokens then four settings");
  input.addEventListener("change", atRow(row, async (at) => {
    const reason = await editKeys(at, input.value);
    if (reason) refuse(input, game.keys, reason);
  }));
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
  return element("div", { className: "keys-cell" },
                 element("label", { htmlFor: input.id, textContent: "Keys and settings" }), input,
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
  input.addEventListener("change", atRow(row, (at) => rename(at, input)));
  const cell = element("div", { className: "name-cell" },
    element("label", { htmlFor: input.id, textContent: skipped ? "File" : "Stored name" }), input);
  for (const note of nameNotes(row, i)) {
    cell.append(element("span", { className: "note", textContent: note }));
  }
  cell.append(element("span", { className: "error-text", hidden: true }));
  return cell;
}

function nameNotes(row, i) {
  const game = row.plan;
  const notes = [];
  if (game.kind === "skipped") return notes;
  if (game.cut) notes.push("✂ cut to " + state.plan.name_size + " characters from " + row.file.name);
  const others = sameNameAs(row);
  if (others.length) notes.push("⚠ same name as game " + others.join(", "));
  return notes;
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

// A row's one status mark: ✓, ⚠ or ✗ with its first reason (and how many more there are).
function rowStatus(row, i) {
  const game = row.plan;
  if (game.kind === "skipped") return { mark: "✗", level: "bad", text: "skipped: " + game.skipped };
  const reasons = game.findings.map((f) => ({ level: f.problem ? "bad" : "warn", text: f.text }));
  const others = sameNameAs(row);
  if (others.length) reasons.push({ level: "warn", text: "same name as game " + others.join(", ") });
  if (row.opened && !row.opened.same_again && !row.changed) {
    reasons.push({ level: "warn", text: "not stored exactly as opened" });
  }
  if (reasons.length === 0) {
    return { mark: "✓", level: "good",
             text: game.cut ? "cut to " + state.plan.name_size + " characters" : "" };
  }
  const worst = reasons.find((r) => r.level === "bad") || reasons[0];
  const more = reasons.length > 1 ? " (+" + (reasons.length - 1) + " more)" : "";
  return { mark: worst.level === "bad" ? "✗" : "⚠", level: worst.level, text: worst.text + more,
           all: reasons.map((r) => r.text).join("; ") };
}

function statusCell(row, i) {
  const status = rowStatus(row, i);
  const cell = element("td", { className: "status" },
                       element("span", { className: "mark-" + status.level,
                                         textContent: status.mark }),
                       status.text ? " " + status.text : "");
  cell.title = status.all || status.text;  // every reason, where the line shows the first
  return cell;
}

// Where the game came from, what the checks found, and its moves.
function detailsCell(row, i) {
  const game = row.plan;
  const facts = element("ul", { className: "facts" },
    element("li", { textContent: "From " + row.file.name +
                                 (row.opened ? ", a game of the opened image" : "") }));
  if (game.kind === "skipped") {
    facts.append(element("li", { className: "finding problem",
                                 textContent: "✗ Skipped, not in the image: " + game.skipped }));
  } else {
    facts.append(element("li", { textContent: kindText(game) + ", " + bytesText(game.bytes) +
                                               " in the image" }));
  }
  for (const f of game.findings) {
    facts.append(element("li", { className: f.problem ? "finding problem" : "finding",
                                 textContent: (f.problem ? "✗ " : "⚠ ") + f.text }));
  }
  const cell = element("td", { className: "details", id: "details-" + row.id,
                               hidden: !opened.has(row.id) },
    nameCell(row, i), keyCell(row, i),
    element("div", { className: "order" },
            button("up", "Move game " + (i + 1) + " up", "↑ Up",
                   atRow(row, (at) => moveAndFocus(at, at - 1, "up")), i === 0),
            button("down", "Move game " + (i + 1) + " down", "↓ Down",
                   atRow(row, (at) => moveAndFocus(at, at + 1, "down")),
                   i === state.rows.length - 1),
            button("remove", "Remove game " + (i + 1), "✕ Remove", atRow(row, removeAndFocus))),
    facts);
  cell.setAttribute("role", "cell");
  return cell;
}

// Opens or closes a row's details; true when they are open after.
function toggleDetails(tr, row, open = !opened.has(row.id)) {
  if (open) opened.add(row.id); else opened.delete(row.id);
  tr.querySelector("td.details").hidden = !open;
  tr.querySelector(".toggle").setAttribute("aria-expanded", String(open));
  tr.classList.toggle("open", open);
  return open;
}

function setSelected(tr, row, on) {
  if (on) selected.add(row.id); else selected.delete(row.id);
  tr.classList.toggle("selected", on);
  tr.querySelector(".select input").checked = on;
  showSelection();
}

// The list is one stop for Tab: one row at a time takes focus from Tab (the last one focused),
// and the controls inside a row are reached from it.
let current = 0;

// The controls of a row that show: its checkbox, its details button, and what its details hold
// when they are open.
function rowControls(tr) {
  return [...tr.querySelectorAll("input:not([disabled]), button:not([disabled])")]
    .filter((c) => !c.closest("[hidden]"));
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

// Keys on a row: Up and Down go to the rows beside it, Alt+Up and Alt+Down move it, Space selects
// it, Enter opens its details and goes into them (or closes them), Escape goes back out to the
// row (and on the row closes them), and Tab goes through its controls and then on past the list.
async function rowKeys(e, tr, row, i) {
  const onRow = e.target === tr;
  const vertical = e.key === "ArrowUp" || e.key === "ArrowDown";
  const step = e.key === "ArrowUp" ? -1 : 1;
  if (vertical && e.altKey && (onRow || e.target.tagName === "BUTTON")) {
    e.preventDefault();
    const focusClass = onRow ? null : e.target.classList[0];
    if (!(await moveRow(i, i + step))) return;
    focusIn(i + step, focusClass);
  } else if (vertical && onRow && !e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
    e.preventDefault();
    focusRow(i + step);
  } else if (e.key === "Enter" && onRow) {
    e.preventDefault();
    if (!toggleDetails(tr, row)) return;
    const inside = rowControls(tr).filter((c) => c.closest("td.details"));
    if (inside.length) inside[0].focus();
  } else if (e.key === " " && onRow) {
    e.preventDefault();
    setSelected(tr, row, !selected.has(row.id));
  } else if (e.key === "Escape") {
    e.preventDefault();
    if (onRow) {
      toggleDetails(tr, row, false);
    } else {
      tr.focus();
    }
  } else if (e.key === "Tab" && !onRow) {
    const controls = rowControls(tr);
    const at = controls.indexOf(e.target);
    let next = null;
    if (e.shiftKey) {
      next = at > 0 ? controls[at - 1] : tr;
    } else if (at >= 0 && at < controls.length - 1) {
      next = controls[at + 1];
    }  // from the row's last control, Tab goes on past the list
    if (!next) return;
    e.preventDefault();
    next.focus();
    // A field left with a change plans the list again, and the row is drawn anew: focus goes to
    // the same place in the new one.
    if (!next.isConnected) focusIn(i, next === tr ? null : next.classList[0]);
  }
}

function rowElement(row, i) {
  const game = row.plan;
  const skipped = game.kind === "skipped";
  const tr = element("tr", { draggable: true, id: "row-" + row.id, tabIndex: -1 });
  tr.setAttribute("role", "row");
  tr.setAttribute("aria-label", rowLabel(row, i));
  tr.addEventListener("keydown", atRow(row, (at, e) => rowKeys(e, tr, row, at)));
  tr.addEventListener("focusin", () => {
    if (current !== i) makeCurrent(i);
  });
  tr.dataset.name = skipped ? row.file.name : game.name;
  tr.dataset.kind = game.kind;
  tr.dataset.bytes = String(game.bytes);
  tr.dataset.index = String(i);
  tr.setAttribute("aria-rowindex", String(i + 2));  // the header row is the first
  if (skipped) tr.className = "skipped";
  const check = element("input", { type: "checkbox", className: "selector", tabIndex: -1,
                                   checked: selected.has(row.id) });
  check.setAttribute("aria-label", "Select game " + (i + 1));
  check.addEventListener("change", () => setSelected(tr, row, check.checked));
  tr.classList.toggle("selected", selected.has(row.id));
  const toggle = element("button", { type: "button", className: "toggle", tabIndex: -1 },
                         element("span", { textContent: "▸", ariaHidden: "true" }),
                         element("span", { className: "toggle-word", textContent: " Details" }));
  toggle.setAttribute("aria-label", "Details of game " + (i + 1));
  toggle.setAttribute("aria-expanded", String(opened.has(row.id)));
  toggle.setAttribute("aria-controls", "details-" + row.id);
  toggle.addEventListener("click", () => toggleDetails(tr, row));
  const cells = [
    element("td", { className: "position", textContent: String(i + 1) }),
    element("td", { className: "select" }, check),
    element("td", { className: "name-text", textContent: skipped ? row.file.name : game.name,
                    title: skipped ? row.file.name : game.name }),
    element("td", { className: "kind", textContent: skipped ? "—" : kindText(game) }),
    element("td", { className: "size", textContent: skipped ? "" : sizeText(game.bytes),
                    title: skipped ? "" : bytesText(game.bytes) }),
    statusCell(row, i),
    element("td", { className: "more" }, toggle),
  ];
  for (const cell of cells) cell.setAttribute("role", "cell");
  tr.append(...cells, detailsCell(row, i));
  tr.classList.toggle("open", opened.has(row.id));
  // A click on the row's line (not on one of its controls) opens or closes its details.
  tr.addEventListener("click", (e) => {
    if (e.target.closest("td.details, input, button, label, a")) return;
    toggleDetails(tr, row);
  });
  tr.addEventListener("dragstart", (e) => {
    e.dataTransfer.setData("application/x-kx-row", String(row.id));
    e.dataTransfer.effectAllowed = "move";
  });
  tr.addEventListener("dragover", (e) => {
    if (e.dataTransfer.types.includes("application/x-kx-row")) e.preventDefault();
  });
  tr.addEventListener("drop", (e) => {
    const id = e.dataTransfer.getData("application/x-kx-row");
    if (id !== "") {
      e.preventDefault();
      e.stopPropagation();
      const from = state.rows.findIndex((r) => r.id === Number(id));
      const to = state.rows.indexOf(row);
      if (from >= 0 && to >= 0) moveAndFocus(from, to, "up");
    }
  });
  return tr;
}

// The selection's tools: "Remove N selected" and the header's checkbox.
function showSelection() {
  const count = selected.size;
  const remove = $("remove-selected");
  remove.disabled = count === 0;
  remove.textContent = count ? "Remove " + count + " selected" : "Remove selected";
  const all = $("select-all");
  all.checked = count > 0 && count === state.rows.length;
  all.indeterminate = count > 0 && count < state.rows.length;
}

$("select-all").addEventListener("change", () => {
  if ($("select-all").checked) {
    for (const row of state.rows) selected.add(row.id);
  } else {
    selected.clear();
  }
  for (const tr of $("game-list").tBodies[0].querySelectorAll("tr[data-index]")) {
    const on = selected.has(state.rows[Number(tr.dataset.index)].id);
    tr.classList.toggle("selected", on);
    tr.querySelector(".select input").checked = on;
  }
  showSelection();
});

$("remove-selected").addEventListener("click", async () => {
  const indices = [];
  state.rows.forEach((row, i) => {
    if (selected.has(row.id)) indices.push(i);
  });
  selected.clear();
  await removeRows(indices);
  if (state.rows.length) {
    focusRow(Math.min(indices[0], state.rows.length - 1));
  } else {
    $("games").focus();
  }
});

$("sort").addEventListener("click", async () => {
  await sortRows();
});

// While files are dragged over the page, the drop zone is lit; it goes out when they leave the
// window or are dropped.
let dragDepth = 0;
const dragsFiles = (e) => e.dataTransfer && [...e.dataTransfer.types].includes("Files");
function lightDropZone(on) {
  $("drop-zone").classList.toggle("dragging", on);
}
document.addEventListener("dragenter", (e) => {
  if (!dragsFiles(e)) return;
  ++dragDepth;
  lightDropZone(true);
});
document.addEventListener("dragover", (e) => {
  if (dragsFiles(e)) lightDropZone(true);
});
document.addEventListener("dragleave", (e) => {
  if (!dragsFiles(e)) return;
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) lightDropZone(false);
});
for (const event of ["drop", "dragend"]) {
  document.addEventListener(event, () => {
    dragDepth = 0;
    lightDropZone(false);
  }, true);
}

// A long list shows only the rows in view of its own scrolling box (and a few either side),
// with a spacer for the rows above and below: a change draws a few dozen rows, not every one.
const longList = 200;
const margin = 10;  // rows drawn beyond each edge of the view
let rowHeight = 0;  // the drawn rows' mean height, measured
let drawn = { first: 0, end: 0 };

const windowed = () => state.rows.length > longList;

function spacer(rows) {
  const tr = element("tr", { className: "spacer" }, element("td", { colSpan: 7 }));
  tr.setAttribute("aria-hidden", "true");
  tr.firstChild.style.height = rows * (rowHeight || 80) + "px";
  return tr;
}

// Draws rows [first, end) of the list, and remembers what it drew.
function draw(first, end) {
  const body = $("game-list").tBodies[0];
  // What has focus in the list is found again in the rows drawn anew: its row, and the control
  // of the same class in it.
  const focused = document.activeElement;
  const focusedRow = focused && focused.closest && focused.closest("#game-list tr[id]");
  const focusedClass = focusedRow && focused !== focusedRow ? focused.classList[0] : null;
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
  const again = focusedRow && $(focusedRow.id);
  if (again && again !== focusedRow) {
    const control = focusedClass && again.querySelector("." + focusedClass);
    (control && !control.closest("[hidden]") ? control : again).focus();
  }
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
  // Shown before its rows are drawn, which are measured as they are.
  $("game-list").hidden = state.rows.length === 0;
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
  $("drop-zone").classList.toggle("empty", state.rows.length === 0);
  $("sort").disabled = state.rows.length < 2;
}

// The rows gone from the list leave the selection and the open details.
function forgetGoneRows() {
  if (selected.size === 0 && opened.size === 0) return;
  const ids = new Set(state.rows.map((row) => row.id));
  for (const set of [selected, opened]) {
    for (const id of set) {
      if (!ids.has(id)) set.delete(id);
    }
  }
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
  // Too large for one cartridge: how many kxappend --split would fill.
  const split = $("bar-split");
  split.hidden = !tooLarge;
  if (tooLarge) {
    const count = plan.cartridges;
    split.textContent = "needs " + count + (count === 1 ? " cartridge" : " cartridges") +
      " (kxappend --split)" + (plan.left_out
        ? ", " + plan.left_out + (plan.left_out === 1 ? " game" : " games") +
          " too large for any"
        : "");
  }
}

$("distinct").addEventListener("click", async () => {
  await makeNamesDistinct();
  $("distinct").hidden ? $("games").focus() : $("distinct").focus();
});

whenPlanned(() => {
  forgetGoneRows();
  $("distinct").hidden = !namesShared();
  showList();
  showFit();
  showRomChecks();
  showSelection();
  // An untouched page says what is missing where it is picked, not as problems; Build still
  // names them.
  if (!state.built) showProblems(state.rom || state.rows.length ? planProblems() : []);
});
