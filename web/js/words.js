// The page's words: its own failures, and the programs' messages in the person's file names.

// A failure the page says in its own words, as it is.
export class PageWords extends Error {}

// What a program's messages show: the page's own paths given back as the person's file names.
// `names` maps each path the run was given (or wrote) to the name shown; each is replaced
// exactly, longest first, where a path begins in a message (a line's start, after a space, a
// bracket or a quote), so that no folder of the page's own reaches the page.
export function inPersonsNames(text, names) {
  const paths = [...names.keys()].sort((a, b) => b.length - a.length);
  if (paths.length === 0) return text;
  const pattern = new RegExp("(?<=^|[\\s(\"'])(?:" +
    paths.map((path) => path.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("|") + ")", "gm");
  return text.replace(pattern, (path) => names.get(path));
}

export function bytesText(n) {
  return n.toLocaleString("en") + " bytes";
}

export function mib(n) {
  return (n / 1048576).toFixed(2) + " MiB";
}

// A size in short: bytes, KiB or MiB, as a row shows it.
export function sizeText(n) {
  if (n < 1024) return n + " bytes";
  if (n < 1048576) return (n / 1024).toFixed(1) + " KiB";
  return mib(n);
}
