// Small helpers over the page's elements.

export const $ = (id) => document.getElementById(id);

export function element(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  Object.assign(node, props);
  node.append(...children);
  return node;
}

export function offer(link, blob, name) {
  if (link.href) {
    URL.revokeObjectURL(link.href);
  }
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.hidden = false;
}

export function withdraw(link) {
  if (link.href) {
    URL.revokeObjectURL(link.href);
  }
  link.removeAttribute("href");
  link.hidden = true;
}

// The games of the last listed image, offered as downloads, taken back.
export function clearExtracted() {
  for (const link of document.querySelectorAll("#extracted a")) {
    withdraw(link);
  }
  $("extracted").replaceChildren();
}
