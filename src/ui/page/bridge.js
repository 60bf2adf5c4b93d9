// The page's link to the program: the bound application object and the event bus, as
//
//   window.corvane.App.ListTemplates()        -> Promise of a list of template names
//   window.corvane.App.Scan(template, advanced) -> Promise of the ScanResult
//   window.corvane.EventsOn(name, callback)   -> callback(payload) for every event `name`
//
// over one of two transports: the desktop program's WebKit script message handler
// ("corvane"), or HTTP when `corvane ui` serves the page to a browser (calls as JSON POSTs to
// api/<method>, events as server-sent events from api/events). A call that the program
// refuses rejects with the program's error text; a transport failure rejects with an Error.
(() => {
  'use strict';

  const listeners = new Map();

  function emit(name, payload) {
    for (const callback of listeners.get(name) || []) {
      try {
        callback(payload);
      } catch (err) {
        console.error(`event ${name}:`, err);
      }
    }
  }

  function eventsOn(name, callback) {
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(callback);
  }

  function parse(text, what) {
    try {
      return JSON.parse(text);
    } catch (err) {
      throw new Error(`${what}: not JSON (${err.message})`);
    }
  }

  // The desktop program: messages to the native side, whose answers and events arrive
  // through window.__corvaneNative (called by the program, never by the page).
  function webkitTransport(handler) {
    const pending = new Map();
    let nextID = 1;
    window.__corvaneNative = Object.freeze({
      reply(id, ok, json) {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        let value;
        try {
          value = parse(json, 'answer');
        } catch (err) {
          call.reject(err);
          return;
        }
        if (ok) call.resolve(value);
        else call.reject(value);
      },
      event(name, json) {
        emit(name, parse(json, `event ${name}`));
      },
    });
    return {
      call(method, args) {
        return new Promise((resolve, reject) => {
          const id = nextID++;
          pending.set(id, { resolve, reject });
          try {
            handler.postMessage(JSON.stringify({ id, method, args }));
          } catch (err) {
            pending.delete(id);
            reject(err);
          }
        });
      },
    };
  }

  // `corvane ui`: the page's own address ends in the session's path, so every request below
  // carries the session token. The answer to a call says up to which event the program had
  // sent when it answered; the promise settles only after those events were delivered, so
  // "scan:upload" arrives before Scan resolves, as it does in the desktop program.
  const EVENT_WAIT_MS = 3000;

  function httpTransport() {
    const base = new URL('api/', document.baseURI);
    let lastEventID = 0;
    let waiters = [];

    function release() {
      waiters = waiters.filter((w) => {
        if (lastEventID < w.through) return true;
        w.resolve();
        return false;
      });
    }

    function eventsThrough(through) {
      if (!(through > lastEventID)) return Promise.resolve();
      return new Promise((resolve) => {
        const w = { through, resolve };
        waiters.push(w);
        setTimeout(() => {
          waiters = waiters.filter((x) => x !== w);
          resolve();
        }, EVENT_WAIT_MS);
      });
    }

    const source = new EventSource(new URL('events', base));
    const opened = new Promise((resolve) => {
      source.addEventListener('open', resolve, { once: true });
      setTimeout(resolve, EVENT_WAIT_MS);
    });
    source.addEventListener('hello', (ev) => {
      lastEventID = Math.max(lastEventID, Number(ev.lastEventId) || 0);
      release();
    });
    for (const name of ['scan:progress', 'scan:upload']) {
      source.addEventListener(name, (ev) => {
        lastEventID = Math.max(lastEventID, Number(ev.lastEventId) || 0);
        let payload;
        try {
          payload = JSON.parse(ev.data);
        } catch (err) {
          console.error(`event ${name}: not JSON`, err);
          return;
        }
        emit(name, payload);
        release();
      });
    }

    return {
      async call(method, args) {
        await opened;
        let response;
        try {
          response = await fetch(new URL(method, base), {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify(args),
            cache: 'no-store',
            credentials: 'same-origin',
          });
        } catch (err) {
          throw new Error(`no connection to corvane ui: ${err.message}`);
        }
        const body = await response.text();
        let answer;
        try {
          answer = JSON.parse(body);
        } catch (err) {
          throw new Error(`corvane ui answered ${response.status}: ${body.slice(0, 200)}`);
        }
        if (answer && typeof answer === 'object') await eventsThrough(Number(answer.events_through) || 0);
        if (!response.ok || !answer || typeof answer !== 'object') {
          throw new Error(`corvane ui answered ${response.status}: ${body.slice(0, 200)}`);
        }
        if (typeof answer.error === 'string') throw answer.error;
        return answer.value;
      },
    };
  }

  function noTransport() {
    return {
      call() {
        return Promise.reject(new Error('this page must be opened by corvane-desktop or corvane ui'));
      },
    };
  }

  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
  let transport;
  if (handler) transport = webkitTransport(handler);
  else if (location.protocol === 'http:' || location.protocol === 'https:') transport = httpTransport();
  else transport = noTransport();

  window.corvane = Object.freeze({
    App: Object.freeze({
      ListTemplates: () => transport.call('ListTemplates', {}),
      Scan: (template, advanced) => transport.call('Scan', { template, advanced: advanced === true }),
    }),
    EventsOn: eventsOn,
  });
})();
