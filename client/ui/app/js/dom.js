// Small DOM helpers. Every text from outside goes in through textContent.

export const $ = (id) => document.getElementById(id);

export function setText(id, text) {
  const el = $(id);
  if (el) el.textContent = text ?? "";
}

export function show(id, visible) {
  const el = typeof id === "string" ? $(id) : id;
  if (el) el.hidden = !visible;
}

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function on(id, event, handler) {
  const node = $(id);
  if (node) node.addEventListener(event, handler);
}

// Moves the focus into a region that has just appeared.
export function focusFirst(container) {
  if (!container) return;
  for (const target of container.querySelectorAll("input:not(:disabled), button:not(:disabled)")) {
    if (!target.closest("[hidden]")) {
      target.focus();
      return;
    }
  }
}
