/*
 * Keeps an alert's texts, buttons, accessory and visibility. While shown, it registers with the
 * shared application, whose alert window then holds it. A click, whether from a tap, the press
 * command or a direct call, runs through clickButtonAtIndex. The delegate hears the click, then
 * dismissWithClickedButtonIndexAnimated sends the will-dismiss and did-dismiss callbacks around
 * the application's bookkeeping. The delegate is held weakly and looked up afresh before each
 * callback, so a delegate that has gone hears nothing.
 */
#include "platform/uikit/UIAlertView.h"

#include "platform/uikit/UIApplication.h"

UIAlertView::UIAlertView(std::string title, std::string message, const std::shared_ptr<UIAlertViewDelegate>& delegate,
                         const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    // An empty cancel title adds no cancel button and leaves cancelButtonIndex at -1. Otherwise
    // the cancel button takes index 0 and the other titles follow from 1.
    if (!cancelButtonTitle.empty()) {
        buttons_.push_back(cancelButtonTitle);
        cancelButtonIndex_ = 0;
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(t);
}

std::shared_ptr<UIAlertView> UIAlertView::initWithTitle(const std::string& title, const std::string& message,
                                                        const std::shared_ptr<UIAlertViewDelegate>& delegate,
                                                        const std::string& cancelButtonTitle,
                                                        const std::vector<std::string>& otherButtonTitles) {
    return std::make_shared<UIAlertView>(title, message, delegate, cancelButtonTitle, otherButtonTitles);
}

long UIAlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    // Returns the new button's index. After a cancel button and one other button, the next one
    // added gets 2.
    return static_cast<long>(buttons_.size()) - 1;
}

std::string UIAlertView::buttonTitleAtIndex(long index) const {
    // Out-of-range indexes, negative ones included, give an empty title.
    return index >= 0 && index < numberOfButtons() ? buttons_[index] : std::string();
}

long UIAlertView::firstOtherButtonIndex() const {
    // Skips index 0 only when it holds the cancel button. A cancel-only alert has one button, so
    // first is 1, which is not below 1, and the result is -1.
    long first = cancelButtonIndex_ == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

void UIAlertView::setAccessoryView(const UIViewPtr& view) {
    // Detaches the previous accessory before the replacement is added. A null view simply removes
    // it.
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = view;
    if (view) addSubview(view);
}

void UIAlertView::show() {
    // Showing twice is a no-op, so the application never holds the alert twice.
    if (visible_) return;
    visible_ = true;
    UIApplication::sharedApplication()->alertDidShow(self<UIAlertView>());
}

std::shared_ptr<UIWindow> UIAlertView::window() const {
    // Null while the alert is hidden.
    return visible_ ? UIApplication::sharedApplication()->alertWindow() : nullptr;
}

void UIAlertView::dismissWithClickedButtonIndexAnimated(long index, bool) {
    // Does nothing when the alert is hidden, so a second dismiss sends no repeated callbacks.
    if (!visible_) return;
    // Keeps the alert alive through the callbacks and through alertDidDismiss, which drops the
    // application's reference to it.
    auto keep = self<UIAlertView>();
    if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, index);
    // visible_ is already false when the application is told and when the did-dismiss callback
    // runs.
    visible_ = false;
    UIApplication::sharedApplication()->alertDidDismiss(this);
    if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

void UIAlertView::clickButtonAtIndex(long index) {
    // A click on a hidden alert, or on an index with no button, does nothing and reaches no
    // delegate.
    if (!visible_ || index < 0 || index >= numberOfButtons()) return;
    auto keep = self<UIAlertView>();
    if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndexAnimated(index, true);
}

void UIAlertView::describeToScreen(UIScreenDescription& screen) {
    std::string line = "alert: " + UIScreenDescription::quoted(title_);
    if (!message_.empty()) line += " " + UIScreenDescription::quoted(message_);
    line += " buttons:";
    for (auto& button : buttons_) line += " [" + button + "]";
    // A pressable accessory is shown in brackets. Any other accessory is listed as an image by its
    // text.
    if (auto mention = accessoryView_ ? accessoryView_->screenMention() : std::nullopt)
        line += mention->pressable ? " " + mention->bracketed() : " image: " + mention->text;
    screen.addLine(line);
    // With no buttons, the layer offers the driver no way to close the alert; only a dismiss from
    // code removes it.
    screen.beginLayer("an alert", buttons_.empty() ? "wait until it goes" : "tap one of its buttons");
    // Where the overlay window paints it, so that a finger finds its buttons there.
    setFrame(frameOnScreen());
    UIView::describeToScreen(screen);
    auto me = self<UIAlertView>();
    for (long i = 0; i < numberOfButtons(); ++i) {
        // Each button's index is captured by value, and its hit area comes from buttonRect.
        screen.addTappable(buttons_[i], [me, i](UIScreenReply&) {
            me->clickButtonAtIndex(i);
            return true;
        }, nullptr, buttonRect(i));
    }
    // press matches the exact title and clicks the first button that has it, so duplicate titles
    // resolve to the lowest index.
    screen.addCommand("press", [me](const std::string& title, UIScreenReply& reply) {
        for (long i = 0; i < me->numberOfButtons(); ++i) {
            if (me->buttons_[i] != title) continue;
            me->clickButtonAtIndex(i);
            return true;
        }
        return reply.refuse("the alert has no button " + UIScreenDescription::quoted(title));
    });
}
