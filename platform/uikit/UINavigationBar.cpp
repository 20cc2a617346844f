/*
 * Draws the navigation bar and measures where its buttons sit. drawRect fills the bar tint, then
 * takes the item from the owning navigation controller's top controller (or the bar's own top
 * item, when there is no owner) and draws the left or back button, then the right button, then the
 * title centred between them. backButtonText picks the back label that fits in the room beside the
 * title. buttonRect repeats the drawing's width rule, so a press area matches what is drawn. A bar
 * on its own keeps its own items and lists its title and buttons for the screen; inside a
 * navigation controller it adds no line of its own.
 */
#include "platform/uikit/UINavigationBar.h"

#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UISheetDrawing.h"

#include <algorithm>

namespace {
// The superview's controller, when that controller is a UINavigationController; null when the bar
// has no superview or belongs to another kind of controller.
const UINavigationController* owner(const UINavigationBar& bar) {
    auto container = bar.superview();
    auto controller = container ? container->viewController() : nullptr;
    return dynamic_cast<const UINavigationController*>(controller.get());
}
} // namespace

namespace {
constexpr CGFloat kEdge = 8;
constexpr CGFloat kImageSide = 24;
constexpr CGFloat kGap = 6;

void drawLine(const std::string& text, const CGRect& rect, const NSStringAttributes& attributes) {
    UISheetDrawing::drawLine(text, rect, attributes.font, attributes.foregroundColor, attributes.alignment);
}

// One side's button: its image as a template in the tint, or its title; the back button is its
// title after a chevron. Answers the width it took.
CGFloat drawBarButton(CGContext& c, const UIBarButtonItem* item, const std::string& title, const CGRect& slot,
                      NSStringAttributes attributes) {
    // A disabled button shows in grey.
    if (item && !item->isEnabled()) attributes.foregroundColor = UIColor::colorWithWhite(0.75, 1);
    auto image = item ? item->image() : nullptr;
    if (image && title.empty()) {
        // A right-aligned slot puts the image flush with the slot's right edge; any other
        // alignment puts it at the slot's left edge.
        CGFloat x = attributes.alignment == NSTextAlignmentRight ? CGRectGetMaxX(slot) - kImageSide : slot.origin.x;
        const auto& tint = *attributes.foregroundColor;
        // The image acts as a mask filled with the tint, or with grey when the button is disabled,
        // so its own colours never show.
        c.setFillColor(tint.red(), tint.green(), tint.blue(), tint.alpha());
        c.fillImageMask(CGRectMake(x, CGRectGetMidY(slot) - kImageSide / 2, kImageSide, kImageSide), *image->CGImage());
        return kImageSide;
    }
    if (title.empty()) return 0;
    // Capped at the slot's width, a third of the bar: a title measuring 150 points in a 107-point
    // slot takes 107.
    CGFloat w = std::min(slot.size.width, NSStringBoundingRectWithSize(title, slot.size, 0, attributes).size.width);
    CGFloat x = attributes.alignment == NSTextAlignmentRight ? CGRectGetMaxX(slot) - w : slot.origin.x;
    // The x above already places right-aligned text, so the text is drawn left-aligned from there,
    // in a rect one point wider than measured.
    attributes.alignment = NSTextAlignmentLeft;
    drawLine(title, CGRectMake(x, slot.origin.y, w + 1, slot.size.height), attributes);
    return w;
}
} // namespace

void UINavigationBar::drawRect(const CGRect&) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    auto b = bounds();
    // Same default grey as the container view uses to fill behind the status bar, so the two meet
    // without a seam.
    auto tint = barTintColor_ ? barTintColor_ : UIColor::colorWithRed(247 / 255.0, 247 / 255.0, 247 / 255.0, 1);
    tint->setFill();
    c->fillRect(b);
    auto navigation = owner(*this);
    auto top = navigation ? navigation->topViewController() : nullptr;
    // Inside a navigation controller the top controller's item wins over the bar's own items.
    auto item = top ? top->navigationItem() : topItem();
    if (!item) return;
    auto text = barStyle_ == UIBarStyleBlack ? UIColor::whiteColor() : UIColor::blackColor();
    NSStringAttributes title{UIFont::boldSystemFontOfSize(17), text, NSTextAlignmentCenter};
    // One line's height, whatever the title (an empty title still leaves room for the buttons).
    CGFloat h = NSStringBoundingRectWithSize("Ag", b.size, 0, title).size.height;
    NSStringAttributes button{UIFont::systemFontOfSize(17), tintColor_ ? tintColor_ : UIColor::colorWithRed(0, 122 / 255.0, 1, 1),
                              NSTextAlignmentLeft};
    // One line high and centred down the bar, starting kEdge in and a third of the bar wide: on a
    // 320-point bar it spans x 8 to about 114.7.
    CGRect slot = CGRectMake(kEdge, (b.size.height - h) / 2, b.size.width / 3, h);
    CGFloat leftWidth = 0, rightWidth = 0;
    if (auto left = item->leftBarButtonItem()) {
        leftWidth = drawBarButton(*c, left.get(), left->title(), slot, button);
    } else if (auto back = backButtonText(); !back.empty()) {
        leftWidth = drawBarButton(*c, nullptr, back, slot, button);
    }
    if (auto right = item->rightBarButtonItem()) {
        button.alignment = NSTextAlignmentRight;
        // Mirrors the left slot, so it ends kEdge short of the right edge.
        slot.origin.x = b.size.width - kEdge - slot.size.width;
        rightWidth = drawBarButton(*c, right.get(), right->title(), slot, button);
    }
    // The title is centred on the bar, pushed aside by the buttons when they reach into it.
    CGFloat side = std::max(leftWidth, rightWidth) + kEdge + kGap;
    drawLine(item->title(), CGRectMake(side, (b.size.height - h) / 2, b.size.width - 2 * side, h), title);
}

// A null item makes buttonRect measure backButtonText as a plain title.
CGRect UINavigationBar::backButtonRect() const { return buttonRect(nullptr, false); }

// Left rects start at x 0 and right rects end at the bar's right edge, so the press area includes
// the kEdge margin and the gap beyond the text.
CGRect UINavigationBar::buttonRect(const std::shared_ptr<UIBarButtonItem>& item, bool right) const {
    const auto b = bounds();
    const NSStringAttributes button{UIFont::systemFontOfSize(17), nullptr, NSTextAlignmentLeft};
    const std::string title = item ? item->title() : backButtonText();
    // As drawBarButton draws it: an image alone, or the title within a third of the bar.
    CGFloat w = item && item->image() && title.empty()
                    ? kImageSide
                    : std::min(b.size.width / 3, NSStringBoundingRectWithSize(title, b.size, 0, button).size.width);
    const CGFloat reach = kEdge + w + kGap;
    return CGRectMake(right ? b.size.width - reach : 0, 0, reach, b.size.height);
}

std::string UINavigationBar::backButtonText() const {
    auto navigation = owner(*this);
    auto stack = navigation ? navigation->viewControllers() : std::vector<std::shared_ptr<UIViewController>>{};
    // No owner, or fewer than two controllers on the stack, means there is nothing to go back to.
    if (stack.size() < 2) return "";
    auto item = stack.back()->navigationItem();
    if (item->hidesBackButton() || item->leftBarButtonItem()) return "";
    // The back button names the controller below: its back item's title, else its own; a name
    // that would crowd the title gives way to "Back", then to the chevron alone.
    auto below = stack[stack.size() - 2]->navigationItem();
    auto back = below->backBarButtonItem();
    std::string name = back && !back->title().empty() ? back->title() : below->title();
    const auto b = bounds();
    const NSStringAttributes title{UIFont::boldSystemFontOfSize(17), nullptr, NSTextAlignmentCenter};
    const NSStringAttributes button{UIFont::systemFontOfSize(17), nullptr, NSTextAlignmentLeft};
    CGFloat titleWidth = NSStringBoundingRectWithSize(item->title(), b.size, 0, title).size.width;
    // Half of what the title leaves, less the margin and the gap: on a 320-point bar with a
    // 100-point title, room is 110 − 14 = 96.
    CGFloat room = (b.size.width - titleWidth) / 2 - kEdge - kGap;
    for (const std::string& candidate : {"< " + name, std::string("< Back")})
        if (NSStringBoundingRectWithSize(candidate, b.size, 0, button).size.width <= room) return candidate;
    // The chevron is used even when it does not fit the room either.
    return "<";
}

void UINavigationBar::setItemsAnimated(std::vector<std::shared_ptr<UINavigationItem>> items, bool) {
    // The animated flag is ignored: the bar simply redraws with the new items.
    items_ = std::move(items);
    setNeedsDisplay();
}

void UINavigationBar::pushNavigationItemAnimated(const std::shared_ptr<UINavigationItem>& item, bool) {
    // A null item is skipped, but the bar still redraws.
    if (item) items_.push_back(item);
    setNeedsDisplay();
}

void UINavigationBar::describeToScreen(UIScreenDescription& screen) {
    UIView::describeToScreen(screen);
    // Inside a navigation controller the controller tells what the bar shows.
    auto item = owner(*this) ? nullptr : topItem();
    if (!item) return;
    std::string line = "bar: " + UIScreenDescription::quoted(item->title());
    if (auto left = item->leftBarButtonItem()) line += " | left: " + left->screenText();
    if (auto right = item->rightBarButtonItem()) line += " | right: " + right->screenText();
    screen.addLine(line);
    // The right button is registered first, so it is tried first when both buttons share a title.
    for (auto& barItem : {item->rightBarButtonItem(), item->leftBarButtonItem()}) {
        if (!barItem) continue;
        screen.addTappable(barItem->title(), [barItem](UIScreenReply& reply) { return barItem->pressFromScreen(reply); });
    }
}
