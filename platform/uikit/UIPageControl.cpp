/*
 * Keeps a page count and a current page clamped into range, and draws one dot per page in a row
 * centred in the bounds, the current page's dot in its own colour. A touch that ends inside the
 * control, or a tap from the screen driver, steps one page back on the left half or forward on the
 * right half. The value-changed action is sent only when the page actually moves. The control also
 * lists its position for the screen.
 */
#include "platform/uikit/UIPageControl.h"

#include "platform/uikit/UIGraphics.h"

#include <algorithm>

namespace {
// The dots' colours when none is set: white, the other pages faint.
constexpr double kOtherPageAlpha = 0.2;
} // namespace

void UIPageControl::setNumberOfPages(long pages) {
    // Negative counts become zero. Re-setting the current page reclamps it: at page 4 of 5,
    // setNumberOfPages(3) leaves page 2.
    numberOfPages_ = std::max(0L, pages);
    setCurrentPage(currentPage_);
}

void UIPageControl::setCurrentPage(long page) {
    // The upper bound never drops below 0, so zero pages still gives a valid range and page 0.
    currentPage_ = std::clamp(page, 0L, std::max(0L, numberOfPages_ - 1));
}

CGFloat UIPageControl::dotCentreX(long page) const {
    auto b = bounds();
    CGFloat row = static_cast<CGFloat>(std::max(0L, numberOfPages_ - 1)) * kDotSpacing;
    // The row spans from the first dot's centre to the last's: three pages take 2 × kDotSpacing,
    // and the first centre sits half the leftover width in.
    return b.origin.x + (b.size.width - row) / 2 + static_cast<CGFloat>(page) * kDotSpacing;
}

void UIPageControl::drawRect(const CGRect&) {
    // With zero pages, or a single page when hidesForSinglePage_ is set, nothing is drawn at all.
    if (numberOfPages_ == 0 || (hidesForSinglePage_ && numberOfPages_ == 1)) return;
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    auto other = pageIndicatorTintColor_ ? pageIndicatorTintColor_ : UIColor::colorWithWhite(1, kOtherPageAlpha);
    auto current = currentPageIndicatorTintColor_ ? currentPageIndicatorTintColor_ : UIColor::whiteColor();
    auto b = bounds();
    CGFloat y = b.origin.y + (b.size.height - kDotDiameter) / 2;
    for (long page = 0; page < numberOfPages_; ++page) {
        (page == currentPage_ ? current : other)->setFill();
        context->fillEllipseInRect(CGRectMake(dotCentreX(page) - kDotDiameter / 2, y, kDotDiameter, kDotDiameter));
    }
}

void UIPageControl::stepTo(long page, const std::shared_ptr<UIEvent>& event) {
    long before = currentPage_;
    setCurrentPage(page);
    // A step past either end is clamped back to the same page, so no action is sent.
    if (currentPage_ != before) sendActionsForControlEvents(UIControlEventValueChanged, event);
}

void UIPageControl::endTrackingWithTouch(UITouch* touch, const std::shared_ptr<UIEvent>& event) {
    // Whether the touch is inside is read before the base class ends tracking.
    bool inside = isTouchInside();
    UIControl::endTrackingWithTouch(touch, event);
    if (!touch || !inside) return;
    auto b = bounds();
    CGFloat x = touch->locationInView(self<UIView>()).x;
    stepTo(x < b.origin.x + b.size.width / 2 ? currentPage_ - 1 : currentPage_ + 1, event);
}

UIView::TapOutcome UIPageControl::tapWithEvent(const std::shared_ptr<UIEvent>& event, UIScreenReply& reply) {
    if (!isEnabled()) {
        reply.refuse("that control is disabled");
        return TapOutcome::Refused;
    }
    // With no touch to place, a tap steps forward.
    long page = currentPage_ + 1;
    if (event && !event->allTouches().empty()) {
        auto b = bounds();
        if (event->allTouches()[0]->locationInView(self<UIView>()).x < b.origin.x + b.size.width / 2) page = currentPage_ - 1;
    }
    stepTo(page, event);
    return TapOutcome::Taken;
}

void UIPageControl::describeToScreen(UIScreenDescription& screen) {
    UIControl::describeToScreen(screen);
    if (!UIScreenDescription::inSight(self<UIView>())) return;
    // Numbered from one for the reader: current page 0 of 3 reads "page 1 of 3".
    if (numberOfPages_ == 0) return screen.addLine("pages: none");
    screen.addLine("page " + std::to_string(currentPage_ + 1) + " of " + std::to_string(numberOfPages_));
}
