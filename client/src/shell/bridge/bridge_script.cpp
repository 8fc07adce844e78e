/*
 * Builds the page-side bridge script and the small JavaScript and JSON texts that travel to it.
 * The script posts each invoke as {k, cmd, args} JSON and JSON-parses the reply, which must be the
 * envelope built here. Events and channel messages come back as calls of the frozen
 * window.__orvexDeliver receiver built by the delivery functions. Channel objects serialize as
 * {"__orvexChannel": id} and are forgotten once their invoke settles. Listen handlers and channels
 * draw ids from one shared counter.
 */
#include "shell/bridge/bridge_script.hpp"

#include "protocol/json.hpp"

namespace orvex::client::shell {
namespace {

// Runs before any script of the page. Everything it uses is taken at that
// moment, so a page script that replaces a global later changes nothing here.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const KEY = '@KEY@';
  const handler = window.webkit.messageHandlers.orvex;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const freeze = Object.freeze;
  const listeners = new Map();
  const channels = new Map();
  let nextId = 1;

  class Channel {
    #id;
    constructor(onmessage) {
      this.#id = nextId++;
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      channels.set(this.#id, this);
    }
    get id() { return this.#id; }
    toJSON() { return { __orvexChannel: this.#id }; }
  }

  function channelsIn(args) {
    const found = [];
    if (args && typeof args === 'object') {
      for (const value of Object.values(args)) if (value instanceof Channel) found.push(value.id);
    }
    return found;
  }

  function invoke(cmd, args = {}) {
    let text;
    try {
      text = stringify({ k: KEY, cmd: String(cmd), args: args ?? {} });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    const used = channelsIn(args);
    const done = () => { for (const id of used) channels.delete(id); };
    return post(text).then((reply) => {
      done();
      const answer = parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    }, (e) => {
      done();
      throw String(e && e.message ? e.message : e);
    });
  }

  function listen(name, handler) {
    const key = String(name);
    if (typeof handler !== 'function') return Promise.reject('handler is not a function');
    if (!listeners.has(key)) listeners.set(key, new Map());
    const id = nextId++;
    listeners.get(key).set(id, handler);
    return Promise.resolve(() => {
      const set = listeners.get(key);
      if (set) set.delete(id);
    });
  }

  function call(fn, value) {
    try { fn(value); } catch (e) { console.error(e); }
  }

  Object.defineProperty(window, '__orvexDeliver', {
    value: freeze({
      event(name, payload) {
        const set = listeners.get(name);
        if (set) for (const fn of [...set.values()]) call(fn, payload);
      },
      channel(id, message) {
        const channel = channels.get(id);
        if (channel) call(channel.onmessage, message);
      },
    }),
  });

  const updater = freeze({
    check() {
      return invoke('plugin:updater|check').then((offer) => offer === null ? null : freeze({
        version: offer.version,
        currentVersion: offer.currentVersion,
        body: offer.body,
        date: offer.date,
        downloadAndInstall(onEvent) {
          return invoke('plugin:updater|download_and_install', { onEvent: new Channel(onEvent) }).then(() => {});
        },
      }));
    },
  });

  const process = freeze({
    exit(code = 0) { return invoke('plugin:process|exit', { code }).then(() => {}); },
    relaunch() { return invoke('plugin:process|restart').then(() => {}); },
  });

  Object.defineProperty(window, 'orvex', {
    value: freeze({ invoke, listen, Channel, updater, process }),
    enumerable: true,
  });
})();
)JS";

// Quotes text as a JSON string. The replace handler substitutes invalid UTF-8 instead of throwing,
// so any error text can be sent.
std::string json_string(std::string_view text) {
  return protocol::Json(std::string(text)).dump(-1, ' ', false, protocol::Json::error_handler_t::replace);
}

}  // namespace

// Only the first "@KEY@" is replaced, and the key lands inside single quotes unescaped, which is
// why it must be letters and digits.
std::string bridge_script(std::string_view key) {
  std::string script(kScript);
  const std::string marker = "@KEY@";
  script.replace(script.find(marker), marker.size(), key);
  return script;
}

// Both arguments are pasted in as JavaScript expressions, so they must already be JSON text. The
// && guard makes the call a no-op in a page where the receiver was never defined.
std::string event_delivery_script(std::string_view name_json, std::string_view payload_json) {
  return "window.__orvexDeliver&&window.__orvexDeliver.event(" + std::string(name_json) + "," +
         std::string(payload_json) + ");";
}

// The id is the number the Channel's toJSON sent, so the page finds the channel in its map. A
// message for a channel already removed, because its invoke settled, is dropped.
std::string channel_delivery_script(unsigned long long channel, std::string_view message_json) {
  return "window.__orvexDeliver&&window.__orvexDeliver.channel(" + std::to_string(channel) + "," +
         std::string(message_json) + ");";
}

// value_json is inserted unchanged and must be valid JSON. The script parses the whole envelope
// with JSON.parse and resolves the invoke with `value`.
std::string reply_envelope_ok(std::string_view value_json) {
  return "{\"ok\":true,\"value\":" + std::string(value_json) + "}";
}

// The error text is escaped through json_string, and the script rejects the invoke with it.
std::string reply_envelope_error(std::string_view text) {
  return "{\"ok\":false,\"error\":" + json_string(text) + "}";
}

}  // namespace orvex::client::shell
