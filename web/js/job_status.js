// The status line of a long job: what the page is doing and how far it has got, drawn while the
// module's thread works. A job that ends soon never shows it.
import { $ } from "./dom.js";

const soon = 200;  // ms before a job's status shows
let timer = null;

// Says `text` as the job's status: at once when a status is showing, else once the job has run
// for a moment.
export function sayStatus(text) {
  const status = $("list-status");
  status.textContent = text;
  if (!status.hidden || timer !== null) return;
  timer = setTimeout(() => {
    timer = null;
    if (status.textContent) status.hidden = false;
  }, soon);
}

export function endStatus() {
  clearTimeout(timer);
  timer = null;
  const status = $("list-status");
  status.hidden = true;
  status.textContent = "";
}

// "1,200 of 4,096"
export const countText = (done, total) =>
  done.toLocaleString("en") + " of " + total.toLocaleString("en");
