/*
 * Exercises the asset picker's album grid on an emulated device. The fixture presents the picker
 * through the driver, taps an album row by its name and hands back the grid controller that the
 * tap pushed, with its collection view laid out. Two helpers return a laid-out cell, or find the
 * index of the nth asset of a type. Each test builds its media library first, either with
 * TestMediaLibrary::make or by writing files under the media directories, and only then opens an
 * album. The tests then read the grid through its cells, its layout and the driver's screen text.
 */
#include "APAssetsPickerFixture.h"

#include "pickers/assetpicker/APAssetsSupplementaryView.h"
#include "pickers/assetpicker/APAssetsViewCell.h"
#include "pickers/assetpicker/APAssetsViewController.h"
#include "pickers/assetpicker/NSDate+timeDescription.h"
#include "platform/graphics/CGContext.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/SampleMedia.h"
#include "platform/uikit/UIGraphics.h"

#include <gtest/gtest.h>

namespace {

class APAssetsGridTest : public APAssetsPickerTest {
protected:
    // The picker, then the album's grid pushed from its row.
    std::shared_ptr<APAssetsViewController> openAlbum(const std::string& name, const std::function<void(APAssetsPickerController&)>& configure = {}) {
        // The picker is kept in picker_ so that a test can still ask for its selection and its top
        // controller after this helper returns.
        picker_ = present(configure);
        // Driver::execute answers with the empty string when the command neither failed nor said
        // anything; a failed tap would answer with "error: ...".
        EXPECT_EQ(driver_.execute("tap " + name), "");
        auto grid = std::dynamic_pointer_cast<APAssetsViewController>(picker_->topViewController());
        EXPECT_TRUE(grid);
        // Runs the main queue's pending work before the forced layout, so that the cells reflect
        // whatever the push posted there.
        drainMain();
        // EXPECT_TRUE does not stop the test, so a failed cast must not be dereferenced here.
        if (grid) grid->collectionView()->layoutIfNeeded();
        return grid;
    }

    // Lays out first, because cellForItemAtIndexPath only returns a cell that exists, and it gives
    // null for an item with none, such as one off screen.
    static std::shared_ptr<APAssetsViewCell> cellAt(APAssetsViewController& grid, long item) {
        grid.collectionView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<APAssetsViewCell>(grid.collectionView()->cellForItemAtIndexPath({0, item}));
    }

    // The post-decrement counts only the matches, because && skips it for the other types. With
    // types Photo, Video, Photo, Video, a Video search with nth 1 passes the match at 1 (nth falls
    // to 0) and returns 3. Fewer matches than nth + 1 give -1.
    static long indexOfType(APAssetsViewController& grid, const char* type, std::size_t nth = 0) {
        for (std::size_t i = 0; i < grid.assets.size(); ++i)
            if (grid.assets[i]->valueForProperty(ALAssetPropertyType) == Value(type) && nth-- == 0) return static_cast<long>(i);
        return -1;
    }

    std::shared_ptr<APAssetsPickerController> picker_;
};

TEST(NSDateTimeDescription, RoundsWholeSecondsFirstAndCountsEveryHour) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},      {0.4, "0:00"},      {2, "0:02"},       {59.4, "0:59"},          {59.5, "1:00"}, {75, "1:15"},
        {3599.5, "1:00:00"}, {3725, "1:02:05"}, {25 * 3600, "25:00:00"}, {-3, "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(NSDate_timeDescription::timeDescriptionOfTimeInterval(c.seconds), c.text) << c.seconds;
    // 3725 s = 1 × 3600 + 2 × 60 + 5, so the parts must add back to the interval with no day.
    auto span = NSDate_timeDescription::componetsWithTimeInterval(3725);
    EXPECT_EQ(span->hour() * 3600 + span->minute() * 60 + span->second(), 3725);
    EXPECT_EQ(span->day(), 0);
}

// Only a phone held in landscape widens the side insets to 2 and the spacing to 3. An iPad in
// landscape keeps the portrait values, and the item width of 78 and the footer height of 44 never
// change.
TEST_F(APAssetsGridTest, TheLayoutFollowsTheOrientationOnPhonesOnly) {
    const struct {
        const char* model;
        UIInterfaceOrientation orientation;
        UIEdgeInsets inset;
        CGFloat spacing;
    } cases[] = {
        {"iPhone", UIInterfaceOrientationPortrait, {9, 0, 0, 0}, 2},
        {"iPhone", UIInterfaceOrientationLandscapeLeft, {9, 2, 0, 2}, 3},
        {"iPhone", UIInterfaceOrientationLandscapeRight, {9, 2, 0, 2}, 3},
        {"iPad", UIInterfaceOrientationLandscapeLeft, {9, 0, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.orientation));
        // The layout factory is static and reads the device model from the profile, so each case
        // sets the model before asking for a layout.
        DeviceProfile::update([&](DeviceProfile& p) { p.model = c.model; });
        auto layout = APAssetsViewController::collectionViewFlowLayoutOfOrientation(c.orientation);
        EXPECT_EQ(layout->sectionInset.top, c.inset.top);
        EXPECT_EQ(layout->sectionInset.left, c.inset.left);
        EXPECT_EQ(layout->sectionInset.right, c.inset.right);
        EXPECT_EQ(layout->minimumInteritemSpacing, c.spacing);
        EXPECT_EQ(layout->minimumLineSpacing, c.spacing);
        EXPECT_EQ(layout->itemSize.width, 78);
        EXPECT_EQ(layout->footerReferenceSize.height, 44);
    }
    // The phone model goes back in place for the column count below and for the tests that follow,
    // which run on the same profile.
    DeviceProfile::update([&](DeviceProfile& p) { p.model = "iPhone"; });
    // 4 × 78 + 3 × 2 = 318: four columns on a portrait phone.
    EXPECT_EQ(APAssetsViewController::collectionViewFlowLayoutOfOrientation(UIInterfaceOrientationPortrait)->columnsForWidth(320), 4);
}

// The driver's rotate command must re-lay the live collection view, not only the factory's answer:
// left gives landscape values, and portrait brings them back.
TEST_F(APAssetsGridTest, TurningThePhoneRelaysTheGridOut) {
    TestMediaLibrary::make();
    auto grid = openAlbum("Camera Roll");
    ASSERT_TRUE(grid);
    EXPECT_EQ(driver_.execute("rotate left"), "");
    EXPECT_EQ(grid->collectionView()->collectionViewLayout()->sectionInset.left, 2);
    EXPECT_EQ(grid->collectionView()->collectionViewLayout()->minimumInteritemSpacing, 3);
    EXPECT_EQ(driver_.execute("rotate portrait"), "");
    EXPECT_EQ(grid->collectionView()->collectionViewLayout()->sectionInset.left, 0);
}

// The camera roll holds 3 photos and 2 videos. The grid shows a back button and no Cancel, and
// Done stays disabled while nothing is chosen.
TEST_F(APAssetsGridTest, TheGridShowsTheAlbumWithItsFooterAndVideoLengths) {
    TestMediaLibrary::make();
    auto grid = openAlbum("Camera Roll");
    ASSERT_TRUE(grid);
    auto text = screen();
    for (const char* shown : {"\"Camera Roll\"", "back: [< Photos]", "right: [Done] (disabled)", "items 0-4 of 5:", "footer: 3 Photos, 2 Videos"})
        EXPECT_TRUE(shows(text, shown)) << shown << "\n" << text;
    EXPECT_FALSE(shows(text, "left: [Cancel]"));
    // The two videos are 2 s and 3 s long; one is 320 × 240 and the other 240 × 320, which gives
    // their orientation labels.
    auto first = cellAt(*grid, indexOfType(*grid, ALAssetTypeVideo, 0));
    auto second = cellAt(*grid, indexOfType(*grid, ALAssetTypeVideo, 1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->title, "0:02");
    EXPECT_EQ(second->title, "0:03");
    EXPECT_EQ(first->typeLabel(), "Video");
    EXPECT_EQ(first->orientationLabel(), "Landscape") << "320 × 240";
    EXPECT_EQ(second->orientationLabel(), "Portrait") << "240 × 320";
    auto photo = cellAt(*grid, indexOfType(*grid, ALAssetTypePhoto));
    EXPECT_TRUE(photo->title.empty());
    // rfind with a position of 0 is a starts-with check on the accessibility text.
    EXPECT_EQ(photo->accessibilityText().rfind("Photo, ", 0), 0u) << photo->accessibilityText();

    // A second album, two photos and no video, checks that the footer drops the video part.
    driver_.execute("back");
    drainMain();
    EXPECT_EQ(driver_.execute("tap Holidays"), "");
    EXPECT_TRUE(shows(screen(), "footer: 2 Photos")) << screen();
}

// The cases pin the footer's wording: the plural even for one ("1 Photos"), a part left out when
// its count is zero unless both are, and "0 Photos" for nothing.
TEST_F(APAssetsGridTest, TheFooterCountsWhatTheAlbumHolds) {
    const struct {
        int photos, videos;
        const char* text;
    } cases[] = {{1, 0, "1 Photos"}, {2, 1, "2 Photos, 1 Videos"}, {0, 2, "2 Videos"}, {0, 0, "0 Photos"}};
    TestMediaLibrary::make();
    auto all = ALAssetsGroup::cameraRoll();
    std::vector<ALAssetPtr> photos, videos;
    all->enumerateAssetsUsingBlock([&](const ALAssetPtr& a, unsigned long, bool*) {
        // The guard skips a null asset handed to the block.
        if (a) (a->valueForProperty(ALAssetPropertyType) == Value(ALAssetTypeVideo) ? videos : photos).push_back(a);
    });
    // One footer is rebound for every case, so each bind must replace the whole text, not add to
    // it.
    auto footer = APAssetsSupplementaryView::initWithFrame(CGRectMake(0, 0, 320, 44));
    for (const auto& c : cases) {
        // Slicing the first 2 photos and 2 videos relies on the camera roll holding at least that
        // many of each.
        std::vector<ALAssetPtr> assets(photos.begin(), photos.begin() + c.photos);
        assets.insert(assets.end(), videos.begin(), videos.begin() + c.videos);
        footer->bind(assets);
        EXPECT_EQ(footer->label->text(), c.text);
    }
    footer->layoutIfNeeded();
    // The label is centred in the 320-point footer, so its mid x is 160.
    EXPECT_NEAR(CGRectGetMidX(footer->label->frame()), 160, 0.5);
}

TEST_F(APAssetsGridTest, TapsSelectThroughTheHostWhoSeesTheToolbarAlreadyUpdated) {
    TestMediaLibrary::make();
    // The Videos screen's rule: one video at a time.
    host_->selectWhile = [](APAssetsPickerController& p) { return p.countOfSelectedAssets() == 0; };
    // The video filter narrows the camera roll to its two videos, at items 0 and 1.
    auto grid = openAlbum("Camera Roll", [](APAssetsPickerController& p) { p.assetsFilter = ALAssetsFilter::allVideos(); });
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->assets.size(), 2u);
    EXPECT_EQ(driver_.execute("item 0"), "");
    EXPECT_EQ(driver_.execute("item 1"), "");
    EXPECT_EQ(picker_->countOfSelectedAssets(), 1) << "the second video is refused while one is chosen";
    // The host hears a highlight, an unhighlight and a should-select for each tap. The did-select
    // already carries the toolbar's new text, and the refused second tap ends at should select.
    EXPECT_EQ(host_->events, (std::vector<std::string>{"highlight", "unhighlight", "should select", "did select: 1 Video Selected", "highlight",
                                                       "unhighlight", "should select"}));
    auto text = screen();
    EXPECT_TRUE(shows(text, "0: Video, ")) << text;
    EXPECT_TRUE(shows(text, "[selected]")) << text;
    EXPECT_TRUE(shows(text, "toolbar: 1 Video Selected")) << text;
    EXPECT_TRUE(shows(text, "right: [Done]")) << text;

    host_->events.clear();
    EXPECT_EQ(driver_.execute("item 0"), "");
    EXPECT_EQ(picker_->countOfSelectedAssets(), 0);
    // The deselect event carries the toolbar text as it stands after the deselection: empty, since
    // the toolbar is hidden.
    EXPECT_EQ(host_->events.back(), "did deselect: ");
    EXPECT_TRUE(picker_->isToolbarHidden());
}

TEST_F(APAssetsGridTest, ADisabledCellIsRefusedWithoutAskingAndShowsOnlyItsOverlay) {
    TestMediaLibrary::make();
    // The host enables photos only, so every video cell is disabled.
    host_->enableAsset = [](const ALAssetPtr& a) { return a->valueForProperty(ALAssetPropertyType) == Value(ALAssetTypePhoto); };
    auto grid = openAlbum("Camera Roll");
    ASSERT_TRUE(grid);
    long video = indexOfType(*grid, ALAssetTypeVideo);
    // A touch on a disabled item answers with an error that starts with "error: ", and the host is
    // never asked whether to select it.
    EXPECT_NE(driver_.execute("item " + std::to_string(video)).rfind("error: ", 0), std::string::npos);
    EXPECT_TRUE(std::find(host_->events.begin(), host_->events.end(), "should select") == host_->events.end());
    EXPECT_TRUE(shows(screen(), "[disabled]"));

    // Disabled and selected (chosen elsewhere): the white disabled veil, no check mark.
    auto cell = cellAt(*grid, video);
    // setSelected is called on the cells directly, bypassing the host, as for an asset chosen on
    // another screen.
    cell->setSelected(true);
    auto enabledCell = cellAt(*grid, indexOfType(*grid, ALAssetTypePhoto));
    enabledCell->setSelected(true);
    // The cell is drawn into a 78-point context at scale 1, and one pixel near its top right
    // corner is sampled.
    auto cornerAlpha = [](APAssetsViewCell& c) {
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(78, 78), false, 1);
        c.drawRect(c.bounds());
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        return image->CGImage()->pixelAt(64, 6);  // inside the 28-point badge, off its tick
    };
    auto disabledPixel = cornerAlpha(*cell);
    auto checkedPixel = cornerAlpha(*enabledCell);
    // A red channel above 200 means white-ish; the blue badge keeps red below 150.
    EXPECT_GT(disabledPixel.red, 200) << "white veil over the corner";
    EXPECT_LT(checkedPixel.red, 150) << "the blue badge in the corner";
}

// Coming back builds a new grid controller. The chosen asset must be marked both on its cell and
// in the collection view's selected index paths.
TEST_F(APAssetsGridTest, ReturningToTheGridMarksTheChosenAssetsAgain) {
    TestMediaLibrary::make();
    auto grid = openAlbum("Holidays");
    ASSERT_TRUE(grid);
    driver_.execute("item 1");
    driver_.execute("back");
    drainMain();
    EXPECT_EQ(driver_.execute("tap Holidays"), "");
    auto again = std::dynamic_pointer_cast<APAssetsViewController>(picker_->topViewController());
    ASSERT_NE(again, grid);
    again->collectionView()->layoutIfNeeded();
    EXPECT_TRUE(cellAt(*again, 1)->isSelected());
    EXPECT_FALSE(cellAt(*again, 0)->isSelected());
    auto paths = again->collectionView()->indexPathsForSelectedItems();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].item(), 1);
    // A tap on it deselects it from the picker's selection, though the objects are new.
    driver_.execute("item 1");
    EXPECT_EQ(picker_->countOfSelectedAssets(), 0);
}

TEST_F(APAssetsGridTest, TheFirstLoadShowsTheLastFullScreenAndAnEmptyAlbumTheMessage) {
    // The thirty photos are named P100 to P129, so they are more than one screen holds.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(SampleMedia::writePhoto("/var/mobile/Media/Albums/Many/P" + std::to_string(100 + i) + ".PNG",
                                            *SampleMedia::picture(16, 16, "p"), SampleMedia::PhotoFormat::PNG));
    makeDirectory("/var/mobile/Media/Albums/Empty");
    auto grid = openAlbum("Many");
    ASSERT_TRUE(grid);
    auto view = grid->collectionView();
    CGFloat content = view->contentSize().height;
    ASSERT_GT(content, view->bounds().size.height);
    // The first load scrolls so that the content's end sits at the bottom edge, which puts the
    // last item, 29, on screen.
    EXPECT_DOUBLE_EQ(view->contentOffset().y, content - view->bounds().size.height) << "the end of the content at the bottom, not past it";
    EXPECT_TRUE(shows(screen(), "29: ")) << screen();

    driver_.execute("back");
    drainMain();
    EXPECT_EQ(driver_.execute("tap Empty"), "");
    auto text = screen();
    EXPECT_TRUE(shows(text, "background: No Photos or Videos")) << text;
}

// The library starts watching before the grid opens. A PNG written into the camera roll's folder
// must then reach the open grid, which runMainUntil polls for, and its footer.
TEST_F(APAssetsGridTest, APhotoCopiedIntoTheCameraRollAppearsInTheGridShowingIt) {
    TestMediaLibrary::make();
    ALAssetsLibraryStartWatchingChanges();
    auto grid = openAlbum("Camera Roll");
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->assets.size(), 5u);
    ASSERT_TRUE(SampleMedia::writePhoto("/var/mobile/Media/DCIM/100APPLE/IMG_0100.PNG", *SampleMedia::picture(32, 32, "New"),
                                        SampleMedia::PhotoFormat::PNG));
    ASSERT_TRUE(runMainUntil([&] { return grid->assets.size() == 6; }));
    EXPECT_TRUE(shows(screen(), "footer: 4 Photos, 2 Videos")) << screen();
}

} // namespace
