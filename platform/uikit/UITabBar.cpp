/*
 * Lays out, draws and hit-tests a row of equal-width tab items. setItems replaces the items and
 * gives each one a new non-interactive subview, which placeItemViews (also run by layoutSubviews)
 * moves onto the item's slot. frameForItemAtIndex is the one source of geometry for layout, tap
 * handling and drawing. A tap is mapped to a slot and reported to the delegate; the selected item
 * is set from outside and only changes how drawRect paints.
 */
#include "platform/uikit/UITabBar.h"

#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIScreenDescription.h"

CGRect UITabBar::frameForItemAtIndex(std::size_t index) const {
    if (items_.empty()) return CGRectZero;
    // Each item gets an equal share of the width: four items on a 320-wide bar are 80 wide each,
    // and item 2 starts at x 160.
    CGFloat width = bounds().size.width / static_cast<CGFloat>(items_.size());
    return CGRectMake(width * static_cast<CGFloat>(index), 0, width, bounds().size.height);
}

void UITabBar::setItems(std::vector<std::shared_ptr<UITabBarItem>> items) {
    // Old item views are taken out before the new ones are made, so calling this again leaves no
    // stale views in the bar.
    for (auto& v : itemViews_) v->removeFromSuperview();
    itemViews_.clear();
    items_ = std::move(items);
    for (auto& item : items_) {
        auto view = std::make_shared<UIView>();
        view->setUserInteractionEnabled(false);
        addSubview(view);
        itemViews_.push_back(view);
        item->setView(view, std::static_pointer_cast<UITabBar>(self<UIView>()));
    }
    placeItemViews();
}

// Observers hear every set, the same item again included, as with the device's automatic
// notifications.
void UITabBar::setSelectedItem(std::shared_ptr<UITabBarItem> item) {
    willChangeValueForKey("selectedItem");
    selectedItem_ = std::move(item);
    didChangeValueForKey("selectedItem");
}

UIView::TapOutcome UITabBar::tapWithEvent(const std::shared_ptr<UIEvent>& event, UIScreenReply& reply) {
    if (!event || event->allTouches().empty() || items_.empty()) return TapOutcome::Passed;
    // Only the first touch counts. The loop stops at the first slot that contains it, and a point
    // outside every slot passes the tap on.
    const CGPoint point = event->allTouches()[0]->locationInView(self<UIView>());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (!CGRectContainsPoint(frameForItemAtIndex(i), point)) continue;
        if (!items_[i]->isEnabled()) {
            reply.refuse("tab " + std::to_string(i) + " is disabled");
            return TapOutcome::Refused;
        }
        // The bar does not select the item itself: the delegate decides, and the choice comes back
        // through setSelectedItem.
        if (auto d = delegate()) d->tabBarDidSelectItem(*this, items_[i]);
        return TapOutcome::Taken;
    }
    return TapOutcome::Passed;
}

void UITabBar::placeItemViews() {
    for (std::size_t i = 0; i < itemViews_.size(); ++i) itemViews_[i]->setFrame(frameForItemAtIndex(i));
}

void UITabBar::layoutSubviews() {
    placeItemViews();
    UIView::layoutSubviews();
}

void UITabBar::drawRect(const CGRect&) {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    auto tint = barTintColor_ ? barTintColor_ : UIColor::colorWithRed(247 / 255.0, 247 / 255.0, 247 / 255.0, 1);
    tint->setFill();
    c->fillRect(bounds());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        auto frame = frameForItemAtIndex(i);
        bool selected = item == selectedItem_;
        // A selected item without a selected image of its own falls back to its normal image.
        auto image = selected && item->selectedImage() ? item->selectedImage() : item->image();
        if (image) {
            auto s = image->size();
            image->drawInRect(CGRectMake(CGRectGetMidX(frame) - s.width / 2, frame.origin.y + 4, s.width, s.height));
        }
        // The selected item takes the highlighted state's attributes (then the selected state's),
        // each item its own before the appearance proxy's.
        auto attributes = item->effectiveTitleTextAttributesForState(UIControlStateNormal);
        if (selected) {
            auto chosen = item->effectiveTitleTextAttributesForState(UIControlStateHighlighted);
            // A highlighted set with no text colour is replaced whole by the selected set, and the
            // normal font fills in when the chosen set names none.
            if (!chosen.textColor) chosen = item->effectiveTitleTextAttributesForState(UIControlStateSelected);
            if (!chosen.font) chosen.font = attributes.font;
            attributes = chosen;
        }
        // The colour is taken in this order: the chosen attributes' colour, then the tint for the
        // selected item, then a fixed grey.
        auto color = attributes.textColor ? attributes.textColor
                     : selected && tintColor_ ? tintColor_
                                              : UIColor::colorWithWhite(0.57, 1);
        NSStringAttributes text{attributes.font ? attributes.font : UIFont::systemFontOfSize(10), color, NSTextAlignmentCenter};
        // The title sits in a 14-high band ending 2 points above the slot's foot, below the image,
        // which is drawn from 4 points under the top.
        NSStringDrawInRect(item->title(), CGRectMake(frame.origin.x, CGRectGetMaxY(frame) - 16, frame.size.width, 14), text);
    }
}
