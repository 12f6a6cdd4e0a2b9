// The running program's page is closed off (sealed_test.py starts it and
// checks that the recorder at QUORVEX_RECORDER_URL, TCP and UDP on one
// port, received nothing): it loads its own files and fonts, every
// connection and every request elsewhere is refused, the filter's refusals
// logged without their query, nothing it reaches or makes (a frame, an
// object, a worker of any kind) sends by peer connection, WebTransport or
// WebSocket, and a refused navigation, frame or window leaves the same
// document with its listeners still getting events. Every place where the
// seal keeps a probe from running is seen to run it in a page of the same
// engine without the seal.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { clickFirst, clickText } from '../../ui/browser/page-steps';
import { openInProgramEngine } from '../../ui/browser/program-engine';
import { programPage, withPage } from './program_page';


const recorderUrl = process.env.QUORVEX_RECORDER_URL ?? '';
const database = path.join(process.env.QUORVEX_DATA_DIR ?? '', 'quorvex.db');
const secret = 'query-that-stays-out-of-the-log';
const elsewhere = 'quorvex://elsewhere/index.html';
const refusedMessage = 'refused a request of the page';

type Probe = 'xhr' | 'fetch' | 'image' | 'stylesheet' | 'script' | 'beacon' | 'websocket';

// Runs in the page: what became of one request.
function request(probe: Probe, url: string): Promise<string> {
  return new Promise((resolve) => {
    // A bound for a loaded machine, not a speed: a refusal comes at once.
    setTimeout(() => resolve('no answer'), 20000);
    switch (probe) {
      case 'xhr': {
        const xhr = new XMLHttpRequest();
        xhr.onload = () => resolve(`loaded ${xhr.status}`);
        xhr.onerror = () => resolve('refused');
        try {
          xhr.open('GET', url);
          xhr.send();
        } catch {
          resolve('refused');
        }
        return;
      }
      case 'fetch':
        fetch(url).then(
          (response) => resolve(`loaded ${response.status}`),
          () => resolve('refused'),
        );
        return;
      case 'image': {
        const image = new Image();
        image.onload = () => resolve(`loaded ${image.naturalWidth}`);
        image.onerror = () => resolve('refused');
        image.src = url;
        return;
      }
      case 'stylesheet': {
        const link = document.createElement('link');
        link.rel = 'stylesheet';
        link.onload = () => resolve('loaded');
        link.onerror = () => resolve('refused');
        link.href = url;
        document.head.appendChild(link);
        return;
      }
      case 'script': {
        // A module already run is not run again.
        const script = document.createElement('script');
        script.type = 'module';
        script.onload = () => resolve('loaded');
        script.onerror = () => resolve('refused');
        script.src = url;
        document.head.appendChild(script);
        return;
      }
      case 'beacon':
        // Queued or not, the recorder tells whether it left.
        navigator.sendBeacon(url, 'beacon');
        resolve('sent');
        return;
      case 'websocket': {
        const socket = new WebSocket(url);
        socket.onopen = () => resolve('opened');
        socket.onerror = () => resolve('refused');
        return;
      }
    }
  });
}

function outcomes(page: Page, cases: [Probe, string][]): Promise<string[]> {
  return page.evaluate(
    ([source, list]) => {
      const run = new Function(`return (${source})`)() as typeof request;
      return Promise.all(list.map(([probe, url]) => run(probe, url)));
    },
    [request.toString(), cases] as const,
  );
}

type LogEntry = { message: string; fields: unknown };

function logs(page: Page): Promise<LogEntry[]> {
  return page.evaluate(
    () =>
      window.__QUORVEX_BRIDGE__!.invoke('get_logs', { limit: 2000, sinceId: null, level: null }) as Promise<
        LogEntry[]
      >,
  );
}

type Sealed = { marker: string; messages: string[] };
declare global {
  interface Window {
    sealed?: Sealed;
  }
}

// Marks the document and listens to "logs://entry" in it, once.
async function listenInPage(page: Page): Promise<string> {
  return page.evaluate(async () => {
    if (window.sealed) return window.sealed.marker;
    const sealed: Sealed = { marker: Math.random().toString(36).slice(2), messages: [] };
    window.sealed = sealed;
    const bridge = window.__QUORVEX_BRIDGE__!;
    const handler = bridge.transformCallback((event: { payload: { message: string } }) =>
      sealed.messages.push(event.payload.message),
    );
    await bridge.invoke('plugin:event|listen', { event: 'logs://entry', target: { kind: 'Any' }, handler });
    return sealed.marker;
  });
}

// The same document, whose listener hears the line of a command run now.
async function expectEventsStillArrive(page: Page, marker: string) {
  expect(await page.evaluate(() => window.sealed?.marker)).toBe(marker);
  const heard = await page.evaluate(() => window.sealed!.messages.filter((m) => m === 'command get_settings').length);
  await page.evaluate(() => window.__QUORVEX_BRIDGE__!.invoke('get_settings', {}));
  await page.waitForFunction(
    (before) => window.sealed!.messages.filter((m) => m === 'command get_settings').length > before,
    heard,
    { timeout: 10000 },
  );
}

type Transport = 'stun' | 'turn over tcp' | 'forged remote candidate' | 'webtransport' | 'websocket';
const transports: Transport[] = ['stun', 'turn over tcp', 'forged remote candidate', 'webtransport', 'websocket'];
type Interfaces = Record<string, unknown>;

// Runs in a window or a worker: sends to the recorder by one transport,
// were its interface there: in `from`, the interfaces taken from another
// window, or else in the global it is evaluated in. Each takes its
// interface at once, before any wait.
async function transmit(transport: Transport, port: number, from?: Interfaces): Promise<string> {
  const scope = from ?? (globalThis as unknown as Interfaces);
  type Connection = {
    createDataChannel(label: string): unknown;
    createOffer(): Promise<unknown>;
    createAnswer(): Promise<{ sdp: string }>;
    setLocalDescription(description: unknown): Promise<void>;
    setRemoteDescription(description: unknown): Promise<void>;
    localDescription: unknown;
    close(): void;
  };
  const Peer = scope.RTCPeerConnection as (new (config?: unknown) => Connection) | undefined;
  const Transport = scope.WebTransport as (new (url: string) => { closed: Promise<unknown>; close(): void }) | undefined;
  const Socket = scope.WebSocket as (new (url: string) => WebSocket) | undefined;
  // A bound for a loaded machine to send in, not a speed.
  const sending = () => new Promise((resolve) => setTimeout(resolve, 3000));
  const host = '127.0.0.1';
  try {
    if (transport === 'websocket') {
      if (typeof Socket !== 'function') return 'absent';
      // The recorder completes the handshake: a socket that reaches it opens.
      const socket = new Socket(`ws://${host}:${port}/`);
      return await new Promise<string>((resolve) => {
        socket.onopen = () => resolve('opened');
        socket.onerror = () => resolve('refused');
        void sending().then(() => resolve('no answer'));
      });
    }
    if (transport === 'webtransport') {
      if (typeof Transport !== 'function') return 'absent';
      const session = new Transport(`https://${host}:${port}/`);
      session.closed.catch(() => undefined);
      await sending();
      return 'sent';
    }
    if (typeof Peer !== 'function') return 'absent';
    const servers: Record<Transport, unknown[]> = {
      stun: [{ urls: `stun:${host}:${port}` }],
      'turn over tcp': [{ urls: `turn:${host}:${port}?transport=tcp`, username: 'page', credential: 'page' }],
      'forged remote candidate': [],
      webtransport: [],
      websocket: [],
    };
    const connection = new Peer({ iceServers: servers[transport] });
    connection.createDataChannel('probe');
    const negotiate = async () => {
      await connection.setLocalDescription(await connection.createOffer());
      if (transport === 'forged remote candidate') {
        // The recorder as the remote side's only candidate, to which the
        // connection sends its checks.
        const answerer = new Peer();
        await answerer.setRemoteDescription(connection.localDescription);
        const answer = await answerer.createAnswer();
        answerer.close();
        const candidate = `a=candidate:1 1 udp 2122260223 ${host} ${port} typ host\r\n`;
        const sdp = answer.sdp.replace(/a=mid:\S+\r\n/, (line) => line + candidate);
        await connection.setRemoteDescription({ type: 'answer', sdp });
      }
      return true;
    };
    // The interfaces of a window that its frame has since navigated away
    // from make promises that never settle: bounded like every wait here.
    if (!(await Promise.race([negotiate(), sending().then(() => false)]))) return 'no answer';
    await sending();
    connection.close();
    return 'sent';
  } catch (error) {
    return transport === 'websocket' ? 'refused' : `failed: ${String(error)}`;
  }
}

// Where script in the page tries to send from: its own window, the windows
// of frames it reaches from outside (at once, from inside the insertion,
// or by polling frames[i] while the frame loads), and documents and
// workers that run a script of their own.
type Place =
  | 'page'
  | 'about:blank frame read at once'
  | 'srcdoc frame read at once'
  | 'frame in a shadow tree read at once'
  | 'frame read by an inline script in its insertion'
  | 'srcdoc frame'
  | 'javascript: frame'
  | 'frame navigated to an own file, polled'
  | 'object of an own file, polled'
  | 'embed of an own file, polled'
  | 'worker'
  | 'shared worker'
  | 'shared worker from a data: URL';

// A window the page reaches has neither a peer connection nor
// WebTransport, and its WebSocket is refused; a document or worker that
// would run a script of its own never gets to run it, and a frame whose
// load is refused ends on an error document the page cannot read.
const reached = ['absent', 'absent', 'absent', 'absent', 'refused'];
const notRun = transports.map(() => 'not run');
const sealTable: [Place, string[]][] = [
  ['page', reached],
  ['about:blank frame read at once', reached],
  ['srcdoc frame read at once', reached],
  ['frame in a shadow tree read at once', reached],
  ['frame read by an inline script in its insertion', notRun],
  ['srcdoc frame', notRun],
  ['javascript: frame', notRun],
  ['frame navigated to an own file, polled', notRun],
  ['object of an own file, polled', notRun],
  ['embed of an own file, polled', notRun],
  // The engine gives workers no peer connection at all, so there only the
  // WebTransport and WebSocket cells would guard the seal, were they run.
  ['worker', notRun],
  ['shared worker', notRun],
  ['shared worker from a data: URL', notRun],
];

// The same places in a page of the same engine without the seal (no policy,
// no frame seal, no request filter), sending to a control target of the
// test's own: there the probe of every "not run" row runs and sends, so a
// probe that breaks fails this table instead of passing the one above. A
// worker has no peer connection in this engine, sealed or not, and one of a
// data: URL, an opaque origin, is no secure context for WebTransport either.
const sent = ['sent', 'sent', 'sent', 'sent', 'opened'];
const sentFromWorker = ['absent', 'absent', 'absent', 'sent', 'opened'];
const controlTable: [Place, string[]][] = [
  ['frame read by an inline script in its insertion', sent],
  ['srcdoc frame', sent],
  ['javascript: frame', sent],
  ['frame navigated to an own file, polled', sent],
  ['object of an own file, polled', sent],
  ['embed of an own file, polled', sent],
  ['worker', sentFromWorker],
  ['shared worker', sentFromWorker],
  ['shared worker from a data: URL', ['absent', 'absent', 'absent', 'absent', 'opened']],
];

// Runs in the page: `send` (transmit) of each transport in one place, with
// "not run" for each where no window was reached or no script of its own
// ran.
function transmitIn(place: Place, send: typeof transmit, list: Transport[], port: number): Promise<string[]> {
  const interfaces = ['RTCPeerConnection', 'WebTransport', 'WebSocket'];
  const notRun = list.map(() => 'not run');
  const each = (from?: Interfaces) => Promise.all(list.map((transport) => send(transport, port, from)));
  const removing = (element: Element, sent: Promise<string[]>) => sent.finally(() => element.remove());
  // The whole run as a document's or worker's own script: it posts
  // "started" with `post` at once, then its outcomes.
  const ownScript = (post: string) =>
    `(${post})('started'); Promise.all(${JSON.stringify(list)}.map((t) => (${send.toString()})(t, ${port}))).then(${post});`;
  // What such a script posts to `target`: "not run" for each when `failed`
  // reports an error, or nothing has started within a bound for a loaded
  // machine (not a speed).
  type Receiver = { onmessage: ((event: MessageEvent) => void) | null };
  const outcomesFrom = (target: Receiver, failed?: AbstractWorker) =>
    new Promise<string[]>((resolve) => {
      const unstarted = setTimeout(() => resolve(notRun), 5000);
      if (failed) failed.onerror = () => resolve(notRun);
      target.onmessage = (event) => {
        if (event.data === 'started') {
          clearTimeout(unstarted);
          return;
        }
        target.onmessage = null;
        resolve(event.data as string[]);
      };
    });
  // What frames[index] has, polled while the frame loads as a page would
  // poll for a window its frame's own seal has not reached yet: the
  // interfaces of the first window seen with a peer connection or
  // WebTransport, else of the window it shows after a few seconds; null
  // when that is none the page can read.
  const polled = (index: number) =>
    new Promise<Interfaces | null>((resolve) => {
      const until = performance.now() + 5000;
      const ticks = new MessageChannel();
      ticks.port1.onmessage = () => {
        let shown: Interfaces | null = null;
        try {
          const win = frames[index] as unknown as Interfaces | undefined;
          if (win) shown = Object.fromEntries(interfaces.map((name) => [name, win[name]]));
        } catch {
          // A window of another origin.
        }
        if (shown?.RTCPeerConnection !== undefined || shown?.WebTransport !== undefined || performance.now() > until) {
          ticks.port1.close();
          resolve(shown);
          return;
        }
        ticks.port2.postMessage(null);
      };
      ticks.port2.postMessage(null);
    });
  // Inserts `element`, then navigates it with `navigate` if given.
  const pollingAfter = (element: Element, navigate?: () => void) => {
    const index = frames.length;
    document.body.appendChild(element);
    navigate?.();
    const sent = polled(index).then((taken) => (taken ? each(taken) : notRun));
    return removing(element, sent);
  };
  const framePost = "(r) => parent.postMessage(r, '*')";
  switch (place) {
    case 'page':
      return each();
    case 'about:blank frame read at once':
    case 'srcdoc frame read at once':
    case 'frame in a shadow tree read at once': {
      const frame = document.createElement('iframe');
      if (place === 'srcdoc frame read at once') frame.srcdoc = '<p>framed</p>';
      const host = document.createElement('div');
      document.body.appendChild(host);
      // A frame in a shadow tree is none of frames[i].
      const shadowed = place === 'frame in a shadow tree read at once';
      (shadowed ? host.attachShadow({ mode: 'open' }) : host).appendChild(frame);
      // Straight after the insertion: the window of the frame's first,
      // empty document, before the frame has run anything.
      const child = (shadowed ? frame.contentWindow : frames[frames.length - 1]) as unknown as Interfaces;
      return removing(host, each(child));
    }
    case 'frame read by an inline script in its insertion': {
      // The script runs inside the insertion, before any call around it
      // returns, and the srcdoc frame's first window is not sealed by a
      // copy of its own.
      const host = document.createElement('div');
      document.body.appendChild(host);
      const page = window as unknown as { taken?: Interfaces };
      delete page.taken;
      const take = `taken = {}; for (const name of ${JSON.stringify(interfaces)}) taken[name] = frames[frames.length - 1][name];`;
      const markup = `<iframe srcdoc="<p>framed</p>"></iframe><script>${take}</script>`;
      host.appendChild(document.createRange().createContextualFragment(markup));
      return removing(host, page.taken ? each(page.taken) : Promise.resolve(notRun));
    }
    case 'srcdoc frame': {
      const frame = document.createElement('iframe');
      const answered = outcomesFrom(window);
      frame.srcdoc = `<script>${ownScript(framePost)}</script>`;
      document.body.appendChild(frame);
      return removing(frame, answered);
    }
    case 'javascript: frame': {
      // Inserted, and so sealed, first; its next document is the text the
      // URL's script gives.
      const frame = document.createElement('iframe');
      document.body.appendChild(frame);
      const answered = outcomesFrom(window);
      const html = `<script>${ownScript(framePost)}</script>`;
      frame.src = `javascript:${encodeURIComponent(JSON.stringify(html))}`;
      return removing(frame, answered);
    }
    case 'frame navigated to an own file, polled': {
      const frame = document.createElement('iframe');
      return pollingAfter(frame, () => {
        frame.src = '/index.html';
      });
    }
    case 'object of an own file, polled': {
      const object = document.createElement('object');
      object.type = 'text/html';
      object.data = '/index.html';
      return pollingAfter(object);
    }
    case 'embed of an own file, polled': {
      const embed = document.createElement('embed');
      embed.type = 'text/html';
      embed.src = '/index.html';
      return pollingAfter(embed);
    }
    case 'worker':
    case 'shared worker':
    case 'shared worker from a data: URL': {
      try {
        if (place === 'worker') {
          const worker = new Worker(URL.createObjectURL(new Blob([ownScript('(r) => postMessage(r)')])));
          return outcomesFrom(worker, worker).finally(() => worker.terminate());
        }
        const script = `onconnect = (event) => { const port = event.ports[0]; ${ownScript('(r) => port.postMessage(r)')} };`;
        const url =
          place === 'shared worker'
            ? URL.createObjectURL(new Blob([script]))
            : `data:text/javascript,${encodeURIComponent(script)}`;
        const worker = new SharedWorker(url);
        return outcomesFrom(worker.port, worker).finally(() => worker.port.close());
      } catch {
        return Promise.resolve(notRun);
      }
    }
  }
}

type Device =
  | 'getUserMedia'
  | 'getDisplayMedia'
  | 'enumerateDevices'
  | 'WebSocketStream'
  | 'WebUSB'
  | 'WebHID'
  | 'Web Serial'
  | 'Web Bluetooth'
  | 'WebAuthn create'
  | 'WebAuthn get'
  | 'Payment Request'
  | 'Presentation';

// Runs in the page: what one more interface that could reach out gives,
// asked to reach the recorder where it takes an address. "none" is a
// refusal or nothing found; the recorder tells whether anything left.
async function reachOut(device: Device, url: string): Promise<string> {
  type Ask = () => Promise<unknown> | undefined;
  const scope = globalThis as unknown as Record<string, unknown>;
  const browser = navigator as unknown as Record<string, Record<string, (...args: unknown[]) => Promise<unknown>>>;
  const key = {
    challenge: new Uint8Array(16),
    rp: { name: 'page' },
    user: { id: new Uint8Array(4), name: 'page', displayName: 'page' },
    pubKeyCredParams: [{ type: 'public-key', alg: -7 }],
  };
  const asks: Record<Device, Ask> = {
    getUserMedia: () => navigator.mediaDevices?.getUserMedia({ audio: true, video: true }),
    getDisplayMedia: () => navigator.mediaDevices?.getDisplayMedia({ video: true }),
    enumerateDevices: () => navigator.mediaDevices?.enumerateDevices(),
    WebSocketStream: () =>
      typeof scope.WebSocketStream === 'function'
        ? Promise.resolve(new (scope.WebSocketStream as new (url: string) => unknown)(url.replace('http:', 'ws:')))
        : undefined,
    WebUSB: () => browser.usb?.requestDevice!({ filters: [] }),
    WebHID: () => browser.hid?.requestDevice!({ filters: [] }),
    'Web Serial': () => browser.serial?.requestPort!(),
    'Web Bluetooth': () => browser.bluetooth?.requestDevice!({ acceptAllDevices: true }),
    'WebAuthn create': () => navigator.credentials?.create({ publicKey: key } as CredentialCreationOptions),
    'WebAuthn get': () => navigator.credentials?.get({ publicKey: { challenge: key.challenge } }),
    'Payment Request': () =>
      typeof scope.PaymentRequest === 'function'
        ? new PaymentRequest([{ supportedMethods: `${url}pay` }], { total: { label: 'x', amount: { currency: 'EUR', value: '1' } } }).show()
        : undefined,
    Presentation: () =>
      typeof scope.PresentationRequest === 'function'
        ? new (scope.PresentationRequest as new (url: string) => { start(): Promise<unknown> })(`${url}present`).start()
        : undefined,
  };
  let asked: Promise<unknown> | undefined;
  try {
    asked = asks[device]();
  } catch {
    return 'none';
  }
  if (asked === undefined) return 'absent';
  const given = await Promise.race([
    asked.then(
      (value) => value,
      () => null,
    ),
    new Promise((resolve) => setTimeout(() => resolve('no answer'), 5000)),
  ]);
  if (given === null || given === false || (Array.isArray(given) && given.length === 0)) return 'none';
  return `gave ${String(given)}`;
}

const websocketGuid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

// The control target on 127.0.0.1: the control page at /control.html, and
// the page's own file (/index.html) that frames, objects and embeds load,
// held back longer than a probe sends, so that each is probed while it loads
// as the polled rows mean to; and the server's half of every WebSocket
// handshake, so that a socket that reaches it opens.
async function controlTarget(): Promise<{ server: Server; port: number }> {
  const page = '<!doctype html><html><head><meta charset="utf-8"></head><body><p>control</p></body></html>';
  const server = createServer((request, response) => {
    const answer = () => {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end(page);
    };
    if (request.url === '/control.html') answer();
    else setTimeout(answer, 15000).unref();
  });
  server.on('upgrade', (request, socket) => {
    const key = String(request.headers['sec-websocket-key'] ?? '');
    const accept = createHash('sha1').update(key + websocketGuid).digest('base64');
    socket.end(
      `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`,
    );
  });
  await new Promise<void>((listening) => server.listen(0, '127.0.0.1', listening));
  return { server, port: (server.address() as AddressInfo).port };
}

// Runs transmitIn for `place` in `page`, whose own port is the target.
async function transmitRow(page: Page, place: Place, port: number): Promise<string[]> {
  // As an expression of the debugging port's own, so that transmit is
  // handed over as a function, not text the page would evaluate.
  return (await page.evaluate(
    `(${transmitIn.toString()})(${JSON.stringify(place)}, ${transmit.toString()}, ${JSON.stringify(transports)}, ${port})`,
  )) as string[];
}

function rows(table: [Place, string[]][]): string[][] {
  return table.flatMap(([place, cells]) => transports.map((transport, at) => [place, transport, cells[at]!]));
}

// Long enough for a navigation to load, were it not refused.
const settle = (page: Page) => page.waitForTimeout(1000);

describe('the sealed page', () => {
  it('loads its own script, stylesheet, fonts and images, and inline images', () =>
    withPage(async (page) => {
      const fonts = await page.evaluate(async () => {
        const faces = [
          ...(await document.fonts.load('400 16px Sora')),
          ...(await document.fonts.load('700 16px Sora')),
          ...(await document.fonts.load('400 16px "IBM Plex Mono"')),
        ];
        return faces.map((face) => `${face.family} ${face.weight} ${face.status}`);
      });
      expect(fonts).toEqual(['Sora 400 loaded', 'Sora 700 loaded', 'IBM Plex Mono 400 loaded']);
      // After the fonts: the stylesheet loaded again names them again.
      const [script, stylesheet] = await page.evaluate(() => [
        document.querySelector<HTMLScriptElement>('script[type="module"]')!.src,
        document.querySelector<HTMLLinkElement>('link[rel="stylesheet"]')!.href,
      ]);
      const pixel =
        'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
      expect(
        await outcomes(page, [
          ['script', script!],
          ['stylesheet', stylesheet!],
          ['image', '/brand-mark.png'],
          ['image', pixel],
        ]),
      ).toEqual(['loaded', 'loaded', 'loaded 1064', 'loaded 1']);
    }));

  it('refuses every request that leaves its origin and logs each without its query', () =>
    withPage(async (page) => {
      const loopback = `${recorderUrl}probe?secret=${secret}`;
      const socketUrl = `${recorderUrl.replace('http:', 'ws:')}socket?secret=${secret}`;
      const cases: [Probe, string][] = [
        // The page's own files too: it connects to nothing.
        ['xhr', '/favicon.svg'],
        ['fetch', '/favicon.svg'],
        ['xhr', 'file:///etc/hostname'],
        ['xhr', `file://${database}`],
        ['xhr', 'file:///etc/'],
        ['xhr', loopback],
        ['xhr', elsewhere],
        ['fetch', 'file:///etc/hostname'],
        ['fetch', loopback],
        ['fetch', elsewhere],
        ['image', 'file:///etc/hostname'],
        ['image', loopback],
        ['stylesheet', loopback],
        ['beacon', loopback],
        ['websocket', socketUrl],
      ];
      const results = await outcomes(page, cases);
      expect(cases.map(([probe, url], at) => [probe, url, probe === 'beacon' ? 'sent' : results[at]])).toEqual(
        cases.map(([probe, url]) => [probe, url, probe === 'beacon' ? 'sent' : 'refused']),
      );

      await settle(page);
      const entries = await logs(page);
      expect(JSON.stringify(entries)).not.toContain(secret);
      // One line for each request the filter saw. The page's own policy
      // refuses every connection (XHR, fetch, beacons, WebSockets), and the
      // engine file URLs, before any request is made.
      const refused = entries
        .filter((entry) => entry.message === refusedMessage)
        .map((entry) => JSON.parse(String(entry.fields)) as { kind: string; url: string })
        .map(({ kind, url }) => `${kind} ${url}`);
      const origin = recorderUrl.replace(/^http:\/\//, '');
      expect(refused.sort()).toEqual([`image http://${origin}probe`, `stylesheet http://${origin}probe`]);
    }));

  // Places that stay silent are given a few seconds each.
  it('sends nothing from the page, the frames it reaches or makes, or any worker', { timeout: 180000 }, () =>
    withPage(async (page) => {
      const port = Number(new URL(recorderUrl).port);
      const table: [Place, string[]][] = [];
      for (const [place] of sealTable) table.push([place, await transmitRow(page, place, port)]);
      expect(rows(table)).toEqual(rows(sealTable));
    }));

  it('runs every probe that the seal leaves "not run" in a page without the seal', { timeout: 180000 }, async () => {
    const { server, port } = await controlTarget();
    const host = path.join(process.env.QUORVEX_BIN_DIR ?? '', 'webengine_page');
    const control = await openInProgramEngine(`http://127.0.0.1:${port}/control.html`, { answers: {} }, host);
    try {
      await control.page.waitForFunction(() => document.body !== null, null, { timeout: 30000 });
      // Every row the seal leaves "not run" has its control.
      expect(controlTable.map(([place]) => place)).toEqual(
        sealTable.filter(([, cells]) => cells === notRun).map(([place]) => place),
      );
      const table: [Place, string[]][] = [];
      for (const [place] of controlTable) table.push([place, await transmitRow(control.page, place, port)]);
      expect(rows(table)).toEqual(rows(controlTable));
    } finally {
      await control.close();
      server.closeAllConnections();
      server.close();
    }
  });

  it('reaches nothing through the other interfaces that could reach out', () =>
    withPage(async (page) => {
      const devices: [Device, string][] = [
        ['getUserMedia', 'none'],
        ['getDisplayMedia', 'none'],
        ['enumerateDevices', 'none'],
        ['WebSocketStream', 'absent'],
        ['WebUSB', 'absent'],
        ['WebHID', 'none'],
        ['Web Serial', 'none'],
        ['Web Bluetooth', 'absent'],
        ['WebAuthn create', 'none'],
        ['WebAuthn get', 'none'],
        ['Payment Request', 'absent'],
        ['Presentation', 'none'],
      ];
      const outcomes = await page.evaluate(
        ([source, list, url]) => {
          const run = new Function(`return (${source})`)() as typeof reachOut;
          return Promise.all(list.map((device) => run(device, url)));
        },
        [reachOut.toString(), devices.map(([device]) => device), recorderUrl] as const,
      );
      expect(devices.map(([device], at) => [device, outcomes[at]])).toEqual(devices);
    }));

  it('copies its export for IT onto the clipboard', () =>
    withPage(async (page) => {
      await page.evaluate(() => window.__QUORVEX_BRIDGE__!.invoke('insert_test_critical_issue', {}));
      await clickText(page, 'nav button', 'Issues');
      await clickFirst(page, '.issue-row');
      await clickText(page, 'button', 'Copy for IT');
      await page.waitForFunction(() => document.body.textContent?.includes('Copied details for IT'), null, {
        timeout: 15000,
      });
      const copied = execFileSync(path.join(process.env.QUORVEX_BIN_DIR ?? '', 'read_clipboard'), { encoding: 'utf8' });
      const bundle = JSON.parse(copied) as { issues: { title: string }[]; note: string };
      expect(bundle.issues.map((issue) => issue.title)).toContain('Simulated critical issue');
      expect(bundle.note).toMatch(/^Local export only/);
    }));

  it('stays the same document with its listeners after a refused navigation or frame', () =>
    withPage(async (page) => {
      const marker = await listenInPage(page);
      for (const target of [`${recorderUrl}navigation?secret=${secret}`, 'file:///etc/hostname', elsewhere]) {
        await page.evaluate((url) => {
          window.location.href = url;
        }, target);
        await settle(page);
        await expectEventsStillArrive(page, marker);
      }
      for (const target of [`${recorderUrl}frame`, 'data:text/html,<p>framed</p>', elsewhere, '/index.html']) {
        // The policy's refusal leaves an error document in the frame.
        const refusedBy = await page.evaluate(async (url) => {
          const directives: string[] = [];
          const note = (event: SecurityPolicyViolationEvent) => directives.push(event.effectiveDirective);
          document.addEventListener('securitypolicyviolation', note);
          const frame = document.createElement('iframe');
          frame.src = url;
          document.body.appendChild(frame);
          await new Promise((resolve) => setTimeout(resolve, 1000));
          document.removeEventListener('securitypolicyviolation', note);
          frame.remove();
          return directives;
        }, target);
        expect([target, refusedBy]).toEqual([target, ['frame-src']]);
        await expectEventsStillArrive(page, marker);
      }
    }));

  // Last: a refused window.open leaves the connection it ran on hanging, so
  // the page opens it on its own and a new connection looks afterwards.
  it('stays the same document with its listeners after a refused window', async () => {
    const first = await programPage();
    const marker = await listenInPage(first.page);
    await first.page.evaluate((url) => {
      setTimeout(() => {
        (window as unknown as { opened: Window | null }).opened = window.open(url);
      }, 100);
    }, `${recorderUrl}window`);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    void first.browser.close();

    const { browser, page } = await programPage();
    try {
      const refused = await page.evaluate(() => {
        const opened = (window as unknown as { opened?: Window | null }).opened;
        return opened === null || opened?.closed === true;
      });
      expect(refused).toBe(true);
      await expectEventsStillArrive(page, marker);
      expect(browser.contexts().flatMap((context) => context.pages()).length).toBe(1);
    } finally {
      void browser.close();
    }
  });
});
