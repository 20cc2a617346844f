/*
 * Renders part of a view, or an existing image, into a new bitmap for the transitions' layers.
 * Each call lays the view out and opens an image context the size of the rect plus any insets. It
 * then shifts the drawing origin so the rect's corner lands inside the margin, renders, and closes
 * the context. Begin and End always come in pairs, so the graphics context stack stays balanced.
 */
#include "controls/transitions/FTAnimation.h"

#include "platform/uikit/UIGraphics.h"

namespace {
// True only when all four insets are zero. Callers pass this as the opaque flag, so any margin at
// all makes the context transparent.
bool none(const UIEdgeInsets& i) { return i.top == 0 && i.left == 0 && i.bottom == 0 && i.right == 0; }
} // namespace

UIImagePtr FTAnimation::renderImageFromView(const UIViewPtr& view) { return renderImageFromView(view, view->bounds()); }

UIImagePtr FTAnimation::renderImageFromView(const UIViewPtr& view, const CGRect& rect) {
    // The view as it will stand: a screen about to come in (a navigation controller not yet in a
    // window) shows its bars in its picture, as it shows them once the transition ends.
    view->layoutIfNeeded();
    // A scale of 0 uses the main screen's scale. The image is opaque because it has no margin to
    // keep clear.
    UIGraphicsBeginImageContextWithOptions(rect.size, true, 0);
    auto context = UIGraphicsGetCurrentContext();
    // Shifting by minus the rect's origin draws that corner at (0,0). For example, a rect of
    // (0,240,320,240) yields only the view's lower half.
    context->translateCTM(-rect.origin.x, -rect.origin.y);
    view->layer()->renderInContext(*context);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

UIImagePtr FTAnimation::renderImageFromView(const UIViewPtr& view, const CGRect& rect, const UIEdgeInsets& insets) {
    view->layoutIfNeeded();
    CGSize size{rect.size.width + insets.left + insets.right, rect.size.height + insets.top + insets.bottom};
    UIGraphicsBeginImageContextWithOptions(size, none(insets), 0);
    auto context = UIGraphicsGetCurrentContext();
    // The clip keeps view content out of the margins, so they stay transparent even where the view
    // reaches past the rect.
    context->clipToRect(CGRectMake(insets.left, insets.top, rect.size.width, rect.size.height));
    // Worked example: insets of 1 and a rect origin of (0,240) give a shift of (1,-239), so view
    // point (0,240) is drawn at (1,1).
    context->translateCTM(insets.left - rect.origin.x, insets.top - rect.origin.y);
    view->layer()->renderInContext(*context);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

UIImagePtr FTAnimation::renderImageForAntialiasing(const UIImagePtr& image) {
    return renderImageForAntialiasing(image, UIEdgeInsets{1, 1, 1, 1});
}

UIImagePtr FTAnimation::renderImageForAntialiasing(const UIImagePtr& image, const UIEdgeInsets& insets) {
    auto size = image->size();
    // The image's own scale is kept, so its pixels are copied one to one into the larger canvas.
    UIGraphicsBeginImageContextWithOptions({size.width + insets.left + insets.right, size.height + insets.top + insets.bottom},
                                           none(insets), image->scale());
    image->drawInRect(CGRectMake(insets.left, insets.top, size.width, size.height));
    auto out = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return out;
}
