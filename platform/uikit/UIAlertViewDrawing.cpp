// How an alert looks on screen, and the alert window that shows the front-most one over a dimmed
// screen.

#include "platform/uikit/UIAlertOverlayWindow.h"
#include "platform/uikit/UIAlertView.h"

#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISheetDrawing.h"

#include <algorithm>
#include <cmath>

namespace {
// Every horizontal measure derives from this width. The text column, for example, is 270 - 2*16 =
// 238 points wide.
constexpr CGFloat kWidth = 270;
constexpr CGFloat kPadding = 16;
constexpr CGFloat kTopPadding = 20;
constexpr CGFloat kTextGap = 4;
constexpr CGFloat kButtonHeight = 44;
constexpr CGFloat kAlertCornerRadius = 7;
constexpr CGFloat kTitleSize = 17;
constexpr CGFloat kMessageSize = 13;
constexpr CGFloat kSeparatorWhite = 0.8;

NSStringAttributes titleAttributes() { return {UIFont::boldSystemFontOfSize(kTitleSize), UIColor::blackColor(), NSTextAlignmentCenter}; }
NSStringAttributes messageAttributes() { return {UIFont::systemFontOfSize(kMessageSize), UIColor::blackColor(), NSTextAlignmentCenter}; }

// Height of the text wrapped to the 238-point column, rounded up to whole points. Empty text takes
// no height, which lets measure drop the gap beside it.
CGFloat textHeight(const std::string& text, const NSStringAttributes& attributes) {
    if (text.empty()) return 0;
    return std::ceil(NSStringBoundingRectWithSize(text, {kWidth - 2 * kPadding, 0}, NSStringDrawingUsesLineFragmentOrigin, attributes)
                         .size.height);
}
} // namespace

// One layout in the alert's own coordinates. measure computes it afresh on each call from the
// current texts, accessory and buttons.
struct UIAlertView::Metrics {
    CGFloat titleHeight = 0;
    CGFloat messageTop = 0, messageHeight = 0;
    CGRect accessory{};
    CGFloat buttonsTop = 0;
    bool inRow = false;
    CGSize size{};
};

UIAlertView::Metrics UIAlertView::measure() const {
    Metrics m;
    m.titleHeight = textHeight(title_, titleAttributes());
    m.messageHeight = textHeight(message_, messageAttributes());
    // The 4-point gap appears only when both the title and the message have height.
    m.messageTop = kTopPadding + m.titleHeight + (m.titleHeight > 0 && m.messageHeight > 0 ? kTextGap : 0);
    CGFloat y = m.messageTop + m.messageHeight;
    if (accessoryView_) {
        auto size = accessoryView_->bounds().size;
        // A y above the top padding means some text was laid out, so the accessory sits 8 points
        // below it. With no texts at all, it starts right at the top padding.
        if (y > kTopPadding) y += kTextGap * 2;
        // Centered horizontally at its current bounds size. layoutSubviews applies this rect as
        // its frame.
        m.accessory = CGRectMake((kWidth - size.width) / 2, y, size.width, size.height);
        y += size.height;
    }
    m.buttonsTop = y + kTopPadding;
    // Exactly two buttons share one row at 135 points each. One button, or three or more, stack as
    // one 44-point row per button.
    m.inRow = numberOfButtons() == 2;
    long rows = m.inRow ? 1 : numberOfButtons();
    // Take a title 21 points high, no message and two buttons. messageTop = 20 + 21 = 41 with no
    // gap, buttonsTop = 41 + 20 = 61, and the height is 61 + 44 = 105.
    m.size = {kWidth, m.buttonsTop + kButtonHeight * static_cast<CGFloat>(rows)};
    if (rows == 0) m.size.height = y + kTopPadding;
    return m;
}

CGRect UIAlertView::frameOnScreen() const {
    auto screen = UIScreen::mainScreen()->interfaceBounds();
    auto size = measure().size;
    // Centered on the interface bounds, with the origin rounded to whole points.
    return CGRectMake(std::round((screen.size.width - size.width) / 2), std::round((screen.size.height - size.height) / 2),
                      size.width, size.height);
}

CGRect UIAlertView::buttonRect(long index) const {
    auto m = measure();
    // In a row, x = 135 * index, so index 1 is the right half. Stacked, button n starts 44 * n
    // below buttonsTop.
    return m.inRow ? CGRectMake(kWidth / 2 * static_cast<CGFloat>(index), m.buttonsTop, kWidth / 2, kButtonHeight)
                   : CGRectMake(0, m.buttonsTop + kButtonHeight * static_cast<CGFloat>(index), kWidth, kButtonHeight);
}

void UIAlertView::layoutSubviews() {
    // Places the accessory at its measured rect before the subviews lay themselves out.
    if (accessoryView_) accessoryView_->setFrame(measure().accessory);
    UIView::layoutSubviews();
}

void UIAlertView::drawRect(const CGRect&) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    auto m = measure();
    auto b = bounds();
    auto box = CGPath::create();
    box->addRoundedRect(b, UIRectCornerAllCorners, {kAlertCornerRadius, kAlertCornerRadius});
    UISheetDrawing::panelColor()->setFill();
    c->addPath(*box);
    c->fillPath();
    // An empty title or message is drawn into a zero-height rect.
    NSStringDrawInRect(title_, CGRectMake(kPadding, kTopPadding, kWidth - 2 * kPadding, m.titleHeight), titleAttributes());
    NSStringDrawInRect(message_, CGRectMake(kPadding, m.messageTop, kWidth - 2 * kPadding, m.messageHeight), messageAttributes());
    if (buttons_.empty()) return;
    // Hairlines above the buttons and between them; the texts in the system's blue.
    for (long i = 0; i < numberOfButtons(); ++i) {
        CGRect cell = buttonRect(i);
        // Each cell gets a half-point line along its top. In a row, the second cell also gets one
        // down its left edge.
        c->setFillColor(kSeparatorWhite, kSeparatorWhite, kSeparatorWhite, 1);
        c->fillRect(CGRectMake(cell.origin.x, cell.origin.y, cell.size.width, 0.5));
        if (m.inRow && i > 0) c->fillRect(CGRectMake(cell.origin.x, cell.origin.y, 0.5, cell.size.height));
        // The cancel button, when there is one, uses the bold font.
        auto font = i == cancelButtonIndex_ ? UIFont::boldSystemFontOfSize(kTitleSize) : UIFont::systemFontOfSize(kTitleSize);
        NSStringAttributes attributes{font, UISheetDrawing::buttonColor(), NSTextAlignmentCenter};
        // The title is centered vertically in the 44-point cell by its measured height and inset 4
        // points on each side.
        CGFloat h = NSStringBoundingRectWithSize(buttons_[i], cell.size, 0, attributes).size.height;
        UISheetDrawing::drawLine(buttons_[i], CGRectMake(cell.origin.x + 4, cell.origin.y + (kButtonHeight - h) / 2, cell.size.width - 8, h),
                                 font, attributes.foregroundColor, NSTextAlignmentCenter);
    }
}

void UIAlertOverlayWindow::drawRect(const CGRect&) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    // The whole window is dimmed first, even when no alert is left to paint.
    UISheetDrawing::dim(bounds());
    const auto& alerts = UIApplication::sharedApplication()->visibleAlerts();
    if (alerts.empty()) return;
    // Only the last shown is on screen; the others wait behind it for their turn.
    const auto& alert = alerts.back();
    // Frame and layout are refreshed at every paint, so changed texts or accessories show with no
    // further call.
    alert->setFrame(alert->frameOnScreen());
    alert->layoutIfNeeded();
    auto f = alert->frame();
    c->saveGState();
    // The alert stands upright in the interface, the window in the screen's coordinates.
    c->concatCTM(CGAffineTransformInvert(UIScreen::mainScreen()->interfaceTransform()));
    // Moves the origin to the alert's frame, so its layer, drawn from its own origin, lands
    // centered.
    c->translateCTM(f.origin.x, f.origin.y);
    alert->layer()->renderInContext(*c);
    c->restoreGState();
}
