// The compose sheets as the device draws them: mail and message fill the screen under their bar;
// a social sheet is a card over the dimmed screen it came from.

#include "platform/uikit/UIComposeSheet.h"

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISheetDrawing.h"

namespace {
// Sizes in points: a full sheet's bar is 64 tall with 44-tall field rows below it; a card sits 8
// in from each side and 40 down, is 210 tall and has a 44-tall bar at its top.
constexpr CGFloat kComposeSheetViewBarHeight = 64;
constexpr CGFloat kFieldHeight = 44;
constexpr CGFloat kComposeSheetViewInset = 15;
constexpr CGFloat kCardMargin = 8;
constexpr CGFloat kCardTop = 40;
constexpr CGFloat kCardHeight = 210;
constexpr CGFloat kCardRadius = 6;
constexpr CGFloat kCardBar = 44;

// The sheet's bar: across the top of the screen, or of the card.
CGRect composeSheetBar(const UIComposeSheetLook& look, const CGRect& b) {
    // Both drawing and barButtonRect take the bar from here, so tap areas match what is drawn. For
    // example, on a 320-wide screen a card's bar is (8, 40, 304, 44) and a full sheet's is (0, 0,
    // 320, 64).
    if (look.card) return CGRectMake(kCardMargin, kCardTop, b.size.width - 2 * kCardMargin, kCardBar);
    return CGRectMake(0, 0, b.size.width, kComposeSheetViewBarHeight);
}

class UIComposeSheetView : public UIView {
public:
    using UIView::UIView;
    bool keepsDrawing() const override { return false; }

    void drawRect(const CGRect&) override {
        auto c = UIGraphicsGetCurrentContext();
        // Draws only for a compose sheet controller; with no graphics context or any other owner
        // the view stays blank.
        auto sheet = std::dynamic_pointer_cast<UIComposeSheet>(viewController());
        if (!c || !sheet) return;
        auto look = sheet->look();
        auto b = bounds();
        if (look.card) return drawCard(*c, look, b);
        UIColor::whiteColor()->setFill();
        c->fillRect(b);
        UISheetDrawing::drawBar(composeSheetBar(look, b), "Cancel", look.title, look.sendTitle, true);
        // Fields stack from the bottom of the bar, one 44-point row each.
        CGFloat y = kComposeSheetViewBarHeight;
        auto font = UIFont::systemFontOfSize(15);
        for (auto& [label, value] : look.fields) {
            CGRect row = CGRectMake(kComposeSheetViewInset, y, b.size.width - 2 * kComposeSheetViewInset, kFieldHeight);
            // The value starts 4 points after the measured label, so a label such as "To:" and its
            // value never overlap.
            CGFloat labelWidth = NSStringBoundingRectWithSize(label, row.size, 0, {font, nullptr}).size.width + 4;
            UISheetDrawing::drawLine(label, row, font, UISheetDrawing::secondaryTextColor(), NSTextAlignmentLeft);
            UISheetDrawing::drawLine(value, CGRectMake(row.origin.x + labelWidth, y, row.size.width - labelWidth, kFieldHeight), font,
                                     UIColor::blackColor(), NSTextAlignmentLeft);
            y += kFieldHeight;
            UISheetDrawing::hairlineColor()->setFill();
            // A half-point hairline along each row's bottom edge, running from the inset to the
            // right edge of the view.
            c->fillRect(CGRectMake(kComposeSheetViewInset, y - 0.5, b.size.width - kComposeSheetViewInset, 0.5));
        }
        // The body starts 10 below the last field and ends 10 above the bottom. With two fields on
        // a 568-tall screen, y is 152, so the body sits at y 162 with height 568 - 152 - 20 = 396.
        UISheetDrawing::drawParagraph(look.body, CGRectMake(kComposeSheetViewInset, y + 10, b.size.width - 2 * kComposeSheetViewInset, CGRectGetMaxY(b) - y - 20),
                                      font, UIColor::blackColor());
    }

private:
    static void drawCard(CGContext& c, const UIComposeSheetLook& look, const CGRect& b) {
        UISheetDrawing::dim(b);
        CGRect card = CGRectMake(kCardMargin, kCardTop, b.size.width - 2 * kCardMargin, kCardHeight);
        UISheetDrawing::fillRoundedRect(card, kCardRadius, UISheetDrawing::panelColor());
        // The bar is drawn under a clip to the card's rectangle, and the clip is undone before the
        // body is drawn.
        c.saveGState();
        c.clipToRect(card);
        UISheetDrawing::drawBar(composeSheetBar(look, b), "Cancel", look.title,
                                look.sendTitle, true);
        c.restoreGState();
        // The body sits 8 below the card's bar and ends 8 above the card's bottom, inset 15 on
        // each side.
        UISheetDrawing::drawParagraph(look.body,
                                      CGRectMake(card.origin.x + kComposeSheetViewInset, card.origin.y + kCardBar + 8, card.size.width - 2 * kComposeSheetViewInset,
                                                 card.size.height - kCardBar - 16),
                                      UIFont::systemFontOfSize(15), UIColor::blackColor());
    }
};
} // namespace

// The view is sized to the main screen's bounds when the controller loads it.
void UIComposeSheet::loadView() { setView(std::make_shared<UIComposeSheetView>(UIScreen::mainScreen()->bounds())); }

// Uses the view's current bounds and the same composeSheetBar as drawRect, so the tappable given
// in describeToScreen lines up with the drawn button.
CGRect UIComposeSheet::barButtonRect(bool send) {
    return UISheetDrawing::barButtonRect(composeSheetBar(look(), view()->bounds()), send);
}
