/*
 * Turns the source view over into the destination like a page about a middle line, played on
 * layers inside a temporary host view. buildLayers snapshots the page halves and readies the
 * destination according to the completion action. It then adds the host beside the on-screen view
 * and builds the page layers, a mask on the upper real view, gradient shading and a perspective
 * transform, and finally sets layersBuilt_. perform builds and then starts the animation.
 * cleanupLayers removes the host and the mask and drops the layer fields, so a later build starts
 * fresh. transitionDidComplete settles the real views for each completion action.
 */
#include "controls/transitions/FTFlipTransition.h"

#include "controls/transitions/FTAnimation.h"
#include "controls/transitions/FTFoldGeometry.h"
#include "controls/transitions/FTTransitionView.h"
#include "controls/transitions/FTTransitionWrappers.h"
#include "controls/transitions/UIView+FTAnimation.h"
#include "platform/uikit/CATransaction.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace {
// Alpha of the shadow colour at a page's outer edge, at one end of each flipping-page gradient.
constexpr double kEdgeShadowAlpha = 0.5;
constexpr unsigned long kAllMarginsFlexible = UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                              UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin;

// A page layer of the given size, whose anchor sits at the fold point. With no image it keeps its
// bounds but has no contents, so it can still carry shading.
std::shared_ptr<CALayer> page(CGSize size, CGPoint anchor, CGPoint position, const UIImagePtr& image) {
    auto l = CALayer::layer();
    l->setBounds(CGRectMake(0, 0, size.width, size.height));
    l->setAnchorPoint(anchor);
    l->setPosition(position);
    if (image) l->setContents(image->CGImage());
    return l;
}

// Swaps x and y, so gradient points written for a horizontal flip also serve a vertical one. For
// example, (0,0.5) becomes (0.5,0).
CGPoint flipped(CGPoint p, bool vertical) { return vertical ? CGPointMake(p.y, p.x) : p; }
} // namespace

FTFlipTransition::FTFlipTransition(UIViewPtr sourceView, UIViewPtr destinationView, double duration, std::uint64_t style,
                                   std::int32_t completionAction)
    : FTTransition(std::move(sourceView), std::move(destinationView), duration, 0, completionAction), style_(style) {}

void FTFlipTransition::perform(Completion completion) {
    buildLayers();
    // Neither view is on screen: there is nothing to turn over, and nothing finished.
    if (!layersBuilt_) {
        if (completion) completion(false);
        return;
    }
    doFlip2(0);
    animateFlip1FromProgressWithCompletion(false, 0, std::move(completion));
}

void FTFlipTransition::buildLayers() {
    // A second call does nothing until cleanupLayers clears layersBuilt_. When neither view has a
    // superview nothing is built, and perform reports that as not finished.
    if (layersBuilt_ || (!sourceView()->superview() && !destinationView()->superview())) return;
    // A horizontal flip turns about an upright middle line: the fold's sideways geometry.
    const FTFoldAxis axis{!vertical()};
    auto r = calculateRect();
    auto split = splitAcross(axis.across(r.size), UIScreen::mainScreen()->scale());
    CGRect sourceFirst = axis.firstHalf(r, split.first), sourceSecond = axis.secondHalf(r, split.first, split.second);
    CGRect destFirst = sourceFirst, destSecond = sourceSecond;
    // The destination halves start as copies of the source's and are adjusted in place to the
    // destination's coordinates.
    destinationSideRects(r, destFirst, destSecond);
    // Going forward, the second half is revealed and the first is the facing half; backward swaps
    // them, so the rest of the code serves both directions.
    CGRect sourceReveal = backward() ? sourceFirst : sourceSecond, sourceFacing = backward() ? sourceSecond : sourceFirst;
    CGRect destReveal = backward() ? destFirst : destSecond, destFacing = backward() ? destSecond : destFirst;
    auto source = sourceView(), destination = destinationView();
    const UIEdgeInsets insets = axis.edgeInsets();
    auto front = FTAnimation::renderImageFromView(source, sourceReveal, insets);

    // The view currently on screen is the source if it has a superview, otherwise the destination.
    // The host view joins that view's parent.
    auto stepView = source->superview() ? source : destination;
    auto container = stepView->superview();
    bool destinationAbove = true, needsReveal = false;
    UIImagePtr facing;
    // shown is recorded only when this call actually unhid the destination, so
    // transitionDidComplete hides only what the transition itself unhid.
    auto unhide = [&] {
        if (!destination->isHidden()) return;
        destination->setHidden(false);
        destinationViewShown_ = true;
    };
    switch (completionAction()) {
    case FTCompletionKeepViews:
        // Siblings: their stacking order decides which one gets masked. Source shown elsewhere:
        // the destination's reveal half needs its own picture. Source off screen: its facing half
        // is pictured instead.
        if (source->superview() == destination->superview()) {
            destinationAbove = UIView_FTAnimation::isAboveSiblingView(destination, source);
            unhide();
        } else if (source->superview()) {
            unhide();
            needsReveal = true;
        } else {
            facing = FTAnimation::renderImageFromView(source, sourceFacing);
        }
        break;
    case FTCompletionToggleHidden:
        destination->setHidden(false);
        destinationAbove = UIView_FTAnimation::isAboveSiblingView(destination, source);
        break;
    case FTCompletionSwapViews:
        // Inside a window the destination keeps its own frame; anywhere else it takes the source's
        // frame before it is added.
        if (!std::dynamic_pointer_cast<UIWindow>(container)) destination->setFrame(source->frame());
        container->addSubview(destination);
        break;
    default: break;
    }
    // The destination is pictured only after the switch, so the picture shows it unhidden and
    // added to the container as each action leaves it.
    auto back = FTAnimation::renderImageFromView(destination, destFacing, insets);
    auto reveal = needsReveal ? FTAnimation::renderImageFromView(destination, destReveal) : nullptr;

    CGRect converted;
    // hostFrame also fills in converted, which the window case below uses to centre the host.
    animationView_ = std::make_shared<FTTransitionView>(hostFrame(stepView, container, &converted), "flip", destination);
    animationView_->setBackgroundColor(UIColor::clearColor());
    // The host takes the on-screen view's transform, so the pages turn in the same orientation as
    // that view.
    animationView_->setTransform(stepView->transform());
    animationView_->setAutoresizingMask(kAllMarginsFlexible);
    container->addSubview(animationView_);
    if (std::dynamic_pointer_cast<UIWindow>(container))
        animationView_->layer()->setPosition({CGRectGetMidX(converted), CGRectGetMidY(converted)});

    // Every page pivots on the fold point: the middle along the line, and the first half's extent
    // across it.
    buildPages(front, back, facing, reveal, sourceReveal, sourceFacing, axis.point(axis.along(r.size) / 2, split.first));

    revealLayerMask_ = CAShapeLayer::layer();
    auto path = CGPath::create();
    // The mask path is the destination's reveal half when the destination is the upper view,
    // otherwise its facing half. Either way it is set on whichever real view is above.
    path->addRect(destinationAbove ? destReveal : destFacing);
    revealLayerMask_->setPath(path);
    auto masked = destinationAbove ? destination->layer() : source->layer();
    masked->setMask(revealLayerMask_);
    // Kept weak, so cleanup clears the mask only while that layer still exists.
    maskedLayer_ = masked;

    buildShading();
    auto sublayer = CATransform3DIdentity;
    CGFloat m34 = perspective(split.half);
    // The sign of m34 follows reversePerspective, which inverts the depth effect.
    sublayer.m34 = reversePerspective() ? -m34 : m34;
    animationView_->layer()->setSublayerTransform(sublayer);
    layersBuilt_ = true;
}

void FTFlipTransition::buildPages(const UIImagePtr& front, const UIImagePtr& back, const UIImagePtr& facing,
                                  const UIImagePtr& reveal, CGRect revealHalf, CGRect facingHalf, CGPoint foldPoint) {
    const FTFoldAxis axis{!vertical()};
    // On the reveal side, pages anchor at 0 across when going forward and at 1 when going
    // backward; the facing side is always the opposite. Both sides meet at the fold point.
    CGPoint revealAnchor = axis.point(0.5, backward() ? 1 : 0), facingAnchor = axis.point(0.5, backward() ? 0 : 1);
    auto root = animationView_->layer();
    // With no reveal picture, the layer takes the half's size and stays empty.
    layerReveal_ = page(reveal ? reveal->size() : revealHalf.size, revealAnchor, foldPoint, reveal);
    root->addSublayer(layerReveal_);
    layerFacing_ = page(facing ? facing->size() : facingHalf.size, facingAnchor, foldPoint, facing);
    root->addSublayer(layerFacing_);
    // The front carries the source's reveal half with margins; the back carries the destination's
    // facing half.
    layerFront_ = page(front->size(), revealAnchor, foldPoint, front);
    root->addSublayer(layerFront_);
    layerBack_ = page(back->size(), facingAnchor, foldPoint, back);
}

void FTFlipTransition::buildShading() {
    auto shadow = flipShadowColor_, edge = flipShadowColor_->colorWithAlphaComponent(kEdgeShadowAlpha),
         clear = UIColor::clearColor();
    // Towards the middle line from the outer edge, or from the middle line outwards.
    auto gradient = [&](const std::shared_ptr<CALayer>& onto, bool fromEdge, float opacity) {
        auto g = CAGradientLayer::layer();
        g->setFrame(vertical() ? CGRectInset(onto->bounds(), 1, 0) : CGRectInset(onto->bounds(), 0, 1));
        // From the edge: edge colour at 0, full shadow at 0.1, clear at 1. From the middle, the
        // order runs the other way with full shadow at 0.9.
        g->setColors(fromEdge ? std::vector<UIColorPtr>{edge, shadow, clear} : std::vector<UIColorPtr>{clear, shadow, edge});
        g->setLocations(fromEdge ? std::vector<double>{0, 0.1, 1} : std::vector<double>{0, 0.9, 1});
        // From the edge, the gradient spans x from 0 to 0.5; from the middle, it spans 0.5 to 1.
        // Beyond the end point the last colour continues.
        g->setStartPoint(flipped(fromEdge ? CGPointMake(0, 0.5) : CGPointMake(0.5, 0.5), vertical()));
        g->setEndPoint(flipped(fromEdge ? CGPointMake(0.5, 0.5) : CGPointMake(1, 0.5), vertical()));
        g->setOpacity(opacity);
        onto->addSublayer(g);
        return g;
    };
    // The front's shadow starts invisible, while the back's shadow starts at the flipping-page
    // opacity.
    layerFrontShadow_ = gradient(layerFront_, !backward(), 0);
    layerBackShadow_ = gradient(layerBack_, backward(), static_cast<float>(flippingPageShadowOpacity_));
    // With reversed perspective, the reveal and facing pages get no flat shade.
    if (reversePerspective()) return;
    auto shade = [&](const std::shared_ptr<CALayer>& over, double opacity) {
        auto s = CALayer::layer();
        s->setFrame(over->bounds());
        s->setBackgroundColor(flipShadowColor_);
        s->setOpacity(static_cast<float>(opacity));
        return s;
    };
    // The covered page starts darkened at coveredPageShadowOpacity_; the facing shade starts at 0.
    layerRevealShadow_ = shade(layerReveal_, coveredPageShadowOpacity_);
    layerReveal_->addSublayer(layerRevealShadow_);
    layerFacingShadow_ = shade(layerFacing_, 0);
}

void FTFlipTransition::cleanupLayers() {
    if (!layersBuilt_) return;
    // The mask is removed with implicit actions disabled, so the masked view does not animate back
    // into full view.
    animationView_->removeFromSuperview();
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    // The mask is cleared only if the layer still holds this transition's mask and not one set by
    // someone else since.
    if (auto masked = maskedLayer_.lock(); masked && masked->mask() == revealLayerMask_) masked->setMask(nullptr);
    CATransaction::commit();
    animationView_.reset();
    layerFront_.reset();
    layerFacing_.reset();
    layerBack_.reset();
    layerReveal_.reset();
    layerFrontShadow_.reset();
    layerBackShadow_.reset();
    layerFacingShadow_.reset();
    layerRevealShadow_.reset();
    revealLayerMask_.reset();
    layersBuilt_ = false;
}

void FTFlipTransition::transitionDidComplete() {
    switch (completionAction()) {
    // Swap removes the source, toggle hides it, and keep hides the destination again only if this
    // transition unhid it.
    case FTCompletionSwapViews: sourceView()->removeFromSuperview(); break;
    case FTCompletionToggleHidden: sourceView()->setHidden(true); break;
    case FTCompletionKeepViews:
        if (destinationViewShown_) destinationView()->setHidden(true);
        break;
    default: break;
    }
}

std::string FTFlipTransition::timingCurveFunctionNameFirstHalf() const {
    // Timing curves 2 and 3 make the first half linear; any other value eases in.
    return timingCurve() == 2 || timingCurve() == 3 ? kCAMediaTimingFunctionLinear : kCAMediaTimingFunctionEaseIn;
}

std::string FTFlipTransition::timingCurveFunctionNameSecondHalf() const {
    // Timing curves 1 and 3 make the second half linear; any other value eases out. So 3 is linear
    // throughout, and 0 eases in and then out.
    return timingCurve() == 1 || timingCurve() == 3 ? kCAMediaTimingFunctionLinear : kCAMediaTimingFunctionEaseOut;
}

using FlipWrappers = FTTransitionWrappers<FTFlipTransition>;

void FTFlipTransition::transitionFromViewControllerToViewControllerDurationStyleCompletion(
    const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to, double duration,
    std::uint64_t style, Completion completion) {
    // Each public entry point forwards to FTTransitionWrappers instantiated for this class; the
    // four differ only in which wrapper they call.
    FlipWrappers::betweenControllers(from, to, duration, style, std::move(completion));
}

void FTFlipTransition::transitionFromViewToViewDurationStyleTransitionActionCompletion(const UIViewPtr& from, const UIViewPtr& to,
                                                                                      double duration, std::uint64_t style,
                                                                                      std::int32_t action, Completion completion) {
    FlipWrappers::betweenViews(from, to, duration, style, action, std::move(completion));
}

void FTFlipTransition::presentViewControllerFromDurationStyleCompletion(const std::shared_ptr<UIViewController>& presented,
                                                                        const std::shared_ptr<UIViewController>& presenting,
                                                                        double duration, std::uint64_t style,
                                                                        Completion completion) {
    FlipWrappers::present(presented, presenting, duration, style, std::move(completion));
}

void FTFlipTransition::dismissViewControllerFromPresentingControllerDurationStyleCompletion(
    const std::shared_ptr<UIViewController>& presenting, double duration, std::uint64_t style, Completion completion) {
    FlipWrappers::dismiss(presenting, duration, style, std::move(completion));
}
