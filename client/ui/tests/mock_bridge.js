// Injected before the page loads: a stand-in for the window's bridge object
// with scripted answers, recorded calls and emitted events. Runs in the page.
(() => {
  const replies = new Map();   // cmd -> list of reply specs, the last one sticks
  const held = [];             // calls waiting for release()
  const listeners = new Map();
  const calls = [];
  const mock = {
    calls,
    held,
    update: null,
    installEvents: [],
    installError: null,
    relaunched: 0,
    // spec: {ok: value} | {err: text} | {hold: true} | {byPath: {path: spec}}
    reply(cmd, ...specs) { replies.set(cmd, specs); },
    emit(name, payload) { for (const h of listeners.get(name) ?? []) h(payload); },
    listening(name) { return (listeners.get(name) ?? []).length; },
    release(cmd, spec, index = 0) {
      const waiting = held.filter((h) => h.cmd === cmd);
      const h = waiting[index];
      if (!h) throw new Error(`no held call of ${cmd}`);
      held.splice(held.indexOf(h), 1);
      settle(h, spec);
    },
    named(cmd) { return calls.filter((c) => c.cmd === cmd); },
  };
  function settle(h, spec) {
    if (spec && "err" in spec) h.reject(spec.err);
    else h.resolve(structuredClone(spec?.ok ?? null));
  }
  function next(cmd, args) {
    const list = replies.get(cmd);
    if (!list || list.length === 0) return { err: `no reply scripted for ${cmd}` };
    let spec = list.length > 1 ? list.shift() : list[0];
    if (spec && spec.byPath) spec = spec.byPath[args.path] ?? { err: `no reply for path ${args.path}` };
    return spec;
  }
  window.__mock = mock;
  window.orvex = Object.freeze({
    invoke(cmd, args = {}) {
      calls.push({ cmd, args: structuredClone(args) });
      return new Promise((resolve, reject) => {
        const spec = next(cmd, args);
        if (spec && spec.hold) held.push({ cmd, args, resolve, reject });
        else queueMicrotask(() => settle({ resolve, reject }, spec));
      });
    },
    listen(name, handler) {
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(handler);
      return Promise.resolve(() => {
        listeners.set(name, listeners.get(name).filter((h) => h !== handler));
      });
    },
    Channel: class {
      constructor(onmessage) { this.onmessage = onmessage; }
    },
    updater: Object.freeze({
      check() {
        const u = mock.update;
        if (!u) return Promise.resolve(null);
        return Promise.resolve({
          ...u,
          downloadAndInstall(onEvent) {
            return new Promise((resolve, reject) => {
              mock.finishInstall = () => {
                for (const ev of mock.installEvents) onEvent(ev);
                if (mock.installError) reject(mock.installError);
                else resolve();
              };
              mock.stepInstall = (ev) => onEvent(ev);
            });
          },
        });
      },
    }),
    process: Object.freeze({
      exit() { return Promise.resolve(); },
      relaunch() { mock.relaunched += 1; return Promise.resolve(); },
    }),
  });
})();
