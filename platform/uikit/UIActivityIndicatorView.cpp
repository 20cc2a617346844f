/*
 * Draws a spinner as twelve spokes whose opacity climbs from a quarter to full. Its side is 37
 * points for the large white style and 20 otherwise. Starting and stopping only set a flag and
 * show or hide the view; here that changes the screen mention ("spinning" or "spinner") and the
 * visibility, not the drawing. Changing the style or colour asks for a redraw, and an explicit
 * colour wins over the style's.
 */
#include "platform/uikit/UIActivityIndicatorView.h"

#include "platform/uikit/UIGraphics.h"

#include <cmath>
#include <numbers>

namespace {
constexpr CGFloat kLargeSize = 37;
constexpr CGFloat kSmallSize = 20;
constexpr int kSpokes = 12;
// Each spoke fades behind the leading one, so the still picture reads as a wheel.
constexpr CGFloat kTrailingAlpha = 0.25;
} // namespace

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style) : style_(style) {
    CGFloat side = style == UIActivityIndicatorViewStyleWhiteLarge ? kLargeSize : kSmallSize;
    setFrame(CGRectMake(0, 0, side, side));
    setUserInteractionEnabled(false);
    // The view stays hidden until startAnimating shows it.
    setHidden(true);
}

UIColorPtr UIActivityIndicatorView::styleColor(UIActivityIndicatorViewStyle style) {
    return style == UIActivityIndicatorViewStyleGray ? UIColor::grayColor() : UIColor::whiteColor();
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    style_ = style;
    setNeedsDisplay();
}

void UIActivityIndicatorView::setColor(UIColorPtr color) {
    color_ = std::move(color);
    setNeedsDisplay();
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // While animating, the view stays shown; the setting only hides it when stopped.
    if (!animating_) setHidden(hides);
}

void UIActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void UIActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

CGSize UIActivityIndicatorView::sizeThatFits(CGSize) const {
    CGFloat side = style_ == UIActivityIndicatorViewStyleWhiteLarge ? kLargeSize : kSmallSize;
    return CGSizeMake(side, side);
}

void UIActivityIndicatorView::drawRect(const CGRect&) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    // Gray style draws grey, and every other style white, unless a colour was set.
    auto colour = color_ ? color_ : styleColor(style_);
    auto b = bounds();
    CGFloat radius = std::min(b.size.width, b.size.height) / 2;
    CGPoint centre{CGRectGetMidX(b), CGRectGetMidY(b)};
    // The line is a fifth of the radius but at least 2: radius 18.5 at the large size gives 3.7,
    // and radius 10 gives 2.
    context->setLineWidth(std::max<CGFloat>(2, radius / 5));
    for (int i = 0; i < kSpokes; ++i) {
        CGFloat angle = 2 * std::numbers::pi_v<CGFloat> * i / kSpokes;
        // Spoke 0 gets 0.25 and spoke 11 gets 1. Spoke 5 gets 0.25 + 0.75·5/11 ≈ 0.59.
        CGFloat fade = kTrailingAlpha + (1 - kTrailingAlpha) * i / (kSpokes - 1);
        context->setStrokeColor(colour->red(), colour->green(), colour->blue(), colour->alpha() * fade);
        context->beginPath();
        // Each spoke runs from 45% to 90% of the radius, leaving the centre empty.
        context->moveToPoint({centre.x + radius * 0.45 * std::cos(angle), centre.y + radius * 0.45 * std::sin(angle)});
        context->addLineToPoint({centre.x + radius * 0.9 * std::cos(angle), centre.y + radius * 0.9 * std::sin(angle)});
        context->strokePath();
    }
}

std::optional<UIScreenMention> UIActivityIndicatorView::screenMention() const {
    return UIScreenMention{animating_ ? "spinning" : "spinner", false, false, animating_};
}
