/*
 * Stateless drawing helpers that paint into whatever graphics context is current, so one must be
 * pushed before any call. dim, drawLine, drawParagraph and drawBar return quietly when there is no
 * context. The colour getters build a new colour on each call. drawBar is built from the others:
 * it fills the bar, lays a hairline along its foot, then draws its buttons in the rectangles
 * barButtonRect returns and the title between them. Hit-testing with barButtonRect therefore
 * matches what was painted.
 */
#include "platform/uikit/UISheetDrawing.h"

#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIGraphics.h"

namespace {
constexpr CGFloat kDimAlpha = 0.4;
constexpr CGFloat kBarGrey = 247 / 255.0;
// Horizontal margin between the bar's edges and its buttons, on both sides.
constexpr CGFloat kBarEdge = 8;
constexpr CGFloat kBarFontSize = 17;
} // namespace

namespace UISheetDrawing {
UIColorPtr buttonColor() { return UIColor::colorWithRed(0, 122 / 255.0, 1, 1); }
UIColorPtr secondaryTextColor() { return UIColor::colorWithWhite(142 / 255.0, 1); }
UIColorPtr hairlineColor() { return UIColor::colorWithWhite(200 / 255.0, 1); }
UIColorPtr panelColor() { return UIColor::colorWithWhite(0.97, 1); }

void dim(const CGRect& rect) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    c->setFillColor(0, 0, 0, kDimAlpha);
    c->fillRect(rect);
}

void fillRoundedRect(const CGRect& rect, CGFloat radius, const UIColorPtr& color) {
    color->setFill();
    UIBezierPath::bezierPathWithRoundedRect(rect, radius)->fill();
}

void drawLine(const std::string& text, const CGRect& rect, const UIFontPtr& font, const UIColorPtr& color,
              NSTextAlignment alignment) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c || text.empty()) return;
    // Saving and restoring the state keeps the text colour from leaking into the caller's fill
    // colour.
    c->saveGState();
    c->setFillColor(color->red(), color->green(), color->blue(), color->alpha());
    c->drawText(text, UIFontTextStyle(font, alignment, 1), rect);
    c->restoreGState();
}

void drawParagraph(const std::string& text, const CGRect& rect, const UIFontPtr& font, const UIColorPtr& color) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c || text.empty()) return;
    NSStringAttributes attributes{font, color, NSTextAlignmentLeft};
    // Measuring first gives the height the wrapped text needs, and the clip cuts whatever falls
    // below the rectangle's foot, so a long paragraph is trimmed rather than spilling over.
    CGFloat h = NSStringBoundingRectWithSize(text, rect.size, NSStringDrawingUsesLineFragmentOrigin, attributes).size.height;
    c->saveGState();
    c->clipToRect(rect);
    NSStringDrawInRect(text, CGRectMake(rect.origin.x, rect.origin.y, rect.size.width, h), attributes);
    c->restoreGState();
}

CGRect barButtonRect(const CGRect& bar, bool right) {
    // The buttons sit on the bottom 44 points, inset by the margin, and each takes a quarter of
    // that width. Example: a 390-wide bar gives a 374-wide line, so each button is 93.5 wide, the
    // left one at x 8 and the right one at x 288.5.
    CGRect line = CGRectMake(bar.origin.x + kBarEdge, CGRectGetMaxY(bar) - 44, bar.size.width - 2 * kBarEdge, 44);
    CGRect quarter = CGRectMake(line.origin.x, line.origin.y, line.size.width / 4, line.size.height);
    if (right) quarter.origin.x = CGRectGetMaxX(line) - quarter.size.width;
    return quarter;
}

void drawBar(const CGRect& rect, const std::string& left, const std::string& title, const std::string& right, bool boldRight) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    c->setFillColor(kBarGrey, kBarGrey, kBarGrey, 1);
    c->fillRect(rect);
    hairlineColor()->setFill();
    c->fillRect(CGRectMake(rect.origin.x, CGRectGetMaxY(rect) - 0.5, rect.size.width, 0.5));
    CGRect line = CGRectMake(rect.origin.x + kBarEdge, CGRectGetMaxY(rect) - 44, rect.size.width - 2 * kBarEdge, 44);
    auto regular = UIFont::systemFontOfSize(kBarFontSize), bold = UIFont::boldSystemFontOfSize(kBarFontSize);
    drawLine(left, barButtonRect(rect, false), regular, buttonColor(), NSTextAlignmentLeft);
    drawLine(right, barButtonRect(rect, true), boldRight ? bold : regular, buttonColor(), NSTextAlignmentRight);
    // The title gets the middle half of the button line, between the two quarter-wide buttons, so
    // it does not overlap them.
    drawLine(title, CGRectInset(line, line.size.width / 4, 0), bold, UIColor::blackColor(), NSTextAlignmentCenter);
}
} // namespace UISheetDrawing
