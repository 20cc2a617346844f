#include "app/TDDrag.h"

#include "controls/penrose/RSPenroseViewController.h"

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIScreenDescription.h"

#include <algorithm>

namespace {
// A quarter turn short of a full one: the arrow drawn pointing right points up.
constexpr CGFloat kArrowTurn = 4.71238899230957;
constexpr CGFloat kHintWidth = 150;
constexpr CGFloat kHintHeight = 30;
// The room left between the triangle's tip, the arrow and the line.
constexpr CGFloat kHintGap = 8;
} // namespace

void TDDrag::viewDidLoad() {
    UIViewController::viewDidLoad();
    arrow_ = std::make_shared<UIImageView>(UIImage::imageNamed("arrow"));
    arrow_->setTransform(CGAffineTransformMakeRotation(kArrowTurn));
    arrow_->setAlpha(0.4);

    label_ = std::make_shared<UILabel>(CGRectMake(0, 0, kHintWidth, kHintHeight));
    label_->setBackgroundColor(UIColor::clearColor());
    label_->setTextColor(UIColor::grayColor());
    label_->setFont(UIFont::systemFontOfSize(10.5));
    label_->setTextAlignment(NSTextAlignmentCenter);
    label_->setUserInteractionEnabled(false);
    label_->setText(kHint);
    viewWillLayoutSubviews();

    view()->addSubview(label_);
    view()->addSubview(arrow_);
}

void TDDrag::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    if (!arrow_ || !label_) return;
    const CGRect bounds = view()->bounds();
    const CGFloat w = bounds.size.width, h = bounds.size.height;
    // The arrow is placed as its upright frame would be, (w - its width) / 2 and h / 7, and turned
    // about its centre.
    auto image = arrow_->image();
    const CGSize size = image ? image->size() : CGSizeZero;
    arrow_->setBounds(CGRectMake(0, 0, size.width, size.height));
    // Turned, the arrow stands as tall as the picture is wide. Under a menu parked at the top it
    // stands clear below the triangle's tip, pointing up at it, and the line clear below it, so
    // that the tip hides neither (the panel reaches up under the bars, the tip peeks out below
    // them).
    CGFloat arrowY = h / 7 + size.height / 2;
    CGFloat labelY = h / 2;
    if (auto tip = parkedTipY()) {
        arrowY = std::max(arrowY, *tip + kHintGap + size.width / 2);
        labelY = std::max(labelY, arrowY + size.width / 2 + kHintGap);
    }
    arrow_->setCenter(CGPointMake(w / 2, arrowY));
    label_->setFrame(CGRectMake(w / 2 - kHintWidth / 2, labelY, kHintWidth, kHintHeight));
}

std::optional<CGFloat> TDDrag::parkedTipY() {
    auto menu = UIViewController_RSPenrose::rootPenroseController(*this);
    if (!menu || !menu->isViewLoaded() || menu->sideAppear() != 0) return std::nullopt;
    auto window = view()->window();
    if (!window || menu->view()->window() != window) return std::nullopt;
    const CGRect parked = menu->parkedFrame();
    return view()->convertPointFromView(CGPointMake(CGRectGetMidX(parked), CGRectGetMaxY(parked)), menu->view()).y;
}

void TDDrag::describeToScreen(UIScreenDescription& screen) {
    // The hint shows where the screen shows it: under a bar or the dropped menu it is not listed.
    if (!isViewLoaded()) return UIViewController::describeToScreen(screen);
    if (label_ && UIScreenDescription::seen(label_)) screen.addLine(std::string("hint: ") + UIScreenDescription::quoted(kHint));
    UIViewController::describeToScreen(screen);
}
