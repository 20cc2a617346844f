/*
 * Carries out the driver's finger commands (touch, drag, hold, swipe, twist and rotate) on the
 * app's windows. Each command splits its text into words, turns its points into screen coordinates
 * checked against the interface bounds, and picks the front-most window whose hit test claims the
 * start point. Most commands refuse while an alert is visible. Moves run through UIFingers, whose
 * time passes through advance on the driver's clock. touchAt remembers the last touch in
 * lastTouch_ so that quick repeats at one point count up taps.
 */
#include "platform/device/Driver.h"

#include "platform/foundation/NSString.h"
#include "platform/foundation/PlatformClock.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFingers.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// The fingers' distance from the centre of a twist, and the degrees of each of its moves.
constexpr CGFloat kTwistRadius = 40;
constexpr CGFloat kTwistStepDegrees = 5;
constexpr int kDefaultDragSteps = 10;
// The drag error text quotes 1 to 1000, so it must change with this bound.
constexpr int kMaxSteps = 1000;
// A second touch at the same point this soon after the one before is a double tap.
constexpr double kDoubleTapInterval = 0.35;
// The touch error text quotes 1 to 10, so it must change with this bound.
constexpr long kMaxTaps = 10;
constexpr double kDefaultHoldSeconds = 1;
// The hold error text quotes 0 to 60 seconds, so it must change with this bound.
constexpr double kMaxHoldSeconds = 60;

std::optional<double> number(const std::string& s) { return Driver::decimal(s); }

// A point of the screen in a window's coordinates.
CGPoint inWindow(const std::shared_ptr<UIWindow>& window, CGPoint p) {
    // The driver's points stand upright in the interface; windows keep the screen's coordinates.
    p = UIScreen::mainScreen()->pointFromInterface(p);
    auto f = window->frame();
    // Subtracting the window's origin turns a screen point into window coordinates: with the
    // window at (0,100), the screen point (50,150) becomes (50,50).
    return {p.x - f.origin.x, p.y - f.origin.y};
}

// Words separated by spaces; a double-quoted run ("Top bar") is one word.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // A quote marks the word as present even with nothing inside, so "" yields one empty
            // word.
            any = true;
        } else if (c == ' ' && !quoted) {
            // Runs of spaces yield no empty words, because any is cleared after each word.
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) out.push_back(word);
    return out;
}
} // namespace

// Fingers whose every step takes its time on the platform clock, as every command that lets time pass.
UIFingers Driver::fingersOn(const std::shared_ptr<UIWindow>& window) {
    UIFingers fingers(window);
    // Each finger step's time goes through advance, so queued work and timers run between moves as
    // for any wait.
    fingers.setPassTime([this](double seconds) { advance(seconds); });
    return fingers;
}

std::vector<std::shared_ptr<UIWindow>> Driver::otherWindows() const {
    return UIApplication::sharedApplication()->windowsInFrontOf(window());
}

std::shared_ptr<UIWindow> Driver::frontWindow(CGPoint point) const {
    for (auto& other : otherWindows()) {
        // Layout first, so the hit test sees current frames.
        other->layoutIfNeeded();
        // The first window in the order windowsInFrontOf returns that claims the point wins.
        if (other->hitTestWithEvent(inWindow(other, point), nullptr)) return other;
    }
    // This fallback may be null; every caller checks for that.
    return window();
}

std::optional<CGPoint> Driver::endpoint(const std::string& text, const std::string& usage) {
    // Any comma makes the text a point; anything else names something the screen lists.
    if (text.find(',') != std::string::npos) return screenPoint(text, usage);
    // A thing the screen lists: where `tap` presses it.
    auto p = describe().tapPoint(text);
    // The comma operator reports the failure through fail, then yields nullopt.
    if (!p) return fail("nothing on screen shows " + UIScreenDescription::quoted(text) + " (" + usage + ")"), std::nullopt;
    // The found point is formatted and parsed again, so it passes the same on-screen checks as a
    // typed point.
    return screenPoint(std::to_string(p->x) + "," + std::to_string(p->y), usage);
}

std::optional<CGPoint> Driver::screenPoint(const std::string& text, const std::string& usage) {
    auto comma = text.find(',');
    auto x = comma == std::string::npos ? std::nullopt : number(text.substr(0, comma));
    auto y = comma == std::string::npos ? std::nullopt : number(text.substr(comma + 1));
    if (!x || !y) return fail("not a point: " + UIScreenDescription::quoted(text) + " (" + usage + ")"), std::nullopt;
    auto screen = UIScreen::mainScreen()->interfaceBounds();
    // Bounds are half-open: on a screen 320 wide, "320,10" is off the screen, while "319,10" is on
    // it.
    if (*x < 0 || *y < 0 || *x >= screen.size.width || *y >= screen.size.height) {
        char size[64];
        std::snprintf(size, sizeof size, "%g by %g points", screen.size.width, screen.size.height);
        return fail(text + " lies off the screen (" + size + ")"), std::nullopt;
    }
    return CGPointMake(*x, *y);
}

namespace {
// A finger cannot reach the app while an alert stands in front of it.
bool alertInFront() { return !UIApplication::sharedApplication()->visibleAlerts().empty(); }
constexpr const char* kAlertInFront = "an alert is in front of the screen: press one of its buttons";
} // namespace

bool Driver::touchAt(const std::string& text) {
    auto args = words(text);
    if (args.empty() || args.size() > 2) return fail("touch needs one point and may take a tap count: touch X,Y [TAPS]");
    auto point = screenPoint(args[0], "touch X,Y");
    if (!point) return false;
    std::optional<long> taps;
    if (args.size() == 2) {
        taps = UIScreenDescription::index(args[1]);
        // An explicit tap count bypasses the double-tap timing below.
        if (!taps || *taps < 1 || *taps > kMaxTaps) return fail("the taps of a touch are a whole number from 1 to 10");
    }
    auto w = frontWindow(*point);
    if (!w) return fail("no window on screen");
    double now = PlatformClock::monotonic();
    if (!taps) {
        // Only the exact same point within 0.35 s counts as a repeat. Touches at 0.0, 0.3 and 0.6
        // give 1, 2 and 3 taps, since each is measured from the one before.
        bool again = lastTouch_ && lastTouch_->point == *point && now - lastTouch_->time <= kDoubleTapInterval;
        taps = again ? lastTouch_->taps + 1 : 1;
    }
    UIScreenReply reply;
    // A control a view draws itself (the back button, an alert's or a sheet's buttons) is pressed
    // where it is drawn, as `tap` presses it; elsewhere under an alert the finger meets nothing.
    if (auto pressed = describe().pressDrawnAt(*point, w, reply)) {
        // The touch is recorded even when the press fails, so a retry at once counts as a second
        // tap.
        lastTouch_ = LastTouch{*point, now, *taps};
        lastSaid_ = reply.said;
        return *pressed || fail(reply.error);
    }
    // A refused touch leaves lastTouch_ as it was.
    if (alertInFront()) return fail(kAlertInFront);
    lastTouch_ = LastTouch{*point, now, *taps};
    bool done = UIScreenDescription::touchAt(w, inWindow(w, *point), reply, *taps);
    lastSaid_ = reply.said;
    return done || fail(reply.error);
}

bool Driver::drag(const std::string& text) {
    const std::string usage = "drag X,Y X,Y [STEPS]";
    auto args = words(text);
    if (args.size() < 2 || args.size() > 3) return fail("drag needs two points: " + usage);
    auto from = endpoint(args[0], usage);
    if (!from) return false;
    auto to = endpoint(args[1], usage);
    if (!to) return false;
    int steps = kDefaultDragSteps;
    if (args.size() == 3) {
        auto n = UIScreenDescription::index(args[2]);
        // An explicit step count replaces the default of kDefaultDragSteps.
        if (!n || *n < 1 || *n > kMaxSteps) return fail("the steps of a drag are a whole number from 1 to 1000");
        steps = static_cast<int>(*n);
    }
    auto w = frontWindow(*from);
    if (!w) return fail("no window on screen");
    if (alertInFront()) return fail(kAlertInFront);
    // Both ends are taken in the coordinates of the window under the start point, even if the end
    // lies over another window.
    fingersOn(w).drag(inWindow(w, *from), inWindow(w, *to), steps);
    return true;
}

bool Driver::hold(const std::string& text) {
    const std::string usage = "hold X,Y [SECONDS]";
    auto args = words(text);
    if (args.empty() || args.size() > 2) return fail("hold needs a point and at most a number of seconds: " + usage);
    auto point = endpoint(args[0], usage);
    if (!point) return false;
    double seconds = kDefaultHoldSeconds;
    if (args.size() == 2) {
        auto given = number(args[1]);
        // A hold of 0 seconds puts the finger down and lifts it with no time between.
        if (!given || *given < 0 || *given > kMaxHoldSeconds) return fail("a hold lasts from 0 to 60 seconds: " + usage);
        seconds = *given;
    }
    auto w = frontWindow(*point);
    if (!w) return fail("no window on screen");
    if (alertInFront()) return fail(kAlertInFront);
    UIFingers fingers = fingersOn(w);
    fingers.down({inWindow(w, *point)});
    // Time passes with the finger down, so work due during the hold runs before the lift.
    advance(seconds);
    fingers.up();
    return true;
}

bool Driver::swipe(const std::string& text) {
    const std::string usage = "swipe left|right|up|down [TEXT]";
    auto args = words(text);
    auto direction = args.empty() ? std::nullopt : UIScrollViewSwipeFromName(args[0]);
    // An empty or unknown direction, or more than two words, fails here.
    if (!direction || args.size() > 2) return fail("swipe left, right, up or down, across TEXT when given: " + usage);
    if (alertInFront()) return fail(kAlertInFront);
    if (args.size() == 1) {
        // The same flick across the innermost view on screen that scrolls that way.
        UIScreenReply reply;
        reply.passTime = [this](double seconds) { advance(seconds); };
        // An empty result means no view scrolls; otherwise its value tells whether the flick
        // worked.
        auto done = describe().performInnermost("swipe", args[0], reply);
        if (!done) return fail("nothing on screen scrolls");
        return *done || fail(reply.error);
    }
    auto from = endpoint(args[1], usage);
    if (!from) return false;
    auto w = frontWindow(*from);
    if (!w) return fail("no window on screen");
    const CGPoint start = inWindow(w, *from);
    // The end point and move count come from the scroll view helpers, measured within the bounds
    // of the window under the start.
    fingersOn(w).drag(start, UIScrollViewSwipeEndInWindow(*direction, start, w->bounds(), *w), kUIScrollViewSwipeMoves);
    return true;
}

bool Driver::twist(const std::string& text) {
    const std::string usage = "twist X,Y DEGREES";
    auto args = words(text);
    if (args.size() != 2) return fail("twist needs a point and an angle: " + usage);
    auto centre = endpoint(args[0], usage);
    if (!centre) return false;
    auto degrees = number(args[1]);
    if (!degrees || std::fabs(*degrees) > 3600) return fail("the angle of a twist is a number of degrees, at most 3600 either way");
    auto w = frontWindow(*centre);
    if (!w) return fail("no window on screen");
    if (alertInFront()) return fail(kAlertInFront);
    // One step per 5 degrees, rounded up, and at least one. 90 gives 18 steps, 7 gives 2, 0 gives
    // 1, and -90 also gives 18, with the sign kept in the angle.
    int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(*degrees) / kTwistStepDegrees)));
    fingersOn(w).twist(inWindow(w, *centre), kTwistRadius, *degrees, steps);
    return true;
}

bool Driver::rotate(const std::string& text) {
    static const std::pair<const char*, UIDeviceOrientation> names[] = {
        {"portrait", UIDeviceOrientationPortrait},
        {"upside-down", UIDeviceOrientationPortraitUpsideDown},
        {"left", UIDeviceOrientationLandscapeLeft},
        {"right", UIDeviceOrientationLandscapeRight},
    };
    // The whole text must match a name exactly, so " left" with a leading space fails.
    for (auto& [name, orientation] : names)
        if (text == name) {
            UIApplication::sharedApplication()->rotateDevice(orientation);
            return true;
        }
    return fail("rotate portrait, upside-down, left or right");
}
