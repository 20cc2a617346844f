#include "platform/uikit/UIScreenDescription.h"

#include "platform/foundation/PrintableText.h"
#include "platform/uikit/CATextLayer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIFingers.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace {
// A view this faint is not on screen for a finger or an eye.
constexpr CGFloat kInvisibleAlpha = 0.01;
// A fill at least this opaque hides what lies behind it from a finger's search and the also line.
constexpr CGFloat kPaintedOverAlpha = 0.5;
// A fill at least this opaque hides it from an eye reading the screen's lines: what is only dimmed
// still shows.
constexpr CGFloat kHiddenUnderAlpha = 0.9;
// How much of a pixel row an edge may take and leave the row shown: more than the shown part's
// ends are found to (shownPartOf), so a line shown whole is read.
constexpr CGFloat kPixelRowSlack = 0.125;
// How far inside an edge of a view's part the search for what shows of it looks: a sliver thinner
// than this under a bar counts as shown.
constexpr CGFloat kEdgeProbe = 0.0625;
} // namespace

void UIScreenDescription::addLine(std::string line) { lines_.push_back(printable(std::move(line))); }

namespace {
bool standsInFront(const std::shared_ptr<UIView>& front, const std::shared_ptr<UIView>& back);
bool insideClips(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIWindow>& window, CGPoint point);

// Whether a tap on the view meets a disabled control: the first view from it outwards that would
// take the tap (a control, or a view recognizing taps) is a control that is switched off, as the
// options button is while its overlay fades. The screen marks such a name "(disabled)", as it
// marks a disabled tab.
bool meetsDisabledControl(std::shared_ptr<UIView> view) {
    for (; view; view = view->superview()) {
        if (auto control = std::dynamic_pointer_cast<UIControl>(view)) return !control->isEnabled();
        for (const auto& recognizer : view->gestureRecognizers())
            if (std::dynamic_pointer_cast<UITapGestureRecognizer>(recognizer) && recognizer->isEnabled()) return false;
    }
    return false;
}

// Whether touches come down to the view through the views around it: none has them switched off
// (as the share circle has while its disc springs in). A picture drawn in such a view is listed
// "(disabled)" and a tap on it, or on a view inside, is refused. (A picture or a label takes no
// touch itself and lets it through: only the views around count.)
bool takesTouchesNow(const std::shared_ptr<UIView>& view) {
    for (auto around = view ? view->superview() : nullptr; around; around = around->superview())
        if (!around->isUserInteractionEnabled()) return false;
    return true;
}
} // namespace

namespace {
// Whether the line shows the name as a word of its own (not inside a longer word).
bool mentions(const std::string& line, const std::string& name) {
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (auto at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
        const bool startsWord = at == 0 || !word(line[at - 1]) || !word(name.front());
        const std::size_t end = at + name.size();
        const bool endsWord = end == line.size() || !word(line[end]) || !word(name.back());
        if (startsWord && endsWord) return true;
    }
    return false;
}
// Whether a tap on a picture or a text does anything: the view or one around it is a control or
// recognizes taps. (A label or a picture alone lets the touch fall through to nothing.)
bool takesTaps(std::shared_ptr<UIView> view) {
    for (; view; view = view->superview()) {
        if (std::dynamic_pointer_cast<UIControl>(view)) return true;
        for (const auto& recognizer : view->gestureRecognizers())
            if (std::dynamic_pointer_cast<UITapGestureRecognizer>(recognizer)) return true;
    }
    return false;
}
} // namespace

bool UIScreenDescription::namedByALine(const std::string& name) const {
    // As the name shows inside a line (a space at its end stands as it is there) or at a line's
    // end (where that space shows as "\x20").
    std::string inside = printable(name + ".");
    inside.pop_back();
    const std::string atEnd = printable(name);
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
        return mentions(line, inside) || (atEnd != inside && line.size() >= atEnd.size() &&
                                          line.compare(line.size() - atEnd.size(), atEnd.size(), atEnd) == 0 &&
                                          mentions(line, atEnd));
    });
}

std::vector<const UIScreenDescription::Place*> UIScreenDescription::mentionedPlaces() const {
    std::vector<const Place*> mentioned;
    const std::size_t front = layers_.size() - 1;
    for (const auto& p : places_)
        if (p.layer == front && !p.view.expired() && namedByALine(p.name)) mentioned.push_back(&p);
    return mentioned;
}

std::optional<UIScreenDescription::AlsoItem> UIScreenDescription::alsoItem(const Target& target) const {
    auto owner = target.view.lock();
    // Covered, off the screen or painted over: out of a person's sight.
    if (owner && (coverOf(owner) || !UIScreenDescription::seen(owner))) return std::nullopt;
    auto view = place(target.name);
    auto mention = view ? view->screenMention() : std::nullopt;
    // Another name of a control (its image's, its title) lists the control by its own.
    bool controlsName = false;
    if (!view && owner) {
        auto own = owner->screenMention();
        if (own && own->pressable && !own->text.empty()) view = owner, mention = own, controlsName = true;
    }
    std::string item;
    if (!mention || (mention->text != target.name && !controlsName)) item = " [" + printable(target.name) + "]";
    else if (mention->pressable || takesTaps(view)) item = " " + printable(mention->bracketed());
    else return std::nullopt;
    if (meetsDisabledControl(view ? view : owner)) item += " (disabled)";
    return AlsoItem{item, view.get()};
}

bool UIScreenDescription::listed(const Target& target, const std::vector<const Place*>& mentioned) const {
    return namedByALine(target.name) || namedByLines(target, mentioned) || alsoItem(target).has_value();
}

std::string UIScreenDescription::text() const {
    std::string out;
    for (auto& line : lines_) out += line + "\n";
    // Whatever `tap` reaches shows on the screen: what no line names yet (a panel's buttons, a
    // menu's options) is listed last, from the front-most layer, where taps land, each as its
    // view is mentioned ("[button]", "(picture)", "\"text\""). What stands covered is out of reach
    // and not listed; a thing with several names (a button's title, image and label) once.
    const std::size_t front = layers_.size() - 1;
    const auto mentioned = mentionedPlaces();
    std::vector<std::string> seen;
    std::vector<const UIView*> listed;
    std::string also;
    for (const auto& target : targets_) {
        if (target.command || target.alias || target.layer != front) continue;
        if (std::find(seen.begin(), seen.end(), target.name) != seen.end()) continue;
        seen.push_back(target.name);
        if (namedByALine(target.name) || namedByLines(target, mentioned)) continue;
        const auto item = alsoItem(target);
        if (!item) continue;
        if (item->view) {
            if (std::find(listed.begin(), listed.end(), item->view) != listed.end()) continue;
            listed.push_back(item->view);
        }
        also += item->text;
    }
    if (!also.empty()) out += "also:" + also + "\n";
    return out;
}

bool UIScreenDescription::namedByLines(const Target& target, const std::vector<const Place*>& mentioned) const {
    const auto owner = target.view.lock();
    const auto placed = place(target.name);
    for (const auto* p : mentioned) {
        const auto named = p->view.lock();
        if (!named) continue;
        for (const auto& view : {placed, owner}) {
            if (!view) continue;
            // The same thing, or a part of a control the lines name (the mark inside a button).
            if (view == named) return true;
            if (std::dynamic_pointer_cast<UIControl>(named) && view->isDescendantOfView(named.get())) return true;
            // A label for a thing whose own texts the lines show (a row's cell).
            if (view->accessibilityLabel() == target.name && named->isDescendantOfView(view.get())) return true;
        }
    }
    return false;
}

void UIScreenDescription::addTappable(std::string text, TapAction action, std::shared_ptr<UIView> where,
                                      std::optional<CGRect> drawn) {
    if (text.empty() || !action) return;
    targets_.push_back({std::move(text), false, [action = std::move(action)](const std::string&, UIScreenReply& reply) {
                            return action(reply);
                        },
                        layers_.size() - 1, where ? where : currentView(), false, drawn});
}

void UIScreenDescription::addAlias(std::string text, TapAction action, std::shared_ptr<UIView> where,
                                   std::optional<CGRect> drawn) {
    const auto count = targets_.size();
    addTappable(std::move(text), std::move(action), std::move(where), drawn);
    if (targets_.size() > count) targets_.back().alias = true;
}

void UIScreenDescription::addCommand(std::string command, Action action, std::shared_ptr<UIView> where) {
    if (!action) return;
    targets_.push_back({std::move(command), true, std::move(action), layers_.size() - 1, where ? where : currentView(), false, std::nullopt});
}

void UIScreenDescription::beginLayer(std::string name, std::string hint) {
    layers_.push_back({std::move(name), std::move(hint)});
}

void UIScreenDescription::describeWindow(const std::shared_ptr<UIWindow>& window, const std::vector<std::shared_ptr<UIWindow>>& inFront,
                                         const std::shared_ptr<UIView>& keepsEveryTouch) {
    if (!window) return;
    window->layoutIfNeeded();
    // A turned interface says so first (the device's side is the driver's `rotate`).
    static const char* const kTurnedInterfaces[] = {"", "", "upside down", "landscape, turned left", "landscape, turned right"};
    auto displayed = UIApplication::sharedApplication()->displayedInterfaceOrientation();
    if (displayed >= UIInterfaceOrientationPortraitUpsideDown && displayed <= UIInterfaceOrientationLandscapeLeft) {
        auto size = UIScreen::mainScreen()->interfaceBounds().size;
        addLine(std::string("orientation: ") + kTurnedInterfaces[displayed] + ", " + std::to_string(std::lround(size.width)) +
                " by " + std::to_string(std::lround(size.height)) + " points");
    }
    // What stands in front of every window and keeps every touch of the screen (an alert, over
    // the dimmed screen) is all a finger reaches: it alone is described.
    if (keepsEveryTouch) return describeView(keepsEveryTouch);
    auto subviews = window->subviews();
    // A presentation over the whole screen hides what lies beneath it; a sheet leaves it in view
    // (a card over the dimmed screen), unless it paints over the whole screen itself (a panel
    // filling a turned screen) or keeps every touch of it (the dimming around the activity sheet
    // or a card): what it leaves in view then is out of a finger's reach, and not listed.
    std::size_t first = 0;
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        auto controller = subviews[i]->viewController();
        const bool shown = !subviews[i]->isHidden() && subviews[i]->alpha() >= kInvisibleAlpha;
        if (controller && controller->presentingViewController() &&
            (!controller->showsPresenterWhenPresented() || paintsOverWindow(subviews[i], window) ||
             (shown && subviews[i]->isUserInteractionEnabled() && takesEveryTouch(subviews[i], window))))
            first = i;
        else if (!controller && paintsOverWindow(subviews[i], window))
            first = i;
    }
    // A window in front that paints over the whole screen hides this one's views altogether.
    for (const auto& front : inFront) {
        const CGRect f = front->frame(), mine = window->frame();
        if (CGRectGetMinX(f) > CGRectGetMinX(mine) || CGRectGetMinY(f) > CGRectGetMinY(mine) ||
            CGRectGetMaxX(f) < CGRectGetMaxX(mine) || CGRectGetMaxY(f) < CGRectGetMaxY(mine) || front->isHidden())
            continue;
        for (const auto& view : front->subviews())
            if (paintsOverWindow(view, front)) first = subviews.size();
        // So does one that keeps every touch of the screen (a dimmed window around a panel that
        // closes it at a touch outside): no finger reaches what lies behind.
        bool keepsEveryTouch = front->isUserInteractionEnabled() && front->alpha() >= kInvisibleAlpha;
        for (CGFloat fy : {0.02, 0.5, 0.98})
            for (CGFloat fx : {0.02, 0.5, 0.98}) {
                const CGPoint onScreen{CGRectGetMinX(mine) + mine.size.width * fx, CGRectGetMinY(mine) + mine.size.height * fy};
                if (keepsEveryTouch)
                    keepsEveryTouch = front->hitTestWithEvent({onScreen.x - CGRectGetMinX(f), onScreen.y - CGRectGetMinY(f)}, nullptr) != nullptr;
            }
        if (keepsEveryTouch) first = subviews.size();
    }
    // A view that takes every touch over the whole window (an overlay, however light) keeps a
    // finger from all that lies behind it: none of that is listed or found.
    touchTakers_.clear();
    std::vector<std::shared_ptr<UIView>> pending(subviews.begin(), subviews.end());
    while (!pending.empty()) {
        auto v = pending.back();
        pending.pop_back();
        if (v->isHidden() || v->alpha() < kInvisibleAlpha || !v->isUserInteractionEnabled()) continue;
        // A controller's view is a screen of its own: what it hides follows the presentations'
        // rules above (a sheet leaves the screen beneath listed, out of reach in a layer of its own).
        if (auto controller = v->viewController()) {
            if (controller->presentingViewController()) continue;
        } else if (takesEveryTouch(v, window)) {
            touchTakers_.push_back(v);
        }
        for (const auto& s : v->subviews()) pending.push_back(s);
    }
    // Controllers' views in order; a controller shown inside a view of the window's own (a
    // popover) as a screen of its own in front; the other views of the window in the outline.
    std::vector<std::shared_ptr<UIView>> loose;
    for (std::size_t i = first; i < subviews.size(); ++i) {
        auto& view = subviews[i];
        if (view->viewController()) {
            describeView(view);
        } else if (auto embedded = embeddedController(view);
                   embedded && !view->isHidden() && view->alpha() >= kInvisibleAlpha && !behindTouchTaker(view)) {
            addLine("popover:");
            beginLayer("a popover", "act on it, or touch outside it to close it");
            describeViewController(embedded);
        } else {
            loose.insert(loose.begin(), view);
        }
    }
    for (auto& front : inFront) {
        front->layoutIfNeeded();
        // A window in front may name itself (its controller) before its views.
        describingViews_.push_back(front);
        front->describeToScreen(*this);
        describingViews_.pop_back();
        // A controller presented in that window (a store page, say) speaks for its view.
        std::vector<std::shared_ptr<UIView>> outlined;
        auto views = front->subviews();
        for (auto it = views.rbegin(); it != views.rend(); ++it) {
            auto controller = (*it)->viewController();
            if (controller && controller->presentingViewController()) describeView(*it);
            else outlined.push_back(*it);
        }
        outlineViews(outlined);
    }
    outlineViews(loose);
}

bool UIScreenDescription::paintsOverWindow(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIWindow>& window) {
    if (!view || view->isHidden() || view->alpha() < kInvisibleAlpha) return false;
    auto fill = view->backgroundColor();
    CGFloat opacity = view->alpha();
    for (auto v = view->superview(); v && v != window; v = v->superview()) opacity *= v->alpha();
    if (fill && opacity * fill->alpha() >= kHiddenUnderAlpha) {
        const CGRect painted = view->convertRectToView(view->bounds(), window), all = window->bounds();
        if (CGRectGetMinX(painted) <= CGRectGetMinX(all) && CGRectGetMinY(painted) <= CGRectGetMinY(all) &&
            CGRectGetMaxX(painted) >= CGRectGetMaxX(all) && CGRectGetMaxY(painted) >= CGRectGetMaxY(all))
            return true;
    }
    for (const auto& sub : view->subviews())
        if (paintsOverWindow(sub, window)) return true;
    return false;
}

bool UIScreenDescription::takesEveryTouch(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIWindow>& window) {
    const CGRect all = window->bounds(), covered = view->convertRectToView(view->bounds(), window);
    if (CGRectGetMinX(covered) > CGRectGetMinX(all) || CGRectGetMinY(covered) > CGRectGetMinY(all) ||
        CGRectGetMaxX(covered) < CGRectGetMaxX(all) || CGRectGetMaxY(covered) < CGRectGetMaxY(all))
        return false;
    // The touch must come down to it through every view around it, and it must keep it at every
    // point (no hit test of its own that lets one through).
    for (CGFloat fy : {0.02, 0.5, 0.98})
        for (CGFloat fx : {0.02, 0.5, 0.98}) {
            const CGPoint point{all.origin.x + all.size.width * fx, all.origin.y + all.size.height * fy};
            for (auto around = view->superview(); around && around != window; around = around->superview())
                if (around->isHidden() || around->alpha() < kInvisibleAlpha || !around->isUserInteractionEnabled() ||
                    !around->pointInsideWithEvent(around->convertPointFromView(point, window), nullptr))
                    return false;
            if (!view->hitTestWithEvent(view->convertPointFromView(point, window), nullptr)) return false;
        }
    return true;
}

bool UIScreenDescription::behindTouchTaker(const std::shared_ptr<UIView>& view) const {
    return std::any_of(touchTakers_.begin(), touchTakers_.end(),
                       [&](const std::shared_ptr<UIView>& taker) { return standsInFront(taker, view); });
}

std::shared_ptr<UIViewController> UIScreenDescription::embeddedController(const std::shared_ptr<UIView>& view) {
    // Breadth first: the outermost controller's view inside.
    std::vector<std::shared_ptr<UIView>> level = view->subviews();
    while (!level.empty()) {
        std::vector<std::shared_ptr<UIView>> next;
        for (auto& v : level) {
            if (auto c = v->viewController()) return c;
            next.insert(next.end(), v->subviews().begin(), v->subviews().end());
        }
        level = std::move(next);
    }
    return nullptr;
}

void UIScreenDescription::addPlace(const std::shared_ptr<UIView>& view) {
    auto mention = view->screenMention();
    if (mention && !mention->text.empty()) places_.push_back({mention->text, view, layers_.size() - 1, {}});
    if (!view->accessibilityLabel().empty()) places_.push_back({view->accessibilityLabel(), view, layers_.size() - 1, {}});
}

const UIScreenDescription::Place* UIScreenDescription::findPlace(const std::string& text) const {
    for (std::size_t layer = layers_.size(); layer-- > 0;)
        for (auto& p : places_)
            if (p.layer == layer && shows(p.name, text) && !p.view.expired()) return &p;
    return nullptr;
}

std::shared_ptr<UIView> UIScreenDescription::place(const std::string& text) const {
    auto p = findPlace(text);
    return p ? p->view.lock() : nullptr;
}

namespace {
// A point of a layer in the screen's points: through the layer tree to its root (a window's
// layer), then into the screen's coordinates and upright in the interface's orientation.
CGPoint screenPointOf(const CALayer& layer, CGPoint p) {
    auto inRoot = layer.convertPointToLayer(p, nullptr);
    auto root = &layer;
    while (auto parent = root->superlayer()) root = parent.get();
    if (auto window = root->view()) {
        auto f = window->frame();
        inRoot = {inRoot.x + f.origin.x, inRoot.y + f.origin.y};
    }
    return UIScreen::mainScreen()->pointToInterface(inRoot);
}

CGPoint centreOf(const CALayer& layer) {
    auto b = layer.bounds();
    return screenPointOf(layer, {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
}
} // namespace

std::optional<CGPoint> UIScreenDescription::placePoint(const std::string& text) const {
    auto p = findPlace(text);
    if (!p) return std::nullopt;
    if (auto drawn = p->drawn.lock()) return centreOf(*drawn);
    auto view = p->view.lock();
    // Where a finger meets it, as `tap` presses it: the middle of what shows of it.
    if (auto window = view->window(); window && view != window)
        if (auto at = reachPoint(view)) {
            auto f = window->frame();
            return UIScreen::mainScreen()->pointToInterface({at->x + f.origin.x, at->y + f.origin.y});
        }
    return centreOf(*view->layer());
}

bool UIScreenDescription::shownInWindow(const CALayer& layer, const std::shared_ptr<UIView>& host) {
    auto window = host ? host->window() : nullptr;
    if (!window) return true;
    // The layer's middle, in the window's coordinates: a layer carried off the screen (a disc that
    // slid out past the edge, its window not yet gone) shows nothing an eye finds there.
    const auto b = layer.bounds();
    const CGPoint point =
        layer.convertPointToLayer({CGRectGetMidX(b), CGRectGetMidY(b)}, window->layer());
    const bool inHost = host == window || insideClips(host, window, point);
    if (!inHost || !CGRectContainsPoint(window->bounds(), point)) return false;
    if (host == window || !host->clipsToBounds()) return true;
    return CGRectContainsPoint(host->bounds(), host->convertPointFromView(point, window));
}

void UIScreenDescription::describeLayers(const std::shared_ptr<CALayer>& layer, std::size_t depth, bool outline) {
    auto children = layer->sublayers();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto& child = *it;
        if (child->view() || child->isHidden() || child->opacity() < kInvisibleAlpha) continue;
        auto name = child->screenName();
        auto host = layer;
        while (host && !host->view()) host = host->superlayer();
        if (!name.empty() && host && shownInWindow(*child, host->view()->self<UIView>())) {
            auto view = host->view()->self<UIView>();
            if (outline) {
                if (!outlined_) addLine("views:");
                outlined_ = true;
                auto textLayer = dynamic_cast<CATextLayer*>(child.get());
                bool text = textLayer && !textLayer->string().empty();
                addLine(std::string(2 * (depth + 1), ' ') + UIScreenMention{name, false, text}.bracketed() +
                        (!text && !(view->isUserInteractionEnabled() && takesTouchesNow(view)) ? " (disabled)" : ""));
            }
            places_.push_back({name, view, layers_.size() - 1, child});
            std::weak_ptr<CALayer> weak = child;
            addTappable(name, [weak](UIScreenReply& reply) {
                auto drawn = weak.lock();
                if (!drawn) return reply.refuse("it is gone");
                auto root = drawn;
                while (auto parent = root->superlayer()) root = parent;
                auto window = root->view() ? std::dynamic_pointer_cast<UIWindow>(root->view()->self<UIView>()) : nullptr;
                if (!window) return reply.refuse("it is not on screen");
                auto p = UIScreen::mainScreen()->pointFromInterface(centreOf(*drawn));
                auto f = window->frame();
                return touchAt(window, {p.x - f.origin.x, p.y - f.origin.y}, reply);
            }, view);
        }
        describeLayers(child, name.empty() ? depth : depth + 1, outline);
    }
}

bool UIScreenDescription::centreOnScreen(const UIView& view) {
    auto w = view.window();
    if (!w) return true;
    auto b = view.bounds();
    return CGRectContainsPoint(w->bounds(), view.convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), w));
}

void UIScreenDescription::addPictureTarget(const std::shared_ptr<UIView>& view) {
    addPlace(view);
    auto mention = view->screenMention();
    if (!mention || mention->pressable || mention->isText || mention->text.empty() || mention->text == "image") return;
    if (!centreOnScreen(*view)) return;
    addTappable(mention->text, [view](UIScreenReply& reply) { return touch(view, reply); }, view);
}

void UIScreenDescription::outlineViews(const std::vector<std::shared_ptr<UIView>>& frontFirst) {
    for (auto& view : frontFirst) outlineView(view, 0);
}

void UIScreenDescription::outlineView(const std::shared_ptr<UIView>& view, std::size_t depth) {
    if (!view || view->isHidden() || view->alpha() < kInvisibleAlpha || behindTouchTaker(view)) return;
    const std::size_t linesBefore = lines_.size();
    describingViews_.push_back(view);
    view->describeToScreen(*this);
    describingViews_.pop_back();
    // A view that speaks for itself in lines of its own (a sheet naming its title and buttons)
    // speaks for what it holds: its parts are reached by their names but not outlined again.
    // What its lines cannot say, a state a part shows by itself (a spinner spinning over a movie),
    // is still outlined where an eye finds it.
    if (lines_.size() > linesBefore) {
        addPictureTarget(view);
        describeLayers(view->layer(), 0, false);
        auto subviews = view->subviews();
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) describeView(*it);
        std::vector<std::shared_ptr<UIView>> parts(subviews.begin(), subviews.end());
        while (!parts.empty()) {
            auto part = parts.back();
            parts.pop_back();
            if (part->isHidden() || part->alpha() < kInvisibleAlpha) continue;
            auto shown = part->screenMention();
            if (shown && shown->showsState && inSight(part)) {
                if (!outlined_) addLine("views:");
                outlined_ = true;
                addLine(std::string(2 * (depth + 1), ' ') + shown->bracketed());
            }
            for (const auto& s : part->subviews()) parts.push_back(s);
        }
        return;
    }
    addPictureTarget(view);
    auto mention = view->screenMention();
    // What lies out of sight (past the screen's edge, say) is not listed; what it holds may be. A
    // mention nothing presses (a spinner, a picture) is listed where an eye finds it, whether or
    // not a finger would reach it there.
    if (mention && !mention->text.empty() && (mention->pressable ? seen(view) : inSight(view))) {
        if (!outlined_) addLine("views:");
        outlined_ = true;
        addLine(std::string(2 * (depth + 1), ' ') + mention->bracketed() +
                (mention->pressable && meetsDisabledControl(view) ? " (disabled)" : ""));
        ++depth;
    }
    describeLayers(view->layer(), depth, true);
    auto subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) outlineView(*it, depth);
}

void UIScreenDescription::describeViewController(const std::shared_ptr<UIViewController>& controller) {
    if (!controller || std::count(describing_.begin(), describing_.end(), controller.get())) return;
    if (controller->isViewLoaded() && behindTouchTaker(controller->view())) return;
    describing_.push_back(controller.get());
    describingViews_.push_back(controller->isViewLoaded() ? controller->view() : currentView());
    controller->describeToScreen(*this);
    describingViews_.pop_back();
    describing_.pop_back();
}

void UIScreenDescription::describeView(const std::shared_ptr<UIView>& view) {
    if (!view || view->isHidden() || view->alpha() < kInvisibleAlpha || behindTouchTaker(view)) return;
    auto owner = view->viewController();
    // A child controller's view: the controller speaks for it (and for its bars).
    if (owner && !std::count(describing_.begin(), describing_.end(), owner.get())) return describeViewController(owner);
    describingViews_.push_back(view);
    view->describeToScreen(*this);
    describingViews_.pop_back();
    addPictureTarget(view);
    describeLayers(view->layer(), 0, false);
    auto subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) describeView(*it);
}

const UIScreenDescription::Target* UIScreenDescription::find(const std::string& name, bool command) const {
    for (auto& target : targets_)
        if (target.layer == layers_.size() - 1 && target.command == command && (command ? target.name == name : shows(target.name, name)))
            return &target;
    return nullptr;
}

bool UIScreenDescription::act(const Target& target, const std::string& argument, UIScreenReply& reply) {
    // A finger meant for something covered meets what is in front of it, as on the device.
    if (auto view = target.view.lock())
        if (auto cover = coverOf(view)) return touchAt(cover->window, cover->point, reply);
    return target.action(argument, reply);
}

namespace {
// Whether `front` stands in front of `back` in their window: of the two branches from the view
// both lie in, the later subview is drawn (and touched) first.
bool standsInFront(const std::shared_ptr<UIView>& front, const std::shared_ptr<UIView>& back) {
    std::vector<UIView*> backChain;
    for (auto v = back; v; v = v->superview()) backChain.push_back(v.get());
    std::shared_ptr<UIView> child; // the subview of `v` on the way up from `front`
    for (auto v = front; v; child = v, v = v->superview()) {
        auto common = std::find(backChain.begin(), backChain.end(), v.get());
        if (common == backChain.end()) continue;
        // One inside the other: neither covers the other.
        if (!child || common == backChain.begin()) return false;
        const UIView* backChild = *(common - 1);
        const auto& siblings = v->subviews();
        auto frontAt = std::find(siblings.begin(), siblings.end(), child);
        auto backAt = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == backChild; });
        return frontAt > backAt;
    }
    return false;
}
} // namespace

std::optional<UIScreenDescription::Cover> UIScreenDescription::coverOf(const std::shared_ptr<UIView>& view) {
    auto window = view ? view->window() : nullptr;
    if (!window || view == window) return std::nullopt;
    // A finger presses the view at its place, the middle of its part that shows; what stands in
    // front of it there takes the finger.
    if (reachPoint(view, std::nullopt, false)) return std::nullopt;
    CGRect visible = view->convertRectToView(view->bounds(), window);
    for (auto v = view->superview(); v && v != window; v = v->superview())
        if (v->clipsToBounds()) visible = CGRectIntersection(visible, v->convertRectToView(v->bounds(), window));
    visible = CGRectIntersection(visible, window->bounds());
    if (CGRectIsEmpty(visible)) return std::nullopt;
    const CGPoint point{CGRectGetMidX(visible), CGRectGetMidY(visible)};
    const CGPoint onScreen{point.x + window->frame().origin.x, point.y + window->frame().origin.y};
    for (auto& other : UIApplication::sharedApplication()->windowsInFrontOf(window)) {
        const CGPoint inOther{onScreen.x - other->frame().origin.x, onScreen.y - other->frame().origin.y};
        other->layoutIfNeeded();
        if (other->hitTestWithEvent(inOther, nullptr)) return Cover{other, inOther};
    }
    auto hit = window->hitTestWithEvent(point, nullptr);
    if (!hit || hit == view || hit->isDescendantOfView(view.get()) || view->isDescendantOfView(hit.get())) return std::nullopt;
    if (!standsInFront(hit, view)) return std::nullopt;
    return Cover{window, point};
}

namespace {
// How opaque the view shows: its alpha times those of its superviews (0 when one is hidden).
CGFloat shownOpacity(const UIView* view) {
    CGFloat opacity = 1;
    for (std::shared_ptr<UIView> parent; view; parent = view->superview(), view = parent.get()) {
        if (view->isHidden()) return 0;
        opacity *= view->alpha();
    }
    return opacity;
}

// Whether the view paints over the window's point so that what lies behind does not show: its
// picture, or its filled background, at least half opaque.
bool paintsOver(const UIView& view, CGPoint inWindow, const std::shared_ptr<UIWindow>& window,
                CGFloat threshold = kPaintedOverAlpha) {
    const auto p = view.convertPointFromView(inWindow, window);
    const auto b = view.bounds();
    if (!CGRectContainsPoint(b, p)) return false;
    const CGFloat opacity = shownOpacity(&view);
    if (auto picture = dynamic_cast<const UIImageView*>(&view); picture && picture->image())
        if (opacity >= threshold &&
            CGRectContainsPoint(UIViewContentModeRect(picture->contentMode(), picture->image()->size(), b), p))
            return true;
    auto fill = view.backgroundColor();
    return fill && opacity * fill->alpha() >= threshold;
}

// A view drawn in front of `view` that paints over the window's point, if any.
bool paintedOver(const std::shared_ptr<UIView>& view, CGPoint point, const std::shared_ptr<UIWindow>& window,
                 CGFloat threshold = kPaintedOverAlpha) {
    std::vector<std::shared_ptr<UIView>> pending{window};
    while (!pending.empty()) {
        auto v = pending.back();
        pending.pop_back();
        if (v->isHidden() || v->alpha() < kInvisibleAlpha || v == view) continue;
        const bool around = view->isDescendantOfView(v.get());
        if (!around && standsInFront(v, view) && paintsOver(*v, point, window, threshold)) return true;
        for (const auto& s : v->subviews()) pending.push_back(s);
    }
    // Windows in front (a sheet's, an alert's) paint over it as well.
    const CGPoint onScreen{point.x + window->frame().origin.x, point.y + window->frame().origin.y};
    for (auto& other : UIApplication::sharedApplication()->windowsInFrontOf(window)) {
        if (other->isHidden()) continue;
        const CGPoint inOther{onScreen.x - other->frame().origin.x, onScreen.y - other->frame().origin.y};
        std::vector<std::shared_ptr<UIView>> inFront{other};
        while (!inFront.empty()) {
            auto v = inFront.back();
            inFront.pop_back();
            if (v->isHidden() || v->alpha() < kInvisibleAlpha) continue;
            if (paintsOver(*v, inOther, other, threshold)) return true;
            for (const auto& s : v->subviews()) inFront.push_back(s);
        }
    }
    return false;
}
} // namespace

namespace {
// Whether a finger at the window's point meets the view: no window in front takes it, and what
// the window's hit test finds there is the view, a part of it, or a view around it that lets the
// touch through to it (a label, a picture); nothing else standing in front of it.
bool fingerMeets(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIWindow>& window, CGPoint point) {
    const CGPoint onScreen{point.x + window->frame().origin.x, point.y + window->frame().origin.y};
    for (auto& other : UIApplication::sharedApplication()->windowsInFrontOf(window)) {
        other->layoutIfNeeded();
        if (other->hitTestWithEvent({onScreen.x - other->frame().origin.x, onScreen.y - other->frame().origin.y}, nullptr))
            return false;
    }
    // A finger goes down to a view only through views around it that let it in there: one that
    // refuses the point (a menu parked off the edge that answers at its tip alone) or takes no
    // touches passes the finger to whatever lies behind.
    for (auto around = view->superview(); around && around != window; around = around->superview())
        if (around->isHidden() || !around->isUserInteractionEnabled() ||
            !around->pointInsideWithEvent(around->convertPointFromView(point, window), nullptr))
            return false;
    auto hit = window->hitTestWithEvent(point, nullptr);
    return !(hit && hit != view && !hit->isDescendantOfView(view.get()) && !view->isDescendantOfView(hit.get()) &&
             standsInFront(hit, view));
}

// Whether what a finger meets at the window's point instead of the view paints there, however
// faintly (a dimming that keeps the touch, in the view's window or one in front): what lies
// under it is neither seen for what it is nor reached.
bool keptUnderDimming(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIWindow>& window, CGPoint point) {
    const CGPoint onScreen{point.x + window->frame().origin.x, point.y + window->frame().origin.y};
    for (auto& other : UIApplication::sharedApplication()->windowsInFrontOf(window)) {
        other->layoutIfNeeded();
        const CGPoint inOther{onScreen.x - other->frame().origin.x, onScreen.y - other->frame().origin.y};
        for (auto hit = other->hitTestWithEvent(inOther, nullptr); hit; hit = hit->superview())
            if (paintsOver(*hit, inOther, other, kInvisibleAlpha)) return true;
    }
    auto hit = window->hitTestWithEvent(point, nullptr);
    if (!hit || hit == view || hit->isDescendantOfView(view.get()) || view->isDescendantOfView(hit.get()) || !standsInFront(hit, view))
        return false;
    for (auto v = hit; v && v != window && !view->isDescendantOfView(v.get()); v = v->superview())
        if (paintsOver(*v, point, window, kInvisibleAlpha)) return true;
    return false;
}

// Whether the window's point lies where the view can show: inside the window and inside every
// ancestor that clips.
bool insideClips(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIWindow>& window, CGPoint point) {
    if (!CGRectContainsPoint(window->bounds(), point)) return false;
    for (auto v = view->superview(); v && v != window; v = v->superview())
        if (v->clipsToBounds() && !CGRectContainsPoint(v->bounds(), v->convertPointFromView(point, window))) return false;
    return true;
}

// The part of the view's rect (in its own coordinates) inside the window and every ancestor that
// clips, in the window's coordinates; empty when none is.
CGRect clippedRect(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIWindow>& window, const CGRect& r) {
    CGRect visible = CGRectIntersection(view->convertRectToView(r, window), window->bounds());
    for (auto v = view->superview(); v && v != window && !CGRectIsEmpty(visible); v = v->superview())
        if (v->clipsToBounds()) visible = CGRectIntersection(visible, v->convertRectToView(v->bounds(), window));
    return visible;
}

// The middle of the part of the view's rect that the edges leave (clippedRect).
std::optional<CGPoint> shownMiddle(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIWindow>& window, const CGRect& r) {
    const CGRect visible = clippedRect(view, window, r);
    if (CGRectIsEmpty(visible)) return std::nullopt;
    const CGPoint middle{CGRectGetMidX(visible), CGRectGetMidY(visible)};
    if (!insideClips(view, window, middle)) return std::nullopt;
    return middle;
}

// The part of the view's rect that shows to a finger (and, with `eye`, to an eye): what the edges
// leave (clippedRect) less what stands in front, a bar a finger meets instead, a menu's tip, a
// picture painted over it. Taken as the longest stretch shown down through the middle of what the
// edges leave and then across at that stretch's middle (or across first, then down: the larger),
// its ends found to a fraction of a point, so a row half under a bar shows as the strip below it
// and a button under a tip as what the tip leaves. Nullopt when nothing of it shows there.
std::optional<CGRect> shownPartOf(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIWindow>& window, const CGRect& r,
                                  bool eye) {
    const CGRect visible = clippedRect(view, window, r);
    if (CGRectIsEmpty(visible)) return std::nullopt;
    auto shownAt = [&](CGPoint p) {
        return insideClips(view, window, p) && fingerMeets(view, window, p) && !(eye && paintedOver(view, p, window));
    };
    const CGFloat midX = CGRectGetMidX(visible), midY = CGRectGetMidY(visible);
    // The common case first: the middle and a point inside each edge's middle show, so all does.
    const CGFloat ix = std::min<CGFloat>(kEdgeProbe, visible.size.width / 4), iy = std::min<CGFloat>(kEdgeProbe, visible.size.height / 4);
    if (shownAt({midX, midY}) && shownAt({CGRectGetMinX(visible) + ix, midY}) && shownAt({CGRectGetMaxX(visible) - ix, midY}) &&
        shownAt({midX, CGRectGetMinY(visible) + iy}) && shownAt({midX, CGRectGetMaxY(visible) - iy}))
        return visible;
    // The longest shown stretch from `from` to `to` along one axis (the nearer to the middle of
    // two as long), as the coordinates of its ends along that axis.
    auto stretch = [&](bool down, CGFloat across, CGFloat from, CGFloat to) -> std::optional<std::pair<CGFloat, CGFloat>> {
        auto point = [&](CGFloat along) { return down ? CGPoint{across, along} : CGPoint{along, across}; };
        const int samples = std::clamp(static_cast<int>(std::ceil((to - from) / 2)), 3, 64);
        const CGFloat step = (to - from) / samples;
        int bestFirst = -1, bestLast = -1, first = -1;
        auto better = [&](int a, int b) {
            if (bestFirst < 0 || b - a > bestLast - bestFirst) return true;
            if (b - a < bestLast - bestFirst) return false;
            const CGFloat middle = samples / 2.0;
            return std::abs((a + b) / 2.0 - middle) < std::abs((bestFirst + bestLast) / 2.0 - middle);
        };
        for (int i = 0; i <= samples; ++i) {
            const bool shown = i < samples && shownAt(point(from + (i + 0.5) * step));
            if (shown && first < 0) first = i;
            if (!shown && first >= 0) {
                if (better(first, i - 1)) bestFirst = first, bestLast = i - 1;
                first = -1;
            }
        }
        if (bestFirst < 0) return std::nullopt;
        // Each end to within a 64th of a step, between the last sample shown and the next (or the
        // end of the range, when something covers a sliver of it beyond the last sample).
        auto edge = [&](CGFloat inside, CGFloat outside) {
            for (int i = 0; i < 6; ++i) {
                const CGFloat half = (inside + outside) / 2;
                (shownAt(point(half)) ? inside : outside) = half;
            }
            return inside;
        };
        const CGFloat a = from + (bestFirst + 0.5) * step, b = from + (bestLast + 0.5) * step;
        const bool fromShown = bestFirst == 0 && shownAt(point(from + std::min(kEdgeProbe, step / 4)));
        const bool toShown = bestLast == samples - 1 && shownAt(point(to - std::min(kEdgeProbe, step / 4)));
        return std::pair{fromShown ? from : edge(a, bestFirst == 0 ? from : a - step), toShown ? to : edge(b, bestLast == samples - 1 ? to : b + step)};
    };
    std::optional<CGRect> best;
    for (const bool downFirst : {true, false}) {
        const auto one = downFirst ? stretch(true, midX, CGRectGetMinY(visible), CGRectGetMaxY(visible))
                                   : stretch(false, midY, CGRectGetMinX(visible), CGRectGetMaxX(visible));
        if (!one) continue;
        const CGFloat at = (one->first + one->second) / 2;
        const auto other = downFirst ? stretch(false, at, CGRectGetMinX(visible), CGRectGetMaxX(visible))
                                     : stretch(true, at, CGRectGetMinY(visible), CGRectGetMaxY(visible));
        if (!other) continue;
        const CGRect part = downFirst ? CGRectMake(other->first, one->first, other->second - other->first, one->second - one->first)
                                      : CGRectMake(one->first, other->first, one->second - one->first, other->second - other->first);
        if (!best || part.size.width * part.size.height > best->size.width * best->size.height) best = part;
    }
    if (!best || !shownAt({CGRectGetMidX(*best), CGRectGetMidY(*best)})) return std::nullopt;
    return best;
}

// An eye finds a view for what it is only when the edges of the screen (or of a view that clips)
// and what is painted in front leave its middle half whole (its frame holds some room around what
// it shows). (A view larger than the window that way, a backdrop, is read by what shows.) A
// measured line of text is read whole or not at all (reachPoint).
bool wholeForAnEye(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIWindow>& window, const CGRect& r,
                   CGFloat paintThreshold) {
    const CGRect inWindow = view->convertRectToView(r, window), all = window->bounds();
    const bool across = inWindow.size.width <= all.size.width, down = inWindow.size.height <= all.size.height;
    auto inset = [](CGFloat side) { return side / 4; };
    const CGFloat dx = inset(r.size.width), dy = inset(r.size.height);
    const CGPoint middle{CGRectGetMidX(r), CGRectGetMidY(r)};
    const std::pair<bool, CGPoint> points[] = {{across, {r.origin.x + dx, middle.y}}, {across, {CGRectGetMaxX(r) - dx, middle.y}},
                                               {down, {middle.x, r.origin.y + dy}}, {down, {middle.x, CGRectGetMaxY(r) - dy}}};
    for (const auto& [checked, local] : points) {
        if (!checked) continue;
        const CGPoint point = view->convertPointToView(local, window);
        if (!insideClips(view, window, point) || paintedOver(view, point, window, paintThreshold)) return false;
    }
    return true;
}
} // namespace

std::optional<CGPoint> UIScreenDescription::reachPoint(const std::shared_ptr<UIView>& view, std::optional<CGRect> rect, bool eye) {
    auto window = view ? view->window() : nullptr;
    if (!window) return std::nullopt;
    const CGRect r = rect.value_or(view->bounds());
    if (CGRectIsEmpty(r)) return std::nullopt;
    const auto part = shownPartOf(view, window, r, eye);
    if (!part) return std::nullopt;
    // A measured line of text is read only whole: its shown part is all of it, to within a point.
    if (eye && rect) {
        const CGRect all = view->convertRectToView(r, window);
        if (CGRectGetMinX(*part) > CGRectGetMinX(all) + 1 || CGRectGetMaxX(*part) < CGRectGetMaxX(all) - 1 ||
            CGRectGetMinY(*part) > CGRectGetMinY(all) + 1 || CGRectGetMaxY(*part) < CGRectGetMaxY(all) - 1)
            return std::nullopt;
    }
    return CGPoint{CGRectGetMidX(*part), CGRectGetMidY(*part)};
}

std::optional<CGRect> UIScreenDescription::shownPart(const std::shared_ptr<UIView>& view, std::optional<CGRect> rect) {
    auto window = view ? view->window() : nullptr;
    if (!window || view == window) return std::nullopt;
    const CGRect r = rect.value_or(view->bounds());
    if (CGRectIsEmpty(r) || shownOpacity(view.get()) < kInvisibleAlpha) return std::nullopt;
    const auto part = shownPartOf(view, window, r, true);
    if (!part) return std::nullopt;
    return view->convertRectFromView(*part, window);
}

bool UIScreenDescription::readsLine(const std::shared_ptr<UIView>& view, const CGRect& letters, CGFloat inkUnderBaseline) {
    auto window = view ? view->window() : nullptr;
    if (CGRectIsEmpty(letters) || !window) return false;
    // Heights in the picture's pixels: the view's y as the display draws it upright.
    auto screen = UIScreen::mainScreen();
    auto toPicture = [&](CGPoint p) { return screen->pointToInterface(view->convertPointToView(p, window)); };
    const CGPoint origin = toPicture({0, 0}), across = toPicture({1, 0}), down = toPicture({0, 1});
    const CGFloat scale = std::max<CGFloat>(screen->scale(), 1), perPoint = (down.y - origin.y) * scale;
    constexpr CGFloat kFlat = 1e-6;
    CGRect ink = letters;
    if (std::abs(across.y - origin.y) <= kFlat && std::abs(down.x - origin.x) <= kFlat && perPoint > 0) {
        // The drawing sets the baseline on the nearest whole pixel and the letters with it: the
        // ink fills the pixel rows from the one holding the letters' top down to the baseline's,
        // and the row under it when the ink reaches there.
        auto pixelY = [&](CGFloat y) { return origin.y * scale + y * perPoint; };
        auto pointY = [&](CGFloat pixel) { return (pixel - origin.y * scale) / perPoint; };
        const CGFloat baseline = pixelY(CGRectGetMaxY(letters) - std::min<CGFloat>(inkUnderBaseline, 0));
        const CGFloat drawnBaseline = std::floor(baseline + 0.5), shift = drawnBaseline - baseline;
        const CGFloat firstRow = std::floor(pixelY(CGRectGetMinY(letters)) + shift);
        const CGFloat rowsEnd = inkUnderBaseline > 0 ? drawnBaseline + 1 : std::ceil(pixelY(CGRectGetMaxY(letters)) + shift);
        ink.origin.y = pointY(firstRow);
        ink.size.height = pointY(rowsEnd) - ink.origin.y;
    }
    const auto part = shownPart(view, ink);
    const CGFloat slack = kPixelRowSlack / scale;
    return part && CGRectGetMinY(*part) <= CGRectGetMinY(ink) + slack && CGRectGetMaxY(*part) >= CGRectGetMaxY(ink) - slack &&
           CGRectGetMinX(*part) <= CGRectGetMidX(letters) && CGRectGetMidX(letters) <= CGRectGetMaxX(*part);
}

bool UIScreenDescription::inSight(const std::shared_ptr<UIView>& view) {
    auto window = view ? view->window() : nullptr;
    if (!window || view == window) return true;
    if (shownOpacity(view.get()) < kInvisibleAlpha) return false;
    const CGRect r = view->bounds();
    if (CGRectIsEmpty(r)) return false;
    const auto point = shownMiddle(view, window, r);
    return point && wholeForAnEye(view, window, r, kHiddenUnderAlpha) && !paintedOver(view, *point, window, kHiddenUnderAlpha) &&
           !keptUnderDimming(view, window, *point);
}

bool UIScreenDescription::seen(const std::shared_ptr<UIView>& view, std::optional<CGRect> rect) {
    auto window = view ? view->window() : nullptr;
    if (!window || view == window) return true;
    if (shownOpacity(view.get()) < kInvisibleAlpha) return false;
    return reachPoint(view, rect).has_value();
}

std::string UIScreenDescription::controlInLine(const std::shared_ptr<UIView>& control, const std::string& name) {
    if (!control || control->isHidden() || !seen(control)) return "";
    return " [" + name + "]" + (meetsDisabledControl(control) ? " (disabled)" : "");
}

bool UIScreenDescription::covered(UIScreenReply& reply) const {
    auto& top = layers_.back();
    return reply.refuse(top.name + " is in front of the screen: " + top.hint);
}

bool UIScreenDescription::tap(const std::string& text, UIScreenReply& reply) const {
    // What is out of sight (off the screen, painted over) is not found by its name; what a
    // finger would meet something else in front of is (act lands the finger there). A name the
    // screen lists wins over another name of a control listed otherwise (a folder "Back" over
    // the back button listed as "[< Documents]").
    // Only what the screen lists is pressed by its name, judged as the listing judges it: a row
    // whose title cannot be read is not found by a label inside it that a finger could reach.
    if (auto target = tapTarget(text)) {
        auto view = target->view.lock();
        if (view && view->window() && !takesTouchesNow(view) && inSight(view)) return reply.refuse("that control is disabled");
        return act(*target, "", reply);
    }
    if (layers_.size() > 1) return covered(reply);
    return reply.refuse("nothing on screen shows " + quoted(text));
}

const UIScreenDescription::Target* UIScreenDescription::tapTarget(const std::string& text) const {
    const auto mentioned = mentionedPlaces();
    for (const bool aliases : {false, true})
        for (auto& target : targets_) {
            if (target.layer != layers_.size() - 1 || target.command || target.alias != aliases || !shows(target.name, text)) continue;
            auto view = target.view.lock();
            if (view && view->window() && !takesTouchesNow(view) && inSight(view)) return &target;
            if (view && coverOf(view)) return &target;
            if (!view || (seen(view) && (target.alias || listed(target, mentioned)))) return &target;
        }
    return nullptr;
}

std::optional<CGPoint> UIScreenDescription::tapPoint(const std::string& text) const {
    auto target = tapTarget(text);
    if (!target) return std::nullopt;
    auto view = target->view.lock();
    auto window = view ? view->window() : nullptr;
    if (view && !window && !view->superview() && target->drawn) {
        const auto f = view->frame();
        return CGPoint{f.origin.x + CGRectGetMidX(*target->drawn), f.origin.y + CGRectGetMidY(*target->drawn)};
    }
    if (!window || view == window) return placePoint(text);
    auto inScreen = [](const std::shared_ptr<UIWindow>& w, CGPoint p) {
        auto f = w->frame();
        return UIScreen::mainScreen()->pointToInterface({p.x + f.origin.x, p.y + f.origin.y});
    };
    if (auto cover = coverOf(view)) return inScreen(cover->window, cover->point);
    if (target->drawn) {
        auto at = reachPoint(view, target->drawn, false);
        return at ? std::optional<CGPoint>(inScreen(window, *at)) : std::nullopt;
    }
    // A thing shown by that name inside the target's view (a row's title): where it shows.
    if (auto place = findPlace(text))
        if (auto shown = place->view.lock(); shown && (shown == view || shown->isDescendantOfView(view.get()))) return placePoint(text);
    if (auto at = reachPoint(view)) return inScreen(window, *at);
    return placePoint(text);
}

std::optional<bool> UIScreenDescription::pressDrawnAt(CGPoint point, const std::shared_ptr<UIWindow>& front,
                                                      UIScreenReply& reply) const {
    const auto mentioned = mentionedPlaces();
    const CGPoint onScreen = UIScreen::mainScreen()->pointFromInterface(point);
    for (auto& target : targets_) {
        if (target.layer != layers_.size() - 1 || target.command || !target.drawn) continue;
        auto view = target.view.lock();
        auto window = view ? view->window() : nullptr;
        // A view in front of every window on its own (the alert) stands upright in the
        // interface's points, where it is painted.
        if (view && !window && !view->superview() && target.layer > 0) {
            const auto f = view->frame();
            if (!CGRectContainsPoint(*target.drawn, {point.x - f.origin.x, point.y - f.origin.y})) continue;
            return target.action("", reply);
        }
        // Beneath a layer of its own (a sheet) nothing else takes the finger; else the control's
        // window must be the one the finger meets.
        if (!window || (target.layer == 0 && window != front)) continue;
        const auto f = window->frame();
        const CGPoint inView = view->convertPointFromView({onScreen.x - f.origin.x, onScreen.y - f.origin.y}, window);
        auto shown = shownPart(view, target.drawn);
        if (!shown || !CGRectContainsPoint(*shown, inView)) continue;
        if (!takesTouchesNow(view) || !seen(view, target.drawn) || !(target.alias || listed(target, mentioned))) continue;
        return target.action("", reply);
    }
    return std::nullopt;
}

std::optional<bool> UIScreenDescription::perform(const std::string& command, const std::string& argument,
                                                 UIScreenReply& reply) const {
    // What something in front keeps from a finger (a grid under an open dropdown) takes no
    // command, as it is not listed: the command finds nothing rather than touching what is in front.
    for (auto& target : targets_) {
        if (target.layer != layers_.size() - 1 || !target.command || target.name != command) continue;
        if (auto view = target.view.lock(); view && coverOf(view)) continue;
        return target.action(argument, reply);
    }
    if (layers_.size() > 1) return covered(reply);
    return std::nullopt;
}

std::optional<bool> UIScreenDescription::performInnermost(const std::string& command, const std::string& argument,
                                                         UIScreenReply& reply) const {
    std::optional<std::string> firstRefusal;
    for (auto it = targets_.rbegin(); it != targets_.rend(); ++it) {
        if (it->layer != layers_.size() - 1 || !it->command || it->name != command) continue;
        UIScreenReply attempt;
        attempt.passTime = reply.passTime;
        if (it->action(argument, attempt)) {
            reply = attempt;
            return true;
        }
        if (!firstRefusal) firstRefusal = attempt.error;
    }
    if (firstRefusal) return reply.refuse(*firstRefusal);
    if (layers_.size() > 1) return covered(reply);
    return std::nullopt;
}

bool UIScreenDescription::touch(const std::shared_ptr<UIView>& view, UIScreenReply& reply) {
    auto root = view;
    while (auto parent = root->superview()) root = parent;
    auto b = view->bounds();
    CGPoint center{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    CGPoint inRoot = view->convertPointToView(center, nullptr);
    // Where the view shows only in part, the finger presses that part, as the screen lists it.
    if (auto window = std::dynamic_pointer_cast<UIWindow>(root)) {
        auto at = reachPoint(view);
        if (!at) at = reachPoint(view, std::nullopt, false);
        return touchAt(window, at.value_or(inRoot), reply);
    }
    return offerTap(root->hitTestWithEvent(inRoot, nullptr), view, nullptr, inRoot, reply);
}

bool UIScreenDescription::touchAt(const std::shared_ptr<UIWindow>& window, CGPoint point, UIScreenReply& reply, long tapCount) {
    UIFingers fingers(window);
    fingers.tap(point, tapCount);
    if (fingers.taken()) return true;
    auto hit = fingers.touches().front()->view();
    if (!hit) return reply.refuse("nothing to tap there");
    return offerTap(hit, hit, window, point, reply);
}

bool UIScreenDescription::offerTap(std::shared_ptr<UIView> hit, const std::shared_ptr<UIView>& fallback,
                                   const std::shared_ptr<UIWindow>& window, CGPoint point, UIScreenReply& reply) {
    if (!hit) hit = fallback;
    auto touch = std::make_shared<UITouch>(window, hit, point);
    auto event = std::make_shared<UIEvent>(UIEventTypeTouches, UIEventSubtypeNone, std::vector<std::shared_ptr<UITouch>>{touch});
    for (auto v = hit; v; v = v->superview()) {
        switch (v->tapWithEvent(event, reply)) {
        case UIView::TapOutcome::Taken: return true;
        case UIView::TapOutcome::Refused: return false;
        case UIView::TapOutcome::Passed: break;
        }
    }
    return reply.refuse("nothing to tap there");
}

std::optional<long> UIScreenDescription::index(const std::string& text) {
    long n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || text[0] < '0' || text[0] > '9' || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

std::string UIScreenDescription::stackedWord(const std::string& name) {
    if (name.find('\n') == std::string::npos) return "";
    std::string word;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('\n', start), name.size());
        const std::string line = name.substr(start, end - start);
        // One character a line: one byte, or one UTF-8 sequence (a lead byte and its continuations).
        const auto lead = line.empty() ? 0u : static_cast<unsigned char>(line[0]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (line.empty() || line.size() != length || std::isspace(lead) || std::iscntrl(lead)) return "";
        word += line;
        start = end + 1;
    }
    return word;
}

std::string UIScreenDescription::imageName(const UIImagePtr& image) {
    if (!image) return "";
    return image->name().empty() ? "image" : image->name();
}
