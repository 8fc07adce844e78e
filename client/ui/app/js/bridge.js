// The page's only way to the client: the window's bridge object.

function bridge() {
  const b = window.orvex;
  if (!b) throw new Error("window bridge missing");
  return b;
}

function errorText(err) {
  if (typeof err === "string") return err;
  if (err && typeof err.message === "string") return err.message;
  return String(err);
}

// Resolves with the command's answer; rejects with the error's text.
export async function invoke(cmd, args = {}) {
  try {
    return await bridge().invoke(cmd, args);
  } catch (err) {
    throw errorText(err);
  }
}

export function listen(name, handler) {
  return bridge().listen(name, handler);
}

export function updater() {
  return bridge().updater;
}

export function processPlugin() {
  return bridge().process;
}

export { errorText };
