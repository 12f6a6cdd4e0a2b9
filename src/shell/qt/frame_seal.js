// Takes the peer-to-peer interfaces out of every window of the page. A peer
// connection sends packets to any host and port its page names (a STUN or
// TURN server, a remote candidate), past the request filter, and the engine
// has no switch to turn it off; the page uses none of it.
//
// Injected by the profile at document creation into the main world of every
// frame, before any page script. A frame's own copy runs only once its first
// document is committed, while its parent can reach the frame's window
// earlier (frames[0] right after the frame is inserted). So every window
// also seals the windows of its frames: the one a member hands out
// (contentWindow, contentDocument, window.open), that of a frame during its
// load event (an about:blank frame loads while it is inserted), and those of
// a document's frames after each call that may have inserted one.
(function () {
  'use strict';
  // Taken now: page script may replace any of them later.
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const ownDescriptor = Object.getOwnPropertyDescriptor;
  const setPrototype = Object.setPrototypeOf;
  const prototypeOf = Object.getPrototypeOf;
  // The getter of an accessor on `owner` or what it inherits from.
  const getter = (owner, name) => {
    for (let holder = owner; holder; holder = prototypeOf(holder)) {
      const descriptor = ownDescriptor(holder, name);
      if (descriptor) return descriptor.get;
    }
    return undefined;
  };
  const isSealed = WeakSet.prototype.has;
  const markSealed = WeakSet.prototype.add;
  const listen = EventTarget.prototype.addEventListener;
  const targetOf = getter(Event.prototype, 'target');
  const connectedOf = getter(Node.prototype, 'isConnected');
  const ownerOf = getter(Node.prototype, 'ownerDocument');
  const localNameOf = getter(Element.prototype, 'localName');
  const documentViewOf = getter(Document.prototype, 'defaultView');
  const rangeStartOf = getter(Range.prototype, 'startContainer');  // on AbstractRange
  const frameCountOf = getter(window, 'length');
  const documentOf = getter(window, 'document');
  const frameWindowGetters = {
    __proto__: null,
    iframe: getter(HTMLIFrameElement.prototype, 'contentWindow'),
    frame: getter(HTMLFrameElement.prototype, 'contentWindow'),
    object: getter(HTMLObjectElement.prototype, 'contentWindow'),
  };

  const removed = ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCDataChannel'];

  // [interface, part of the member, what it hands out or changes, names].
  // After each call the window it concerns is sealed: 'window' the window
  // it gives, 'document' that of the document it gives, 'tree' that of the
  // document whose tree it may have put a frame in.
  const guarded = [
    ['HTMLIFrameElement', 'get', 'window', ['contentWindow']],
    ['HTMLFrameElement', 'get', 'window', ['contentWindow']],
    ['HTMLObjectElement', 'get', 'window', ['contentWindow']],
    ['HTMLIFrameElement', 'get', 'document', ['contentDocument']],
    ['HTMLFrameElement', 'get', 'document', ['contentDocument']],
    ['HTMLObjectElement', 'get', 'document', ['contentDocument']],
    ['HTMLIFrameElement', 'value', 'document', ['getSVGDocument']],
    ['HTMLObjectElement', 'value', 'document', ['getSVGDocument']],
    ['HTMLEmbedElement', 'value', 'document', ['getSVGDocument']],
    ['Node', 'value', 'tree', ['appendChild', 'insertBefore', 'replaceChild']],
    ['Element', 'value', 'tree', ['append', 'prepend', 'before', 'after', 'replaceWith', 'replaceChildren',
      'insertAdjacentElement', 'insertAdjacentHTML']],
    ['Element', 'set', 'tree', ['innerHTML', 'outerHTML']],
    ['CharacterData', 'value', 'tree', ['before', 'after', 'replaceWith']],
    ['DocumentType', 'value', 'tree', ['before', 'after', 'replaceWith']],
    ['DocumentFragment', 'value', 'tree', ['append', 'prepend', 'replaceChildren']],
    ['ShadowRoot', 'set', 'tree', ['innerHTML']],
    ['Document', 'value', 'tree', ['append', 'prepend', 'replaceChildren', 'execCommand']],
    ['Document', 'set', 'tree', ['body']],
    ['Range', 'value', 'tree', ['insertNode', 'surroundContents']],
  ];
  // document.open() (also the one write() makes) drops the document's
  // listeners; they are put back after each.
  const reopening = ['open', 'write', 'writeln'];

  // Documents whose window has been sealed. A frame's window object stays
  // when its first, empty document gives way to one of the same origin, so
  // the document says whether its listeners are in place.
  const sealed = new WeakSet();

  function viewOf(doc) {
    try {
      return apply(documentViewOf, doc, []);
    } catch (error) {
      return null;
    }
  }

  // The window of the document a node (a document, a range) is in.
  function treeWindowOf(target) {
    try {
      return viewOf(apply(ownerOf, target, []) || target);
    } catch (error) {
      // A range: the document it starts in.
      try {
        return treeWindowOf(apply(rangeStartOf, target, []));
      } catch (notRange) {
        return null;
      }
    }
  }

  function frameWindowOf(element) {
    try {
      const contentWindow = frameWindowGetters[apply(localNameOf, element, [])];
      return contentWindow ? apply(contentWindow, element, []) : null;
    } catch (error) {
      return null;
    }
  }

  // A frame inside a shadow tree is none of its window's frames[i], so it
  // is sealed through its element.
  function sealLoaded(event) {
    const target = apply(targetOf, event, []);
    seal(frameWindowOf(target));
    seal(treeWindowOf(target));
  }

  function watchLoads(target) {
    apply(listen, target, ['load', sealLoaded, true]);
  }

  // A frame gets a window only in a document; a call on a node outside one
  // (a tree a script is still building) makes none.
  function inDocument(target) {
    try {
      return apply(connectedOf, target, []);
    } catch (error) {
      return true;  // not a node: a range, a window
    }
  }

  // Whether the node is in a document is asked before the call:
  // replaceWith() and outerHTML take it out of its own.
  function sealingAfter(concerns) {
    return (original) =>
      function (...args) {
        const connected = concerns !== 'tree' || inDocument(this);
        const result = apply(original, this, args);
        if (!connected) return result;
        if (concerns === 'window') seal(result);
        if (concerns === 'document') seal(viewOf(result));
        if (concerns === 'tree') seal(treeWindowOf(this));
        return result;
      };
  }
  const listeningAgainAfter = (original) =>
    function (...args) {
      const result = apply(original, this, args);
      watchLoads(this);
      seal(treeWindowOf(this));
      return result;
    };
  const watchingNewRoots = (original) =>
    function (...args) {
      const root = apply(original, this, args);
      watchLoads(root);
      return root;
    };

  // Puts around(original) in place of one member.
  function wrap(owner, part, name, around) {
    const descriptor = ownDescriptor(owner, name);
    if (!descriptor || typeof descriptor[part] !== 'function') return;
    // Read without Object.prototype, which page script may have given a
    // "value" or "get" of its own by now.
    setPrototype(descriptor, null);
    descriptor[part] = around(descriptor[part]);
    defineProperty(owner, name, descriptor);
  }

  function guard(win) {
    // Indexed reads only: page script may have changed how arrays iterate.
    for (let i = 0; i < guarded.length; i += 1) {
      const entry = guarded[i];
      const prototype = win[entry[0]] && win[entry[0]].prototype;
      if (!prototype) continue;
      for (let j = 0; j < entry[3].length; j += 1) wrap(prototype, entry[1], entry[3][j], sealingAfter(entry[2]));
    }
    for (let i = 0; i < reopening.length; i += 1) {
      wrap(win.Document.prototype, 'value', reopening[i], listeningAgainAfter);
    }
    wrap(win.Element.prototype, 'value', 'attachShadow', watchingNewRoots);
    // A named frame's window, for window.open('', name).
    wrap(win, 'value', 'open', sealingAfter('window'));
  }

  // Seals `win` unless its document has been, then the windows of its
  // frames, and theirs.
  function seal(win) {
    if (!win) return;
    try {
      const doc = apply(documentOf, win, []);
      if (!apply(isSealed, sealed, [doc])) {
        apply(markSealed, sealed, [doc]);
        for (let i = 0; i < removed.length; i += 1) delete win[removed[i]];
        guard(win);
        watchLoads(doc);
      }
    } catch (error) {
      // A window of another origin, which page script cannot reach into.
    }
    let count = 0;
    try {
      count = apply(frameCountOf, win, []);
    } catch (error) {
      return;
    }
    for (let i = 0; i < count; i += 1) seal(win[i]);
  }

  seal(window);
})();
