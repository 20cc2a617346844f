/*
 * Emulates the system share sheet on a headless device. It keeps the items and application
 * activities it was built with and offers a fixed list of system activity types, less the
 * exclusions. It reports one outcome to the completion handler. The driver reaches it through
 * describeToScreen, which lists the sheet and registers the airdrop, complete and cancel commands
 * and a tappable Cancel button. Each of these ends in finishWithActivityType, which dismisses the
 * sheet and then calls the handler. The offers are recomputed from excluded_ on every call, so
 * changed exclusions take effect at the next describe or finish.
 */
#include "platform/uikit/UIActivityViewController.h"

#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIImage.h"

#include <algorithm>

// Activity types are matched by exact string equality, both against the exclusion list and against
// the type the driver names.
const std::string UIActivityTypePostToFacebook = "com.apple.UIKit.activity.PostToFacebook";
const std::string UIActivityTypePostToTwitter = "com.apple.UIKit.activity.PostToTwitter";
const std::string UIActivityTypePostToWeibo = "com.apple.UIKit.activity.PostToWeibo";
const std::string UIActivityTypeMessage = "com.apple.UIKit.activity.Message";
const std::string UIActivityTypeMail = "com.apple.UIKit.activity.Mail";
const std::string UIActivityTypePrint = "com.apple.UIKit.activity.Print";
const std::string UIActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
const std::string UIActivityTypeAssignToContact = "com.apple.UIKit.activity.AssignToContact";
const std::string UIActivityTypeSaveToCameraRoll = "com.apple.UIKit.activity.SaveToCameraRoll";
const std::string UIActivityTypeAddToReadingList = "com.apple.UIKit.activity.AddToReadingList";
const std::string UIActivityTypePostToFlickr = "com.apple.UIKit.activity.PostToFlickr";
const std::string UIActivityTypePostToVimeo = "com.apple.UIKit.activity.PostToVimeo";
const std::string UIActivityTypePostToTencentWeibo = "com.apple.UIKit.activity.TencentWeibo";
const std::string UIActivityTypeAirDrop = "com.apple.UIKit.activity.AirDrop";

// Both lists are moved in. Exclusions start empty and the handler unset, so all fourteen types are
// offered until setExcludedActivityTypes is called.
UIActivityViewController::UIActivityViewController(std::vector<Value> activityItems, std::vector<Value> applicationActivities)
    : items_(std::move(activityItems)), activities_(std::move(applicationActivities)) {
    // The sheet slides over the presenting screen, which stays on screen beneath it.
    setModalPresentationStyle(UIModalPresentationOverFullScreen);
}

// Builds the controller under a shared_ptr, the form that the self<UIActivityViewController>()
// calls below take references from.
std::shared_ptr<UIActivityViewController> UIActivityViewController::initWithActivityItemsApplicationActivities(
    std::vector<Value> activityItems, std::vector<Value> applicationActivities) {
    return std::make_shared<UIActivityViewController>(std::move(activityItems), std::move(applicationActivities));
}

std::vector<std::string> UIActivityViewController::availableActivityTypes() const {
    // This is the fixed order of the offers. It is built once and shared by every controller.
    static const std::vector<std::string> all = {
        UIActivityTypeAirDrop, UIActivityTypeMessage, UIActivityTypeMail, UIActivityTypePostToTwitter,
        UIActivityTypePostToFacebook, UIActivityTypePostToWeibo, UIActivityTypePostToTencentWeibo,
        UIActivityTypePostToFlickr, UIActivityTypePostToVimeo, UIActivityTypeCopyToPasteboard, UIActivityTypePrint,
        UIActivityTypeAssignToContact, UIActivityTypeSaveToCameraRoll, UIActivityTypeAddToReadingList};
    std::vector<std::string> available;
    // Filters in list order. With excluded_ holding Mail and Print, 12 of the 14 types remain and
    // AirDrop is still first. Exclusions that name no listed type have no effect, and duplicate
    // exclusions are harmless.
    for (auto& type : all)
        if (std::find(excluded_.begin(), excluded_.end(), type) == excluded_.end()) available.push_back(type);
    return available;
}

bool UIActivityViewController::finishWithActivityType(const std::string& activityType) {
    // An empty type means cancel and skips the offer check. Any other type must be offered right
    // now. Otherwise false comes back, the sheet stays and the handler is not called.
    if (!activityType.empty()) {
        auto available = availableActivityTypes();
        if (std::find(available.begin(), available.end(), activityType) == available.end()) return false;
    }
    // Holds a strong reference so the controller outlives its own dismissal below.
    auto keep = self<UIActivityViewController>();
    // Takes the handler as it stood when the choice was made, before the dismissal runs.
    auto handler = completion_;
    // completed is false only for the empty type. cancel() reports an empty type with false, while
    // a chosen Mail reports Mail with true.
    bool completed = !activityType.empty();
    // The sheet is dismissed before the handler hears the outcome. No dismissal completion is
    // passed.
    dismissViewControllerAnimatedCompletion(true, nullptr);
    if (handler) handler(activityType, completed);
    return true;
}

namespace {
// A URL by its text, an image by its size in points and its scale ("image 320×568 @2").
std::string itemText(const Value& item) {
    // Tries a URL first, then an image. Any other value falls back to its own description.
    if (auto url = item.objectAs<NSURL>()) return url->absoluteString();
    if (auto image = item.objectAs<UIImage>()) {
        auto size = image->size();
        return NSString::stringWithFormat("image %g\u00d7%g @%g", size.width, size.height, image->scale());
    }
    return item.description();
}
} // namespace

// Rebuilds the whole description from current state on each call. The excluded line is empty text
// when there are no exclusions.
void UIActivityViewController::describeToScreen(UIScreenDescription& screen) {
    screen.addLine("sheet: activity");
    std::vector<std::string> items;
    for (auto& item : items_) {
        // The item texts are kept as well as printed, so a completed activity can echo them in its
        // reply.
        items.push_back(itemText(item));
        screen.addLine("  item: " + items.back());
    }
    screen.addLine("  excluded: " + NSString::componentsJoinedByString(excluded_, ", "));
    screen.addLine("  offers: " + NSString::componentsJoinedByString(availableActivityTypes(), ", "));
    screen.beginLayer("the activity sheet", "airdrop, complete TYPE or cancel");
    // The command closures hold this strong reference, so the controller lives as long as the
    // screen keeps them.
    auto me = self<UIActivityViewController>();
    auto complete = [me, items](const std::string& activityType, UIScreenReply& reply) {
        // complete with no argument means AirDrop, so an empty argument can never cancel; only the
        // cancel command does that.
        std::string type = activityType.empty() ? UIActivityTypeAirDrop : activityType;
        // An excluded or unknown type is refused with a reason, and the sheet stays up.
        if (!me->finishWithActivityType(type)) return reply.refuse("the sheet does not offer " + type);
        // For complete with Mail and two URL items, the reply reads "completed" plus the Mail
        // type, then the two URLs joined by commas. AirDrop gets its own wording.
        reply.said = (type == UIActivityTypeAirDrop ? "sent through AirDrop: " : "completed " + type + ": ") +
                     NSString::componentsJoinedByString(items, ", ");
        return true;
    };
    // airdrop ignores its argument and acts as complete with AirDrop, so it is refused when
    // AirDrop is excluded.
    screen.addCommand("airdrop", [complete](const std::string&, UIScreenReply& reply) { return complete(UIActivityTypeAirDrop, reply); });
    screen.addCommand("complete", complete);
    // Cancel never needs an offer check, so this closure always reports success.
    auto cancel = [me](UIScreenReply&) {
        me->cancel();
        return true;
    };
    screen.addCommand("cancel", [cancel](const std::string&, UIScreenReply& reply) { return cancel(reply); });
    // The tappable Cancel shares this closure. Its hit area is cancelButtonRect in the sheet's
    // view.
    screen.addTappable("Cancel", cancel, view(), cancelButtonRect());
}
