// window.__QUORVEX_BRIDGE__, the page's only way to the desktop program.
// Injected at document creation into the main world of pages served from
// quorvex://app/, right after the QWebChannel client (QWEBCHANNEL below is
// replaced by its source). Calls travel up as (id, command, argument JSON
// text) and answers and events come down as text, so key order survives.
(function () {
  'use strict';
  if (location.protocol !== 'quorvex:' || location.host !== 'app' || window.__QUORVEX_BRIDGE__) return;
  const transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;

  // QWEBCHANNEL

  const NAVIGATE = 'app://navigate';
  // Ids of an earlier document never match this one's calls.
  const documentToken = Math.random().toString(36).slice(2);
  let lastCall = 0;
  const calls = new Map();
  let lastCallback = 0;
  const callbacks = new Map();
  const listeners = [];
  let navigateListened = false;
  let keptNavigate = null;
  let shell = null;
  const waiting = [];

  function removeListener(event, eventId) {
    const at = listeners.findIndex((l) => l.event === event && l.eventId === eventId);
    if (at >= 0) listeners.splice(at, 1);
  }

  // Hands an event to each listener of its name; answers how many took it.
  function deliver(event, payloadText) {
    if (event === NAVIGATE && !navigateListened) {
      // The tray's "Settings" navigates while a first-shown page still loads.
      keptNavigate = payloadText;
      return 0;
    }
    let payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (error) {
      console.error('quorvex bridge: unreadable payload of', event, error);
      return 0;
    }
    let delivered = 0;
    for (const listener of listeners.filter((l) => l.event === event)) {
      const handler = callbacks.get(listener.handler);
      if (!handler) continue;
      delivered += 1;
      try {
        handler({ event, id: listener.eventId, payload });
      } catch (error) {
        console.error(error);
      }
    }
    return delivered;
  }

  function recordListener(args, eventId) {
    listeners.push({ event: args.event, eventId, handler: args.handler });
    if (args.event !== NAVIGATE) return;
    navigateListened = true;
    if (keptNavigate === null) return;
    // After the listen call has resolved, as a live event would arrive. A
    // listener already gone again (a component mounted twice) leaves the
    // navigation for the next one.
    setTimeout(() => {
      if (keptNavigate === null) return;
      const payloadText = keptNavigate;
      keptNavigate = null;
      if (deliver(NAVIGATE, payloadText) === 0) keptNavigate = payloadText;
    }, 0);
  }

  function answered(id, ok, text) {
    const call = calls.get(id);
    if (!call) return;
    calls.delete(id);
    let value;
    try {
      value = JSON.parse(text);
    } catch (error) {
      call.reject(String(text));
      return;
    }
    if (!ok) {
      call.reject(typeof value === 'string' ? value : JSON.stringify(value));
      return;
    }
    if (call.cmd === 'plugin:event|listen') recordListener(call.args, value);
    call.resolve(value);
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const given = args === undefined || args === null ? {} : args;
      let argsText;
      try {
        argsText = JSON.stringify(given);
      } catch (error) {
        reject(String(error));
        return;
      }
      const id = documentToken + ':' + ++lastCall;
      calls.set(id, { cmd: String(cmd), args: given, resolve, reject });
      if (cmd === 'plugin:event|unlisten') removeListener(given.event, given.eventId);
      if (shell) shell.invoke(id, String(cmd), argsText);
      else waiting.push([id, String(cmd), argsText]);
    });
  }

  function transformCallback(handler) {
    const id = ++lastCallback;
    callbacks.set(id, handler);
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  new QWebChannel(transport, (channel) => {
    shell = channel.objects.quorvexBridge;
    shell.answered.connect(answered);
    shell.eventSent.connect(deliver);
    shell.ready();
    for (const call of waiting.splice(0)) shell.invoke(call[0], call[1], call[2]);
  });

  Object.defineProperty(window, '__QUORVEX_BRIDGE__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
