/*
 * Builds the JavaScript text that is run before any page script, giving the page browser-like
 * globals over the native document interface. The text is one immediately-called function that
 * receives the global object, `__native` and `__userAgent`, and afterwards deletes those two
 * globals, so only the closure keeps them. Inside it, the built-ins the machinery needs are
 * captured first. Then come the node wrappers, selectors, location, timers and window members,
 * then the events text from `preludeEvents()`. Last, one entry function is handed to `N.keep`.
 * That function sends host calls 0 to 4 to tap dispatch, a timer's run, load, DOMContentLoaded and
 * a resource's event.
 */
#include "platform/web/WebPage.h"

// The page's globals over the native document (`N`, which the prelude hides again). Element
// objects are made once per node and kept, so that listeners and expandos stay with the node.
// What the page's machinery keeps (listeners, handlers, timers, an event's state) lives in this
// closure or under the natives' hidden keys, never on a global or a prototype: the page reaches
// only what a browser gives it, and the host's way in is handed to the natives as the prelude ends.
const std::string& WebPage::prelude() {
    // The text is built once, on the first call, as a function-local static that C++11 initializes
    // exactly once even under concurrent first calls. It joins two raw literals around the text of
    // `preludeEvents()`. That text therefore lands inside the same function body: it sees `N`,
    // `global`, `document`, `timers` and the closure's helpers. Its function declarations are
    // hoisted through the whole body, so code earlier in the prelude can call them. The `N.keep`
    // call sits after it and before the trailing deletes, so the host's entry is handed over while
    // `__native` can still be reached.
    static const std::string text = R"JS((function (global, N, userAgent) {
'use strict';
// What the machinery relies on, taken before any page script runs: a page that replaces or extends
// the built-ins (a prototype's members, a global, a field a descriptor would inherit) changes what
// it calls itself, not how its events are dispatched, its load told or its timers kept, nor what
// the platform's own functions it calls (console, the document's and the elements' members) do.
// A descriptor the engine makes (getOwnPropertyDescriptor) is an ordinary object filled by puts, which
// meet the accessors a page put on Object.prototype: the machinery hands the engine only
// descriptors it made without a prototype, and reads a field of an object only once it is own.
var create = Object.create, defineOwn = Object.defineProperty, hasOwnOf = Object.prototype.hasOwnProperty;
var setPrototype = Object.setPrototypeOf;
var invoke = Function.prototype.call.bind(Function.prototype.call);
var invokeWith = Function.prototype.call.bind(Function.prototype.apply);
var toText = String, globalEval = eval, substringOf = String.prototype.substring, FunctionOf = Function;
var lowerCaseOf = String.prototype.toLowerCase, upperCaseOf = String.prototype.toUpperCase, replaceOf = String.prototype.replace;
var textIndexOf = String.prototype.indexOf, execOf = RegExp.prototype.exec;
function lower(text) { return invoke(lowerCaseOf, text); }
function trim(text) { return invoke(replaceOf, text, /^\s+|\s+$/g, ''); }
function textIndex(text, part, from) { return invoke(textIndexOf, text, part, from); }
// The pieces of a text between the separator's places (the engine's split fills its answer with
// puts, which would meet an accessor the page defined on the arrays' prototype).
function partsOf(text, separator) {
    var out = newList(), from = 0, at;
    while ((at = textIndex(text, separator, from)) >= 0) {
        append(out, invoke(substringOf, text, from, at));
        from = at + separator.length;
    }
    append(out, invoke(substringOf, text, from));
    return out;
}
var numberIn = parseFloat, charCodeOf = String.prototype.charCodeAt, characterOf = String.fromCharCode;
function codeAt(text, at) { return invoke(charCodeOf, text, at); }
// The words of a text, split at white space.
function wordsOf(text) {
    var words = partsOf(invoke(replaceOf, text, /\s+/g, ' '), ' '), out = newList();
    for (var i = 0; i < words.length; i++) if (words[i] !== '') append(out, words[i]);
    return out;
}
function upper(text) { return invoke(upperCaseOf, text); }
// The values from the start on, each made text as String makes it, joined with the separator.
function joinTexts(values, start, separator) {
    var out = '';
    for (var i = start; i < values.length; i++) out += (i > start ? separator : '') + toText(values[i]);
    return out;
}
// A record has no prototype: a read finds only what was put in it.
function record() { return create(null); }
// A list is an array without a prototype: filled and read by index, it meets no accessor.
function newList() { return setPrototype([], null); }
function append(list, value) { list[list.length] = value; }
function indexIn(list, value) {
    for (var i = 0; i < list.length; i++) if (list[i] === value) return i;
    return -1;
}
function removeAt(list, at) {
    for (var i = at; i + 1 < list.length; i++) list[i] = list[i + 1];
    list.length = list.length - 1;
}
// A value's descriptor: as an assignment makes it, or (fixed) read-only, hidden from enumeration
// and for good.
function valueDescriptor(value, fixed) {
    var d = record();
    d.value = value;
    d.writable = d.enumerable = d.configurable = !fixed;
    return d;
}
function ownValue(object, key, value) { defineOwn(object, key, valueDescriptor(value, false)); }
function isOwn(object, key) { return invoke(hasOwnOf, object, key); }
var wrappers = record();
var timers = record();

function wrap(id) {
    if (id === null || id === undefined || id < 0) return null;
    var w = wrappers[id];
    if (w) return w;
    var kind = N.kind(id);
    w = kind === 1 ? new Element(id) : kind === 9 ? new DocumentNode(id) : new TextNode(id, kind);
    wrappers[id] = w;
    return w;
}
function idOf(node) {
    if (!node || typeof node.__id !== 'number') throw new TypeError('not a node');
    return node.__id;
}
// An array the page receives, filled with own values: no accessor the page put on the arrays'
// prototype is met.
function wrapAll(ids) {
    var out = [];
    for (var i = 0; i < ids.length; i++) ownValue(out, i, wrap(ids[i]));
    return out;
}
function getter(proto, name, get, set) {
    var d = record();
    d.get = get;
    d.set = set;
    d.configurable = d.enumerable = true;
    defineOwn(proto, name, d);
}

function Node() {}
getter(Node.prototype, 'parentNode', function () { return wrap(N.parent(this.__id)); });
getter(Node.prototype, 'childNodes', function () { return wrapAll(N.children(this.__id)); });
getter(Node.prototype, 'firstChild', function () { var c = N.children(this.__id); return c.length ? wrap(c[0]) : null; });
getter(Node.prototype, 'lastChild', function () { var c = N.children(this.__id); return c.length ? wrap(c[c.length - 1]) : null; });
getter(Node.prototype, 'nextSibling', function () { return sibling(this.__id, 1); });
getter(Node.prototype, 'previousSibling', function () { return sibling(this.__id, -1); });
getter(Node.prototype, 'textContent', function () { return N.getText(this.__id); },
       function (text) { N.setText(this.__id, text === null || text === undefined ? '' : toText(text)); });
function sibling(id, step) {
    var parent = N.parent(id);
    if (parent < 0) return null;
    var c = N.children(parent);
    var at = indexIn(c, id) + step;
    return at >= 0 && at < c.length ? wrap(c[at]) : null;
}
// A script element a script puts into the document runs: one with a source once it is fetched,
// an inline one at once, here.
function runInserted(ids) {
    for (var i = 0; i < ids.length; i++) {
        try { globalEval(N.getText(ids[i])); } catch (e) { report(e); }
    }
}
Node.prototype.appendChild = function (child) { runInserted(N.insert(this.__id, idOf(child), -1)); return child; };
Node.prototype.insertBefore = function (child, before) {
    runInserted(N.insert(this.__id, idOf(child), before ? idOf(before) : -1));
    return child;
};
Node.prototype.replaceChild = function (child, old) {
    runInserted(N.insert(this.__id, idOf(child), idOf(old)));
    return removeChildOf(this, old);
};
function removeChildOf(parent, child) {
    if (N.parent(idOf(child)) !== parent.__id) throw new Error('NotFoundError: not a child of this node');
    N.remove(child.__id);
    return child;
}
Node.prototype.removeChild = function (child) { return removeChildOf(this, child); };
Node.prototype.hasChildNodes = function () { return N.children(this.__id).length > 0; };
// A copy has the node's attributes (its on… handlers among them), not its listeners or expandos.
Node.prototype.cloneNode = function (deep) { return wrap(N.clone(this.__id, !!deep)); };
Node.prototype.addEventListener = function (type, listener) { addListener(this, type, listener); };
Node.prototype.removeEventListener = function (type, listener) { removeListener(this, type, listener); };

// A wrapper's fields are defined, not assigned: an assignment would meet a setter the page put on
// a prototype it inherits.
function TextNode(id, kind) { defineOwn(this, '__id', valueDescriptor(id, true)); ownValue(this, 'nodeType', kind); }
TextNode.prototype = Object.create(Node.prototype);
getter(TextNode.prototype, 'nodeValue', function () { return N.getText(this.__id); },
       function (text) { N.setText(this.__id, toText(text)); });
getter(TextNode.prototype, 'data', function () { return N.getText(this.__id); },
       function (text) { N.setText(this.__id, toText(text)); });
getter(TextNode.prototype, 'nodeName', function () { return this.nodeType === 3 ? '#text' : '#comment'; });

var styleNames = {
    display: 'display', position: 'position', top: 'top', left: 'left', right: 'right', bottom: 'bottom',
    width: 'width', height: 'height', zIndex: 'z-index', backgroundColor: 'background-color',
    background: 'background', color: 'color', visibility: 'visibility', margin: 'margin', padding: 'padding',
    border: 'border', overflow: 'overflow', opacity: 'opacity', cursor: 'cursor', fontSize: 'font-size',
    textAlign: 'text-align', backgroundImage: 'background-image'
};
// A style attribute's declarations in order, each a list of its property and its value.
function parseStyle(text) {
    var out = newList();
    var parts = partsOf(text || '', ';');
    for (var i = 0; i < parts.length; i++) {
        var colon = textIndex(parts[i], ':');
        if (colon < 0) continue;
        var key = lower(trim(invoke(substringOf, parts[i], 0, colon)));
        if (!key) continue;
        var declaration = newList();
        append(declaration, key);
        append(declaration, trim(invoke(substringOf, parts[i], colon + 1)));
        append(out, declaration);
    }
    return out;
}
function Style(id) { this.__id = id; }
getter(Style.prototype, 'cssText', function () { return N.getAttr(this.__id, 'style') || ''; },
       function (text) { N.setAttr(this.__id, 'style', toText(text)); });
Object.keys(styleNames).forEach(function (name) {
    var css = styleNames[name];
    getter(Style.prototype, name, function () {
        var all = parseStyle(N.getAttr(this.__id, 'style'));
        for (var i = all.length - 1; i >= 0; i--) if (all[i][0] === css) return all[i][1];
        return '';
    }, function (value) {
        var all = parseStyle(N.getAttr(this.__id, 'style')), text = '';
        value = value === null || value === undefined ? '' : toText(value);
        for (var i = 0; i < all.length; i++)
            if (all[i][0] !== css) text += (text ? '; ' : '') + all[i][0] + ': ' + all[i][1];
        if (value !== '') text += (text ? '; ' : '') + css + ': ' + value;
        N.setAttr(this.__id, 'style', text);
    });
});

function Element(id) { defineOwn(this, '__id', valueDescriptor(id, true)); ownValue(this, 'nodeType', 1); }
Element.prototype = Object.create(Node.prototype);
getter(Element.prototype, 'tagName', function () { return upper(N.name(this.__id)); });
getter(Element.prototype, 'nodeName', function () { return upper(N.name(this.__id)); });
['id', 'src', 'href', 'alt', 'title', 'name', 'type', 'value', 'target'].forEach(function (name) {
    getter(Element.prototype, name, function () { var v = N.getAttr(this.__id, name); return v === null ? '' : v; },
           function (value) { N.setAttr(this.__id, name, toText(value)); });
});
getter(Element.prototype, 'className', function () { var v = N.getAttr(this.__id, 'class'); return v === null ? '' : v; },
       function (value) { N.setAttr(this.__id, 'class', toText(value)); });
getter(Element.prototype, 'innerHTML', function () { return N.getHTML(this.__id); },
       function (html) { N.setHTML(this.__id, markupText(html)); });
function domError(name, message) {
    var error = new Error(message);
    error.name = name;
    return error;
}
function markupText(html) { return html === null || html === undefined ? '' : toText(html); }
// Markup put around an element is parsed in its parent's context; the element stands in no
// document, or at the top of one, has no room around it.
function parentForMarkup(id) {
    var parent = N.parent(id);
    if (parent < 0 || N.kind(parent) !== 1)
        throw domError('NoModificationAllowedError', 'The element has no parent element to take the markup.');
    return parent;
}
getter(Element.prototype, 'outerHTML', function () { return N.getOuterHTML(this.__id); }, function (html) {
    var parent = N.parent(this.__id);
    if (parent < 0) return;
    N.insertHTML(parentForMarkup(this.__id), this.__id, markupText(html));
    N.remove(this.__id);
});
Element.prototype.insertAdjacentHTML = function (position, html) {
    var where = lower(toText(position)), id = this.__id, children, siblings;
    html = markupText(html);
    if (where === 'beforebegin') {
        N.insertHTML(parentForMarkup(id), id, html);
    } else if (where === 'afterend') {
        var parent = parentForMarkup(id);
        siblings = N.children(parent);
        var at = indexIn(siblings, id) + 1;
        N.insertHTML(parent, at < siblings.length ? siblings[at] : -1, html);
    } else if (where === 'afterbegin') {
        children = N.children(id);
        N.insertHTML(id, children.length ? children[0] : -1, html);
    } else if (where === 'beforeend') {
        N.insertHTML(id, -1, html);
    } else {
        throw domError('SyntaxError', "The value provided ('" + toText(position) +
                       "') is not one of 'beforeBegin', 'afterBegin', 'beforeEnd', or 'afterEnd'.");
    }
};
// The page is not laid out: an element's box is that of an element with no layout box.
Element.prototype.getBoundingClientRect = function () {
    return { x: 0, y: 0, width: 0, height: 0, top: 0, right: 0, bottom: 0, left: 0 };
};
Element.prototype.getClientRects = function () { return []; };
// A frame whose IFRAME has no source of its own (or about:blank) is friendly: its window and
// document are the page's to use. Another frame's window is there, its document is not.
function isFriendlyFrame(id) {
    var src = N.getAttr(id, 'src');
    return src === null || src === '' || src === 'about:blank';
}
function frameWindow(element) {
    if (element.__frameWindow) return element.__frameWindow;
    var id = element.__id, w = { parent: global, top: global, frameElement: element, opener: null, closed: false, name: '' };
    w.window = w.self = w.frames = w;
    // A friendly frame is at about:blank; another frame's address is not the page's to read.
    getter(w, 'location', function () { return isFriendlyFrame(id) ? frameLocation : foreignLocation; });
    getter(w, 'document', function () {
        if (!isFriendlyFrame(id)) throw domError('SecurityError', 'Blocked a frame from accessing a cross-origin frame.');
        return wrap(N.frameDocument(id));
    });
    w.postMessage = w.addEventListener = w.removeEventListener = w.focus = w.blur = function () {};
    return (element.__frameWindow = w);
}
getter(Element.prototype, 'contentWindow', function () {
    if (N.name(this.__id) !== 'iframe') return undefined;
    return N.connected(this.__id) ? frameWindow(this) : null;
});
getter(Element.prototype, 'contentDocument', function () {
    if (N.name(this.__id) !== 'iframe') return undefined;
    return N.connected(this.__id) && isFriendlyFrame(this.__id) ? wrap(N.frameDocument(this.__id)) : null;
});
getter(Element.prototype, 'style', function () { return this.__style || (this.__style = new Style(this.__id)); });
getter(Element.prototype, 'children', function () {
    var ids = N.children(this.__id), elements = newList();
    for (var i = 0; i < ids.length; i++) if (N.kind(ids[i]) === 1) append(elements, ids[i]);
    return wrapAll(elements);
});
Element.prototype.getAttribute = function (name) { return N.getAttr(this.__id, lower(toText(name))); };
function setAttributeOf(element, name, value) {
    name = lower(toText(name));
    N.setAttr(element.__id, name, toText(value));
    handlerAttributeChanged(element, name, true);
}
Element.prototype.setAttribute = function (name, value) { setAttributeOf(this, name, value); };
Element.prototype.removeAttribute = function (name) {
    name = lower(toText(name));
    N.removeAttr(this.__id, name);
    handlerAttributeChanged(this, name, false);
};
Element.prototype.hasAttribute = function (name) { return N.getAttr(this.__id, lower(toText(name))) !== null; };
Element.prototype.getElementsByTagName = function (tag) { return wrapAll(N.byTag(this.__id, toText(tag))); };
// A script's click is not the user's: its event is not trusted, and a link it reaches is followed
// as the script's own navigation. As a browser's, it does nothing on an element whose click is
// under way (a handler that clicks what it hears from).
var clicking = record();
Element.prototype.click = function () {
    var id = idOf(this);
    if (clicking[id] === true) return;
    clicking[id] = true;
    try {
        dispatchClick(id, false);
    } finally {
        delete clicking[id];
    }
};
getter(Element.prototype, 'text', function () { return N.getText(this.__id); },
       function (text) { N.setText(this.__id, text === null || text === undefined ? '' : toText(text)); });

// Sizes: the root and the body fill the view; other elements have what their style says in pixels.
function pixelsOf(id, property) {
    var name = N.name(id);
    if (name === 'html' || name === 'body') return N.viewport()[property === 'width' ? 0 : 1];
    var all = parseStyle(N.getAttr(id, 'style'));
    for (var i = all.length - 1; i >= 0; i--)
        if (all[i][0] === property) return numberIn(all[i][1]) || 0;
    var attribute = N.getAttr(id, property);
    return attribute !== null ? numberIn(attribute) || 0 : 0;
}
['clientWidth', 'offsetWidth', 'scrollWidth'].forEach(function (name) {
    getter(Element.prototype, name, function () { return pixelsOf(this.__id, 'width'); });
});
['clientHeight', 'offsetHeight', 'scrollHeight'].forEach(function (name) {
    getter(Element.prototype, name, function () { return pixelsOf(this.__id, 'height'); });
});

// classList and dataset, over the element's attributes.
function classesOf(id) { return wordsOf(N.getAttr(id, 'class') || ''); }
function ClassList(id) { this.__id = id; }
function hasClass(id, name) { return indexIn(classesOf(id), toText(name)) >= 0; }
// The classes with those added (names: a list or the arguments), or those removed.
function changeClasses(id, names, add) {
    var all = classesOf(id), kept = newList(), given = newList();
    for (var i = 0; i < names.length; i++) append(given, toText(names[i]));
    for (i = 0; i < all.length; i++) if (add || indexIn(given, all[i]) < 0) append(kept, all[i]);
    for (i = 0; add && i < given.length; i++) if (indexIn(kept, given[i]) < 0) append(kept, given[i]);
    N.setAttr(id, 'class', joinTexts(kept, 0, ' '));
}
ClassList.prototype.contains = function (name) { return hasClass(this.__id, name); };
ClassList.prototype.item = function (index) { var all = classesOf(this.__id); return index < all.length ? all[index] : null; };
ClassList.prototype.add = function () { changeClasses(this.__id, arguments, true); };
ClassList.prototype.remove = function () { changeClasses(this.__id, arguments, false); };
ClassList.prototype.toggle = function (name, force) {
    var has = hasClass(this.__id, name);
    var want = force === undefined ? !has : !!force;
    var names = newList();
    append(names, name);
    if (want !== has) changeClasses(this.__id, names, want);
    return want;
};
ClassList.prototype.toString = function () { return N.getAttr(this.__id, 'class') || ''; };
getter(ClassList.prototype, 'length', function () { return classesOf(this.__id).length; });
getter(ClassList.prototype, 'value', function () { return N.getAttr(this.__id, 'class') || ''; });
getter(Element.prototype, 'classList', function () { return this.__classList || (this.__classList = new ClassList(this.__id)); });
function dataAttribute(key) {
    return 'data-' + invoke(replaceOf, toText(key), /[A-Z]/g, function (c) { return '-' + lower(c); });
}
getter(Element.prototype, 'dataset', function () {
    if (this.__dataset) return this.__dataset;
    var id = this.__id;
    this.__dataset = new Proxy({}, {
        get: function (target, key) {
            if (typeof key !== 'string') return undefined;
            var value = N.getAttr(id, dataAttribute(key));
            return value === null ? undefined : value;
        },
        set: function (target, key, value) { N.setAttr(id, dataAttribute(key), toText(value)); return true; },
        has: function (target, key) { return N.getAttr(id, dataAttribute(key)) !== null; },
        deleteProperty: function (target, key) { N.removeAttr(id, dataAttribute(key)); return true; }
    });
    return this.__dataset;
});

// Selectors: lists of compound selectors (tag, #id, .class, [attribute], [attribute OP value],
// :first-child, :last-child) joined by descendant, child and sibling combinators, matched from the
// right.
var compiledSelectors = record();
function selectorError(text) {
    var error = new SyntaxError("'" + text + "' is not a valid selector");
    error.name = 'SyntaxError';
    return error;
}
function attributeTest(name, op, value) {
    return function (id) {
        var v = N.getAttr(id, name);
        if (v === null) return false;
        switch (op) {
        case undefined: return true;
        case '=': return v === value;
        case '~=': return value !== '' && textIndex(' ' + invoke(replaceOf, v, /\s+/g, ' ') + ' ', ' ' + value + ' ') >= 0;
        case '^=': return value !== '' && textIndex(v, value) === 0;
        case '$=': return value !== '' && invoke(substringOf, v, v.length - value.length) === value;
        case '*=': return value !== '' && textIndex(v, value) >= 0;
        default: return v === value || textIndex(v, value + '-') === 0;
        }
    };
}
function elementSiblings(id) {
    var parent = N.parent(id), all = parent < 0 ? null : N.children(parent), out = newList();
    if (!all) append(out, id);
    for (var i = 0; all && i < all.length; i++) if (N.kind(all[i]) === 1) append(out, all[i]);
    return out;
}
function firstChildTest(id) { return elementSiblings(id)[0] === id; }
function lastChildTest(id) { var all = elementSiblings(id); return all[all.length - 1] === id; }
var selectorToken = /^\s*([>+~,])\s*|^(\s+)|^(\*|[a-zA-Z][\w-]*)|^#([\w-]+)|^\.([\w-]+)|^\[\s*([\w-]+)\s*(?:([~^$*|]?=)\s*(?:"([^"]*)"|'([^']*)'|([^\]\s]*))\s*)?\]|^:(first-child|last-child)/;
function compileSelector(text) {
    text = trim(toText(text));
    if (compiledSelectors[text] !== undefined) return compiledSelectors[text];
    var groups = newList(), parts = newList(), compound = null, rest = text;
    while (rest.length) {
        var m = invoke(execOf, selectorToken, rest);
        if (!m) throw selectorError(text);
        rest = invoke(substringOf, rest, m[0].length);
        if (m[1] || m[2]) {
            var combinator = m[1] || ' ';
            if (!compound) throw selectorError(text);
            if (combinator === ',') {
                append(parts, compound);
                append(groups, parts);
                parts = newList();
            } else {
                compound.next = combinator;
                append(parts, compound);
            }
            compound = null;
            continue;
        }
        if (!compound) {
            compound = record();
            compound.tag = compound.next = null;
            compound.tests = newList();
        }
        if (m[3]) compound.tag = m[3] === '*' ? null : lower(m[3]);
        else if (m[4]) append(compound.tests, attributeTest('id', '=', m[4]));
        else if (m[5]) append(compound.tests, attributeTest('class', '~=', m[5]));
        else if (m[6]) append(compound.tests, attributeTest(lower(m[6]), m[7], m[8] !== undefined ? m[8] : m[9] !== undefined ? m[9] : m[10]));
        else append(compound.tests, m[11] === 'first-child' ? firstChildTest : lastChildTest);
    }
    if (!compound) throw selectorError(text);
    append(parts, compound);
    append(groups, parts);
    return (compiledSelectors[text] = groups);
}
function matchesCompound(id, compound) {
    if (N.kind(id) !== 1 || (compound.tag && N.name(id) !== compound.tag)) return false;
    for (var i = 0; i < compound.tests.length; i++) if (!compound.tests[i](id)) return false;
    return true;
}
function matchesFrom(id, parts, index) {
    if (!matchesCompound(id, parts[index])) return false;
    if (index === 0) return true;
    var combinator = parts[index - 1].next, at;
    if (combinator === '>') return (at = N.parent(id)) >= 0 && matchesFrom(at, parts, index - 1);
    if (combinator === ' ') {
        for (at = N.parent(id); at >= 0; at = N.parent(at)) if (matchesFrom(at, parts, index - 1)) return true;
        return false;
    }
    // The element siblings before it, nearest first.
    var siblings = elementSiblings(id), before = newList();
    for (var s = indexIn(siblings, id) - 1; s >= 0; s--) append(before, siblings[s]);
    if (combinator === '+') return before.length > 0 && matchesFrom(before[0], parts, index - 1);
    for (var i = 0; i < before.length; i++) if (matchesFrom(before[i], parts, index - 1)) return true;
    return false;
}
function matchesSelector(id, groups) {
    for (var i = 0; i < groups.length; i++) if (matchesFrom(id, groups[i], groups[i].length - 1)) return true;
    return false;
}
function selectAll(root, text, first) {
    var groups = compileSelector(text), ids = N.byTag(root, '*'), found = newList();
    for (var i = 0; i < ids.length; i++) {
        if (!matchesSelector(ids[i], groups)) continue;
        if (first) return wrap(ids[i]);
        append(found, ids[i]);
    }
    return first ? null : wrapAll(found);
}
function byClassNames(root, names) {
    var wanted = wordsOf(toText(names)), ids = wanted.length ? N.byTag(root, '*') : newList(), found = newList();
    for (var i = 0; i < ids.length; i++) {
        var all = classesOf(ids[i]), every = true;
        for (var j = 0; j < wanted.length && every; j++) every = indexIn(all, wanted[j]) >= 0;
        if (every) append(found, ids[i]);
    }
    return wrapAll(found);
}
Element.prototype.matches = function (text) { return matchesSelector(this.__id, compileSelector(text)); };
Element.prototype.closest = function (text) {
    var groups = compileSelector(text);
    for (var at = this.__id; at >= 0 && N.kind(at) === 1; at = N.parent(at)) if (matchesSelector(at, groups)) return wrap(at);
    return null;
};

function DocumentNode(id) { defineOwn(this, '__id', valueDescriptor(id, true)); ownValue(this, 'nodeType', 9); }
DocumentNode.prototype = Object.create(Node.prototype);
// The page's document, or a friendly frame's (whose address is about:blank).
getter(DocumentNode.prototype, 'documentElement', function () { return wrap(N.part('html', this.__id)); });
getter(DocumentNode.prototype, 'head', function () { return wrap(N.part('head', this.__id)); });
getter(DocumentNode.prototype, 'body', function () { return wrap(N.part('body', this.__id)); });
getter(DocumentNode.prototype, 'location', function () { return this === document ? location : frameLocation; });
getter(DocumentNode.prototype, 'URL', function () { return this === document ? N.url() : 'about:blank'; });
// The page was not reached through a link.
getter(DocumentNode.prototype, 'referrer', function () { return ''; });
function createElement(tag) { return wrap(N.create(lower(toText(tag)))); }
DocumentNode.prototype.createElement = createElement;
DocumentNode.prototype.createTextNode = function (text) { return wrap(N.createText(toText(text))); };
DocumentNode.prototype.getElementById = function (id) { return wrap(N.byId(toText(id), this.__id)); };
DocumentNode.prototype.getElementsByTagName = function (tag) { return wrapAll(N.byTag(this.__id, toText(tag))); };
// What a script writes while the page loads stands in its place once it has run (and the scripts
// in it run next); what it writes later is added to the end of the body.
// A friendly frame's document takes what is written at the end of its body; opening it empties it.
function writeTo(target, text) {
    if (target === document) N.write(text);
    else N.writeInto(target.__id, text);
}
DocumentNode.prototype.write = function () { writeTo(this, joinTexts(arguments, 0, '')); };
DocumentNode.prototype.writeln = function () { writeTo(this, joinTexts(arguments, 0, '') + '\n'); };
DocumentNode.prototype.open = function () {
    for (var p = 0, names = ['head', 'body']; this !== document && p < names.length; p++) {
        var part = N.part(names[p], this.__id), children = part < 0 ? newList() : N.children(part);
        for (var i = 0; i < children.length; i++) N.remove(children[i]);
    }
    return this;
};
DocumentNode.prototype.close = function () {};
getter(DocumentNode.prototype, 'currentScript', function () { return this === document ? wrap(N.currentScript()) : null; });
getter(DocumentNode.prototype, 'readyState', function () { return this === document ? N.readyState() : 'complete'; });
getter(DocumentNode.prototype, 'defaultView', function () {
    if (this === document) return global;
    var owner = N.frameOwner(this.__id);
    return owner >= 0 ? frameWindow(wrap(owner)) : null;
});
[Element.prototype, DocumentNode.prototype].forEach(function (proto) {
    proto.querySelector = function (text) { return selectAll(this.__id, text, true); };
    proto.querySelectorAll = function (text) { return selectAll(this.__id, text, false); };
    proto.getElementsByClassName = function (names) { return byClassNames(this.__id, names); };
});

var document = wrap(0);
var location = {};
getter(location, 'href', function () { return N.url(); }, function (url) { follow(toText(url), false); });
getter(location, 'hash', function () {
    var url = N.url(), at = textIndex(url, '#');
    return at < 0 || at === url.length - 1 ? '' : invoke(substringOf, url, at);
}, function (hash) { follow('#' + invoke(replaceOf, toText(hash), /^#/, ''), false); });
// The parts of the page's address, as a browser's location gives them.
function addressParts(url) {
    var m = invoke(execOf, /^([a-zA-Z][a-zA-Z0-9+.\-]*:)(\/\/(?:[^@\/?#]*@)?(\[[^\]]*\]|[^\/?#:]*)(?::(\d*))?)?([^?#]*)(\?[^#]*)?/, url);
    if (!m) return { protocol: '', hostname: '', port: '', pathname: '', search: '' };
    var protocol = lower(m[1]), port = m[4] || '';
    if ((protocol === 'http:' && port === '80') || (protocol === 'https:' && port === '443')) port = '';
    var pathname = m[5] || (m[2] !== undefined ? '/' : '');
    return { protocol: protocol, hostname: lower(m[3] || ''), port: port, pathname: pathname,
             search: m[6] && m[6].length > 1 ? m[6] : '' };
}
['protocol', 'hostname', 'port', 'pathname', 'search'].forEach(function (name) {
    getter(location, name, function () { return addressParts(N.url())[name]; });
});
getter(location, 'host', function () {
    var parts = addressParts(N.url());
    return parts.hostname + (parts.port ? ':' + parts.port : '');
});
getter(location, 'origin', function () {
    var parts = addressParts(N.url());
    return parts.protocol === 'http:' || parts.protocol === 'https:' ? parts.protocol + '//' + this.host : 'null';
});
location.toString = function () { return N.url(); };
location.assign = function (url) { follow(toText(url), false); };
location.replace = location.assign;
location.reload = function () {};
var frameLocation = { href: 'about:blank', protocol: 'about:', host: '', hostname: '', port: '', pathname: 'blank',
                      search: '', hash: '', origin: 'null', toString: function () { return 'about:blank'; } };
Object.freeze(frameLocation);
var foreignLocation = {};
['href', 'protocol', 'host', 'hostname', 'port', 'pathname', 'search', 'hash', 'origin'].forEach(function (name) {
    getter(foreignLocation, name, function () {
        throw domError('SecurityError', 'Blocked a frame from accessing a cross-origin frame.');
    });
});

function startTimer(repeats, callback, delay, extra) {
    if (typeof callback !== 'function') {
        var source = toText(callback);
        callback = function () { globalEval(source); };
    }
    // A timer past the page's bound is refused: its id is 0, which names no timer, and nothing of
    // it is kept, so that a page that asks again and again holds no more than it did.
    var id = N.setTimer(+delay || 0, repeats);
    if (id) {
        var timer = record();
        timer.callback = callback;
        timer.repeats = repeats;
        timer.extra = extra;
        timers[id] = timer;
    }
    return id;
}
function stopTimer(id) {
    if (timers[id]) {
        delete timers[id];
        N.clearTimer(id);
    }
}
function runTimer(id) {
    var t = timers[id];
    if (!t) return;
    if (!t.repeats) delete timers[id];
    try { invokeWith(t.callback, global, t.extra); } catch (e) { report(e); }
}
// A timer's arguments past the callback and the delay.
function argumentsAfter(all, start) {
    var out = newList();
    for (var i = start; i < all.length; i++) append(out, all[i]);
    return out;
}

global.window = global;
global.self = global;
// The page is the top window: there is no frame around it.
global.top = global;
global.parent = global;
global.frames = global;
global.frameElement = null;
getter(global, 'innerWidth', function () { return N.viewport()[0]; });
getter(global, 'innerHeight', function () { return N.viewport()[1]; });
getter(global, 'outerWidth', function () { return N.viewport()[0]; });
getter(global, 'outerHeight', function () { return N.viewport()[1]; });
getter(global, 'devicePixelRatio', function () { return N.viewport()[2]; });
global.screen = {};
getter(global.screen, 'width', function () { return N.viewport()[0]; });
getter(global.screen, 'height', function () { return N.viewport()[1]; });
getter(global.screen, 'availWidth', function () { return N.viewport()[0]; });
getter(global.screen, 'availHeight', function () { return N.viewport()[1]; });
global.scrollX = global.scrollY = global.pageXOffset = global.pageYOffset = 0;
global.scrollTo = global.scrollBy = function () {};
global.getComputedStyle = function (element) { return element && element.style ? element.style : {}; };
global.document = document;
// As a browser's, the location's members cannot be redefined or removed.
Object.seal(location);
global.location = location;
global.navigator = { userAgent: userAgent, appName: 'Netscape', platform: 'iPhone', language: 'en-us' };
global.console = {
    log: function () { N.log(joinTexts(arguments, 0, ' ')); }
};
global.console.error = global.console.warn = global.console.info = global.console.log;
global.alert = function (text) { N.log('alert: ' + toText(text)); };
global.setTimeout = function (f, d) { return startTimer(false, f, d, argumentsAfter(arguments, 2)); };
global.setInterval = function (f, d) { return startTimer(true, f, d, argumentsAfter(arguments, 2)); };
global.clearTimeout = stopTimer;
global.clearInterval = stopTimer;
// A window a script opens goes where the page's links go: to the web view, as a link clicked. As a
// browser's pop-up blocker has it, only a script that answers the user's touch may open one (within
// a moment of the touch, and one window a touch): any other is refused with null, and the view
// says so. Whether the user touched the page is the natives' to say: only the driver's touch
// sets it.
global.open = function (url) {
    url = url === undefined || url === null ? '' : toText(url);
    if (!openWindow(url)) return null;
    var opened = { closed: false, opener: global };
    opened.close = function () { opened.closed = true; };
    opened.focus = opened.blur = opened.postMessage = function () {};
    return opened;
};
// Animation frames come at the display's rate as timers of the page, stamped with the platform
// clock's time since the page began.
var timeOrigin = N.now();
global.requestAnimationFrame = function (callback) {
    if (typeof callback !== 'function') throw new TypeError('The callback provided as parameter 1 is not a function.');
    var id = N.setTimer(1000 / 60, false);
    if (id) {
        var timer = record();
        timer.callback = function () { callback(N.now() - timeOrigin); };
        timer.repeats = false;
        timer.extra = newList();
        timers[id] = timer;
    }
    return id;
};
global.cancelAnimationFrame = stopTimer;
var base64Digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
global.btoa = function (data) {
    if (arguments.length === 0) throw new TypeError('1 argument required, but only 0 present.');
    var text = toText(data), out = '';
    for (var i = 0; i < text.length; i++)
        if (codeAt(text, i) > 255)
            throw domError('InvalidCharacterError', 'The string to be encoded contains characters outside of the Latin1 range.');
    for (i = 0; i < text.length; i += 3) {
        var left = text.length - i;
        var bits = codeAt(text, i) << 16 | (left > 1 ? codeAt(text, i + 1) << 8 : 0) | (left > 2 ? codeAt(text, i + 2) : 0);
        out += base64Digits[bits >> 18 & 63] + base64Digits[bits >> 12 & 63] +
               (left > 1 ? base64Digits[bits >> 6 & 63] : '=') + (left > 2 ? base64Digits[bits & 63] : '=');
    }
    return out;
};
global.atob = function (data) {
    if (arguments.length === 0) throw new TypeError('1 argument required, but only 0 present.');
    var text = invoke(replaceOf, toText(data), /[\t\n\f\r ]+/g, '');
    if (text.length % 4 === 0) text = invoke(replaceOf, text, /==?$/, '');
    if (text.length % 4 === 1 || invoke(execOf, /[^A-Za-z0-9+\/]/, text) !== null)
        throw domError('InvalidCharacterError', 'The string to be decoded is not correctly encoded.');
    var out = '', bits = 0, count = 0;
    for (var i = 0; i < text.length; i++) {
        bits = (bits << 6 | textIndex(base64Digits, text[i])) & 0xffffff;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += characterOf(bits >> count & 255);
        }
    }
    return out;
};
global.Image = function (width, height) {
    var image = createElement('img');
    if (width !== undefined) setAttributeOf(image, 'width', width);
    if (height !== undefined) setAttributeOf(image, 'height', height);
    return image;
};

)JS" + std::string(preludeEvents()) + R"JS(
// The host's way in (WebPage::enter), which the natives keep where no script reaches.
N.keep(function (what, id, type) {
    switch (what) {
    case 0: dispatchTap(id); break;
    case 1: runTimer(id); break;
    case 2: dispatchLoad(); break;
    case 3: dispatchContentLoaded(); break;
    case 4: resourceEvent(id, type); break;
    }
});
})(this, __native, __userAgent); delete this.__native; delete this.__userAgent;)JS";
    // Returns a reference to the static string, which lives until the program ends, so a caller
    // may keep the reference; each call gives the same text.
    return text;
}
