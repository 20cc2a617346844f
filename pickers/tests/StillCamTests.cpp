/*
 * Tests the still camera controller on an emulated device whose profile sets the number of cameras
 * and how the device is held. open() writes that profile, creates the camera, gives it a recording
 * delegate and the square mode, and forces its view to load. captureAndWait presses capture and
 * runs the main loop until the capture flag clears. The tests cover the button layout in portrait
 * and landscape, switching cameras and the flash, tap-to-focus, capture followed by review and
 * save, the pure crop and orientation helpers, the screen description, turning the device while
 * the camera is shown, and captures that finish within one driver command while network transfers
 * stay open.
 */
#include "pickers/camera/StillCam.h"

#include "platform/device/Driver.h"
#include "platform/dispatch/NSOperationQueue.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/NSURL.h"
#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/URLTransfer.h"
#include "platform/system/DeviceProfile.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/RunLoopSupport.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreenDescription.h"
#include "platform/uikit/UIWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records every image the camera reports, in order, including null for a cancel or for having no
// camera.
struct RecordingDelegate : StillCamDelegate {
    std::vector<UIImagePtr> images;
    void stillCamDidFinishWithImage(StillCam&, const UIImagePtr& image) override { images.push_back(image); }
};

class StillCamTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The profile is shared by every test, so it is reset before each one to keep an earlier
        // test's cameras or orientation out.
        DeviceProfile::reset();
    }

    // A camera with its view loaded, on `cameras` cameras, the device held as given.
    std::shared_ptr<StillCam> open(int cameras, UIDeviceOrientation held = UIDeviceOrientationPortrait, bool square = false) {
        // The profile is written before the camera is created and its view loaded, so both see
        // this count and orientation.
        DeviceProfile::update([&](DeviceProfile& p) {
            p.cameraCount = cameras;
            p.orientation = held;
        });
        auto camera = StillCam::init();
        camera->setDelegate(delegate);
        camera->setIsSquareMode(square);
        // Called only to load the view, which builds the session and the controls.
        camera->view();
        return camera;
    }

    void captureAndWait(StillCam& camera) {
        camera.captureBtnPressed();
        // Capture finishes asynchronously; the main loop runs until isCapturingImage turns false,
        // and the assertion fails if it never does.
        ASSERT_TRUE(runMainUntil([&] { return !camera.isCapturingImage(); }));
    }

    // Each test gets a fresh delegate, so the recorded images start empty.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

CGRect frameOf(const UIButton& button) { return button.frame(); }

// On the 320 × 568 portrait screen, the buttons stand 20 points apart with a 10-point margin on
// each side. Save takes the switch button's slot, 270 to 310, and stays hidden until a photo is
// under review.
TEST_F(StillCamTest, PortraitRowSpansTheScreenEightPointsAboveTheBottom) {
    auto camera = open(2);
    const struct { const char* name; std::shared_ptr<UIButton> button; double left, right; } row[] = {
        {"back", camera->backBtn(), 10, 50},    {"capture", camera->captureBtn(), 70, 190},
        {"flash", camera->flashBtn(), 210, 250}, {"switch", camera->switchCameraBtn(), 270, 310},
        {"save", camera->saveBtn(), 270, 310},
    };
    for (const auto& c : row) {
        const CGRect f = frameOf(*c.button);
        EXPECT_DOUBLE_EQ(f.origin.x, c.left) << c.name;
        EXPECT_DOUBLE_EQ(f.origin.x + f.size.width, c.right) << c.name;
        EXPECT_DOUBLE_EQ(f.origin.y + f.size.height, 568 - 8) << c.name;
    }
    EXPECT_EQ(camera->captureBtn()->titleForState(UIControlStateNormal), "CAPTURE");
    EXPECT_FALSE(camera->backBtn()->isHidden());
    EXPECT_FALSE(camera->captureBtn()->isHidden());
    EXPECT_TRUE(camera->saveBtn()->isHidden());
    // With two cameras the switch button shows at 0.6; with one it is dimmed to 0.2.
    EXPECT_DOUBLE_EQ(camera->switchCameraBtn()->alpha(), 0.6);
    EXPECT_TRUE(camera->mySesh()->isRunning());
    EXPECT_EQ(camera->captureVideoPreviewLayer()->videoGravity(), AVLayerVideoGravityResizeAspectFill);
}

TEST_F(StillCamTest, LandscapeColumnStandsAtTheRightEdge) {
    // In landscape the buttons stand in a column whose centre is 28 points in from the right edge
    // of the 568-point width (x = 540). The switch button sits 60 points below the flash button
    // rather than 100.
    auto camera = open(2, UIDeviceOrientationLandscapeLeft); // the interface turns landscape right
    const struct { std::shared_ptr<UIButton> button; double centreY; } column[] = {
        {camera->backBtn(), 30}, {camera->captureBtn(), 130}, {camera->flashBtn(), 230}, {camera->switchCameraBtn(), 290}};
    for (const auto& c : column) {
        EXPECT_DOUBLE_EQ(c.button->center().x, 568 - 28);
        EXPECT_DOUBLE_EQ(c.button->center().y, c.centreY);
    }
    // The landscape title puts one letter on each line.
    EXPECT_EQ(camera->captureBtn()->titleForState(UIControlStateNormal), "C\nA\nP\nT\nU\nR\nE");
    EXPECT_EQ(camera->captureVideoPreviewLayer()->connection()->videoOrientation(), AVCaptureVideoOrientationLandscapeRight);
}

// With a single camera, pressing switch must leave the same device in use.
TEST_F(StillCamTest, OneCameraDimsTheSwitchAndKeepsIt) {
    auto camera = open(1);
    EXPECT_DOUBLE_EQ(camera->switchCameraBtn()->alpha(), 0.2);
    auto before = camera->myDevice();
    camera->switchCameraBtnPressed();
    EXPECT_EQ(camera->myDevice(), before);
}

// With no camera, the nil result is posted to the main queue rather than reported from inside the
// view load. It comes exactly once, with a logged error and no running session.
TEST_F(StillCamTest, NoCameraReportsNilOnceAfterTheViewLoads) {
    auto camera = open(0);
    EXPECT_TRUE(delegate->images.empty()) << "not from inside view load";
    drainMain();
    ASSERT_EQ(delegate->images.size(), 1u);
    EXPECT_EQ(delegate->images[0], nullptr);
    EXPECT_TRUE(log_->contains("SC: ERROR: trying to open camera: "));
    EXPECT_FALSE(camera->mySesh()->isRunning());
    // A second drain shows that nothing reports again.
    drainMain();
    EXPECT_EQ(delegate->images.size(), 1u);
}

// Device 0 is the back camera with a flash, and device 1 is the front camera without one. Each
// switch replaces the session's one input rather than adding another.
TEST_F(StillCamTest, SwitchAlternatesCamerasAndFlashFollows) {
    auto camera = open(2);
    auto cameras = AVCaptureDevice::devicesWithMediaType(AVMediaTypeVideo);
    EXPECT_FALSE(cameras[0]->isFlashActive()) << "flash starts off";
    camera->flashBtnPressed();
    EXPECT_TRUE(cameras[0]->isFlashActive());
    camera->switchCameraBtnPressed();
    EXPECT_EQ(camera->myDevice(), cameras[1]);
    EXPECT_EQ(camera->mySesh()->inputs().size(), 1u);
    EXPECT_DOUBLE_EQ(camera->flashBtn()->alpha(), 0.2) << "the front camera has no flash";
    camera->switchCameraBtnPressed();
    EXPECT_EQ(camera->myDevice(), cameras[0]);
}

// The point of interest swaps the axes: x is the tap's y over the 568-point height, and y is one
// minus the tap's x over the 320-point width. (80, 142) gives (142/568, 1 - 80/320) = (0.25,
// 0.75).
TEST_F(StillCamTest, TapFocusesWhereTheUserTouched) {
    auto camera = open(2);
    camera->tapSent(CGPointMake(80, 142));
    const CGPoint p = camera->myDevice()->focusPointOfInterest();
    EXPECT_DOUBLE_EQ(p.x, 142.0 / 568);
    EXPECT_DOUBLE_EQ(p.y, 1 - 80.0 / 320);
    EXPECT_EQ(camera->myDevice()->focusMode(), AVCaptureFocusModeAutoFocus);
}

// During review the capture button hides and save shows, and taps no longer move the focus: x
// stays at its 0.5.
TEST_F(StillCamTest, CaptureShowsThePhotoAndSaveReportsTheScreenCrop) {
    auto camera = open(2);
    captureAndWait(*camera);
    ASSERT_NE(camera->capturedImageV()->image(), nullptr);
    EXPECT_FALSE(camera->saveBtn()->isHidden());
    EXPECT_TRUE(camera->captureBtn()->isHidden());
    camera->tapSent(CGPointMake(10, 10));
    EXPECT_DOUBLE_EQ(camera->myDevice()->focusPointOfInterest().x, 0.5) << "no focus while reviewing";

    camera->saveBtnPressed();
    ASSERT_EQ(delegate->images.size(), 1u);
    ASSERT_NE(delegate->images[0], nullptr);
    // The saved photo is the screen crop in pixels: 320 × 568 points at scale 2 gives 640 × 1136.
    EXPECT_EQ(delegate->images[0]->CGImage()->width(), 640);
    EXPECT_EQ(delegate->images[0]->CGImage()->height(), 1136);
    // A second save reports the same image object at once, with no second crop.
    camera->saveBtnPressed();
    EXPECT_EQ(delegate->images.size(), 2u) << "a cropped photo is reported at once";
    EXPECT_EQ(delegate->images[1], delegate->images[0]);
}

// Square mode reports only the square frame: 320 × 320 points at scale 2.
TEST_F(StillCamTest, SquareModeCropsToTheSquareFrame) {
    auto camera = open(2, UIDeviceOrientationPortrait, true);
    ASSERT_NE(camera->squareV(), nullptr);
    captureAndWait(*camera);
    camera->saveBtnPressed();
    ASSERT_EQ(delegate->images.size(), 1u);
    ASSERT_NE(delegate->images[0], nullptr);
    EXPECT_DOUBLE_EQ(delegate->images[0]->size().width, 320);
    EXPECT_DOUBLE_EQ(delegate->images[0]->size().height, 320);
    EXPECT_DOUBLE_EQ(delegate->images[0]->scale(), 2);
}

// Back during review returns to the live camera without telling the delegate. Back from the live
// camera cancels, which the delegate hears as nil.
TEST_F(StillCamTest, BackRetakesThenCancels) {
    auto camera = open(2);
    captureAndWait(*camera);
    camera->backBtnPressed();
    EXPECT_EQ(camera->capturedImageV()->image(), nullptr);
    EXPECT_FALSE(camera->captureBtn()->isHidden());
    EXPECT_TRUE(delegate->images.empty());
    camera->backBtnPressed();
    ASSERT_EQ(delegate->images.size(), 1u);
    EXPECT_EQ(delegate->images[0], nullptr);
}

TEST_F(StillCamTest, CropRectFillsTheScreenWithAThreeByFourPicture) {
    // A 3:4 picture is scaled to fill the height and centred. For 320 × 568, the width is 568 ×
    // 3/4 = 426 and x = (320 - 426)/2 = -53. The landscape flag swaps the axes, and for the 320 ×
    // 320 square y = (320 - 568)/2 = -124.
    EXPECT_EQ(StillCam::cropDrawingRect(CGSizeMake(320, 568), 568, false), CGRectMake(-53, 0, 426, 568));
    EXPECT_EQ(StillCam::cropDrawingRect(CGSizeMake(568, 320), 568, true), CGRectMake(0, -53, 568, 426));
    EXPECT_EQ(StillCam::cropDrawingRect(CGSizeMake(320, 320), 568, false), CGRectMake(-53, -124, 426, 568));
}

TEST_F(StillCamTest, CapturedOrientationFollowsCameraAndInterface) {
    // A 4 × 3 image at scale 3 stands for the decoded capture.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 3), true, 3);
    auto decoded = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // Camera 0 is the back camera, 1 the front and -1 none. The front camera gives mirrored
    // orientations, an unknown camera falls back to Up, and only the back camera's two landscape
    // rows expect scale 1 instead of the input's 3.
    const struct { long camera; UIInterfaceOrientation interface; UIImageOrientation orientation; double scale; } table[] = {
        {0, UIInterfaceOrientationLandscapeRight, UIImageOrientationUp, 1},
        {0, UIInterfaceOrientationLandscapeLeft, UIImageOrientationDown, 1},
        {0, UIInterfaceOrientationPortraitUpsideDown, UIImageOrientationUp, 3},
        {0, UIInterfaceOrientationPortrait, UIImageOrientationUp, 3},
        {1, UIInterfaceOrientationPortraitUpsideDown, UIImageOrientationLeftMirrored, 3},
        {1, UIInterfaceOrientationLandscapeRight, UIImageOrientationDownMirrored, 3},
        {1, UIInterfaceOrientationLandscapeLeft, UIImageOrientationUpMirrored, 3},
        {1, UIInterfaceOrientationPortrait, UIImageOrientationUp, 3},
        {-1, UIInterfaceOrientationLandscapeLeft, UIImageOrientationUp, 3},
    };
    for (const auto& c : table) {
        auto image = StillCam::orientedCapture(decoded, c.camera, c.interface);
        EXPECT_EQ(image->imageOrientation(), c.orientation) << c.camera << " " << c.interface;
        EXPECT_DOUBLE_EQ(image->scale(), c.scale) << c.camera << " " << c.interface;
        // Only the orientation and the scale change: the wrapped CGImage is the decoded one, not
        // redrawn.
        EXPECT_EQ(image->CGImage(), decoded->CGImage());
    }
}

} // namespace

// The description starts with the camera's state and device, then its controls. Switch Camera is
// marked dimmed when there is one camera, and with none the description stops after "no camera".
TEST_F(StillCamTest, TheScreenShowsTheCameraStateAndTheControlsOnIt) {
    auto text = [](const std::shared_ptr<StillCam>& camera) {
        UIScreenDescription screen;
        screen.describeViewController(camera);
        return screen.text();
    };
    const struct {
        int cameras;
        const char* lines;
    } cases[] = {
        {2, "camera: live, \"Back Camera\", flash off\n  controls: [Back] [Capture] [Flash] [Switch Camera]\n"},
        {1, "camera: live, \"Back Camera\", flash off\n  controls: [Back] [Capture] [Flash] [Switch Camera] (dimmed)\n"},
        // The set-up stops before the controls; the owner hears nil.
        {0, "camera: no camera\n"},
    };
    for (const auto& c : cases) {
        auto camera = open(c.cameras);
        // rfind at position 0 checks that the description starts with the expected lines.
        EXPECT_EQ(text(camera).rfind(c.lines, 0), 0u) << text(camera);
    }

    auto camera = open(2);
    camera->flashBtnPressed();
    // Pressing the flash button shows up in the state line at once.
    EXPECT_EQ(text(camera).rfind("camera: live, \"Back Camera\", flash on\n", 0), 0u) << text(camera);
    captureAndWait(*camera);
    EXPECT_EQ(text(camera).rfind("camera: review, \"Back Camera\", flash on\n  photo: ", 0), 0u) << text(camera);
    EXPECT_NE(text(camera).find("  controls: [Back] [Save]\n"), std::string::npos) << text(camera);
    camera->saveBtnPressed();
    // After a save the photo line gives the crop's point size and scale and marks it cropped.
    EXPECT_NE(text(camera).find("  photo: 320\u00d7568 @2, cropped\n"), std::string::npos) << text(camera);
}

// Turned while shown, the camera takes the new shape: its view and picture on their side, the
// preview's video turned with the interface and the controls in their column.
TEST_F(StillCamTest, TurningTheDeviceTurnsTheCameraAndItsControls) {
    // The shared application is reset at the start and at the end, so that windows or
    // presentations from other tests neither affect this one nor outlive it.
    UIApplication::sharedApplication()->reset();
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto camera = open(2);
    root->presentViewControllerAnimatedCompletion(camera, false, nullptr);

    UIApplication::sharedApplication()->rotateDevice(UIDeviceOrientationLandscapeLeft); // the interface turns landscape right
    // The rotation reaches the camera asynchronously. The capture button reaching the landscape
    // column's x = 540 marks the re-layout as done.
    ASSERT_TRUE(runMainUntil([&] { return camera->captureBtn()->center().x == 568 - 28; }));
    // On its side over the whole screen: 568 by 320 points within the window's upright 320 by 568.
    EXPECT_EQ(camera->view()->bounds(), CGRectMake(0, 0, 568, 320));
    // The view's frame stays upright in the window while its bounds turn sideways.
    EXPECT_EQ(camera->view()->frame(), CGRectMake(0, 0, 320, 568));
    EXPECT_EQ(camera->captureVideoPreviewLayer()->frame(), CGRectMake(0, 0, 568, 320));
    EXPECT_EQ(camera->captureVideoPreviewLayer()->connection()->videoOrientation(), AVCaptureVideoOrientationLandscapeRight);
    EXPECT_EQ(camera->captureBtn()->titleForState(UIControlStateNormal), "C\nA\nP\nT\nU\nR\nE");

    UIApplication::sharedApplication()->rotateDevice(UIDeviceOrientationPortrait);
    // The horizontal title marks the return to the portrait layout.
    ASSERT_TRUE(runMainUntil([&] { return camera->captureBtn()->titleForState(UIControlStateNormal) == "CAPTURE"; }));
    EXPECT_EQ(camera->view()->frame(), CGRectMake(0, 0, 320, 568));
    EXPECT_EQ(camera->captureVideoPreviewLayer()->connection()->videoOrientation(), AVCaptureVideoOrientationPortrait);
    UIApplication::sharedApplication()->reset();
}

// Every capture ends within the command that took it, whatever transfers run on meanwhile (a
// worker blocked on a request never answered, a connection answering on the main queue): the
// same commands show the same screen on every run.
TEST_F(StillCamTest, EachCaptureEndsWithinItsCommandWhileTransfersRunOn) {
    UIApplication::sharedApplication()->reset();
    LoopbackHTTPServer server;
    // The silent route never answers, so both transfers stay in flight for the whole test.
    server.route("/never", LoopbackHTTPServer::silent());
    // The script clock is fixed at one time, so it does not depend on the real time of day.
    ManualClock clock(1400000000);
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->presentViewControllerAnimatedCompletion(open(2), false, nullptr);
    Driver driver;

    auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/never")));
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [request] { NSURLConnection::sendSynchronousRequest(request, nullptr, nullptr); });
    NSURLConnection::sendAsynchronousRequest(request, NSOperationQueue::mainQueue(), [](const NSURLResponsePtr&, const NSDataPtr&, const NSErrorPtr&) {});
    // Two in flight confirms that the blocked worker and the main-queue connection have both begun
    // before any capture.
    ASSERT_TRUE(runMainUntil([] { return URLTransfer::inFlightCount() == 2; }));

    auto cameraLine = [&] {
        const std::string screen = driver.screen();
        const auto at = screen.find("camera: ");
        // When the screen has no camera line, the whole screen is returned, so that a failed
        // expectation shows what was there. A last line without a newline is taken to the end.
        return at == std::string::npos ? screen : screen.substr(at, screen.find('\n', at) - at);
    };
    constexpr int kRuns = 10;
    // Ten rounds check that each tap settles into the same state every time, not only on a lucky
    // run.
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(driver.execute("tap CAPTURE"), "");
        EXPECT_EQ(cameraLine(), "camera: review, \"Back Camera\", flash off");
        EXPECT_EQ(driver.execute("tap Back"), "");
        EXPECT_EQ(cameraLine(), "camera: live, \"Back Camera\", flash off");
    }
    // The captures finished without waiting for the transfers, which are still open at the end.
    EXPECT_EQ(URLTransfer::inFlightCount(), 2) << "the transfers did not run on";
    server.stop();
    UIApplication::sharedApplication()->reset();
}
