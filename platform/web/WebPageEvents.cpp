#include "platform/web/WebPage.h"

// The events part of the page's globals, inside the same closure as the document's (it uses
// `wrap`, `N`, `global`, `document` and the built-ins the prelude took first). Events run as
// browsers run them: from the target up to the document and the window when they bubble, at each
// node its listeners in order, an on… handler among them in the place it was first given; a
// listener removed during a dispatch is not called by it; a handler's `false` and preventDefault()
// stop the default action, and a click on a link follows it. Only events the web view itself fires
// are trusted (isTrusted): one a page dispatches never is. Nothing here reads through what a page
// can replace or extend: listeners, handlers and an event's state are kept in records and lists
// without prototypes, out of the page's reach.
const char* WebPage::preludeEvents() {
    // The raw literal lets the script hold quotes, backslashes and regular expressions unescaped;
    // its text must never contain the closing )JS" sequence. A trace of places in a list: markup
    // gives a div onclick="a()"; addEventListener('click', f) first places the slot 'onclick'
    // (typeOfHandler strips 'on' to get 'click'), so the list is [slot, f]; setting div.onclick =
    // g finds that slot and keeps index 0; setting div.onclick = null marks it removed and splices
    // it out, so a dispatch already working from its copy [slot, f] skips the slot and still calls
    // f.
    return R"JS(
// An event's state, kept under the natives' hidden key, where no script reads or changes it. The
// state names its event, so an object made from a real event's prototype chain has none.
var eventPrototype;
function stateOf(event) {
    var state = N.hidden(event);
    return state && state.owner === event ? state : null;
}
function requireEvent(event) {
    var state = stateOf(event);
    if (!state) throw new TypeError("Failed to execute 'dispatchEvent': parameter 1 is not of type 'Event'.");
    return state;
}
function initEvent(event, type, bubbles, cancelable) {
    var state = record();
    state.owner = event;
    state.type = toText(type);
    state.bubbles = !!bubbles;
    state.cancelable = !!cancelable;
    state.target = state.currentTarget = null;
    state.defaultPrevented = state.propagation = state.immediate = state.trusted = state.dispatching = false;
    state.timeStamp = N.now();
    N.hide(event, state);
    var trusted = record();
    trusted.get = isTrusted;
    trusted.enumerable = true;
    defineOwn(event, 'isTrusted', trusted);
}
function isTrusted() {
    var state = stateOf(this);
    return state !== null && state.trusted;
}
function Event(type, options) {
    if (this === null || typeof this !== 'object' || stateOf(this) !== null)
        throw new TypeError("Failed to construct 'Event': Please use the 'new' operator.");
    initEvent(this, type, options && options.bubbles, options && options.cancelable);
}
eventPrototype = Event.prototype;
['type', 'bubbles', 'cancelable', 'target', 'currentTarget', 'defaultPrevented', 'timeStamp'].forEach(function (name) {
    getter(eventPrototype, name, function () {
        var state = stateOf(this);
        return state ? state[name] : undefined;
    });
});
getter(eventPrototype, 'srcElement', function () {
    var state = stateOf(this);
    return state ? state.target : undefined;
});
function prevent(state) {
    if (state.cancelable) state.defaultPrevented = true;
}
eventPrototype.preventDefault = function () {
    var state = stateOf(this);
    if (state) prevent(state);
};
eventPrototype.stopPropagation = function () {
    var state = stateOf(this);
    if (state) state.propagation = true;
};
eventPrototype.stopImmediatePropagation = function () {
    var state = stateOf(this);
    if (state) state.propagation = state.immediate = true;
};
eventPrototype.initEvent = function (type, bubbles, cancelable) {
    var state = stateOf(this);
    if (!state || state.dispatching) return;
    state.type = toText(type);
    state.bubbles = !!bubbles;
    state.cancelable = !!cancelable;
};
getter(eventPrototype, 'returnValue', function () {
    var state = stateOf(this);
    return state ? !state.defaultPrevented : undefined;
}, function (value) {
    var state = stateOf(this);
    if (state && value === false) prevent(state);
});
global.Event = Event;
DocumentNode.prototype.createEvent = function () { return new Event(''); };
// An event the web view fires, made from the prototype as the page found it.
function makeEvent(type, bubbles, cancelable) {
    var event = create(eventPrototype);
    initEvent(event, type, bubbles, cancelable);
    return event;
}

function report(error) {
    var text;
    try { text = toText(error); } catch (e) { text = 'an error that cannot be shown'; }
    N.log('Uncaught ' + text);
}

// The handlers an attribute or a property may hold, on elements and on the window.
var handlerNames = ['onclick', 'ondblclick', 'onmousedown', 'onmouseup', 'onmouseover', 'onmouseout', 'onmousemove',
                    'ontouchstart', 'ontouchmove', 'ontouchend', 'ontouchcancel', 'onload', 'onerror', 'onabort',
                    'onchange', 'oninput', 'onsubmit', 'onreset', 'onfocus', 'onblur', 'onkeydown', 'onkeyup',
                    'onkeypress', 'onscroll', 'onresize'];
// The window's own handlers; those of the page's body element with these names are the window's.
var windowHandlerNames = ['onload', 'onunload', 'onbeforeunload', 'onhashchange', 'onresize', 'onscroll', 'onerror',
                          'onfocus', 'onblur', 'onorientationchange', 'onpageshow', 'onpagehide', 'onmessage'];
var isHandlerName = record(), isWindowHandlerName = record();
handlerNames.forEach(function (name) { isHandlerName[name] = true; });
windowHandlerNames.forEach(function (name) { isHandlerName[name] = isWindowHandlerName[name] = true; });
var allHandlerNames = Object.keys(isHandlerName);

// An attribute's text becomes the body of a function of `event`, over the element, then the
// document, then the window, as browsers compile it. A text that is not a function body is
// reported once and handles nothing.
function compileHandler(source, element) {
    new FunctionOf('event', source);
    var make = new FunctionOf('element', 'document', 'return function (event) { with (document) { with (element) {\n' +
                              source + '\n} } };');
    return make(element, document);
}

// What the machinery keeps of each target (a node, or the window): its listeners by type, the
// handlers its properties hold and those compiled from its attributes.
var windowTarget = record();
var targets = record();
function targetOf(host, make) {
    var key = host === windowTarget ? 'window' : nodeKey(host);
    if (key === null) return null;
    var target = targets[key];
    if (!target && make) {
        target = targets[key] = record();
        target.listeners = record();
        target.handlers = record();
        target.compiled = record();
    }
    return target || null;
}
// A node's key is its id, for the wrapper the document made for it and no other object.
function nodeKey(node) {
    if (node === null || typeof node !== 'object' || !isOwn(node, '__id')) return null;
    var id = node.__id;
    return typeof id === 'number' && wrappers[id] === node ? id : null;
}
function attributeHandler(node, name) {
    var source = N.getAttr(node.__id, name);
    if (source === null) return null;
    var cache = targetOf(node, true).compiled;
    var entry = cache[name];
    if (!entry || entry.source !== source) {
        entry = cache[name] = record();
        entry.source = source;
        entry.handler = null;
        try { entry.handler = compileHandler(source, node); } catch (e) { report(e); }
    }
    return entry.handler;
}

// A target's handlers take their places among its listeners as browsers give them: a handler
// takes the place it was first given (by a property set to a function, or by an attribute, which
// markup gives as the element is made), keeps it when given again, and leaves the list when set
// to null (or its attribute is removed). The window's list is the host's as well: what the web
// view's host adds before the page is parsed comes first. Each place in a list is a record: a
// handler's slot (its name), or a listener, marked once removed.
var windowHandlerValues = record();
var windowAttributeSources = record();
function listenersOf(host, type, make) {
    var target = targetOf(host, make);
    if (!target) return null;
    var list = target.listeners[type];
    if (!list && make) list = target.listeners[type] = newList();
    return list || null;
}
function slotIndex(list, name) {
    for (var i = 0; list && i < list.length; i++) if (list[i].slot === name) return i;
    return -1;
}
function typeOfHandler(name) { return invoke(substringOf, name, 2); }
function placeHandler(host, name) {
    var list = listenersOf(host, typeOfHandler(name), true);
    if (!list || slotIndex(list, name) >= 0) return;
    var entry = record();
    entry.slot = name;
    append(list, entry);
}
function dropHandler(host, name) {
    var list = listenersOf(host, typeOfHandler(name), false);
    var at = slotIndex(list, name);
    if (at < 0) return;
    list[at].removed = true;
    removeAt(list, at);
}
function addListener(host, type, listener) {
    if (typeof listener !== 'function' && !(listener && typeof listener.handleEvent === 'function')) return;
    if (host !== windowTarget && nodeKey(host) === null) return;
    type = toText(type);
    N.listen(type);
    // An attribute's handler the markup gave comes before the listeners added since.
    placeAttributeHandler(host, 'on' + type);
    var list = listenersOf(host, type, true);
    for (var i = 0; i < list.length; i++) if (list[i].listener === listener) return;
    var entry = record();
    entry.listener = listener;
    append(list, entry);
}
function removeListener(host, type, listener) {
    var list = listenersOf(host, toText(type), false);
    for (var i = 0; list && i < list.length; i++) {
        if (list[i].listener !== listener) continue;
        list[i].removed = true;
        removeAt(list, i);
        return;
    }
}
function pageBody() { return N.part('body'); }
function isPageBody(node) { return node.__id === pageBody() && pageBody() >= 0; }
function mapsToWindow(node, name) { return isWindowHandlerName[name] === true && isPageBody(node); }
// The handler an attribute gave, which takes its place the first time the target's handlers or
// listeners for its event are touched (markup's attributes are there before any script). The
// window's are the body's, which the parser gives when it reaches the body's tag (before the
// body's first script; the head's scripts come before it): one it gave since replaces the
// window's handler in its place, or takes a place of its own.
function placeAttributeHandler(host, name) {
    if (host === windowTarget) {
        if (isWindowHandlerName[name] !== true || !N.bodyReached()) return;
        var body = pageBody(), source = body >= 0 ? N.getAttr(body, name) : null;
        if (source === null || source === windowAttributeSources[name]) return;
        windowAttributeSources[name] = source;
        delete windowHandlerValues[name];
        placeHandler(host, name);
        return;
    }
    var key = nodeKey(host);
    if (key === null || N.kind(key) !== 1) return;
    var target = targetOf(host, false);
    if (target && target.handlers[name] !== undefined) return;
    if (N.getAttr(key, name) !== null) placeHandler(host, name);
}
function currentHandler(host, name) {
    if (host === windowTarget) {
        placeAttributeHandler(host, name);
        var value = windowHandlerValues[name];
        if (value !== undefined) return value;
        var body = pageBody();
        return body >= 0 && isWindowHandlerName[name] === true && N.bodyReached() ? attributeHandler(wrap(body), name) : null;
    }
    var target = targetOf(host, false);
    var own = target ? target.handlers[name] : undefined;
    return own !== undefined ? own : attributeHandler(host, name);
}
function setHandler(host, name, handler) {
    if (host !== windowTarget && nodeKey(host) === null) return;
    placeAttributeHandler(host, name);
    var value = typeof handler === 'function' ? handler : null;
    if (host === windowTarget) windowHandlerValues[name] = value;
    else targetOf(host, true).handlers[name] = value;
    if (value) placeHandler(host, name);
    else dropHandler(host, name);
}
// An attribute set or removed by a script: its handler replaces the property's, in its place.
function handlerAttributeChanged(node, name, present) {
    if (isHandlerName[name] !== true) return;
    var host = mapsToWindow(node, name) ? windowTarget : node;
    if (host === windowTarget) {
        delete windowHandlerValues[name];
        windowAttributeSources[name] = present ? N.getAttr(node.__id, name) : undefined;
    } else {
        var target = targetOf(host, false);
        if (target) delete target.handlers[name];
    }
    if (present) placeHandler(host, name);
    else dropHandler(host, name);
}
allHandlerNames.forEach(function (name) {
    getter(Element.prototype, name, function () {
        return currentHandler(mapsToWindow(this, name) ? windowTarget : this, name);
    }, function (handler) {
        setHandler(mapsToWindow(this, name) ? windowTarget : this, name, handler);
    });
    getter(global, name, function () { return currentHandler(windowTarget, name); },
           function (handler) { setHandler(windowTarget, name, handler); });
});
global.addEventListener = function (type, listener) { addListener(windowTarget, type, listener); };
global.removeEventListener = function (type, listener) { removeListener(windowTarget, type, listener); };
// What a page dispatches itself is never trusted.
global.dispatchEvent = function (event) { return dispatch(global, event, false); };
Node.prototype.dispatchEvent = function (event) { return dispatch(this, event, false); };

function callHandler(node, handler, event, state) {
    try {
        if (invoke(handler, node, event) === false) prevent(state);
    } catch (e) {
        report(e);
    }
}
function callListener(node, listener, event) {
    try {
        if (typeof listener === 'function') {
            invoke(listener, node, event);
        } else {
            var handle = listener.handleEvent;
            if (typeof handle === 'function') invoke(handle, listener, event);
        }
    } catch (e) {
        report(e);
    }
}
// Runs the event at its target and, when it bubbles, on the way up; answers whether its default
// action may go on. An event at the window has the document as its target.
function dispatch(target, event, trusted) {
    var state = requireEvent(event);
    if (state.dispatching) throw domError('InvalidStateError', 'The event is already being dispatched.');
    var path = newList();
    if (target === global) {
        append(path, global);
        state.target = document;
    } else {
        var id = nodeKey(target);
        if (id === null) throw new TypeError("Failed to execute 'dispatchEvent': the target is not a node.");
        for (var at = id; at >= 0; at = N.parent(at)) append(path, wrap(at));
        if (path[path.length - 1] === document) append(path, global);
        state.target = target;
        if (!state.bubbles) path.length = 1;
    }
    state.trusted = trusted === true;
    state.dispatching = true;
    try {
        for (var i = 0; i < path.length && !state.propagation; i++) {
            var node = path[i], host = node === global ? windowTarget : node, type = state.type;
            state.currentTarget = node;
            placeAttributeHandler(host, 'on' + type);
            // The places as they stand now; one removed since is passed over.
            var list = listenersOf(host, type, false), copy = newList();
            for (var c = 0; list && c < list.length; c++) append(copy, list[c]);
            for (var j = 0; j < copy.length && !state.immediate; j++) {
                var entry = copy[j];
                if (entry.removed === true) continue;
                if (entry.slot !== undefined) {
                    var handler = currentHandler(host, entry.slot);
                    if (typeof handler === 'function') callHandler(node, handler, event, state);
                } else {
                    callListener(node, entry.listener, event);
                }
            }
        }
    } finally {
        state.currentTarget = null;
        state.dispatching = state.propagation = state.immediate = false;
    }
    return !state.defaultPrevented;
}
function fire(target, type, bubbles, cancelable, trusted) {
    return dispatch(target, makeEvent(type, bubbles, cancelable), trusted);
}

// A navigation a link or a script asks for: a javascript: URL runs in the page, a link to a
// place in this document stays on the page, anything else goes to the web view.
var regExpExec = RegExp.prototype.exec;
var javascriptURL = /^\s*javascript:([\s\S]*)$/i;
var decodeComponent = decodeURIComponent;
// Whether the navigation is a link's or a window's (which the natives make a link clicked only on
// the user's own act) or a script's.
function follow(url, link) {
    javascriptURL.lastIndex = 0;
    var script = invoke(regExpExec, javascriptURL, url);
    if (script) {
        var source = script[1];
        try { source = decodeComponent(source); } catch (e) {}
        try { globalEval(source); } catch (e) { report(e); }
        return;
    }
    var before = N.url();
    if (N.navigate(url, link === true) && N.url() !== before) {
        var event = makeEvent('hashchange', false, false);
        ownValue(event, 'oldURL', before);
        ownValue(event, 'newURL', N.url());
        dispatch(global, event, true);
    }
}
// A window goes where the page's links go, only on the user's touch (within a moment of it, one
// window a touch), which the natives keep: any other is refused, and the view says so.
function openWindow(url) {
    if (!N.takeTouch()) {
        N.windowBlocked(url);
        return false;
    }
    if (url !== '' && url !== 'about:blank') follow(url, true);
    return true;
}
// A link's target names another window unless it names this one: the page is the top window, its
// own parent and top.
function targetsOtherWindow(target) {
    if (target === null) return false;
    target = lower(target);
    return target !== '' && target !== '_self' && target !== '_top' && target !== '_parent';
}
// A click a link hears follows it: as a link clicked when the user's tap made it, as a script's
// navigation when a script did; a link to another window opens one as window.open does.
function dispatchClick(id, trusted) {
    var target = wrap(id);
    if (!fire(target, 'click', true, true, trusted)) return;
    for (var at = id; at >= 0; at = N.parent(at)) {
        var href = N.kind(at) === 1 && N.name(at) === 'a' ? N.getAttr(at, 'href') : null;
        if (href === null) continue;
        if (targetsOtherWindow(N.getAttr(at, 'target'))) openWindow(href);
        else follow(href, trusted === true);
        return;
    }
}
// A tap: the touch, then, unless a touch handler prevented it, the mouse events and the click.
function dispatchTap(id) {
    var target = wrap(id);
    var touched = fire(target, 'touchstart', true, true, true);
    if (!fire(target, 'touchend', true, true, true) || !touched) return;
    fire(target, 'mousedown', true, true, true);
    fire(target, 'mouseup', true, true, true);
    dispatchClick(id, true);
}
// An image's or a frame's outcome, which the web view reports once the resource was fetched or
// failed (the page's own images before the window's load); neither bubbles.
function resourceEvent(id, type) {
    fire(wrap(id), type, false, false, true);
}
function dispatchLoad() {
    fire(document, 'readystatechange', false, false, true);
    N.loadDispatched();
    fire(global, 'load', false, false, true);
}
function dispatchContentLoaded() {
    fire(document, 'readystatechange', false, false, true);
    fire(document, 'DOMContentLoaded', true, false, true);
}
)JS";
}
