#include "controls/transitions/FTTransitionView.h"

#include "platform/uikit/UIScreenDescription.h"
#include "platform/uikit/UIViewController.h"

FTTransitionView::FTTransitionView(const CGRect& frame, std::string kind, const UIViewPtr& incoming)
    : UIView(frame), kind_(std::move(kind)), incoming_(incoming) {}

void FTTransitionView::describeToScreen(UIScreenDescription& screen) {
    UIView::describeToScreen(screen);
    // The screen that comes, named as the screen's first line will name it: the innermost
    // controller shown (a navigation controller's top, a tab bar controller's chosen tab).
    std::string coming;
    if (auto incoming = incoming_.lock()) {
        auto controller = incoming->viewController();
        while (controller)
            if (auto child = controller->childForAppearance()) controller = child;
            else break;
        if (controller) coming = " to " + controller->className();
    }
    screen.addLine("transition: " + kind_ + coming);
}
