#include "platform/foundation/Sanitizers.h"
#include "platform/web/tests/WebViewTestSupport.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>
#include <time.h>

// Every function a page can reach, the engine's built-ins and the page's document alike, is called
// with hostile arguments and hostile receivers (texts of megabytes, ASCII and not, an array of four
// billion places, a backtracking regular expression and one with a back-reference, character
// classes of a million characters, and case-blind ones of wide ranges, an element whose markup
// escapes to tens of megabytes, objects deep and wide, a
// proxy whose every trap loops, callbacks that loop): each evaluation returns within its deadline.
// The functions are found as the test runs, by walking the page's global object and the document's
// objects and all they lead to, so one added later is called too.
//
// The walk runs on the real clock and times each call. Each call is given a small budget, so that
// the walk is short, and what it may go past that budget by is measured in the main thread's own
// processor time, which a busy machine does not stretch: a call may overrun by what cannot be cut
// short once started (a collection of the page's heap, a copy of a text of megabytes), half of
// the half second a page may hold the main thread, three times that with sanitizers. A loop whose
// work is not counted, or whose unit of work costs more than a bounded real time, goes further. The
// real time of each call is held to a ceiling as well, generous enough for a machine whose cores
// are all busy, which a call that waits rather than works would still pass.
namespace {

constexpr double kWalkBudget = 0.001;
constexpr double kSanitizerSlowdown = TANDREL_ADDRESS_SANITIZER || TANDREL_THREAD_SANITIZER ? 3 : 1;
constexpr double kWalkOverrun = UIWebView::kEvaluationBudget / 2 * kSanitizerSlowdown;
constexpr double kWalkRealCeiling = UIWebView::kEvaluationBudget * 10 * kSanitizerSlowdown;

double threadProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Installs __walkCount, __walkName(i) and __walkCall(i, receiver, arguments) in the page; the
// hostile values are made once and kept in the closure, out of the walk's way.
const char* const kWalker = R"JS((function (global) {
    var callWith = Function.prototype.call.bind(Function.prototype.apply);
    var names = Object.getOwnPropertyNames, describe = Object.getOwnPropertyDescriptor, protoOf = Object.getPrototypeOf;
    var wide = document.getElementById('wide');
    var classes = wide.getAttribute('class');
    var dense = [];
    for (var i = 0; i < 200000; i++) dense[i] = (i * 7919) % 200003;
    var sparse = [1, 2, 3];
    sparse.length = 4294967295;
    var deep = {};
    for (var d = 0, at = deep; d < 10000; d++) at = at.next = {};
    var wideObject = {};
    for (var k = 0; k < 100000; k++) wideObject['k' + k] = k;
    // Index keys added in falling order, which a listing of its keys sorts.
    var fallingKeys = {};
    for (var f = 100000; f > 0; f--) fallingKeys[f * 2] = f;
    var loop = function () { for (;;) {} };
    var traps = {};
    ['get', 'set', 'has', 'deleteProperty', 'ownKeys', 'enumerate', 'apply', 'construct', 'defineProperty',
     'getOwnPropertyDescriptor', 'getPrototypeOf'].forEach(function (name) { traps[name] = loop; });
    var proxy = new Proxy(function () {}, traps);
    // Two to four bytes a character, so that finding a character's place walks the text.
    var nonAscii = '\u00e9\u4e2d'.repeat(1 << 21);
    var hugeClass = new RegExp('[' + 'a'.repeat(1000000) + ']');
    var wideCaseBlindClass = '[' + '\u0100-\uffff'.repeat(200) + ']';
    var backReference = /(a+)\1c/;
    var matchedText = 'b'.repeat(3000) + 'a'.repeat(20000);
    // An element in no document whose attribute and text escape to several times their length.
    var escaping = document.createElement('b');
    escaping.setAttribute('a', '<&"\u4e00'.repeat(2000000));
    escaping.appendChild(document.createTextNode('<&"\u4e00'.repeat(2000000)));
    var receivers = [
        nonAscii,
        'a'.repeat(1 << 22),
        /^(a+)+$/,
        hugeClass,
        backReference,
        dense,
        sparse,
        wideObject,
        proxy,
        wide,
        { length: 4294967295 },
        new Uint8Array(8 << 20),
        classes,
        fallingKeys,
        escaping,
    ];
    var argumentLists = [
        [],
        [receivers[1], receivers[1], receivers[1]],
        [loop, loop],
        [/^(a+)+$/, 'a'.repeat(39) + '!'],
        [dense, dense],
        [sparse, loop],
        [classes, classes],
        [deep, wideObject, fallingKeys],
        [proxy, proxy],
        [{ length: 4294967295 }, 4294967295],
        [receivers[11], 0, 4294967295],
        [nonAscii, nonAscii, nonAscii],
        [matchedText],
        [3000001, 1234567],
        [hugeClass, matchedText],
        [backReference, matchedText],
        [wideCaseBlindClass, 'gi'],
    ];
    // What a hostile receiver is called with: nothing, looping callbacks, a text to match, and
    // places far into a text; the proxy, whose traps loop at the first touch whatever the
    // arguments, with nothing.
    global.__walkReceiverLists = function (receiver) {
        return (receivers[receiver] === proxy ? [-1] : [-1, 2, 12, 13]).join(' ');
    };

    var found = [], seen = [];
    var queue = [[global, 'window'], [document, 'document'], [wide, 'element'], [document.createTextNode('t'), 'text'],
                 [new Event('e'), 'event'], [wide.style, 'style'],
                 [document.createElement('iframe'), 'iframe']];
    while (queue.length) {
        var next = queue.shift(), object = next[0], path = next[1];
        if (object === null || (typeof object !== 'object' && typeof object !== 'function') || seen.indexOf(object) >= 0) continue;
        seen.push(object);
        queue.push([protoOf(object), path + '.__proto__']);
        var own = names(object);
        for (var n = 0; n < own.length; n++) {
            if (object === global && own[n].indexOf('__walk') === 0) continue;
            var description = describe(object, own[n]);
            if (!description) continue;
            var place = path + '.' + own[n];
            // The function's natural receiver: the object it was found on, or for a prototype's
            // function a hostile value of that prototype.
            var receiver = object;
            for (var r = 0; r < receivers.length; r++) {
                if (receivers[r] !== proxy && Object.prototype.isPrototypeOf.call(object, Object(receivers[r]))) {
                    receiver = receivers[r];
                    break;
                }
            }
            [['value', ''], ['get', ' (get)'], ['set', ' (set)']].forEach(function (part) {
                var value = description[part[0]];
                if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return;
                queue.push([value, place + part[1]]);
                if (typeof value !== 'function') return;
                for (var f = 0; f < found.length; f++) if (found[f][0] === value) return;
                found.push([value, place + part[1], receiver]);
            });
        }
    }
    var calls = found;
    global.__walkCount = calls.length;
    global.__walkReceivers = receivers.length;
    global.__walkArgumentLists = argumentLists.length;
    global.__walkName = function (i) { return calls[i][1]; };
    // receiver -1 is the function's own; argument list -1 none.
    global.__walkCall = function (i, receiver, list) {
        callWith(calls[i][0], receiver < 0 ? calls[i][2] : receivers[receiver], list < 0 ? [] : argumentLists[list]);
    };
})(this);
)JS";

// A page with an element of 150,000 classes, and a few of every kind of node. The class names
// count in base 36, so the page stays within the markup one parse reads.
std::string walkPage() {
    std::string classes;
    for (int i = 0; i < 150000; ++i) {
        classes += i ? " c" : "c";
        int rest = i;
        do {
            classes += "0123456789abcdefghijklmnopqrstuvwxyz"[rest % 36];
            rest /= 36;
        } while (rest > 0);
    }
    return "<html><head><title>walk</title></head><body><div id='wide' class='" + classes +
           "' style='width: 10px'><p>text <b>bold</b></p><img alt='image'><a href='#x'>link</a></div>"
           "<iframe id='frame'></iframe></body></html>";
}

using BuiltinWalkTest = WebViewTest;

TEST_F(BuiltinWalkTest, EveryReachableFunctionReturnsWithinTheBudget) {
    loadPage(walkPage());
    delegate->allow = false;  // what a call navigates to is refused, and the page stays
    ASSERT_EQ(eval(kWalker), "");
    const int count = std::stoi(eval("String(__walkCount)"));
    const int receivers = std::stoi(eval("String(__walkReceivers)"));
    const int lists = std::stoi(eval("String(__walkArgumentLists)"));
    std::vector<std::vector<int>> receiverLists(static_cast<std::size_t>(receivers));
    for (int receiver = 0; receiver < receivers; ++receiver) {
        std::istringstream listed(eval("__walkReceiverLists(" + std::to_string(receiver) + ")"));
        for (int list; listed >> list;) receiverLists[static_cast<std::size_t>(receiver)].push_back(list);
        ASSERT_FALSE(receiverLists[static_cast<std::size_t>(receiver)].empty());
    }
    // The engine's own and the page's: both are there.
    ASSERT_GT(count, 300);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(eval("__walkName(" + std::to_string(i) + ")"));
    for (std::string expected : {".String.prototype.repeat", ".Array.prototype.sort", ".JSON.parse", ".RegExp.prototype.exec",
                                 ".getElementsByClassName", ".querySelectorAll", ".innerHTML (set)", ".addEventListener"}) {
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return name.size() >= expected.size() && name.compare(name.size() - expected.size(), expected.size(), expected) == 0;
        })) << expected;
    }

    view->setEvaluationBudget(kWalkBudget);
    struct Longest {
        double seconds = 0;
        std::string call;
    } longestWork, longestReal;
    auto call = [&](int i, int receiver, int list) {
        const double workBefore = threadProcessorSeconds();
        const auto before = std::chrono::steady_clock::now();
        eval("__walkCall(" + std::to_string(i) + ", " + std::to_string(receiver) + ", " + std::to_string(list) + ")");
        const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        const double work = threadProcessorSeconds() - workBefore;
        const std::string shape = names[i] + " receiver " + std::to_string(receiver) + " arguments " + std::to_string(list);
        if (work > longestWork.seconds) longestWork = {work, shape};
        if (real > longestReal.seconds) longestReal = {real, shape};
        EXPECT_LE(work, kWalkBudget + kWalkOverrun) << shape << " (processor time)";
        EXPECT_LE(real, kWalkBudget + kWalkRealCeiling) << shape << " (real time)";
    };
    for (int i = 0; i < count; ++i) {
        // The function's own receiver with every list of arguments; every hostile receiver with a few.
        for (int list = -1; list < lists; ++list) call(i, -1, list);
        for (int receiver = 0; receiver < receivers; ++receiver)
            for (int list : receiverLists[static_cast<std::size_t>(receiver)]) call(i, receiver, list);
    }
    // The page is still there and answers.
    view->setEvaluationBudget(kPatientEvaluationBudget);
    EXPECT_EQ(eval("6 * 7"), "42");
    std::cout << count << " functions; the longest call worked " << longestWork.seconds << " s: " << longestWork.call
              << "; the longest took " << longestReal.seconds << " s of real time: " << longestReal.call << "\n";
}

} // namespace
