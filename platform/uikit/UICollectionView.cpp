/*
 * A grid of a single section on top of a scroll view. The flow layout supplies each item's frame
 * and the content size, and the data source supplies the item count, the cells and an optional
 * footer. The count and footer are fetched once, in loadCountIfNeeded, and thrown away by
 * reloadData, which also returns every shown cell to a reuse pool keyed by reuse identifier.
 * layoutSubviews keeps visible_ matched to the items whose frames meet the bounds, while selected_
 * outlives scrolling and is put back on each cell at every pass. Taps and the screen's "item"
 * command both go through touchItem, which scrolls, lays out and then runs the delegate's
 * highlight and selection calls.
 */
#include "platform/uikit/UICollectionView.h"

#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreenDescription.h"

#include <algorithm>
#include <cmath>

// A null layout is replaced by a default flow layout, and setCollectionViewLayoutAnimated ignores
// null, so layout_ stays non-null through both paths.
UICollectionView::UICollectionView(const CGRect& frame, UICollectionViewFlowLayoutPtr layout)
    : UIScrollView(frame), layout_(layout ? std::move(layout) : std::make_shared<UICollectionViewFlowLayout>()) {}

void UICollectionView::setDataSource(const std::shared_ptr<UICollectionViewDataSource>& dataSource) {
    // Setting a data source reloads at once, so the old count, cells, footer and selection are all
    // dropped.
    dataSource_ = dataSource;
    reloadData();
}

void UICollectionView::registerCellFactoryForReuseIdentifier(CellFactory factory, const std::string& identifier) {
    // Registering again under the same identifier replaces the earlier factory.
    factories_[identifier] = std::move(factory);
}

void UICollectionView::setCollectionViewLayoutAnimated(const UICollectionViewFlowLayoutPtr& layout, bool) {
    if (!layout) return;
    layout_ = layout;
    // The unnamed flag means the change is never animated; cells only take their new frames on the
    // next layout pass.
    setNeedsLayout();
}

void UICollectionView::registerSupplementaryFactoryForKindWithReuseIdentifier(SupplementaryFactory factory, const std::string& kind,
                                                                              const std::string& identifier) {
    // Supplementary factories and pooled views share one key of the form "kind/identifier".
    supplementaryFactories_[kind + "/" + identifier] = std::move(factory);
}

UIViewPtr UICollectionView::dequeueReusableSupplementaryViewOfKindWithReuseIdentifierForIndexPath(const std::string& kind,
                                                                                                const std::string& identifier,
                                                                                                const NSIndexPath&) {
    auto key = kind + "/" + identifier;
    // The pooled view stays in the pool, so every dequeue for the same kind and identifier returns
    // that one view; the index path plays no part.
    if (auto waiting = supplementaryPool_.find(key); waiting != supplementaryPool_.end()) return waiting->second;
    auto factory = supplementaryFactories_.find(key);
    if (factory == supplementaryFactories_.end()) return nullptr;
    // A new supplementary view spans the view's width at the footer reference height.
    auto view = factory->second(CGRectMake(0, 0, width(), layout_->footerReferenceSize.height));
    supplementaryPool_[key] = view;
    return view;
}

UICollectionViewCellPtr UICollectionView::dequeueReusableCellWithReuseIdentifierForIndexPath(const std::string& identifier,
                                                                                             const NSIndexPath&) {
    // operator[] creates an empty pool for an unknown identifier, which then falls through to the
    // factory.
    auto& pool = reusePool_[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        // A recycled cell starts deselected; layoutSubviews restores its state from selected_ once
        // it is placed.
        cell->setSelected(false);
        cell->prepareForReuse();
        return cell;
    }
    CGRect frame = CGRectMake(0, 0, layout_->itemSize.width, layout_->itemSize.height);
    auto factory = factories_.find(identifier);
    auto cell = factory != factories_.end() ? factory->second(frame) : std::make_shared<UICollectionViewCell>(frame);
    // The cell keeps its identifier so that reloadData and layoutSubviews return it to the
    // matching pool.
    cell->setReuseIdentifier(identifier);
    return cell;
}

void UICollectionView::reloadData() {
    // Clearing count_ makes the next numberOfItemsInSection ask the data source again and fetch a
    // new footer.
    count_.reset();
    for (auto& [indexPath, cell] : visible_) {
        cell->removeFromSuperview();
        reusePool_[cell->reuseIdentifier()].push_back(cell);
    }
    visible_.clear();
    selected_.clear();
    if (footer_) footer_->removeFromSuperview();
    footer_ = nullptr;
    setNeedsLayout();
}

void UICollectionView::loadCountIfNeeded() {
    if (count_) return;
    auto source = dataSource();
    // A negative count is treated as empty: -3 becomes 0. The footer is only requested when the
    // layout gives it a positive height, and always at index path {0, 0}.
    count_ = source ? std::max(0L, source->collectionViewNumberOfItemsInSection(*this, 0)) : 0;
    if (source && layout_->footerReferenceSize.height > 0)
        footer_ = source->collectionViewViewForSupplementaryElementOfKindAtIndexPath(*this, UICollectionElementKindSectionFooter, {0, 0});
    if (footer_) addSubview(footer_);
}

long UICollectionView::numberOfItemsInSection(long section) {
    loadCountIfNeeded();
    // Only section 0 holds items; any other section reports 0.
    return section == 0 ? *count_ : 0;
}

CGSize UICollectionView::contentSize() { return layout_->contentSize(numberOfItemsInSection(0), width()); }

void UICollectionView::setBackgroundView(const UIViewPtr& view) {
    if (background_) background_->removeFromSuperview();
    background_ = view;
    // The background goes to index 0, and cells are inserted at index 1 while it exists, so it
    // stays behind them.
    if (view) insertSubviewAtIndex(view, 0);
    setNeedsLayout();
}

void UICollectionView::layoutSubviews() {
    long count = numberOfItemsInSection(0);
    auto b = bounds();
    // The background stays behind the content wherever it is scrolled.
    if (background_) background_->setFrame(b);
    if (footer_) footer_->setFrame(layout_->footerFrame(count, b.size.width));

    // Items are scanned in order, and the loop stops at the first one whose top lies below the
    // bottom of the bounds. With bounds at y 100 and height 300, an item at y 450 ends the scan,
    // so later items are only found if frames run down the view in item order.
    std::set<NSIndexPath> wanted;
    for (long item = 0; item < count; ++item) {
        auto frame = layout_->frameForItem(item, b.size.width);
        if (frame.origin.y > b.origin.y + b.size.height) break;
        if (CGRectIntersectsRect(frame, b)) wanted.insert({0, item});
    }
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        // Cells that have left sight go back to their pool, so a later dequeue can reuse them.
        it->second->removeFromSuperview();
        reusePool_[it->second->reuseIdentifier()].push_back(it->second);
        it = visible_.erase(it);
    }
    auto source = dataSource();
    for (const auto& indexPath : wanted) {
        // operator[] adds an empty slot for a newly wanted item. That slot is filled by the data
        // source, or by a blank cell when there is no source or it returns null.
        auto& cell = visible_[indexPath];
        if (!cell) {
            cell = source ? source->collectionViewCellForItemAtIndexPath(*this, indexPath) : nullptr;
            if (!cell) cell = std::make_shared<UICollectionViewCell>(CGRectZero);
            insertSubviewAtIndex(cell, background_ ? 1 : 0);
        }
        // The selection is reapplied on every pass, so a recycled cell shows the state of its new
        // item.
        cell->setSelected(selected_.count(indexPath) > 0);
        cell->setFrame(layout_->frameForItem(indexPath.item(), b.size.width));
    }
    UIView::layoutSubviews();
}

UICollectionViewCellPtr UICollectionView::cellForItemAtIndexPath(const NSIndexPath& indexPath) const {
    auto it = visible_.find(indexPath);
    // Only cells on screen are returned; an existing item that is scrolled out of sight gives nil.
    return it != visible_.end() ? it->second : nullptr;
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() const {
    std::vector<NSIndexPath> paths;
    for (auto& [indexPath, cell] : visible_) paths.push_back(indexPath);
    return paths;
}

std::vector<UICollectionViewCellPtr> UICollectionView::visibleCells() const {
    std::vector<UICollectionViewCellPtr> cells;
    for (auto& [indexPath, cell] : visible_) cells.push_back(cell);
    return cells;
}

std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint point) {
    long count = numberOfItemsInSection(0);
    // The hit test walks every item's frame, in the view's own coordinates, which include the
    // scroll offset.
    for (long item = 0; item < count; ++item)
        if (CGRectContainsPoint(layout_->frameForItem(item, width()), point)) return NSIndexPath{0, item};
    return std::nullopt;
}

void UICollectionView::selectItemAtIndexPath(const NSIndexPath& indexPath, bool animated, UICollectionViewScrollPosition position) {
    // Out-of-range paths are ignored. With single selection, the previous cells are cleared first.
    // The delegate is not told here.
    if (indexPath.item() < 0 || indexPath.item() >= numberOfItemsInSection(0)) return;
    if (!allowsMultipleSelection_) {
        for (auto& other : selected_)
            if (auto cell = cellForItemAtIndexPath(other)) cell->setSelected(false);
        selected_.clear();
    }
    selected_.insert(indexPath);
    if (auto cell = cellForItemAtIndexPath(indexPath)) cell->setSelected(true);
    if (position != UICollectionViewScrollPositionNone) scrollToItemAtIndexPath(indexPath, position, animated);
}

void UICollectionView::deselectItemAtIndexPath(const NSIndexPath& indexPath, bool) {
    selected_.erase(indexPath);
    if (auto cell = cellForItemAtIndexPath(indexPath)) cell->setSelected(false);
}

void UICollectionView::scrollToItemAtIndexPath(const NSIndexPath& indexPath, UICollectionViewScrollPosition position, bool animated) {
    if (indexPath.item() < 0 || indexPath.item() >= numberOfItemsInSection(0)) return;
    auto frame = layout_->frameForItem(indexPath.item(), width());
    auto b = bounds();
    CGFloat y = b.origin.y;
    // The position bits are tested in order: top, then centred, then bottom. With none, the view
    // scrolls only as far as needed. For example, with offset 0, height 400 and an item spanning
    // 500–600, y becomes 200.
    if (position & UICollectionViewScrollPositionTop) y = frame.origin.y;
    else if (position & UICollectionViewScrollPositionCenteredVertically) y = CGRectGetMidY(frame) - b.size.height / 2;
    else if (position & UICollectionViewScrollPositionBottom) y = CGRectGetMaxY(frame) - b.size.height;
    else if (frame.origin.y < y) y = frame.origin.y;  // none: just enough to show it
    else if (CGRectGetMaxY(frame) > y + b.size.height) y = CGRectGetMaxY(frame) - b.size.height;
    // The offset is clamped to the scrollable range, so items near either end cannot be scrolled
    // past it.
    y = std::clamp(y, CGFloat(0), maximumContentOffset().y);
    setContentOffsetAnimated(CGPointMake(b.origin.x, y), animated);
    // Marking for layout lets the newly exposed cells be created on the next pass.
    setNeedsLayout();
}

bool UICollectionView::touchItem(long item, UIScreenReply& reply) {
    if (item < 0 || item >= numberOfItemsInSection(0)) return reply.refuse("no item " + std::to_string(item));
    NSIndexPath indexPath{0, item};
    scrollToItemAtIndexPath(indexPath, UICollectionViewScrollPositionNone, false);
    // Laying out now makes the target's cell exist, so its disabled state can be checked.
    layoutIfNeeded();
    auto cell = cellForItemAtIndexPath(indexPath);
    if (cell && !cell->isUserInteractionEnabled()) return reply.refuse("item " + std::to_string(item) + " is disabled");
    // When selection is off, the tap still succeeds but changes nothing.
    if (!allowsSelection_) return true;
    auto d = delegate();
    // The finger goes down (a highlight when the delegate allows it) and up again before the
    // selection changes.
    if (d && d->collectionViewShouldHighlightItemAtIndexPath(*this, indexPath)) {
        d->collectionViewDidHighlightItemAtIndexPath(*this, indexPath);
        d->collectionViewDidUnhighlightItemAtIndexPath(*this, indexPath);
    }
    // A selected item is only deselected under multiple selection. With single selection, tapping
    // it again goes through the select path.
    if (selected_.count(indexPath) && allowsMultipleSelection_) {
        if (d && !d->collectionViewShouldDeselectItemAtIndexPath(*this, indexPath)) return true;
        deselectItemAtIndexPath(indexPath, false);
        if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, indexPath);
        return true;
    }
    if (d && !d->collectionViewShouldSelectItemAtIndexPath(*this, indexPath)) return true;
    // The old selection is copied first so the delegate can hear of each item that lost it, but
    // never of the tapped one.
    auto previous = selected_;
    selectItemAtIndexPath(indexPath, false, UICollectionViewScrollPositionNone);
    if (d && !allowsMultipleSelection_)
        for (auto& other : previous)
            if (other != indexPath) d->collectionViewDidDeselectItemAtIndexPath(*this, other);
    if (d) d->collectionViewDidSelectItemAtIndexPath(*this, indexPath);
    return true;
}

UIView::TapOutcome UICollectionView::tapWithEvent(const std::shared_ptr<UIEvent>& event, UIScreenReply& reply) {
    // The tap is passed on when there is no touch or no item lies under the first touch; it is
    // refused only when touchItem refuses.
    if (!event || event->allTouches().empty()) return TapOutcome::Passed;
    auto indexPath = indexPathForItemAtPoint(event->allTouches()[0]->locationInView(self<UIView>()));
    if (!indexPath) return TapOutcome::Passed;
    return touchItem(indexPath->item(), reply) ? TapOutcome::Taken : TapOutcome::Refused;
}

std::string UICollectionView::itemText(const UICollectionViewCellPtr& cell) const {
    // The text falls back from the accessibility label, to the cell's label texts, to "image".
    std::string text = cell->accessibilityLabel();
    if (text.empty()) text = UILabelTextsInView(cell);
    if (text.empty()) text = "image";
    if (cell->isSelected()) text += " [selected]";
    if (!cell->isUserInteractionEnabled()) text += " [disabled]";
    return text;
}

void UICollectionView::describeToScreen(UIScreenDescription& screen) {
    UIScrollView::describeToScreen(screen);
    layoutIfNeeded();
    auto visible = indexPathsForVisibleItems();
    // An empty grid reports "items: none" and the background's text, which is typically an
    // empty-state message.
    if (visible.empty()) {
        screen.addLine("items: none");
        if (background_) screen.addLine("background: " + UILabelTextsInView(background_));
    }
    // The items in sight: those under something painted over them or a dimming that keeps the
    // touch (a dropdown's) are not listed.
    std::vector<std::pair<NSIndexPath, UICollectionViewCellPtr>> shown;
    for (auto& indexPath : visible)
        if (auto cell = cellForItemAtIndexPath(indexPath); cell && UIScreenDescription::inSight(cell)) shown.emplace_back(indexPath, cell);
    // The range line names the first and last items actually listed, out of the full count.
    if (!shown.empty())
        screen.addLine("items " + std::to_string(shown.front().first.item()) + "-" + std::to_string(shown.back().first.item()) + " of " +
                       std::to_string(numberOfItemsInSection(0)) + ":");
    for (auto& [indexPath, cell] : shown) screen.addLine("  " + std::to_string(indexPath.item()) + ": " + itemText(cell));
    if (footer_) screen.addLine("footer: " + UILabelTextsInView(footer_));
    auto me = self<UICollectionView>();
    // The command keeps the view alive through me and parses its argument as an index, refusing
    // anything that does not parse.
    screen.addCommand("item", [me](const std::string& item, UIScreenReply& reply) {
        auto index = UIScreenDescription::index(item);
        if (!index) return reply.refuse("no item " + item);
        return me->touchItem(*index, reply);
    });
}
