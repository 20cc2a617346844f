/*
 * Tests the Photos panel of the media tab: how the triangle menu swaps panels in, where the hint
 * and the panel's buttons sit, and how a photo picked from the library or taken with the camera
 * reaches the AirDrop sheet. PhotoTest builds on MediaTabTest's driver. openPhoto asks for the
 * Photos panel, openLibrary presents the picker and waits for its grid to fill, and sheetImage
 * reads back the one image the sheet on screen offers. The tests drain the driver after each
 * presentation or dismissal, because the sheet appears only once the picker or camera has gone.
 */
#include "app/TDAirDropSheet.h"
#include "app/TDAppDelegate.h"
#include "app/tests/MediaTabTest.h"
#include "app/TDDrag.h"
#include "app/TDMedia.h"
#include "app/TDMusic.h"
#include "app/TDPhoto.h"
#include "app/support/TDSites.h"
#include "app/support/VTVersionTracker.h"
#include "platform/device/Driver.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/system/DeviceProfile.h"
#include "platform/testsupport/AnalyticsCollector.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/RunLoopSupport.h"
#include "platform/testsupport/TestMediaLibrary.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"

#include <cmath>

namespace {
class PhotoTest : public MediaTabTest {
protected:
    std::shared_ptr<TDPhoto> openPhoto() { return openPanel<TDPhoto>(kPhotosPanel); }

    // The library picker the panel presented, once its albums have been read.
    std::shared_ptr<PSImagePickerController> openLibrary(TDPhoto& photo) {
        photo.loadLibrary();
        // Draining lets the presentation that loadLibrary started finish, so cont() returns the
        // picker on screen; if there is none, nullptr goes back and callers stop at their ASSERT.
        driver_.drain();
        auto picker = photo.cont();
        if (!picker) return nullptr;
        // Waits until the grid holds at least one item and lays it out, so callers can index and
        // touch its cells right away.
        EXPECT_TRUE(runMainUntil([&] { return picker->cvPhotoList->numberOfItemsInSection(0) > 0; }));
        picker->cvPhotoList->layoutIfNeeded();
        return picker;
    }

    // The image the AirDrop sheet on screen offers, or nil.
    UIImagePtr sheetImage() {
        auto sheet = driver_.visibleSheet();
        // A sheet offering anything other than exactly one item counts as no image, so tests
        // expecting an image fail at their ASSERT rather than by indexing.
        if (!sheet || sheet->activityItems().size() != 1) return nullptr;
        // The sheet must hide the same activity types as every TDAirDropSheet does.
        EXPECT_EQ(sheet->excludedActivityTypes(), TDAirDropSheet::excludedActivityTypes());
        return sheet->activityItems()[0].objectAs<UIImage>();
    }

};
} // namespace

TEST_F(PhotoTest, TheTabOpensOnTheDragHintAndEveryChoiceMakesAFreshPanel) {
    auto tab = media();
    ASSERT_TRUE(tab);
    auto hint = std::dynamic_pointer_cast<TDDrag>(tab->centerPanel());
    ASSERT_TRUE(hint);
    EXPECT_NE(driver_.screen().find("hint: \"Drag the triangle from the top\""), std::string::npos);

    // Choosing side 1 puts a TDPhoto in the centre and turns the penrose view to that side.
    tab->didSelectPenroseButtonAtIndex(1);
    auto first = std::dynamic_pointer_cast<TDPhoto>(tab->centerPanel());
    ASSERT_TRUE(first);
    EXPECT_EQ(tab->penroseView()->currentSide(), 1);
    // A pan that ends on the side already shown makes a new panel too.
    tab->didSelectPenroseButtonAtIndex(1);
    auto second = std::dynamic_pointer_cast<TDPhoto>(tab->centerPanel());
    ASSERT_TRUE(second);
    // Comparing the pointers shows a new panel was made rather than the old one kept.
    EXPECT_NE(first, second);

    tab->didSelectPenroseButtonAtIndex(2);
    EXPECT_NE(tab->centerPanel(), second);
    EXPECT_FALSE(std::dynamic_pointer_cast<TDPhoto>(tab->centerPanel()));
    EXPECT_EQ(tab->penroseView()->currentSide(), 2);
    // An index of -1 leaves the penrose view on the side it already shows, here 2.
    tab->didSelectPenroseButtonAtIndex(-1);
    EXPECT_EQ(tab->penroseView()->currentSide(), 2);
}

TEST_F(PhotoTest, TheHintAndThePanelButtonsSitWhereTheyBelong) {
    auto tab = media();
    ASSERT_TRUE(tab);
    auto hint = tab->centerPanel();
    ASSERT_TRUE(hint);
    const CGSize size = hint->view()->bounds().size;
    const CGFloat w = size.width, h = size.height;
    ASSERT_EQ(hint->view()->subviews().size(), 2u);
    auto label = std::dynamic_pointer_cast<UILabel>(hint->view()->subviews()[0]);
    auto arrow = std::dynamic_pointer_cast<UIImageView>(hint->view()->subviews()[1]);
    ASSERT_TRUE(label && arrow);
    EXPECT_EQ(label->text(), "Drag the triangle from the top");
    ASSERT_TRUE(arrow->image());
    EXPECT_EQ(arrow->image()->name(), "arrow");
    // Turned a quarter short of a full turn about its centre: it points up, its frame stands tall,
    // clear below the parked triangle's tip (which peeks out below the navigation bar, lower than
    // a seventh of the screen), and the line clear below it.
    const CGSize a = arrow->image()->size();
    const CGRect parked = tab->parkedFrame();
    // The tip is taken in the tab's view and converted into the hint view's coordinates, so it can
    // be compared with the arrow's centre.
    const CGFloat tip = hint->view()->convertPointFromView(CGPointMake(CGRectGetMidX(parked), CGRectGetMaxY(parked)), tab->view()).y;
    EXPECT_GT(tip, h / 7);
    EXPECT_NEAR(arrow->center().x, w / 2, 0.01);
    // After the turn, the image's width lies along the vertical. For example, a 40 point wide
    // image gives a centre 28 points below the tip: an 8 point gap plus half of 40.
    EXPECT_NEAR(arrow->center().y, tip + 8 + a.width / 2, 0.01);
    // The label is 150 by 30 and centred across, with its top at mid-height. On a 320 point wide
    // view it starts at x = 85.
    EXPECT_EQ(label->frame(), CGRectMake(w / 2 - 75, h / 2, 150, 30));
    EXPECT_GE(label->frame().origin.y, CGRectGetMaxY(arrow->frame()));
    // Width and height swap here because the frame bounds the turned image.
    EXPECT_NEAR(arrow->frame().size.width, a.height, 0.01);
    EXPECT_NEAR(arrow->frame().size.height, a.width, 0.01);
    EXPECT_NEAR(arrow->alpha(), 0.4, 1e-6);

    auto photo = openPhoto();
    ASSERT_TRUE(photo);
    const struct {
        std::shared_ptr<UIButton> button;
        CGRect frame;
        const char* image;
    } cases[] = {
        {photo->photoFromCamera(), CGRectMake(w / 2 - 48, h / 5, 96, 96), "camera"},
        {photo->photoFromLibrary(), CGRectMake(w / 2 - 48, h - h / 2, 96, 96), "library"},
    };
    // Exactly two subviews, with the camera button first, so no stray view sits over the buttons.
    ASSERT_EQ(photo->view()->subviews().size(), 2u);
    EXPECT_EQ(photo->view()->subviews()[0], photo->photoFromCamera());
    for (const auto& c : cases) {
        ASSERT_TRUE(c.button);
        EXPECT_EQ(c.button->frame(), c.frame) << c.image;
        ASSERT_TRUE(c.button->currentImage()) << c.image;
        // The image name only has to contain the expected word.
        EXPECT_NE(c.button->currentImage()->name().find(c.image), std::string::npos) << c.image;
        EXPECT_EQ(c.button->layer()->borderWidth(), 1) << c.image;
    }
}

TEST_F(PhotoTest, ALibraryPhotoReachesTheSheetOnceThePickerHasGone) {
    auto photo = openPhoto();
    ASSERT_TRUE(photo);
    auto picker = openLibrary(*photo);
    ASSERT_TRUE(picker);
    // These are the picker settings the panel chose: result type 0, a single photo, and two
    // columns.
    EXPECT_EQ(picker->nResultType, 0);
    EXPECT_EQ(picker->nMaxCount, 1);
    EXPECT_EQ(picker->nColumnCount, 2);
    EXPECT_EQ(driver_.topViewController(), picker);

    // The camera roll's oldest photo, last in the grid: a landscape bitmap turned upright.
    const long last = picker->cvPhotoList->numberOfItemsInSection(0) - 1;
    UIScreenReply reply;
    ASSERT_TRUE(picker->cvPhotoList->touchItem(last, reply)) << reply.error;
    // The chosen image is stored at once, while the sheet waits for the picker to be dismissed.
    ASSERT_TRUE(photo->imgTandrel());
    EXPECT_FALSE(driver_.visibleSheet()) << "the sheet waits for the picker to go";
    driver_.drain();
    EXPECT_NE(driver_.topViewController(), picker);
    auto image = sheetImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image, photo->imgTandrel());
    EXPECT_EQ(image->size(), CGSizeMake(480, 640));
    EXPECT_EQ(image->imageOrientation(), UIImageOrientationUp);

    // A new library session forgets the photo before anything is picked.
    driver_.cancelSheet();
    driver_.drain();
    // Starting a new library session clears imgTandrel before anything is chosen.
    photo->loadLibrary();
    EXPECT_FALSE(photo->imgTandrel());
}

TEST_F(PhotoTest, AssetsAreTurnedIntoFullScreenImagesAndTheHelperCleared) {
    auto photo = openPhoto();
    ASSERT_TRUE(photo);
    auto picker = openLibrary(*photo);
    ASSERT_TRUE(picker);
    auto helper = AssetHelper::sharedAssetHelper();
    auto asset = helper->getAssetAtIndex(0);
    ASSERT_TRUE(asset);
    // With result type 1 the panel receives assets, which it renders at full-screen size itself.
    picker->nResultType = 1;
    photo->didSelectPhotosFromPSImagePickerController(*picker, {Value(asset)});
    ASSERT_TRUE(photo->imgTandrel());
    EXPECT_EQ(photo->imgTandrel()->size(), helper->getImageFromAsset(asset, AssetHelperImageFullScreen)->size());
    // Converting the assets also empties the helper's assetPhotos.
    EXPECT_FALSE(helper->assetPhotos);
    driver_.drain();
    EXPECT_EQ(sheetImage(), photo->imgTandrel());
}

TEST_F(PhotoTest, CancelsAndPicksWithoutAnImageSendNothing) {
    auto photo = openPhoto();
    ASSERT_TRUE(photo);
    auto picker = openLibrary(*photo);
    ASSERT_TRUE(picker);
    // Cancelling dismisses the picker without storing an image, so no sheet follows.
    picker->onCancel();
    driver_.drain();
    EXPECT_NE(driver_.topViewController(), picker);
    EXPECT_FALSE(driver_.visibleSheet());

    picker = openLibrary(*photo);
    ASSERT_TRUE(picker);
    // A selection holding only a null image is handled like a cancel.
    photo->didSelectPhotosFromPSImagePickerController(*picker, {Value(UIImagePtr())});
    driver_.drain();
    EXPECT_NE(driver_.topViewController(), picker);
    EXPECT_FALSE(driver_.visibleSheet());
}

TEST_F(PhotoTest, TheCameraSendsItsCroppedPhotoAndABackOutSendsNothing) {
    auto photo = openPhoto();
    ASSERT_TRUE(photo);
    photo->loadCamera();
    driver_.drain();
    auto camera = photo->stillCam();
    ASSERT_TRUE(camera);
    EXPECT_EQ(driver_.topViewController(), camera);
    camera->captureBtnPressed();
    // Saving is only meaningful once the capture has finished, so the test waits for it.
    ASSERT_TRUE(runMainUntil([&] { return !camera->isCapturingImage(); }));
    camera->saveBtnPressed();
    driver_.drain();
    EXPECT_NE(driver_.topViewController(), camera);
    auto image = sheetImage();
    ASSERT_TRUE(image);
    // The camera's photo comes out cropped to the screen's size at scale 2.
    EXPECT_EQ(image->size(), UIScreen::mainScreen()->bounds().size);
    EXPECT_EQ(image->scale(), 2.0);

    driver_.cancelSheet();
    driver_.drain();
    photo->loadCamera();
    driver_.drain();
    EXPECT_FALSE(photo->imgTandrel());
    // Backing out without a photo logs the error line and leaves imgTandrel empty, so no sheet is
    // shown.
    photo->stillCam()->backBtnPressed();
    driver_.drain();
    EXPECT_TRUE(log_->contains("Error getting image, maybe user canceled?"));
    EXPECT_FALSE(driver_.visibleSheet());
    EXPECT_FALSE(photo->imgTandrel());
}
