/*
 * Measures, places and draws a label's text with one text style built from its font, alignment and
 * line count. It also puts labels into the screen description: a label that passes
 * UIScreenDescription::centreOnScreen becomes a tappable named by its text. UILabelTextsInView
 * gathers the text of every label in a view tree.
 */
#include "platform/uikit/UILabel.h"

#include "platform/foundation/NSString.h"
#include "platform/uikit/UIGraphics.h"

#include <algorithm>
#include <cmath>

UILabel::UILabel() : UILabel(CGRectZero) {}

// Touches are turned off for every label from construction.
UILabel::UILabel(const CGRect& frame) : UIView(frame) { setUserInteractionEnabled(false); }

CGSize UILabel::sizeThatFits(CGSize size) const {
    auto style = UIFontTextStyle(font_, alignment_, lines_);
    // A wrap width of 0 means no wrapping. It is used for single-line labels, so the given width
    // never breaks their line.
    auto measured = CGTextMeasure(text_, style, lines_ == 1 ? 0 : size.width);
    return {std::ceil(measured.width), std::ceil(measured.height)};
}

CGRect UILabel::lettersRect(CGFloat* inkUnderBaseline) const {
    if (inkUnderBaseline) *inkUnderBaseline = 0;
    const CGRect b = bounds();
    if (text_.empty() || CGRectIsEmpty(b)) return CGRectZero;
    const auto style = UIFontTextStyle(font_, alignment_, lines_);
    const CGFloat wrap = lines_ == 1 ? 0 : b.size.width;
    const CGSize size = CGTextMeasure(text_, style, wrap);
    const CGRect letters = CGTextLetters(text_, style, wrap, inkUnderBaseline);
    if (CGRectIsEmpty(letters)) return CGRectZero;
    // The letters are no wider than the label and are placed by alignment. For example, 60-wide
    // text in a 200-wide label at x 0 starts at 100 - 30 = 70 when centred, and at 140 when
    // right-aligned.
    const CGFloat width = std::min(b.size.width, size.width);
    const CGFloat x = alignment_ == NSTextAlignmentCenter  ? CGRectGetMidX(b) - width / 2
                      : alignment_ == NSTextAlignmentRight ? CGRectGetMaxX(b) - width
                                                           : b.origin.x;
    // Text taller than the label starts at the top rather than being centred, and the result is
    // clipped to the bounds.
    const CGFloat top = b.origin.y + std::max<CGFloat>(0, (b.size.height - size.height) / 2);
    return CGRectIntersection(CGRectMake(x, top + letters.origin.y, width, letters.size.height), b);
}

void UILabel::drawRect(const CGRect&) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c || text_.empty()) return;
    c->setFillColor(textColor_->red(), textColor_->green(), textColor_->blue(), textColor_->alpha());
    c->drawText(text_, UIFontTextStyle(font_, alignment_, lines_), bounds());
}

void UILabel::describeToScreen(UIScreenDescription& screen) {
    UIView::describeToScreen(screen);
    // A label the check rejects adds nothing beyond the base view's description.
    if (!UIScreenDescription::centreOnScreen(*this)) return;
    screen.addTappable(text_, [view = self<UIView>()](UIScreenReply& reply) { return UIScreenDescription::touch(view, reply); });
}

namespace {
// Depth-first, each view before its subviews. Empty texts add nothing, and a space goes only
// between two texts.
void collectLabelTexts(const UIViewPtr& view, std::string& out) {
    if (auto label = std::dynamic_pointer_cast<UILabel>(view); label && !label->text().empty())
        out += (out.empty() ? "" : " ") + label->text();
    for (auto& sub : view->subviews()) collectLabelTexts(sub, out);
}
} // namespace

std::string UILabelTextsInView(const UIViewPtr& view) {
    std::string text;
    if (view) collectLabelTexts(view, text);
    return text;
}
