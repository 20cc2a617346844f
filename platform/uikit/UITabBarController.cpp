/*
 * Hosts child controllers behind a tab bar and shows one of them at a time.
 * setViewControllersAnimated rebuilds the children and the bar's items in the same order, so a bar
 * index and a child index name the same tab. selectedIndex_ picks the child, and show swaps its
 * view in beneath the bar and sends the appearance calls. Taps from the bar arrive through
 * tabBarDidSelectItem and those from the screen driver through selectTab; both end in
 * tabBarDidSelectItemAtIndex, which consults the delegate.
 */
#include "platform/uikit/UITabBarController.h"

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"

#include <algorithm>

UITabBarController::UITabBarController() : tabBar_(std::make_shared<UITabBar>()) {}

void UITabBarController::loadView() {
    auto container = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    container->addSubview(tabBar_);
    // The bar reports taps back to this controller and holds it only weakly, so no ownership cycle
    // forms.
    tabBar_->setDelegate(self<UITabBarController>());
    setView(container);
    if (auto selected = selectedViewController()) container->insertSubviewBelowSubview(selected->view(), tabBar_);
    container->setNeedsLayout();
}

void UITabBarController::viewWillLayoutSubviews() {
    auto b = view()->bounds();
    // The bar takes the bottom 49 points and the content fills the rest, clamped at zero so a view
    // shorter than the bar gets no negative height. Example: an 844-high view gives content 795
    // high, with the bar at y 795.
    CGFloat contentHeight = std::max<CGFloat>(0, b.size.height - kTabBarHeight);
    tabBar_->setFrame(CGRectMake(0, contentHeight, b.size.width, kTabBarHeight));
    if (auto selected = selectedViewController()) selected->view()->setFrame(CGRectMake(0, 0, b.size.width, contentHeight));
}

std::shared_ptr<UIViewController> UITabBarController::selectedViewController() const {
    auto& children = childViewControllers();
    // An out-of-range index, as when there are no children, yields null instead of failing.
    return selectedIndex_ < children.size() ? children[selectedIndex_] : nullptr;
}

void UITabBarController::show(const std::shared_ptr<UIViewController>& old) {
    auto selected = selectedViewController();
    // The bar's selected item is refreshed even when the selected controller did not change; this
    // is how the bar stays in step after setItems.
    if (selected) tabBar_->setSelectedItem(selected->tabBarItem());
    if (old == selected) return;
    bool visible = isViewVisible();
    // Appearance calls bracket the view swap only while this controller's view is visible: begin
    // for both controllers, swap the views, then end for both.
    if (visible && old) old->beginAppearanceTransition(false, false);
    if (visible && selected) selected->beginAppearanceTransition(true, false);
    if (isViewLoaded()) {
        // The old view is removed only if it is still a subview of this container, so a view
        // already moved elsewhere is left alone.
        if (old && old->isViewLoaded() && old->view()->superview() == view()) old->view()->removeFromSuperview();
        if (selected) view()->insertSubviewBelowSubview(selected->view(), tabBar_);
        view()->setNeedsLayout();
        view()->layoutIfNeeded();
    }
    if (visible && old) old->endAppearanceTransition();
    if (visible && selected) selected->endAppearanceTransition();
}

void UITabBarController::setViewControllersAnimated(const std::vector<std::shared_ptr<UIViewController>>& controllers, bool) {
    auto old = selectedViewController();
    auto keep = childViewControllers();
    // Every child is detached first and the new list is re-added in its own order, so a controller
    // that stays is simply attached again.
    for (auto& c : keep) c->removeFromParentViewController();
    std::vector<std::shared_ptr<UITabBarItem>> items;
    for (auto& c : controllers) {
        addChildViewController(c);
        items.push_back(c->tabBarItem());
    }
    tabBar_->setItems(items);
    // The index is kept across the change while it is still in range; otherwise it falls back to
    // the first tab.
    if (selectedIndex_ >= controllers.size()) selectedIndex_ = 0;
    if (old && isViewLoaded() && old->isViewLoaded() && old != selectedViewController() &&
        old->view()->superview() == view())
        old->view()->removeFromSuperview();
    // The old controller is passed on only if it became a child again. Otherwise show treats it as
    // gone and sends it no disappearance calls.
    show(old && old->parentViewController().get() == this ? old : nullptr);
}

void UITabBarController::setSelectedIndex(std::size_t index) {
    if (index >= childViewControllers().size()) return;
    auto old = selectedViewController();
    selectedIndex_ = index;
    show(old);
}

void UITabBarController::tabBarDidSelectItemAtIndex(std::size_t index) {
    auto& children = childViewControllers();
    if (index >= children.size()) return;
    auto controller = children[index];
    if (!controller->tabBarItem()->isEnabled()) return;
    auto d = delegate();
    if (d && !d->tabBarControllerShouldSelectViewController(*this, controller)) return;
    // A second tap on the current tab selects nothing new; a navigation controller there pops back
    // to its root.
    if (index == selectedIndex_) {
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(controller)) nav->popToRootViewControllerAnimated(true);
    } else {
        setSelectedIndex(index);
    }
    if (d) d->tabBarControllerDidSelectViewController(*this, controller);
}

void UITabBarController::tabBarDidSelectItem(UITabBar& bar, const std::shared_ptr<UITabBarItem>& item) {
    const auto& items = bar.items();
    // The item is found by pointer in the bar's list; an item not in the list is ignored.
    if (auto at = std::find(items.begin(), items.end(), item); at != items.end())
        tabBarDidSelectItemAtIndex(static_cast<std::size_t>(at - items.begin()));
}

void UITabBarController::describeToScreen(UIScreenDescription& screen) {
    screen.describeViewController(selectedViewController());
    // Views the app laid over the tabs (a progress bar) speak too; the tab bar is described below.
    if (isViewLoaded()) {
        for (const auto& view : view()->subviews())
            if (view != tabBar_ && !view->viewController()) screen.describeView(view);
    }
    auto& items = tabBar_->items();
    // The items an eye finds: one painted over where its title shows (by the options button) is
    // not listed.
    std::string line;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // An item whose view is out of sight is left off the line, while an item without a view is
        // still listed.
        if (items[i]->view() && !UIScreenDescription::inSight(items[i]->view())) continue;
        // Items are joined with " |"; the selected one is prefixed with "*" and a disabled one is
        // followed by " (disabled)".
        line += std::string(line.empty() ? "" : " |") + " " + (i == selectedIndex_ ? "*" : "") +
                UIScreenDescription::quoted(items[i]->title()) + (items[i]->isEnabled() ? "" : " (disabled)");
    }
    if (!line.empty()) screen.addLine("tabs:" + line);
    auto me = self<UITabBarController>();
    // The lambda holds a shared pointer to the controller, so the description's actions keep it
    // alive for as long as they exist.
    auto select = [me](const std::string& titleOrIndex, UIScreenReply& reply) { return me->selectTab(titleOrIndex, reply); };
    // Each item is pressed where it shows (the options button stands over the middle one); a tab
    // named by number or title is the controller's own business.
    for (auto& item : items) {
        // An item without a view of its own is pressed on the bar as a whole.
        auto where = item->view() ? item->view() : std::shared_ptr<UIView>(tabBar_);
        screen.addTappable(item->title(), [select, title = item->title()](UIScreenReply& reply) { return select(title, reply); }, where);
    }
    screen.addCommand("tab", select, view());
}

// A number picks the item at that index; a title the first enabled item of that title, else the
// first of that title.
bool UITabBarController::selectTab(const std::string& titleOrIndex, UIScreenReply& reply) {
    auto& items = tabBar_->items();
    std::optional<std::size_t> index;
    if (auto n = UIScreenDescription::index(titleOrIndex)) {
        if (static_cast<std::size_t>(*n) < items.size()) index = static_cast<std::size_t>(*n);
    } else {
        for (std::size_t i = 0; i < items.size() && !index; ++i)
            if (items[i]->title() == titleOrIndex && items[i]->isEnabled()) index = i;
        for (std::size_t i = 0; i < items.size() && !index; ++i)
            if (items[i]->title() == titleOrIndex) index = i;
    }
    if (!index) return reply.refuse("no tab " + UIScreenDescription::quoted(titleOrIndex));
    if (!items[*index]->isEnabled()) return reply.refuse("tab " + std::to_string(*index) + " is disabled");
    tabBarDidSelectItemAtIndex(*index);
    return true;
}
