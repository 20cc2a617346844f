// The onboarding view's pages at work: paging, the page control, Skip, showing and hiding.

#include "controls/introduction/OBIntroductionView.h"

OBIntroductionView::OBIntroductionView(const CGRect& frame) : UIView(frame) {}

// Stores the panels and the direction on the new view before the UI is built from the frame. It
// then sets autoresizing only when `flexible` is true. initWithFramePanels passes false, and the
// forms that pass four arguments take the parameter's default.
std::shared_ptr<OBIntroductionView> OBIntroductionView::make(const CGRect& frame, const Panels& panels, std::int32_t direction,
                                                             bool headerVisible, bool flexible) {
    auto view = std::make_shared<OBIntroductionView>(frame);
    view->initializeClassVariables();
    view->Panels_ = panels;
    view->LanguageDirection_ = direction;
    view->buildUIWithFrameHeaderViewVisible(frame, headerVisible);
    // The view follows its superview's size (all forms but the one with panels alone).
    if (flexible)
        view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    return view;
}

// Builds an empty introduction: no panels, left to right, with the header shown.
std::shared_ptr<OBIntroductionView> OBIntroductionView::initWithFrame(const CGRect& frame) { return make(frame, {}, kLeftToRight, true); }

std::shared_ptr<OBIntroductionView> OBIntroductionView::initWithFrameHeaderTextPanels(const CGRect& frame, const std::string& text,
                                                                                      const Panels& panels) {
    return initWithFrameHeaderTextPanelsLanguageDirection(frame, text, panels, kLeftToRight);
}

std::shared_ptr<OBIntroductionView> OBIntroductionView::initWithFrameHeaderImagePanels(const CGRect& frame, const UIImagePtr& image,
                                                                                       const Panels& panels) {
    return initWithFrameHeaderImagePanelsLanguageDirection(frame, image, panels, kLeftToRight);
}

std::shared_ptr<OBIntroductionView> OBIntroductionView::initWithFrameHeaderTextPanelsLanguageDirection(
    const CGRect& frame, const std::string& text, const Panels& panels, std::int32_t direction) {
    // The header text can only be set after make, because the header label is created while the UI
    // is built.
    auto view = make(frame, panels, direction, true);
    view->setHeaderText(text);
    return view;
}

std::shared_ptr<OBIntroductionView> OBIntroductionView::initWithFrameHeaderImagePanelsLanguageDirection(
    const CGRect& frame, const UIImagePtr& image, const Panels& panels, std::int32_t direction) {
    auto view = make(frame, panels, direction, true);
    view->setHeaderImage(image);
    return view;
}

std::shared_ptr<OBIntroductionView> OBIntroductionView::initWithFramePanels(const CGRect& frame, const Panels& panels) {
    return make(frame, panels, kLeftToRight, false, false);
}

std::shared_ptr<OBIntroductionView> OBIntroductionView::initWithFramePanelsLanguageDirection(const CGRect& frame,
                                                                                             const Panels& panels,
                                                                                             std::int32_t direction) {
    return make(frame, panels, direction, false);
}

// Does nothing when the UI made no header label. Otherwise text and image are exclusive: showing
// the label hides the image view.
void OBIntroductionView::setHeaderText(const std::string& text) {
    if (!HeaderLabel_) return;
    HeaderLabel_->setHidden(false);
    HeaderImageView_->setHidden(true);
    HeaderLabel_->setText(text);
}

// Mirrors setHeaderText: the image view is shown and the label is hidden, so at most one header
// form is visible at a time.
void OBIntroductionView::setHeaderImage(const UIImagePtr& image) {
    if (!HeaderImageView_) return;
    HeaderImageView_->setHidden(false);
    HeaderLabel_->setHidden(true);
    HeaderImageView_->setImage(image);
}

// The background view is made to follow the introduction's size, so the image keeps covering it
// after a resize.
void OBIntroductionView::setBackgroundImage(const UIImagePtr& image) {
    BackgroundImageView_->setImage(image);
    BackgroundImageView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

void OBIntroductionView::setBackgroundColor(UIColorPtr color) {
    BackgroundImageView_->setBackgroundColor(std::move(color));
    BackgroundImageView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

void OBIntroductionView::showInViewAnimateDuration(const UIViewPtr& view, double duration) {
    // Starts transparent before joining the host view, so the fade in starts from nothing rather
    // than flashing at full alpha.
    setAlpha(0);
    view->addSubview(self<UIView>());
    auto me = self<OBIntroductionView>();
    // The block captures a shared pointer, which keeps the view alive until the animation runs it.
    UIView::animateWithDuration(duration, [me] { me->setAlpha(1); });
}

// Only fades to alpha 0; the view stays in its superview and keeps receiving layout, as the Skip
// test checks.
void OBIntroductionView::hideWithFadeOutDuration(double duration) {
    auto me = self<OBIntroductionView>();
    UIView::animateWithDuration(duration, [me] { me->setAlpha(0); });
}

void OBIntroductionView::skipIntroduction() {
    // The delegate hears kSkipped before the fade starts, and a missing delegate is skipped
    // quietly.
    if (auto d = delegate()) d->introductionDidFinishWithType(OBIntroductionDelegate::kSkipped);
    hideWithFadeOutDuration(kSkipFadeDuration);
}

void OBIntroductionView::makePanelVisibleAtIndex(std::int64_t index) {
    auto me = self<OBIntroductionView>();
    UIView::animateWithDuration(kPageAnimationDuration, [me, index] {
        // All panel views fade in one animation: only the one at `index` reaches alpha 1. An index
        // outside the panels, such as the close page, leaves every panel at 0.
        for (std::size_t i = 0; i < me->panelViews_.size(); ++i) me->panelViews_[i]->setAlpha(static_cast<std::int64_t>(i) == index ? 1 : 0);
    });
}

void OBIntroductionView::setContentScrollViewHeightForPanelIndexAnimated(std::int64_t index, bool animated) {
    // Indexes with no panel, such as the close page past the end or -1 on the right-to-left side,
    // leave the layout as it is.
    if (index < 0 || index >= static_cast<std::int64_t>(panelViews_.size())) return;
    CGFloat h = panelViews_[index]->frame().size.height;
    auto me = self<OBIntroductionView>();
    auto resize = [me, h] {
        auto s = me->ContentScrollView_->frame();
        s.size.height = h;
        me->ContentScrollView_->setFrame(s);
        // The footer sits 1 point below the scroll view. For example, with the scroll view at y 70
        // and a panel 120 high, the page control and Skip move to y 191.
        CGFloat y = s.origin.y + h + 1;
        for (auto& v : {UIViewPtr(me->PageControl_), UIViewPtr(me->SkipButton_)}) {
            if (!v) continue;
            auto f = v->frame();
            f.origin.y = y;
            v->setFrame(f);
        }
    };
    if (animated) UIView::animateWithDuration(kPageAnimationDuration, resize);
    else resize();
    // The content height changes at once, outside any animation, while the content width is kept.
    auto size = ContentScrollView_->contentSize();
    ContentScrollView_->setContentSize(CGSizeMake(size.width, h));
}

std::shared_ptr<OBIntroductionPanel> OBIntroductionView::panelShownAt(std::int64_t page) const {
    auto count = static_cast<std::int64_t>(Panels_.size());
    if (page < 0 || page >= count) return nullptr;
    // Right to left, pages count over the panels in reverse. With three panels, page 0 shows panel
    // 2 and page 2 shows panel 0.
    return Panels_[LanguageDirection_ == kRightToLeft ? count - 1 - page : page];
}

// The delegate hears the panel the page shows: right to left, pages count from the left over
// the panels in reverse.
void OBIntroductionView::notifyChange() {
    // Stays silent when the page did not change, for example when the user swipes back onto the
    // same page.
    if (LastPanelIndex_ == CurrentPanelIndex_) return;
    if (auto d = delegate()) d->introductionDidChangeToPanelWithIndex(panelShownAt(CurrentPanelIndex_), CurrentPanelIndex_);
}

void OBIntroductionView::scrollViewDidEndDecelerating(UIScrollView& scrollView) {
    CGFloat W = scrollView.frame().size.width;
    // A zero width would divide by zero below, so no page is computed until the scroll view has a
    // size.
    if (W <= 0) return;
    CGFloat x = scrollView.contentOffset().x;
    auto pages = static_cast<std::int64_t>(panelViews_.size());
    if (LanguageDirection_ == kLeftToRight) {
        // The cast truncates toward zero, so an offset of 700 in a 320-wide view gives page 2. A
        // page equal to the panel count is the extra close page past the last panel.
        CurrentPanelIndex_ = static_cast<std::int64_t>(x / W);
        if (CurrentPanelIndex_ == pages) {
            if (auto d = delegate()) d->introductionDidFinishWithType(OBIntroductionDelegate::kSwipedPastLastPage);
            // Returns before the page control and layout are touched, so they keep showing the
            // last panel while the view has faded out.
            return;
        }
    } else if (LanguageDirection_ == kRightToLeft) {
        // Right to left, the close page lies at the left, at offset 0, and the panels start one
        // page width in. For example, x = 320 with W = 320 gives page 0, and x = 0 gives -1.
        CurrentPanelIndex_ = static_cast<std::int64_t>((x - W) / W);
        if (CurrentPanelIndex_ == -1) {
            if (auto d = delegate()) d->introductionDidFinishWithType(OBIntroductionDelegate::kSwipedPastLastPage);
            return;
        }
    } else {
        return;
    }
    // The old page is read from the page control before it is moved, so notifyChange can compare
    // the old and new values.
    LastPanelIndex_ = PageControl_->currentPage();
    PageControl_->setCurrentPage(static_cast<long>(CurrentPanelIndex_));
    setContentScrollViewHeightForPanelIndexAnimated(CurrentPanelIndex_, true);
    makePanelVisibleAtIndex(CurrentPanelIndex_);
    notifyChange();
}

void OBIntroductionView::scrollViewDidScroll(UIScrollView& scrollView) {
    CGFloat W = scrollView.frame().size.width;
    if (W <= 0) return;
    CGFloat x = scrollView.contentOffset().x;
    auto pages = static_cast<std::int64_t>(panelViews_.size());
    // While the user drags from the last panel toward the close page, the whole view fades with
    // the offset. With 3 pages and W = 320, x = 640 gives alpha 1, 800 gives 0.5 and 960 gives 0.
    if (LanguageDirection_ == kLeftToRight && CurrentPanelIndex_ == pages - 1)
        setAlpha((W * static_cast<CGFloat>(pages) - x) / W);
    else if (LanguageDirection_ == kRightToLeft && CurrentPanelIndex_ == 0)
        setAlpha(x / W);
}

void OBIntroductionView::showPanelAtPageControl() {
    LastPanelIndex_ = CurrentPanelIndex_;
    // Runs after the page control has already moved, so its current page is the target. The
    // previous index is saved first so notifyChange can compare the two.
    CurrentPanelIndex_ = PageControl_->currentPage();
    setContentScrollViewHeightForPanelIndexAnimated(CurrentPanelIndex_, true);
    makePanelVisibleAtIndex(CurrentPanelIndex_);
    CGFloat W = ContentScrollView_->frame().size.width;
    // Right to left, one page is added for the close page on the left. For example, index 2 of
    // three scrolls to 3 × W, the starting offset.
    auto page = static_cast<CGFloat>(LanguageDirection_ == kRightToLeft ? CurrentPanelIndex_ + 1 : CurrentPanelIndex_);
    ContentScrollView_->setContentOffsetAnimated({page * W, 0}, true);
    notifyChange();
}

void OBIntroductionView::describeToScreen(UIScreenDescription& screen) {
    // The base description comes first, then the "introduction:" line. That line quotes the header
    // only while its label exists and is in sight.
    UIView::describeToScreen(screen);
    std::string header = HeaderLabel_ && UIScreenDescription::inSight(HeaderLabel_) ? " \"" + HeaderLabel_->text() + "\"" : "";
    screen.addLine("introduction:" + header);
    auto panel = panelShownAt(CurrentPanelIndex_);
    // With no panel for the current index there is nothing more to list, for example with no
    // panels.
    if (!panel) return;
    // The panel's texts an eye finds: a short (turned) screen leaves the lower ones off its edge.
    auto shown = [this](const std::string& text) {
        // Depth first over the scroll view's whole subtree. The match is by text, so any in-sight
        // label carrying that text counts, whichever page it is on.
        std::vector<UIViewPtr> pending{ContentScrollView_};
        while (!pending.empty()) {
            auto v = pending.back();
            pending.pop_back();
            if (!v) continue;
            if (auto label = std::dynamic_pointer_cast<UILabel>(v); label && label->text() == text && UIScreenDescription::inSight(label))
                return true;
            for (const auto& s : v->subviews()) pending.push_back(s);
        }
        return false;
    };
    std::string line;
    // An empty title is skipped, so untitled panels list their description alone.
    if (!panel->Title().empty() && shown(panel->Title())) line += " \"" + panel->Title() + "\"";
    if (shown(panel->Description())) line += " \"" + panel->Description() + "\"";
    // The leading space plus the space each text brings gives the two-space indent. For example,
    // the output reads `  "A" "Some words."`.
    if (!line.empty()) screen.addLine(" " + line);
}
