/*
 * Presents a data source's rows as fixed-height cells stacked below an optional header, and
 * creates cells only for the rows in view. Row counts are fetched lazily into rowCounts_ and
 * cached until reloadData. The geometry code maps between section/row paths and one running row
 * number through that cache. layoutSubviews brings visible_ in line with the rows the bounds cover
 * and pools cells that scroll off, by reuse identifier, for dequeueReusableCellWithIdentifier. Row
 * inserts, deletes and reloads all fall back to a full reload, which waits for endUpdates while an
 * update block is open.
 */
#include "platform/uikit/UITableView.h"

#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UILabel.h"

#include <algorithm>
#include <cmath>
#include <set>

// A plain table is white behind its rows; a grouped one shows the system's grey between its sections.
UITableView::UITableView(const CGRect& frame, UITableViewStyle style) : UIScrollView(frame), style_(style) {
    setBackgroundColor(style == UITableViewStylePlain ? UIColor::whiteColor()
                                                      : UIColor::colorWithRed(239 / 255.0, 239 / 255.0, 244 / 255.0, 1));
}

// Setting a source drops every cached count and visible cell, so the next layout asks the new
// source.
void UITableView::setDataSource(const std::shared_ptr<UITableViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void UITableView::setRowHeight(CGFloat height) {
    rowHeight_ = height;
    setNeedsLayout();
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = reusePool_.find(identifier);
    // Returns null when the pool for the identifier is empty, and the caller must then build a
    // cell.
    if (it == reusePool_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    // The most recently pooled cell is reused, and it is reset before being handed back.
    cell->prepareForReuse();
    return cell;
}

void UITableView::recycleVisibleCells() {
    for (auto& [indexPath, cell] : visible_) {
        cell->removeFromSuperview();
        // Cells with an empty identifier are dropped instead of pooled, so they are not dequeued
        // later.
        if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
    }
    visible_.clear();
}

void UITableView::reloadData() {
    recycleVisibleCells();
    countsLoaded_ = false;
    rowCounts_.clear();
    // Selection is cleared as well, since the old path may no longer name the same row.
    selected_.reset();
    setNeedsLayout();
}

void UITableView::reloadSectionsWithRowAnimation(const std::vector<long>&, UITableViewRowAnimation animation) {
    // The headless table has nothing to animate; the sections' rows are read again like all others.
    lastRowAnimation_ = animation;
    reloadData();
}

void UITableView::insertRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation animation) {
    reloadRowsAtIndexPathsWithRowAnimation(rows, animation);
}

void UITableView::deleteRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation animation) {
    reloadRowsAtIndexPathsWithRowAnimation(rows, animation);
}

void UITableView::reloadRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>&, UITableViewRowAnimation animation) {
    lastRowAnimation_ = animation;
    // Inside an update block only a flag is set; endUpdates reloads once when the outermost block
    // closes.
    if (updateDepth_ > 0) {
        reloadAfterUpdates_ = true;
        return;
    }
    reloadData();
}

void UITableView::endUpdates() {
    // With nested blocks, the reload runs only when the depth returns to zero. An endUpdates with
    // no open block does nothing.
    if (updateDepth_ > 0 && --updateDepth_ == 0 && reloadAfterUpdates_) {
        reloadAfterUpdates_ = false;
        reloadData();
    }
}

void UITableView::setBackgroundView(const UIViewPtr& view) {
    if (background_) background_->removeFromSuperview();
    background_ = view;
    // At index 0 the background sits beneath every cell; layout then inserts cells at index 1 so
    // they stay above it.
    if (view) insertSubviewAtIndex(view, 0);
    setNeedsLayout();
}

void UITableView::loadCountsIfNeeded() {
    if (countsLoaded_) return;
    // The flag is set before the source is asked, so a call back into the table while the source
    // is answering returns at once instead of asking again.
    countsLoaded_ = true;
    rowCounts_.clear();
    auto source = dataSource();
    if (!source) return;
    // Negative counts from the source are treated as zero.
    long sections = std::max(0L, source->numberOfSectionsInTableView(*this));
    for (long s = 0; s < sections; ++s) rowCounts_.push_back(std::max(0L, source->tableViewNumberOfRowsInSection(*this, s)));
}

long UITableView::numberOfSections() {
    loadCountsIfNeeded();
    return static_cast<long>(rowCounts_.size());
}

long UITableView::numberOfRowsInSection(long section) {
    loadCountsIfNeeded();
    // A section out of range reads as having no rows.
    return section >= 0 && section < static_cast<long>(rowCounts_.size()) ? rowCounts_[section] : 0;
}

long UITableView::totalRows() {
    loadCountsIfNeeded();
    long total = 0;
    for (long c : rowCounts_) total += c;
    return total;
}

CGFloat UITableView::headerHeight() const { return header_ ? header_->frame().size.height : 0; }

NSIndexPath UITableView::indexPathForGlobalRow(long global) const {
    long section = 0;
    for (long count : rowCounts_) {
        // Walks the sections, subtracting each one's count. Example: with counts {3, 2}, global 4
        // gives section 1, row 1. A number past the end yields a section one beyond the last.
        if (global < count) return {section, global};
        global -= count;
        ++section;
    }
    return {section, global};
}

long UITableView::globalRow(const NSIndexPath& indexPath) const {
    long global = 0;
    // The inverse mapping: with counts {3, 2}, path (1, 1) gives 3 + 1 = 4. Sections beyond the
    // cache add nothing.
    for (long s = 0; s < indexPath.section && s < static_cast<long>(rowCounts_.size()); ++s) global += rowCounts_[s];
    return global + indexPath.row;
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& indexPath) {
    loadCountsIfNeeded();
    // Every row is rowHeight_ high, so a row's top is the header height plus the number of rows
    // before it times that height.
    return CGRectMake(0, headerHeight() + static_cast<CGFloat>(globalRow(indexPath)) * rowHeight_, bounds().size.width, rowHeight_);
}

CGSize UITableView::contentSize() {
    CGFloat footer = footer_ ? footer_->frame().size.height : 0;
    return {bounds().size.width, headerHeight() + static_cast<CGFloat>(totalRows()) * rowHeight_ + footer};
}

void UITableView::setTableHeaderView(const UIViewPtr& view) {
    if (header_) header_->removeFromSuperview();
    header_ = view;
    if (view) addSubview(view);
    setNeedsLayout();
}

void UITableView::setTableFooterView(const UIViewPtr& view) {
    if (footer_) footer_->removeFromSuperview();
    footer_ = view;
    if (view) addSubview(view);
    setNeedsLayout();
}

void UITableView::layoutSubviews() {
    loadCountsIfNeeded();
    auto b = bounds();
    long rows = totalRows();
    CGFloat top = headerHeight();
    if (background_) background_->setFrame(b);
    // The header and footer keep their own heights and only take the table's width. The footer
    // starts right after the last row.
    if (header_) header_->setFrame(CGRectMake(0, 0, b.size.width, header_->frame().size.height));
    if (footer_)
        footer_->setFrame(CGRectMake(0, top + static_cast<CGFloat>(rows) * rowHeight_, b.size.width, footer_->frame().size.height));

    // Only the rows that intersect the visible part of the content get cells.
    std::set<NSIndexPath> wanted;
    if (rows > 0 && rowHeight_ > 0 && b.size.height > 0) {
        // Example: rows 44 high, no header, bounds at y 100 and 300 high. first is floor(100/44) =
        // 2 and last is ceil(400/44) - 1 = 9, both then clamped to the real rows.
        long first = static_cast<long>(std::floor((b.origin.y - top) / rowHeight_));
        long last = static_cast<long>(std::ceil((b.origin.y + b.size.height - top) / rowHeight_)) - 1;
        first = std::max(0L, first);
        last = std::min(rows - 1, last);
        for (long g = first; g <= last; ++g) wanted.insert(indexPathForGlobalRow(g));
    }
    // Cells no longer wanted are removed and pooled; erasing goes through the returned iterator so
    // the loop stays valid.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        it->second->removeFromSuperview();
        if (!it->second->reuseIdentifier().empty()) reusePool_[it->second->reuseIdentifier()].push_back(it->second);
        it = visible_.erase(it);
    }
    auto source = dataSource();
    for (auto& indexPath : wanted) {
        auto found = visible_.find(indexPath);
        std::shared_ptr<UITableViewCell> cell = found != visible_.end() ? found->second : nullptr;
        if (!cell) {
            // With no source, the loop stops at the first row that has no cell yet.
            if (!source) break;
            cell = source->tableViewCellForRowAtIndexPath(*this, indexPath);
            // A null cell from the source is replaced by a plain cell with an empty identifier,
            // which will not be pooled.
            if (!cell) cell = UITableViewCell::initWithStyleReuseIdentifier(UITableViewCellStyleDefault, "");
            visible_[indexPath] = cell;
            insertSubviewAtIndex(cell, background_ ? 1 : 0);
        }
        // Selection is applied again on every layout, so a cell reused for another row does not
        // keep an old highlight.
        cell->setSelectedAnimated(selected_ == indexPath, false);
        cell->setFrame(CGRectMake(0, top + static_cast<CGFloat>(globalRow(indexPath)) * rowHeight_, b.size.width, rowHeight_));
    }
    UIView::layoutSubviews();
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const NSIndexPath& indexPath) const {
    auto it = visible_.find(indexPath);
    return it != visible_.end() ? it->second : nullptr;
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() const {
    std::vector<std::shared_ptr<UITableViewCell>> cells;
    for (auto& [indexPath, cell] : visible_) cells.push_back(cell);
    return cells;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() const {
    std::vector<NSIndexPath> paths;
    for (auto& [indexPath, cell] : visible_) paths.push_back(indexPath);
    return paths;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell* cell) const {
    for (auto& [indexPath, c] : visible_)
        if (c.get() == cell) return indexPath;
    return std::nullopt;
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) {
    long rows = totalRows();
    CGFloat y = point.y - headerHeight();
    // Points in the header, outside the width, or any point when the row height is not positive
    // hit no row. The point is taken in content coordinates.
    if (y < 0 || rowHeight_ <= 0 || point.x < 0 || point.x >= bounds().size.width) return std::nullopt;
    long global = static_cast<long>(std::floor(y / rowHeight_));
    // Anything below the last row, such as the footer, hits no row either.
    if (global >= rows) return std::nullopt;
    return indexPathForGlobalRow(global);
}

void UITableView::selectRowAtIndexPath(const std::optional<NSIndexPath>& indexPath, bool animated,
                                       UITableViewScrollPosition position) {
    // The previous selection's cell, if it is on screen, is cleared before the new one is set; a
    // null path only clears.
    if (selected_) {
        if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelectedAnimated(false, animated);
    }
    selected_ = indexPath;
    if (!indexPath) return;
    if (auto cell = cellForRowAtIndexPath(*indexPath)) cell->setSelectedAnimated(true, animated);
    if (position != UITableViewScrollPositionNone) scrollToRowAtIndexPath(*indexPath, position, animated);
}

void UITableView::deselectRowAtIndexPathAnimated(const NSIndexPath& indexPath, bool animated) {
    if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelectedAnimated(false, animated);
    if (selected_ == indexPath) selected_.reset();
}

void UITableView::scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position, bool) {
    auto row = rectForRowAtIndexPath(indexPath);
    auto b = bounds();
    CGFloat y = b.origin.y;
    switch (position) {
    case UITableViewScrollPositionTop: y = row.origin.y; break;
    // Middle centres the row. Example: a 44-high row at y 440 in a 300-high view gives an offset
    // of 440 - 128 = 312.
    case UITableViewScrollPositionMiddle: y = row.origin.y - (b.size.height - row.size.height) / 2; break;
    case UITableViewScrollPositionBottom: y = row.origin.y + row.size.height - b.size.height; break;
    case UITableViewScrollPositionNone:
        // None scrolls the least amount needed to bring the row fully into view, and leaves the
        // offset alone if the row already shows whole.
        if (row.origin.y < y) y = row.origin.y;
        else if (row.origin.y + row.size.height > y + b.size.height) y = row.origin.y + row.size.height - b.size.height;
        break;
    }
    CGFloat maxY = std::max<CGFloat>(0, contentSize().height - b.size.height);
    // The offset is clamped to the content, so rows near the end cannot be pulled to the top past
    // the last row.
    setContentOffset({b.origin.x, std::clamp<CGFloat>(y, 0, maxY)});
}

void UITableView::describeToScreen(UIScreenDescription& screen) {
    UIScrollView::describeToScreen(screen);
    // Laying out first makes visible_ match the current bounds before any row is listed.
    layoutIfNeeded();
    auto visible = indexPathsForVisibleRows();
    if (visible.empty()) {
        screen.addLine("rows: none");
        if (background_) screen.addLine("background: " + UILabelTextsInView(background_));
    }
    // The rows an eye reads and a finger reaches: a row partly under a bar is listed when its
    // title's letters show whole (from the tallest one's top to the baseline) beside the bar, and a tap presses the
    // middle of that part; one under something painted over it (a sheet) is not listed.
    struct Shown {
        NSIndexPath indexPath;
        std::shared_ptr<UITableViewCell> cell;
    };
    std::vector<Shown> shown;
    for (auto& indexPath : visible) {
        auto cell = cellForRowAtIndexPath(indexPath);
        if (!cell) continue;
        const auto title = cell->textLabel();
        bool read = false;
        // A row with no visible title counts when any part of it shows. A row with a title counts
        // only when its letters can be read.
        if (title->text().empty() || title->isHidden()) {
            read = UIScreenDescription::shownPart(cell).has_value();
        } else {
            CGFloat under = 0;
            const CGRect letters = title->lettersRect(&under);
            read = UIScreenDescription::readsLine(cell, title->convertRectToView(letters, cell), under);
        }
        if (read) shown.push_back({indexPath, cell});
    }
    if (!shown.empty())
        screen.addLine("rows " + std::to_string(shown.front().indexPath.row) + "-" + std::to_string(shown.back().indexPath.row) +
                       " of " + std::to_string(totalRows()) + ":");
    auto me = self<UITableView>();
    for (auto& [indexPath, cell] : shown) {
        screen.addLine("  " + std::to_string(indexPath.row) + ": " + cell->screenText());
        // Each action captures a shared pointer to the table and the row number as text, the form
        // tapRow parses.
        auto tapRow = [me, row = std::to_string(indexPath.row)](UIScreenReply& reply) { return me->tapRow(row, reply); };
        screen.addTappable(cell->textLabel()->text(), tapRow, cell);
        // A row with a subtitle is found by its title and by its line as listed.
        if (auto detail = cell->detailTextLabel(); detail && !detail->text().empty())
            screen.addAlias(cell->textLabel()->text() + " — " + detail->text(), tapRow, cell);
    }
    screen.addCommand("row", [me](const std::string& row, UIScreenReply& reply) { return me->tapRow(row, reply); });
    screen.addCommand("accessory", [me](const std::string& row, UIScreenReply& reply) { return me->tapAccessory(row, reply); });
    screen.addCommand("delete", [me](const std::string& row, UIScreenReply& reply) { return me->deleteRow(row, reply); });
    screen.addCommand("scroll", [me](const std::string& where, UIScreenReply& reply) { return me->scroll(where, reply); });
}

UIView::TapOutcome UITableView::tapWithEvent(const std::shared_ptr<UIEvent>& event, UIScreenReply& reply) {
    if (!event || event->allTouches().empty()) return TapOutcome::Passed;
    auto indexPath = indexPathForRowAtPoint(event->allTouches()[0]->locationInView(self<UIView>()));
    if (!indexPath) return TapOutcome::Passed;
    // A row that is hit but refused by tapRow ends the tap as refused instead of passing it to the
    // views below.
    return tapRow(std::to_string(indexPath->row), reply) ? TapOutcome::Taken : TapOutcome::Refused;
}

std::shared_ptr<UITableViewCell> UITableView::showRow(const std::string& text, UIScreenReply& reply) {
    layoutIfNeeded();
    auto row = UIScreenDescription::index(text);
    // Rows are looked up by number in section 0 only. An unreadable or out-of-range number is
    // refused, and the comma returns null after recording the refusal.
    if (!row || *row >= numberOfRowsInSection(0)) return reply.refuse("no row " + text), nullptr;
    // The row is scrolled just into view and laid out again so that its cell exists before it is
    // returned.
    scrollToRowAtIndexPath({0, *row}, UITableViewScrollPositionNone, false);
    layoutIfNeeded();
    return cellForRowAtIndexPath({0, *row});
}

bool UITableView::tapRow(const std::string& text, UIScreenReply& reply) {
    if (!showRow(text, reply)) return false;
    NSIndexPath indexPath{0, *UIScreenDescription::index(text)};
    // The row is selected before the delegate hears of it, so the delegate sees it already
    // selected.
    selectRowAtIndexPath(indexPath, false, UITableViewScrollPositionNone);
    if (auto d = delegate()) d->tableViewDidSelectRowAtIndexPath(*this, indexPath);
    return true;
}

bool UITableView::tapAccessory(const std::string& text, UIScreenReply& reply) {
    auto cell = showRow(text, reply);
    if (!cell) return false;
    // A custom accessory view is touched as a view. Otherwise only the two detail-button types
    // report to the delegate.
    if (auto accessory = cell->accessoryView()) return UIScreenDescription::touch(accessory, reply);
    auto type = cell->accessoryType();
    if (type == UITableViewCellAccessoryDetailButton || type == UITableViewCellAccessoryDetailDisclosureButton) {
        if (auto d = delegate()) d->tableViewAccessoryButtonTappedForRowWithIndexPath(*this, {0, *UIScreenDescription::index(text)});
        return true;
    }
    return reply.refuse("row " + text + " has no accessory button");
}

bool UITableView::deleteRow(const std::string& text, UIScreenReply& reply) {
    if (!showRow(text, reply)) return false;
    NSIndexPath indexPath{0, *UIScreenDescription::index(text)};
    auto source = dataSource();
    auto d = delegate();
    if (!source || !source->tableViewCanEditRowAtIndexPath(*this, indexPath)) return reply.refuse("row " + text + " cannot be deleted");
    // Without a delegate the editing style defaults to delete, and any other style is refused.
    auto style = d ? d->tableViewEditingStyleForRowAtIndexPath(*this, indexPath) : UITableViewCellEditingStyleDelete;
    if (style != UITableViewCellEditingStyleDelete) return reply.refuse("row " + text + " cannot be deleted");
    // Deleting is left entirely to the source's commit call; the table changes nothing here.
    source->tableViewCommitEditingStyleForRowAtIndexPath(*this, UITableViewCellEditingStyleDelete, indexPath);
    return true;
}

// "down" and "up" move by the rows that fit on screen; a row number (or "to N") brings that row to
// the top, or as near it as the content allows.
bool UITableView::scroll(const std::string& where, UIScreenReply& reply) {
    layoutIfNeeded();
    // A leading "to " is stripped, so "to 12" and "12" act alike.
    std::string target = where.rfind("to ", 0) == 0 ? where.substr(3) : where;
    if (UIScreenDescription::index(target)) {
        auto row = showRow(target, reply);
        if (!row) return false;
        scrollToRowAtIndexPath({0, *UIScreenDescription::index(target)}, UITableViewScrollPositionTop, false);
        layoutIfNeeded();
        return true;
    }
    if (where != "down" && where != "up") return reply.refuse("scroll down, up or to a row number");
    auto b = bounds();
    // A page is the whole rows that fit, at least one. Example: 300 high with 44-high rows gives
    // floor(6.8) = 6 rows, so 264 points. Without a row height, a page is the view's height.
    CGFloat page = rowHeight_ > 0 ? std::max<CGFloat>(1, std::floor(b.size.height / rowHeight_)) * rowHeight_ : b.size.height;
    CGFloat maxY = std::max<CGFloat>(0, contentSize().height - b.size.height);
    CGFloat y = std::clamp<CGFloat>(b.origin.y + (where == "down" ? page : -page), 0, maxY);
    // A move that clamps to no change is refused, which tells the driver it is already at an end.
    if (y == b.origin.y) return reply.refuse(where == "down" ? "the table is scrolled to its end" : "the table is scrolled to its top");
    setContentOffset({b.origin.x, y});
    layoutIfNeeded();
    return true;
}

std::optional<NSIndexPath> UITableView::rowOfTouch(const UITouch& touch) {
    return indexPathForRowAtPoint(touch.locationInView(self<UIView>()));
}

void UITableView::touchesBeganWithEvent(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    // A touch that starts on a row is kept by the table. Otherwise the event goes to the default
    // view handling, and moves and ends follow the same choice.
    touchedRow_ = touches.empty() ? std::nullopt : rowOfTouch(*touches.front());
    if (!touchedRow_) UIView::touchesBeganWithEvent(touches, event);
}

void UITableView::touchesMovedWithEvent(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    if (!touchedRow_) UIView::touchesMovedWithEvent(touches, event);
}

void UITableView::touchesEndedWithEvent(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    auto began = touchedRow_;
    touchedRow_.reset();
    if (!began) return UIView::touchesEndedWithEvent(touches, event);
    auto ended = rowOfTouch(*touches.front());
    // A tap counts only when it ends on the same row it began on; sliding to another row or off
    // every row does nothing.
    if (!ended || ended->row != began->row || ended->section != began->section) return;
    // The reply is local, so a refusal from a real touch is discarded.
    UIScreenReply reply;
    tapRow(std::to_string(ended->row), reply);
}

void UITableView::touchesCancelledWithEvent(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    if (!touchedRow_) return UIView::touchesCancelledWithEvent(touches, event);
    // Cancelling a touch on a row just forgets it, so no tap is made.
    touchedRow_.reset();
}
