/*
 * Folds one view in half over the other along a middle line, either as a paper fold or, with the
 * cube style, as faces of a turning cube. perform snapshots both halves of the folding view and of
 * the other view, hides the on-screen view, and inserts a host view beneath its siblings. It then
 * nests the four halves under two transform layers, hinged at the outer edge and at the split
 * line. One transaction starts the hinge rotations and the keyframed size and shade animations.
 * Its completion removes the host, calls transitionDidComplete and reports success. The reverse
 * style swaps which view folds and plays the rotations backwards.
 */
#include "controls/transitions/FTFoldTransition.h"

#include "controls/transitions/FTAnimation.h"
#include "controls/transitions/FTFoldGeometry.h"
#include "controls/transitions/FTTransitionView.h"
#include "controls/transitions/FTTransitionWrappers.h"
#include "platform/uikit/CAGradientLayer.h"
#include "platform/uikit/CATransaction.h"
#include "platform/uikit/CATransformLayer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <cmath>

namespace {
// In the flat style, the second folding half's gradient ends at the shadow colour with this alpha
// rather than clear.
constexpr double kCubeFaceShadowAlpha = 0.25;

// Sideways: insets top and bottom by one point and runs left to right. Otherwise: insets left and
// right and runs top to bottom. Opacity starts at 0, so it shows only through keyframes.
std::shared_ptr<CAGradientLayer> shade(const CALayer& half, const FTFoldAxis& axis, std::vector<UIColorPtr> colours) {
    auto g = CAGradientLayer::layer();
    g->setFrame(axis.sideways ? CGRectInset(half.bounds(), 0, 1) : CGRectInset(half.bounds(), 1, 0));
    g->setStartPoint(axis.sideways ? CGPointMake(0, 0.5) : CGPointMake(0.5, 0));
    g->setEndPoint(axis.sideways ? CGPointMake(1, 0.5) : CGPointMake(0.5, 1));
    g->setOpacity(0);
    g->setColors(std::move(colours));
    return g;
}

// The layer is added to its parent here, so sublayer order follows call order.
std::shared_ptr<CALayer> half(CALayer& parent, CGSize size, CGPoint anchor, CGPoint position, const UIImagePtr& image) {
    auto l = CALayer::layer();
    l->setBounds(CGRectMake(0, 0, size.width, size.height));
    l->setAnchorPoint(anchor);
    l->setPosition(position);
    if (image) l->setContents(image->CGImage());
    parent.addSublayer(l);
    return l;
}

// A transform layer keeps its sublayers in 3D, so the nested hinge and the halves turn in depth
// instead of being flattened.
std::shared_ptr<CATransformLayer> hinge(CALayer& parent, const CGRect& frame, CGPoint anchor, CGPoint position) {
    auto l = CATransformLayer::layer();
    l->setFrame(frame);
    l->setAnchorPoint(anchor);
    l->setPosition(position);
    parent.addSublayer(l);
    return l;
}

// reverse swaps the from and to values. Fill forwards with no removal holds the final angle until
// the host is removed. Duration and timing come from the enclosing transaction.
void rotate(CALayer& layer, const std::string& keyPath, double from, double to, bool reverse) {
    auto a = CABasicAnimation::animationWithKeyPath(keyPath);
    a->setFromValue(reverse ? to : from);
    a->setToValue(reverse ? from : to);
    a->setFillMode(kCAFillModeForwards);
    a->setRemovedOnCompletion(false);
    layer.addAnimation(a, "");
}

// The values are spaced evenly over the transaction's duration.
void keyFrames(CALayer& layer, const std::string& keyPath, const std::vector<float>& values) {
    auto a = CAKeyframeAnimation::animationWithKeyPath(keyPath);
    std::vector<CAAnimationValue> boxed(values.begin(), values.end());
    a->setValues(std::move(boxed));
    a->setFillMode(kCAFillModeForwards);
    a->setRemovedOnCompletion(false);
    layer.addAnimation(a, "");
}
} // namespace

FTFoldTransition::FTFoldTransition(UIViewPtr sourceView, UIViewPtr destinationView, double duration, std::uint64_t style,
                                   std::int32_t completionAction)
    : FTTransition(std::move(sourceView), std::move(destinationView), duration, (style & FTFoldStyleReverse) ? 1 : 2,
                   completionAction),
      style_(style) {}

void FTFoldTransition::perform(Completion completion) {
    const bool reverse = style_ & FTFoldStyleReverse, cube = style_ & FTFoldStyleCube;
    const FTFoldAxis axis{static_cast<bool>(style_ & FTFoldStyleSideways)};
    auto r = calculateRect();
    auto split = splitAcross(axis.across(r.size), UIScreen::mainScreen()->scale());

    // The halves in the source's coordinates, then in the destination's.
    CGRect sourceFirst = axis.firstHalf(r, split.first), sourceSecond = axis.secondHalf(r, split.first, split.second);
    CGRect destFirst = sourceFirst, destSecond = sourceSecond;
    destinationSideRects(r, destFirst, destSecond);

    // Reverse: the destination unfolds into place over the source; otherwise the source folds away
    // over the destination.
    auto folding = reverse ? destinationView() : sourceView();
    auto other = reverse ? sourceView() : destinationView();
    CGRect foldFirst = reverse ? destFirst : sourceFirst, foldSecond = reverse ? destSecond : sourceSecond;
    CGRect otherFirst = reverse ? sourceFirst : destFirst, otherSecond = reverse ? sourceSecond : destSecond;
    const UIEdgeInsets insets = axis.edgeInsets();
    auto image1 = FTAnimation::renderImageFromView(folding, foldFirst, insets);
    auto image2 = FTAnimation::renderImageFromView(folding, foldSecond, insets);
    if (split.odd) otherSecond = axis.growTowardsFold(otherSecond);
    // The flat style pictures the other view's halves without margins; cube halves turn too, so
    // they get the margins.
    auto image3 = FTAnimation::renderImageFromView(other, otherFirst, cube ? insets : UIEdgeInsetsZero);
    auto image4 = FTAnimation::renderImageFromView(other, otherSecond, cube ? insets : UIEdgeInsetsZero);

    auto hidden = sourceView()->superview() ? sourceView() : destinationView();
    auto container = hidden->superview();
    // Neither view is on screen: there is nothing to fold over, and nothing finished.
    if (!container) {
        if (completion) completion(false);
        return;
    }
    // The view is hidden only after all four snapshots, which render it while it is still shown.
    hidden->setHidden(true);
    CGRect converted;
    auto host = std::make_shared<FTTransitionView>(hostFrame(hidden, container, &converted), "fold", destinationView());
    host->setBackgroundColor(UIColor::clearColor());
    host->setTransform(hidden->transform());
    // At index 0 the host sits beneath every other subview of the container.
    container->insertSubviewAtIndex(host, 0);
    if (std::dynamic_pointer_cast<UIWindow>(container))
        host->layer()->setPosition({CGRectGetMidX(converted), CGRectGetMidY(converted)});

    // L is the length along the fold line, A the extent across it, and f and g the two parts of A.
    // Cube incoming halves are 2 points longer.
    const CGFloat L = axis.along(r.size), A = axis.across(r.size), f = split.first, g = split.second;
    const CGFloat c = cube ? 2 : 0;
    auto main = CALayer::layer();
    main->setFrame(axis.rect(0, 0, L, A));
    host->layer()->addSublayer(main);
    // The upper hinge turns about the outer edge: anchored at the middle of its first edge and
    // placed at (L/2, 0).
    auto upper = hinge(*main, host->bounds(), axis.point(0.5, 0), axis.point(L / 2, 0));
    // Anchor 1 makes the incoming first half hang before the hinge line, while the folding first
    // half hangs after it at anchor 0.
    auto incomingFirst = half(*upper, axis.size(L + c, f), axis.point(0.5, 1), axis.point(L / 2, 0), image3);
    auto foldingFirst = half(*upper, axis.size(L + 2, f), axis.point(0.5, 0), axis.point(L / 2, 0), image1);
    // The lower hinge sits inside the upper one at distance f, which is the split line. It turns
    // with the upper hinge and adds its own rotation.
    auto lower = hinge(*upper, axis.rect(0, 0, L, A), axis.point(0.5, 0), axis.point(L / 2, f));
    auto foldingSecond = half(*lower, axis.size(L + 2, g), axis.point(0.5, 0), axis.point(L / 2, 0), image2);
    auto incomingSecond = half(*lower, axis.size(L + c, f), axis.point(0.5, 0), axis.point(L / 2, g), image4);

    auto shadow = foldShadowColor_, clear = UIColor::clearColor();
    auto firstShade = shade(*foldingFirst, axis, {shadow, clear});
    foldingFirst->addSublayer(firstShade);
    // Cube style: shadow to clear. Flat style: shadow to the same colour at quarter alpha.
    auto secondShade = shade(*foldingSecond, axis, {shadow, cube ? clear : shadow->colorWithAlphaComponent(kCubeFaceShadowAlpha)});
    foldingSecond->addSublayer(secondShade);
    std::shared_ptr<CAGradientLayer> incomingFirstShade, incomingSecondShade;
    if (cube) {
        incomingFirstShade = shade(*incomingFirst, axis, {shadow, clear});
        incomingFirst->addSublayer(incomingFirstShade);
        incomingSecondShade = shade(*incomingSecond, axis, {shadow, clear});
        incomingSecond->addSublayer(incomingSecondShade);
    }

    auto frames = FTFoldKeyFrames::make(duration(), reverse, split.half, foldShadowOpacity_);
    auto identity = CATransform3DIdentity;
    // The perspective depth comes from half the split, and every layer under main is drawn with
    // it.
    identity.m34 = perspective(split.half);
    main->setSublayerTransform(identity);

    CATransaction::begin();
    CATransaction::setAnimationDuration(static_cast<float>(duration()));
    CATransaction::setAnimationTimingFunction(CAMediaTimingFunction::functionWithName(timingCurveFunctionName()));
    // The block keeps both the transition and the host alive until the animations finish.
    auto me = self<FTFoldTransition>();
    CATransaction::setCompletionBlock([me, host, completion] {
        host->removeFromSuperview();
        me->transitionDidComplete();
        if (completion) completion(true);
    });
    const std::string rotation = axis.sideways ? "transform.rotation.y" : "transform.rotation.x";
    // Converts degrees to radians, negated for sideways folds. For example, sideways -90*d is
    // +π/2.
    const double d = (axis.sideways ? -1 : 1) * M_PI / 180;
    // The upper hinge goes to -90°; the lower goes to +180° relative to it, so the second half
    // ends at +90° in the host.
    rotate(*upper, rotation, 0, -90 * d, reverse);
    rotate(*lower, rotation, 0, 180 * d, reverse);
    if (cube) {
        // The rotation axis is the y vector for sideways folds and the x vector otherwise.
        auto [x, y] = axis.sideways ? std::pair{0, 1} : std::pair{1, 0};
        // Cube faces get fixed right-angle transforms and turn into view with their hinges; the
        // flat style animates these halves instead.
        incomingSecond->setTransform(CATransform3DRotate(incomingSecond->transform(), -90 * d, x, y, 0));
        incomingFirst->setTransform(CATransform3DRotate(incomingFirst->transform(), 90 * d, x, y, 0));
    } else {
        rotate(*incomingSecond, rotation, 0, -90 * d, reverse);
        rotate(*incomingFirst, rotation, 0, 90 * d, reverse);
    }
    // Keyframes main's extent across the fold: its width when sideways, its height otherwise.
    keyFrames(*main, axis.sideways ? "bounds.size.width" : "bounds.size.height", frames.sizes);
    keyFrames(*firstShade, "opacity", frames.foldingShades);
    keyFrames(*secondShade, "opacity", frames.foldingShades);
    if (cube) {
        keyFrames(*incomingFirstShade, "opacity", frames.cubeShades);
        keyFrames(*incomingSecondShade, "opacity", frames.cubeShades);
    }
    // Commit starts every animation above with the same duration, timing function and completion
    // block.
    CATransaction::commit();
}

using FoldWrappers = FTTransitionWrappers<FTFoldTransition>;

void FTFoldTransition::transitionFromViewControllerToViewControllerDurationStyleCompletion(
    const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to, double duration,
    std::uint64_t style, Completion completion) {
    // Each public entry point forwards to FTTransitionWrappers instantiated for this class; the
    // four differ only in which wrapper they call.
    FoldWrappers::betweenControllers(from, to, duration, style, std::move(completion));
}

void FTFoldTransition::transitionFromViewToViewDurationStyleTransitionActionCompletion(const UIViewPtr& from, const UIViewPtr& to,
                                                                                      double duration, std::uint64_t style,
                                                                                      std::int32_t action, Completion completion) {
    FoldWrappers::betweenViews(from, to, duration, style, action, std::move(completion));
}

void FTFoldTransition::presentViewControllerFromDurationStyleCompletion(const std::shared_ptr<UIViewController>& presented,
                                                                        const std::shared_ptr<UIViewController>& presenting,
                                                                        double duration, std::uint64_t style,
                                                                        Completion completion) {
    FoldWrappers::present(presented, presenting, duration, style, std::move(completion));
}

void FTFoldTransition::dismissViewControllerFromPresentingControllerDurationStyleCompletion(
    const std::shared_ptr<UIViewController>& presenting, double duration, std::uint64_t style, Completion completion) {
    FoldWrappers::dismiss(presenting, duration, style, std::move(completion));
}
