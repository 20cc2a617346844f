#include "platform/web/WebPage.h"

// The events part of the page's globals, inside the same closure as the document's (it uses
// `wrap`, `N`, `global` and `document`). Events run as browsers run them: from the target up to
// the document and the window when they bubble, at each node its listeners in order, an on…
// handler among them in the place it was first given; a handler's `false` and preventDefault()
// stop the default action, and a click on a link follows it.
const char* WebPage::preludeEvents() {
    return R"JS(
// What the event dispatch relies on, taken as the page starts: a page that replaces the engine's
// built-ins or defines properties on Event.prototype changes its own events, not how the page's
// listeners (and the host's, which come first) are called.
var defineOwn = Object.defineProperty, describeOwn = Object.getOwnPropertyDescriptor;
var invoke = Function.prototype.call.bind(Function.prototype.call);
var toText = String;
var regExpExec = RegExp.prototype.exec;
function ownValue(object, key, value) {
    defineOwn(object, key, { value: value, writable: true, enumerable: true, configurable: true });
}
function Event(type, options) {
    ownValue(this, 'type', toText(type));
    ownValue(this, 'bubbles', !!(options && options.bubbles));
    ownValue(this, 'cancelable', !!(options && options.cancelable));
    ownValue(this, 'target', null);
    ownValue(this, 'currentTarget', null);
    ownValue(this, 'defaultPrevented', false);
    ownValue(this, 'timeStamp', N.now());
    stopsOf(this);
}
// An event's stops, which only stopPropagation() and stopImmediatePropagation() set.
function stopsOf(event) {
    var own = describeOwn(event, '__stops');
    if (own && own.value && typeof own.value === 'object') return own.value;
    var stops = { propagation: false, immediate: false };
    try { defineOwn(event, '__stops', { value: stops }); } catch (e) {}
    return stops;
}
Event.prototype.preventDefault = function () { if (this.cancelable) this.defaultPrevented = true; };
Event.prototype.stopPropagation = function () { stopsOf(this).propagation = true; };
Event.prototype.stopImmediatePropagation = function () {
    var stops = stopsOf(this);
    stops.propagation = stops.immediate = true;
};
Event.prototype.initEvent = function (type, bubbles, cancelable) {
    this.type = String(type);
    this.bubbles = !!bubbles;
    this.cancelable = !!cancelable;
};
getter(Event.prototype, 'returnValue', function () { return !this.defaultPrevented; },
       function (value) { if (value === false) this.preventDefault(); });
global.Event = Event;
DocumentNode.prototype.createEvent = function () { return new Event(''); };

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
var allHandlerNames = handlerNames.concat(windowHandlerNames.filter(function (name) { return handlerNames.indexOf(name) < 0; }));
function isHandlerName(name) { return allHandlerNames.indexOf(name) >= 0; }

// An attribute's text becomes the body of a function of `event`, over the element, then the
// document, then the window, as browsers compile it. A text that is not a function body is
// reported once and handles nothing.
function compileHandler(source, element) {
    new Function('event', source);
    var make = new Function('element', 'document', 'return function (event) { with (document) { with (element) {\n' +
                            source + '\n} } };');
    return make(element, document);
}
function attributeHandler(node, name) {
    var source = N.getAttr(node.__id, name);
    if (source === null) return null;
    var cache = node.__compiled || (node.__compiled = {});
    var entry = cache[name];
    if (!entry || entry.source !== source) {
        entry = cache[name] = { source: source, handler: null };
        try { entry.handler = compileHandler(source, node); } catch (e) { report(e); }
    }
    return entry.handler;
}

// A target's handlers take their places among its listeners as browsers give them: a handler
// takes the place it was first given (by a property set to a function, or by an attribute, which
// markup gives as the element is made), keeps it when given again, and leaves the list when set
// to null (or its attribute is removed). The window's list is the host's as well: what the web
// view's host adds before the page is parsed comes first.
var windowTarget = {};
var windowHandlerValues = {};
var windowAttributeSources = {};
function HandlerSlot(name) { this.name = name; }
function listenersOf(host, type, make) {
    var all = host.__listeners;
    if (!all) {
        if (!make) return null;
        all = host.__listeners = {};
    }
    return all[type] || (make ? (all[type] = []) : null);
}
function slotIndex(list, name) {
    for (var i = 0; list && i < list.length; i++) if (list[i] instanceof HandlerSlot && list[i].name === name) return i;
    return -1;
}
function placeHandler(host, name) {
    var list = listenersOf(host, name.substring(2), true);
    if (slotIndex(list, name) < 0) list[list.length] = new HandlerSlot(name);
}
function dropHandler(host, name) {
    var list = listenersOf(host, name.substring(2), false);
    var at = slotIndex(list, name);
    if (at >= 0) list.splice(at, 1);
}
function pageBody() { return N.part('body'); }
function isPageBody(node) { return node.__id === pageBody() && pageBody() >= 0; }
function mapsToWindow(node, name) { return windowHandlerNames.indexOf(name) >= 0 && isPageBody(node); }
// The handler an attribute gave, which takes its place the first time the target's handlers or
// listeners for its event are touched (markup's attributes are there before any script). The
// window's are the body's, which the parser gives when it reaches the body's tag (before the
// body's first script; the head's scripts come before it): one it gave since replaces the
// window's handler in its place, or takes a place of its own.
function placeAttributeHandler(host, name) {
    if (host === windowTarget) {
        if (windowHandlerNames.indexOf(name) < 0 || !N.bodyReached()) return;
        var body = pageBody(), source = body >= 0 ? N.getAttr(body, name) : null;
        if (source === null || source === windowAttributeSources[name]) return;
        windowAttributeSources[name] = source;
        delete windowHandlerValues[name];
        placeHandler(host, name);
        return;
    }
    if (typeof host.__id !== 'number' || N.kind(host.__id) !== 1 || (host.__handlers && host.__handlers[name] !== undefined)) return;
    if (N.getAttr(host.__id, name) !== null) placeHandler(host, name);
}
function currentHandler(host, name) {
    if (host === windowTarget) {
        placeAttributeHandler(host, name);
        var value = windowHandlerValues[name];
        if (value !== undefined) return value;
        var body = pageBody();
        return body >= 0 && windowHandlerNames.indexOf(name) >= 0 && N.bodyReached() ? attributeHandler(wrap(body), name) : null;
    }
    var own = host.__handlers && host.__handlers[name];
    return own !== undefined ? own : attributeHandler(host, name);
}
function setHandler(host, name, handler) {
    placeAttributeHandler(host, name);
    var value = typeof handler === 'function' ? handler : null;
    if (host === windowTarget) windowHandlerValues[name] = value;
    else (host.__handlers || (host.__handlers = {}))[name] = value;
    if (value) placeHandler(host, name);
    else dropHandler(host, name);
}
// An attribute set or removed by a script: its handler replaces the property's, in its place.
function handlerAttributeChanged(node, name, present) {
    if (!isHandlerName(name)) return;
    var host = mapsToWindow(node, name) ? windowTarget : node;
    if (host === windowTarget) {
        delete windowHandlerValues[name];
        windowAttributeSources[name] = present ? N.getAttr(node.__id, name) : undefined;
    } else if (host.__handlers) {
        delete host.__handlers[name];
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
global.addEventListener = function (type, listener) { Node.prototype.addEventListener.call(windowTarget, type, listener); };
global.removeEventListener = function (type, listener) { Node.prototype.removeEventListener.call(windowTarget, type, listener); };
global.dispatchEvent = function (event) { return dispatch(global, event); };
Node.prototype.dispatchEvent = function (event) { return dispatch(this, event); };

function callHandler(node, handler, event) {
    try {
        if (invoke(handler, node, event) === false) event.preventDefault();
    } catch (e) {
        report(e);
    }
}
// Runs the event at its target and, when it bubbles, on the way up; answers whether its default
// action may go on. An event at the window has the document as its target.
function dispatch(target, event) {
    var stops = stopsOf(event), path = [];
    if (target === global) {
        path[0] = global;
        event.target = document;
    } else {
        for (var at = target.__id; at >= 0; at = N.parent(at)) path[path.length] = wrap(at);
        if (path[path.length - 1] === document) path[path.length] = global;
        event.target = target;
        if (!event.bubbles) path.length = 1;
    }
    for (var i = 0; i < path.length && !stops.propagation; i++) {
        var node = path[i], host = node === global ? windowTarget : node, name = 'on' + event.type;
        event.currentTarget = node;
        placeAttributeHandler(host, name);
        var list = listenersOf(host, event.type, false), copy = [];
        for (var c = 0; list && c < list.length; c++) copy[c] = list[c];
        for (var j = 0; j < copy.length && !stops.immediate; j++) {
            var entry = copy[j];
            if (entry instanceof HandlerSlot) {
                var handler = currentHandler(host, entry.name);
                if (typeof handler === 'function') callHandler(node, handler, event);
                continue;
            }
            try {
                if (typeof entry === 'function') invoke(entry, node, event);
                else entry.handleEvent(event);
            } catch (e) { report(e); }
        }
    }
    event.currentTarget = null;
    return !event.defaultPrevented;
}
function fire(target, type, bubbles, cancelable) {
    return dispatch(target, new Event(type, { bubbles: bubbles, cancelable: cancelable }));
}

// A navigation a link or a script asks for: a javascript: URL runs in the page, a link to a
// place in this document stays on the page, anything else goes to the web view.
function follow(url, type) {
    var script = invoke(regExpExec, /^\s*javascript:([\s\S]*)$/i, url);
    if (script) {
        var source = script[1];
        try { source = decodeURIComponent(source); } catch (e) {}
        try { (0, eval)(source); } catch (e) { report(e); }
        return;
    }
    var before = N.url();
    if (N.navigate(url, type) && N.url() !== before) {
        var event = new Event('hashchange', {});
        event.oldURL = before;
        event.newURL = N.url();
        dispatch(global, event);
    }
}
function dispatchClick(id) {
    var target = wrap(id);
    if (!fire(target, 'click', true, true)) return;
    for (var at = id; at >= 0; at = N.parent(at)) {
        if (N.kind(at) === 1 && N.name(at) === 'a' && N.getAttr(at, 'href') !== null) return follow(N.getAttr(at, 'href'), 0);
    }
}
// A tap: the touch, then, unless a touch handler prevented it, the mouse events and the click.
function dispatchTap(id) {
    var target = wrap(id);
    var touched = fire(target, 'touchstart', true, true);
    if (!fire(target, 'touchend', true, true) || !touched) return;
    fire(target, 'mousedown', true, true);
    fire(target, 'mouseup', true, true);
    dispatchClick(id);
}
// An image's or a frame's outcome, which the web view reports once the resource was fetched or
// failed (the page's own images before the window's load); neither bubbles.
function resourceEvent(id, type) {
    fire(wrap(id), type, false, false);
}
function dispatchLoad() {
    fire(document, 'readystatechange', false, false);
    fire(global, 'load', false, false);
}
function dispatchContentLoaded() {
    fire(document, 'readystatechange', false, false);
    fire(document, 'DOMContentLoaded', true, false);
}
)JS";
}
