/*
 * Maps file extensions to type identifiers and walks a fixed parent table to test whether one type
 * conforms to another. It then matches those types against each installed app's document types or
 * extensions to build the menu. Presenting adds two upright subviews to the window: a dimming
 * backdrop that refuses touches outside the menu, and a bottom panel that draws one row per entry
 * plus Cancel. Taps on the panel and the driver's commands both end in chooseMenuEntry or
 * dismissMenuAnimated. These remove the views, clear the shown entries and tell the delegate. The
 * panel holds the controller weakly, so only the controller keeps the menu's state.
 */
#include "platform/uikit/UIDocumentInteractionController.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/InstalledApplications.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIScreenDescription.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <map>

namespace {
// The type given for an unknown extension, and for a controller with no URL and no set type.
constexpr const char* kAnyData = "public.data";
// The panel's rows and its margin to the window's edges, in points.
constexpr CGFloat kMenuRowHeight = 57;
constexpr CGFloat kMenuMargin = 8;
constexpr double kMenuWhite = 0.97;
constexpr CGFloat kMenuFontSize = 20;
constexpr CGFloat kMenuTextInset = 16;
// The system's tint blue, as the entries are written.
constexpr double kMenuTextRed = 0, kMenuTextGreen = 122 / 255.0, kMenuTextBlue = 1;

// Extensions are stored in lower case; UTIForPathExtension lowers its input before comparing.
struct KnownType {
    const char* extension;
    const char* uti;
};
// The file types the system names by extension.
constexpr KnownType kKnownTypes[] = {
    {"txt", "public.plain-text"},  {"text", "public.plain-text"}, {"rtf", "public.rtf"},
    {"html", "public.html"},       {"htm", "public.html"},        {"xml", "public.xml"},
    {"pdf", "com.adobe.pdf"},      {"zip", "com.pkware.zip-archive"},
    {"png", "public.png"},         {"jpg", "public.jpeg"},        {"jpeg", "public.jpeg"},
    {"gif", "com.compuserve.gif"}, {"heic", "public.heic"},       {"m4a", "public.mpeg-4-audio"},
    {"mp3", "public.mp3"},         {"wav", "com.microsoft.waveform-audio"},
    {"mp4", "public.mpeg-4"},      {"mov", "com.apple.quicktime-movie"},
};

// Each type's parent; a type without one here conforms to "public.data", which is a "public.item".
const std::map<std::string, std::string>& parents() {
    // Each entry leads one step up. typeConformsTo follows these steps until it reaches the wanted
    // type or passes public.item.
    static const std::map<std::string, std::string> map = {
        {"public.plain-text", "public.text"},
        {"public.rtf", "public.text"},
        {"public.html", "public.text"},
        {"public.xml", "public.text"},
        {"public.text", "public.content"},
        {"com.adobe.pdf", "public.content"},
        {"com.pkware.zip-archive", "public.archive"},
        {"public.png", "public.image"},
        {"public.jpeg", "public.image"},
        {"com.compuserve.gif", "public.image"},
        {"public.heic", "public.image"},
        {"public.image", "public.content"},
        {"public.mpeg-4-audio", "public.audio"},
        {"public.mp3", "public.audio"},
        {"com.microsoft.waveform-audio", "public.audio"},
        {"public.audio", "public.audiovisual-content"},
        {"public.mpeg-4", "public.movie"},
        {"com.apple.quicktime-movie", "public.movie"},
        {"public.movie", "public.audiovisual-content"},
        {"public.audiovisual-content", "public.content"},
        {"public.content", kAnyData},
        {"public.archive", kAnyData},
        {kAnyData, "public.item"},
    };
    return map;
}

// An app takes the file if any type it declares is the file's type or one of its ancestors; for
// example, an app declaring public.image takes a png. Failing that, the app takes the file if it
// lists the extension (compared without case) or lists "*". Only "*" matches a file with no
// extension.
bool opensType(const InstalledApplication& app, const std::string& uti, const std::string& extension) {
    for (const auto& type : app.documentContentTypes)
        if (UIDocumentInteractionController::typeConformsTo(uti, type)) return true;
    const std::string wanted = NSString::lowercaseString(extension);
    for (const auto& own : app.documentExtensions)
        if (own == "*" || (!wanted.empty() && NSString::lowercaseString(own) == wanted)) return true;
    return false;
}

// How the menu names itself while it stands in front, and what to do about it.
constexpr const char* kMenuInFront = "the document menu";
constexpr const char* kMenuHint = "complete ENTRY, airdrop or cancel";
// The dimming behind the menu.
constexpr double kBackdropAlpha = 0.4;

// The dimming over the whole window behind the menu: a touch anywhere outside the menu meets it
// and is kept, as the menu asks for a choice or Cancel, so what it covers takes no finger.
class DocumentMenuBackdrop : public UIView {
public:
    explicit DocumentMenuBackdrop(const CGRect& frame) : UIView(frame) { setBackgroundColor(UIColor::colorWithWhite(0, kBackdropAlpha)); }
    TapOutcome tapWithEvent(const std::shared_ptr<UIEvent>&, UIScreenReply& reply) override {
        reply.refuse(std::string(kMenuInFront) + " is in front of the screen: " + kMenuHint);
        return TapOutcome::Refused;
    }
};

// The shown menu: a panel along the bottom of the window that describes itself to the driver.
class DocumentMenuView : public UIView {
public:
    DocumentMenuView(const CGRect& frame, const std::shared_ptr<UIDocumentInteractionController>& controller)
        : UIView(frame), controller_(controller) {
        setBackgroundColor(UIColor::colorWithWhite(kMenuWhite, 1));
    }

    // One entry a row, then Cancel, centred in the system's blue.
    void drawRect(const CGRect&) override {
        // The panel holds the controller weakly, so once the controller is gone it draws nothing.
        auto controller = controller_.lock();
        if (!controller) return;
        std::vector<std::string> titles;
        for (const auto& entry : controller->shownEntries()) titles.push_back(entry.title);
        titles.push_back("Cancel");
        NSStringAttributes attributes{UIFont::systemFontOfSize(kMenuFontSize),
                                      UIColor::colorWithRed(kMenuTextRed, kMenuTextGreen, kMenuTextBlue, 1), NSTextAlignmentCenter};
        CGFloat width = bounds().size.width;
        // Rows start half a margin down. The panel is one margin taller than its rows, so half a
        // margin is also left under Cancel.
        CGFloat y = kMenuMargin / 2;
        for (const auto& title : titles) {
            // Each title is measured at the row's width and centred vertically in its 57-point
            // row.
            CGFloat textHeight = NSStringBoundingRectWithSize(title, CGSizeMake(width, kMenuRowHeight), 0, attributes).size.height;
            NSStringDrawInRect(title, CGRectMake(kMenuTextInset, y + (kMenuRowHeight - textHeight) / 2, width - 2 * kMenuTextInset, textHeight),
                               attributes);
            y += kMenuRowHeight;
        }
    }

    // A finger on an entry chooses it; on the last row, Cancel closes the menu.
    TapOutcome tapWithEvent(const std::shared_ptr<UIEvent>& event, UIScreenReply& reply) override {
        auto controller = controller_.lock();
        if (!controller || !event || event->allTouches().empty()) return TapOutcome::Passed;
        // Row index comes from the touch's y, less the top half margin. With two entries, an
        // adjusted y from 0 to under 57 is row 0, from 57 to under 114 is row 1, and from 114 to
        // under 171 is Cancel. Below 0 or from 171 on, the tap passes.
        const CGFloat y = event->allTouches()[0]->locationInView(self<UIView>()).y - kMenuMargin / 2;
        const auto& entries = controller->shownEntries();
        if (y < 0 || y >= kMenuRowHeight * static_cast<CGFloat>(entries.size() + 1)) return TapOutcome::Passed;
        const auto row = static_cast<std::size_t>(y / kMenuRowHeight);
        // The row after the last entry is Cancel.
        if (row == entries.size()) {
            controller->dismissMenuAnimated(true);
            return TapOutcome::Taken;
        }
        // Copied, because chooseMenuEntry clears shownEntries_, which `entries` refers to.
        const std::string title = entries[row].title;
        if (!controller->chooseMenuEntry(title)) {
            reply.refuse("the document menu does not offer " + UIScreenDescription::quoted(title));
            return TapOutcome::Refused;
        }
        return TapOutcome::Taken;
    }

    void describeToScreen(UIScreenDescription& screen) override {
        UIView::describeToScreen(screen);
        auto controller = controller_.lock();
        if (!controller) return;
        std::vector<std::string> titles;
        for (const auto& entry : controller->shownEntries()) titles.push_back(entry.title);
        // A controller without a URL shows an empty string in its place.
        std::string url = controller->URL() ? controller->URL()->absoluteString() : "";
        screen.addLine("menu: " + UIScreenDescription::quoted(controller->name()) + " " + url +
                       " offers: " + NSString::componentsJoinedByString(titles, ", "));
        screen.beginLayer(kMenuInFront, kMenuHint);
        std::weak_ptr<UIDocumentInteractionController> weak = controller;
        // Holds the controller weakly, so the registered commands do not keep it alive, and a
        // command that comes after it is released is refused. The titles are copied, so the hint
        // lists the entries as they stood when described.
        auto choose = [weak, titles](const std::string& entry, UIScreenReply& reply) {
            auto me = weak.lock();
            if (!me) return reply.refuse("the document menu is gone");
            if (entry.empty()) return reply.refuse("complete which entry? (" + NSString::componentsJoinedByString(titles, ", ") + ")");
            // The hand-over shows once, as a "handed:" line under the screen that follows.
            if (!me->chooseMenuEntry(entry)) return reply.refuse("the document menu does not offer " + UIScreenDescription::quoted(entry));
            return true;
        };
        screen.addCommand("complete", choose);
        // Runs choose with the AirDrop title, so it goes through the same matching and refusals as
        // complete.
        screen.addCommand("airdrop", [choose](const std::string&, UIScreenReply& reply) {
            return choose(UIDocumentInteractionController::kAirDropTitle, reply);
        });
        // Always answers true, even when the controller is gone or the menu is already down.
        auto cancel = [weak](UIScreenReply&) {
            if (auto me = weak.lock()) me->dismissMenuAnimated(true);
            return true;
        };
        screen.addCommand("cancel", [cancel](const std::string&, UIScreenReply& reply) { return cancel(reply); });
        for (const auto& title : titles)
            screen.addTappable(title, [choose, title](UIScreenReply& reply) { return choose(title, reply); });
        screen.addTappable("Cancel", cancel);
    }

private:
    // Weak, because the controller holds this view through menuView_; a strong pointer here would
    // keep both alive.
    std::weak_ptr<UIDocumentInteractionController> controller_;
};
} // namespace

UIDocumentInteractionController::UIDocumentInteractionController(NSURLPtr url) : url_(std::move(url)) {}

// A menu whose controller is let go goes with it.
UIDocumentInteractionController::~UIDocumentInteractionController() { removeMenuView(); }

std::shared_ptr<UIDocumentInteractionController> UIDocumentInteractionController::interactionControllerWithURL(const NSURLPtr& url) {
    return std::make_shared<UIDocumentInteractionController>(url);
}

// A set name wins, even an empty one. Otherwise the name is the path's last component, or empty
// without a URL.
std::string UIDocumentInteractionController::name() const {
    if (name_) return *name_;
    return url_ ? NSString::lastPathComponent(url_->path()) : "";
}

std::string UIDocumentInteractionController::UTI() const {
    if (uti_) return *uti_;
    // Without a URL the type is public.data; with one, an unknown or missing extension also gives
    // public.data.
    return url_ ? UTIForPathExtension(NSString::pathExtension(url_->path())) : kAnyData;
}

std::string UIDocumentInteractionController::UTIForPathExtension(const std::string& extension) {
    const std::string wanted = NSString::lowercaseString(extension);
    for (const auto& known : kKnownTypes)
        if (wanted == known.extension) return known.uti;
    return kAnyData;
}

bool UIDocumentInteractionController::typeConformsTo(const std::string& uti, const std::string& parent) {
    const std::string wanted = NSString::lowercaseString(parent);
    std::string type = NSString::lowercaseString(uti);
    for (int depth = 0; !type.empty() && depth < 16; ++depth) {
        if (type == wanted) return true;
        auto it = parents().find(type);
        type = it != parents().end() ? it->second : (type == "public.item" ? "" : kAnyData);
    }
    return false;
}

std::vector<UIDocumentInteractionMenuEntry> UIDocumentInteractionController::menuEntries() const {
    std::vector<UIDocumentInteractionMenuEntry> entries;
    bool isDirectory = false;
    // Only an existing file that is not a directory gets entries. A non-file URL, a missing file
    // or a directory gets none, and presenting then fails.
    if (!url_ || !url_->isFileURL() || !NSFileManager::defaultManager()->fileExistsAtPath(url_->path(), &isDirectory) || isDirectory)
        return entries;
    // AirDrop is always the first entry of a non-empty menu.
    entries.push_back({kAirDropTitle, UIActivityTypeAirDrop});
    const std::string uti = UTI();
    const std::string extension = NSString::pathExtension(url_->path());
    // Apps keep the order InstalledApplications::all returns them in.
    for (const auto& app : InstalledApplications::all())
        if (opensType(app, uti, extension)) entries.push_back({kOpenInPrefix + app.displayName, app.identifier});
    return entries;
}

bool UIDocumentInteractionController::presentOptionsMenuFromRectInViewAnimated(const CGRect& rect, const std::shared_ptr<UIView>& view,
                                                                             bool) {
    // A view outside a window, or a file nothing can take, returns false before the delegate hears
    // anything.
    auto window = view ? view->window() : nullptr;
    auto entries = menuEntries();
    if (!window || entries.empty()) return false;
    if (auto d = delegate()) d->documentInteractionControllerWillPresentOptionsMenu(*this);
    // Removes a menu this controller already shows before laying out the new one; the delegate is
    // not told of that removal.
    removeMenuView();
    shownEntries_ = std::move(entries);
    presentedRect_ = rect;
    presentedView_ = view;
    // One row per entry plus Cancel, plus one margin split above and below. With AirDrop and two
    // apps, the height is 4 × 57 + 8 = 236 points.
    CGFloat height = kMenuRowHeight * static_cast<CGFloat>(shownEntries_.size() + 1) + kMenuMargin;
    // Along the bottom of the interface as it stands, upright, and again after each turn.
    auto frameIn = [height](const CGRect& bounds) {
        // For example, in 320×568 bounds with height 236, the frame is (8, 324, 304, 236).
        return CGRectMake(bounds.origin.x + kMenuMargin, bounds.origin.y + bounds.size.height - height - kMenuMargin,
                          bounds.size.width - 2 * kMenuMargin, height);
    };
    auto whole = [](const CGRect& bounds) { return bounds; };
    // The backdrop is added before the panel and covers the whole interface bounds.
    menuBackdrop_ = std::make_shared<DocumentMenuBackdrop>(whole(window->interfaceBounds()));
    window->addUprightSubview(menuBackdrop_, whole);
    menuView_ = std::make_shared<DocumentMenuView>(frameIn(window->interfaceBounds()), self<UIDocumentInteractionController>());
    window->addUprightSubview(menuView_, frameIn);
    return true;
}

void UIDocumentInteractionController::removeMenuView() {
    // With nothing shown both resets do nothing, so the destructor can call this at any time.
    if (menuView_) menuView_->removeFromSuperview();
    menuView_.reset();
    if (menuBackdrop_) menuBackdrop_->removeFromSuperview();
    menuBackdrop_.reset();
}

void UIDocumentInteractionController::dismissMenuAnimated(bool) {
    // Only a shown menu is dismissed, so the delegate hears of each dismissal once.
    if (!menuView_) return;
    // Keeps the controller alive while the delegate is told, in case the delegate drops its last
    // reference.
    auto keep = self<UIDocumentInteractionController>();
    removeMenuView();
    shownEntries_.clear();
    presentedView_.reset();
    if (auto d = delegate()) d->documentInteractionControllerDidDismissOptionsMenu(*this);
}

std::optional<UIDocumentInteractionMenuEntry> UIDocumentInteractionController::shownEntry(const std::string& entry) const {
    for (const auto& shown : shownEntries_) {
        // An entry matches by its full title, by its receiver (an app identifier or the AirDrop
        // activity type), or, for an "Open in " entry, by the app name after the prefix; for
        // example, "Reader" matches "Open in Reader". Matching is case-sensitive, and the first
        // match in menu order wins.
        std::string appName = shown.title.rfind(kOpenInPrefix, 0) == 0 ? shown.title.substr(std::string(kOpenInPrefix).size()) : "";
        if (entry == shown.title || entry == shown.application || (!appName.empty() && entry == appName)) return shown;
    }
    return std::nullopt;
}

bool UIDocumentInteractionController::chooseMenuEntry(const std::string& entry) {
    // Fails when no menu is shown, so a command that comes after dismissal is refused.
    if (!menuView_) return false;
    auto chosen = shownEntry(entry);
    if (!chosen) return false;
    auto keep = self<UIDocumentInteractionController>();
    // The menu goes first, so the delegate hears of the dismissal before the will-begin and
    // did-end calls.
    dismissMenuAnimated(true);
    auto d = delegate();
    if (d) d->documentInteractionControllerWillBeginSendingToApplication(*this, chosen->application);
    // Recorded with the chosen entry's receiver and the controller's URL, between the two delegate
    // calls.
    UIApplication::sharedApplication()->recordHandedDocument(chosen->application, url_);
    if (d) d->documentInteractionControllerDidEndSendingToApplication(*this, chosen->application);
    return true;
}
