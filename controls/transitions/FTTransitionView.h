#pragma once
// The view a transition plays in: it holds the layers that stand in for the two views (pictures
// of their halves or pages) while the real views are hidden or masked. The screen text says that
// the transition plays and which screen it brings; nothing on it takes a tap (its pictures are
// not the screens' controls), as on the device while the pages turn.

#include "platform/uikit/UIView.h"

#include <memory>
#include <string>

class FTTransitionView : public UIView {
public:
    // `kind` names the transition ("fold", "flip"); `incoming` is the view it brings on screen.
    FTTransitionView(const CGRect& frame, std::string kind, const UIViewPtr& incoming);

    void describeToScreen(UIScreenDescription& screen) override;

private:
    std::string kind_;
    std::weak_ptr<UIView> incoming_;
};
