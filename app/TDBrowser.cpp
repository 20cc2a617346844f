/*
 * Drives one table screen per folder. initWithPath reads the folder's listing into files_, and the
 * data source methods build each row from files_ joined onto path_. Selecting a row pushes another
 * browser for a subfolder or presents the AirDrop sheet for a file. The accessory button zips a
 * folder, or an entry that does not exist, into the zip folder and offers the archive. Deletes go
 * through TDCommitDeleteOfListedItem with readListing as the refresh step, while pull-to-refresh
 * only reloads rows.
 */
#include "app/TDBrowser.h"

#include "app/TDAirDropSheet.h"
#include "app/TDAppDelegate.h"
#include "app/TDFolderListing.h"
#include "app/TDReceived.h"
#include "app/support/UIColor+Color.h"
#include "platform/uikit/UIDevice.h"
#include "sdk/analytics/Vuderu.h"
#include "app/TDImageScaling.h"
#include "app/support/TKZipArchive.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBarController.h"

#include <algorithm>
#include <string>
#include <vector>


namespace {
constexpr const char* kCellIdentifier = "Cell";
constexpr const char* kZipFolder = TDZipFolderPath;
// The names an alert about an incomplete archive lists; the rest are counted.
constexpr std::size_t kIncompleteArchiveNamesShown = 5;

// What the user is told of an archive that lacks items of its folder.
std::string incompleteArchiveMessage(const std::string& archiveName, const std::vector<std::string>& leftOut) {
    // Picks singular wording for exactly one left-out item; zipFolderAtPath calls this only with a
    // non-empty list.
    const bool one = leftOut.size() == 1;
    std::string message = std::to_string(leftOut.size()) + (one ? " item" : " items") + " could not be read and " + (one ? "is" : "are") +
                          " missing from " + archiveName + ":";
    // Lists at most five names and counts the rest: for 7 left-out items, five names follow the
    // heading and the last line reads "and 2 more"; for 3, all three are listed and no count line
    // is added.
    const std::size_t shown = std::min(leftOut.size(), kIncompleteArchiveNamesShown);
    for (std::size_t i = 0; i < shown; ++i) message += "\n" + leftOut[i];
    if (leftOut.size() > shown) message += "\nand " + std::to_string(leftOut.size() - shown) + " more";
    return message;
}

constexpr const char* kFooterCredit = "Tandrel — made with care for jailbroken devices";

// Folders that refuse to be listed but whose one entry leads on down the tree.
struct ListingFallback {
    const char* path;
    const char* entry;
};
// Matched against path_ by exact string in readListing, so "/var/" with a trailing slash matches
// no entry.
constexpr ListingFallback kListingFallbacks[] = {{"/System", "Library"}, {"/Library", "Preferences"}, {"/var", "mobile"}};
} // namespace

// The listing is read here, so files_ and the title are set before the table first asks for rows.
std::shared_ptr<TDBrowser> TDBrowser::initWithPath(const std::string& path) {
    auto browser = std::make_shared<TDBrowser>();
    browser->path_ = path;
    browser->readListing();
    return browser;
}

// The title comes from the last path component even when the folder cannot be read.
void TDBrowser::readListing() {
    setTitle(NSString::lastPathComponent(path_));
    auto listing = TDReadFolderListing(path_);
    files_ = std::move(listing.files);
    hiddenFiles_ = std::move(listing.hiddenFiles);
    // Files and hidden files are taken from the listing either way; only an unreadable listing
    // logs its error and, for a fallback folder, replaces files_ with its one entry, so an
    // unreadable "/var" lists just "mobile".
    if (!listing.readable) {
        NSLog("ERROR: %@", listing.error);
        for (auto& fallback : kListingFallbacks)
            if (path_ == fallback.path) files_ = {fallback.entry};
    }
}

void TDBrowser::viewDidLoad() {
    UITableViewController::viewDidLoad();
    auto table = tableView();

    auto refreshControl = std::make_shared<UIRefreshControl>();
    // The value-changed event calls refreshTriggered; the sender is the control registered here,
    // which makes the cast hold.
    refreshControl->addTargetActionForControlEvents(
        self<TDBrowser>(),
        [](TDBrowser& browser, UIControl& sender) {
            browser.refreshTriggered(static_cast<UIRefreshControl&>(sender));
        },
        UIControlEventValueChanged);
    table->addSubview(refreshControl);

    // The footer takes the view's width at load time and the fixed kFooterHeight.
    tableViewFooter_ = std::make_shared<UILabel>(CGRectMake(0, 0, view()->bounds().size.width, kFooterHeight));
    tableViewFooter_->setText(kFooterCredit);
    tableViewFooter_->setTextAlignment(NSTextAlignmentCenter);
    tableViewFooter_->setFont(UIFont::italicSystemFontOfSize(kFooterFontSize));
    tableViewFooter_->setTextColor(UIColor::darkGrayColor());
    table->setTableFooterView(tableViewFooter_);

    auto receivedImage = imageWithImageScaledToSize(UIImage::imageNamed("received"), CGSizeMake(kReceivedButtonSide, kReceivedButtonSide));
    // Tapping the scaled received-files image calls showReceivedFiles.
    navigationItem()->setRightBarButtonItem(UIBarButtonItem::initWithImage(
        receivedImage, UIBarButtonItemStyleBordered, self<TDBrowser>(),
        &TDBrowser::showReceivedFiles));
}

void TDBrowser::viewDidAppear(bool animated) {
    UITableViewController::viewDidAppear(animated);
    // The first responder receives the shake.
    becomeFirstResponder();
}

void TDBrowser::viewWillDisappear(bool animated) {
    // Paired with becomeFirstResponder in viewDidAppear, so a browser holds first responder only
    // while shown.
    resignFirstResponder();
    UITableViewController::viewWillDisappear(animated);
}

std::string TDBrowser::fullPathOfRow(long row) const {
    // The row is checked as a long before the cast, so a negative row returns "" rather than
    // wrapping to a huge index; callers treat "" as nothing to do.
    if (row < 0 || row >= static_cast<long>(files_.size())) return "";
    return NSString::stringByAppendingPathComponent(path_, files_[static_cast<std::size_t>(row)]);
}

std::shared_ptr<UITableViewCell> TDBrowser::tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    // Reuses a cell of kCellIdentifier or makes a subtitle-style one.
    if (!cell) cell = UITableViewCell::initWithStyleReuseIdentifier(UITableViewCellStyleSubtitle, kCellIdentifier);

    std::string fullPath = fullPathOfRow(indexPath.row);
    bool isDirectory = false;
    // isDirectory is only set for an entry that exists; a missing one leaves it false.
    bool exists = NSFileManager::defaultManager()->fileExistsAtPath(fullPath, &isDirectory);
    cell->textLabel()->setText(files_[static_cast<std::size_t>(indexPath.row)]);

    // Each cell gets a new button that does not record its row; checkButtonTappedEvent finds the
    // row from the touch instead.
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    // A folder, or an entry that is not there (a broken link), can only be zipped.
    auto image = imageWithImageScaledToSize(UIImage::imageNamed(isDirectory || !exists ? "zip" : "send"),
                                            CGSizeMake(kAccessoryImageSide, kAccessoryImageSide));
    button->setBackgroundImageForState(image, UIControlStateNormal);
    button->setFrame(CGRectMake(0, 0, image->size().width, image->size().height));
    button->setBackgroundColor(UIColor::clearColor());
    button->addTargetActionForControlEvents(
        self<TDBrowser>(),
        &TDBrowser::checkButtonTappedEvent,
        UIControlEventTouchUpInside);
    cell->setAccessoryView(button);
    cell->setSelectionStyle(UITableViewCellSelectionStyleBlue);
    return cell;
}

void TDBrowser::checkButtonTappedEvent(UIControl&, UIEvent* event) {
    // Without an event or touches nothing happens.
    if (!event || event->allTouches().empty()) return;
    auto table = tableView();
    auto touch = event->allTouches().front();
    // The first touch's point in the table picks the row; a point outside every row gives no index
    // path and is ignored.
    auto indexPath = table->indexPathForRowAtPoint(touch->locationInView(table));
    if (indexPath) tableViewAccessoryButtonTappedForRowWithIndexPath(*table, *indexPath);
}

void TDBrowser::tableViewAccessoryButtonTappedForRowWithIndexPath(UITableView&, const NSIndexPath& indexPath) {
    std::string fullPath = fullPathOfRow(indexPath.row);
    if (fullPath.empty()) return;
    bool isDirectory = false;
    // The file system is asked again at tap time, so the choice follows the entry as it is now,
    // not as it was when the cell was drawn.
    bool exists = NSFileManager::defaultManager()->fileExistsAtPath(fullPath, &isDirectory);
    if (!exists || isDirectory) zipFolderAtPath(fullPath);
    else presentAirDropSheetForPath(fullPath, nullptr);
}

void TDBrowser::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    // Deselects first so the highlight clears even when the row then does nothing.
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    std::string fullPath = fullPathOfRow(indexPath.row);
    if (fullPath.empty()) return;
    bool isDirectory = false;
    bool exists = NSFileManager::defaultManager()->fileExistsAtPath(fullPath, &isDirectory);
    // An entry gone since the listing was read does nothing; a folder is pushed only inside a
    // navigation controller.
    if (!exists) return;
    if (isDirectory) {
        if (auto nav = navigationController()) nav->pushViewControllerAnimated(TDBrowser::initWithPath(fullPath), true);
    } else {
        presentAirDropSheetForPath(fullPath, nullptr);
    }
}

void TDBrowser::zipFolderAtPath(const std::string& path) {
    // The archive is the folder's last component plus ".zip" in kZipFolder: zipping "/var/mobile"
    // gives "/tmp/mobile.zip", and two folders with the same last name share one archive path.
    std::string zipPath = NSString::stringByAppendingPathComponent(kZipFolder, NSString::lastPathComponent(path)) + ".zip";
    NSLog("%@", zipPath);
    std::vector<std::string> leftOut;
    NSErrorPtr error;
    // leftOut collects the items the archiver could not add; error is read only when the call
    // fails.
    if (!TKZipArchive::createZipFileAtPathWithContentsOfDirectory(zipPath, path, &leftOut, &error)) {
        // A failed archive never reached the zip path (it is written whole or not at all), so
        // whatever stands there (an earlier archive, a FIFO, a link, a folder) is someone's and
        // stays as it was; the user is told (a full disk as such), and offered nothing.
        const bool diskFull = error && error->code() == NSFileWriteOutOfSpaceError;
        UIAlertView::initWithTitle("Error",
                                   diskFull ? "The folder could not be zipped: there is no space left on the device." : "The folder could not be zipped.",
                                   nullptr, "OK")
            ->show();
        return;
    }
    if (!leftOut.empty()) {
        // An archive without some of the folder is not passed off as the folder: the user is told
        // what it lacks, and offered nothing.
        UIAlertView::initWithTitle("Incomplete Archive", incompleteArchiveMessage(NSString::lastPathComponent(zipPath), leftOut), nullptr,
                                   "OK")
            ->show();
        return;
    }
    // Reached only by a complete archive; the empty completion does nothing after the sheet
    // appears.
    presentAirDropSheetForPath(zipPath, [] {});
}

void TDBrowser::refreshTriggered(UIRefreshControl& sender) {
    // Redraws section 0 from the current files_ without calling readListing, so entries added on
    // disk show only in a new browser or after a delete rereads.
    tableView()->reloadSectionsWithRowAnimation({0}, UITableViewRowAnimationFade);
    sender.endRefreshing();
}

void TDBrowser::tableViewCommitEditingStyleForRowAtIndexPath(UITableView& tableView, UITableViewCellEditingStyle editingStyle,
                                                           const NSIndexPath& indexPath) {
    // The path lambda captures indexPath by reference, so it must be called before this method
    // returns; readListing is handed over as the step that refreshes files_ and the title.
    TDCommitDeleteOfListedItem(tableView, editingStyle, [&] { return fullPathOfRow(indexPath.row); }, [this] { readListing(); });
}

void TDBrowser::presentAirDropSheetForPath(const std::string& path, std::function<void()> completion) {
    auto sheet = TDAirDropSheet::sheetForFileAtPath(path);
    // The event is logged for every sheet built, even when no tab bar controller is there to
    // present it.
    Vuderu::logEvent(Value("File sent through AirDrop"));
    if (auto tabs = tabBarController()) tabs->presentViewControllerAnimatedCompletion(sheet, true, std::move(completion));
}

void TDBrowser::showReceivedFiles() {
    // The received files are rooted at TDAppFolderPath in their own navigation controller with a
    // dark gray bar.
    auto content = UINavigationController::initWithRootViewController(TDReceived::initWithPath(TDAppFolderPath));
    content->navigationBar()->setBarTintColor(UIColor_Color::colorWithR255G255B255A255(42, 42, 42, 255));
    // Each showing replaces importedFiles_, dropping this browser's hold on the previous popover
    // controller.
    importedFiles_ = PVPopoverController::initWithContentViewController(content);
    importedFiles_->setDelegate(self<TDBrowser>());
    importedFiles_->presentPopoverFromRectInViewPermittedArrowDirectionsAnimatedOptions(
        receivedFilesAnchor(view()->bounds().size.width), receivedFilesAnchorView(), PVPopoverArrowDirectionUp, true, PVPopoverAnimationOptionFadeWithScale);
}

UIViewPtr TDBrowser::receivedFilesAnchorView() {
    // Anchored in the Files tab's navigation view, under the bar button.
    auto nav = navigationController();
    // Falls back to the browser's own view outside a navigation controller.
    return nav ? nav->view() : view();
}

CGRect TDBrowser::receivedFilesAnchor(CGFloat width) {
    // A model string starting with "iPad" picks the wider inset: a 768-wide view anchors at x =
    // 768 − 60 = 708, a 320-wide one at 320 − 55 = 265, each a 50-point square at the top.
    bool pad = NSString::hasPrefix(UIDevice::currentDevice()->model(), "iPad");
    CGFloat x = width - (pad ? kPopoverAnchorInsetPad : kPopoverAnchorInset);
    return CGRectMake(x, 0, kPopoverAnchorSide, kPopoverAnchorSide);
}

bool TDBrowser::popoverControllerWillRepositionPopoverToRectInView(PVPopoverController&, CGRect* rect, UIViewPtr* view) {
    // The Files view is laid out for the turn after this: it will span the turned interface.
    *rect = receivedFilesAnchor(UIScreen::mainScreen()->interfaceBounds().size.width);
    *view = receivedFilesAnchorView();
    // Both out parameters are always overwritten, and true accepts the repositioning.
    return true;
}

UIImagePtr TDBrowser::imageWithImageScaledToSize(const UIImagePtr& image, CGSize newSize) const {
    // Forwards to the shared scaling function.
    return TDImageWithImageScaledToSize(image, newSize);
}
