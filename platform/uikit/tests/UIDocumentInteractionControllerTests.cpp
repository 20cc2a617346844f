/*
 * Tests the document interaction controller on a device whose only apps are the Info.plist files
 * written in SetUp: Reader lists public.text, Player lists public.audio, Viewer lists the PDF
 * extension, Anything lists the "*" extension, and Importer lists no document types at all. Each
 * test builds a controller for a URL, attaches the shared recording delegate, and checks three
 * things: what the menu offers, when it refuses to appear, and how a choice made through the
 * screen description hands the file to an app. The shared application is reset before the apps are
 * written and again at teardown, and the checks of handed documents rely on that reset.
 */
#include "platform/uikit/UIDocumentInteractionController.h"

#include "platform/foundation/NSURL.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreenDescription.h"
#include "platform/uikit/UIWindow.h"

#include <gtest/gtest.h>

namespace {
// An app that opens the documents listed: type identifiers and extensions.
std::string documentInteractionControllerInfoPlist(const std::string& identifier, const std::string& name, const std::string& contentTypes,
                      const std::string& extensions) {
    // The arguments are spliced in as raw <string> elements, so an empty argument leaves that
    // array empty; Viewer and Anything give no content types and can match only by extension.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>)" + identifier + R"(</string>
<key>CFBundleDisplayName</key><string>)" + name + R"(</string>
<key>CFBundleDocumentTypes</key><array><dict><key>CFBundleTypeName</key><string>Documents</string>
<key>LSItemContentTypes</key><array>)" + contentTypes + R"(</array>
<key>CFBundleTypeExtensions</key><array>)" + extensions + R"(</array></dict></array>
</dict></plist>
)";
}

// Writes down the delegate's calls.
class RecordingDelegate : public UIDocumentInteractionControllerDelegate {
public:
    // One entry per delegate call, in call order; the sending calls carry the bundle identifier,
    // for example "willBegin com.example.reader".
    std::vector<std::string> calls;
    void documentInteractionControllerWillPresentOptionsMenu(UIDocumentInteractionController&) override { calls.push_back("willPresent"); }
    void documentInteractionControllerDidDismissOptionsMenu(UIDocumentInteractionController&) override { calls.push_back("didDismiss"); }
    void documentInteractionControllerWillBeginSendingToApplication(UIDocumentInteractionController&, const std::string& app) override {
        calls.push_back("willBegin " + app);
    }
    void documentInteractionControllerDidEndSendingToApplication(UIDocumentInteractionController&, const std::string& app) override {
        calls.push_back("didEnd " + app);
    }
};

class UIDocumentInteractionControllerTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        UIApplication::sharedApplication()->reset();
        writeFile("/Applications/Reader.app/Info.plist", documentInteractionControllerInfoPlist("com.example.reader", "Reader", "<string>public.text</string>", ""));
        writeFile("/Applications/Player.app/Info.plist", documentInteractionControllerInfoPlist("com.example.player", "Player", "<string>public.audio</string>", ""));
        writeFile("/Applications/Viewer.app/Info.plist", documentInteractionControllerInfoPlist("com.example.viewer", "Viewer", "", "<string>PDF</string>"));
        writeFile("/Applications/Anything.app/Info.plist", documentInteractionControllerInfoPlist("com.example.anything", "Anything", "", "<string>*</string>"));
        // Importer has no CFBundleDocumentTypes, so no case expects it among the offers.
        writeFile("/Applications/Importer.app/Info.plist",
                  R"(<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.example.importer</string></dict></plist>)");
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
        window->makeKeyAndVisible();
        // The list sits inside the key window, so menus presented from it count as on screen; the
        // detached view in NothingToOfferShowsNoMenu does not.
        list = std::make_shared<UIView>(CGRectMake(10, 60, 300, 400));
        window->addSubview(list);
    }
    void TearDown() override {
        UIApplication::sharedApplication()->reset();
        DeviceTest::TearDown();
    }
    // Every controller built here reports to the same recorder, so each test can check the full
    // sequence of calls across presentations.
    std::shared_ptr<UIDocumentInteractionController> menuFor(const std::string& path) {
        auto controller = UIDocumentInteractionController::interactionControllerWithURL(NSURL::fileURLWithPath(path));
        controller->setDelegate(delegate);
        return controller;
    }
    // A fresh description each time, so the text reflects the window as it is now, including
    // whether a "menu:" line is present.
    std::string screenText() {
        UIScreenDescription screen;
        screen.describeWindow(window);
        return screen.text();
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> list;
    // Google Test builds a new fixture for each test, so the recorder starts empty in each one.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};
} // namespace

// The offers follow the type the controller derives from the name: "song.M4A" still counts as
// audio despite the upper-case extension, while unknown or missing extensions fall back to
// public.data, which only AirDrop and the "*" app accept.
TEST_F(UIDocumentInteractionControllerTest, OffersAirDropAndTheAppsThatOpenTheFilesType) {
    struct Case {
        const char* name;
        const char* uti;
        std::vector<std::string> offers;
    } cases[] = {
        {"notes.txt", "public.plain-text", {"AirDrop", "Open in Anything", "Open in Reader"}},
        {"song.M4A", "public.mpeg-4-audio", {"AirDrop", "Open in Anything", "Open in Player"}},
        {"paper.pdf", "com.adobe.pdf", {"AirDrop", "Open in Anything", "Open in Viewer"}},
        {"archive.bin", "public.data", {"AirDrop", "Open in Anything"}},
        {"no-extension", "public.data", {"AirDrop", "Open in Anything"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes a real one-byte file, since presentation needs the file to exist, as
        // the missing-file case below shows.
        std::string path = std::string("/var/mobile/Tandrel/") + c.name;
        writeFile(path, "x");
        auto controller = menuFor(path);
        EXPECT_EQ(controller->UTI(), c.uti);
        EXPECT_EQ(controller->name(), c.name);
        std::vector<std::string> offers;
        for (const auto& entry : controller->menuEntries()) offers.push_back(entry.title);
        EXPECT_EQ(offers, c.offers);
        // The first entry carries the AirDrop activity type rather than a bundle identifier.
        EXPECT_EQ(controller->menuEntries().front().application, UIActivityTypeAirDrop);
    }
}

// Each case must fail before anything is shown: no menu, no "menu:" line and no delegate call.
TEST_F(UIDocumentInteractionControllerTest, NothingToOfferShowsNoMenu) {
    makeDirectory("/var/mobile/Tandrel/folder");
    writeFile("/var/mobile/Tandrel/kept.txt", "x");
    struct Case {
        const char* name;
        NSURLPtr url;
        bool inWindow;
    } cases[] = {
        {"a missing file", NSURL::fileURLWithPath("/var/mobile/Tandrel/gone.txt"), true},
        {"a folder", NSURL::fileURLWithPath("/var/mobile/Tandrel/folder"), true},
        {"a web address", NSURL::URLWithString("https://example.com/kept.txt"), true},
        {"a view off screen", NSURL::fileURLWithPath("/var/mobile/Tandrel/kept.txt"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = UIDocumentInteractionController::interactionControllerWithURL(c.url);
        controller->setDelegate(delegate);
        // The off-screen case uses a view that was never added to the window.
        auto view = c.inWindow ? list : std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
        EXPECT_FALSE(controller->presentOptionsMenuFromRectInViewAnimated(CGRectMake(0, 0, 50, 50), view, true));
        EXPECT_FALSE(controller->isMenuVisible());
        EXPECT_EQ(screenText().find("menu:"), std::string::npos);
    }
    // This is checked once after all cases, so a willPresent sent by any refused presentation
    // fails the test.
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(UIDocumentInteractionControllerTest, TheDriverReadsTheMenuAndItsChoiceHandsTheFileOver) {
    writeFile("/var/mobile/Tandrel/notes.txt", "x");
    auto controller = menuFor("/var/mobile/Tandrel/notes.txt");
    // The new name becomes the quoted title on the screen, while the URL shown stays the file URL.
    controller->setName("My notes");
    ASSERT_TRUE(controller->presentOptionsMenuFromRectInViewAnimated(CGRectMake(150, 200, 50, 50), list, true));
    EXPECT_NE(screenText().find("menu: \"My notes\" file:///var/mobile/Tandrel/notes.txt offers: AirDrop, Open in Anything, Open in Reader"),
              std::string::npos)
        << screenText();

    struct Step {
        const char* command;
        const char* argument;
        bool done;
        const char* said;
    } steps[] = {
        {"complete", "Open in Player", false, ""},
        {"complete", "", false, ""},
        // What was handed on shows once, as a "handed:" line under the next screen, not in what the choice says.
        {"complete", "Reader", true, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.command) + " " + step.argument);
        // The description is rebuilt for each step because the previous step may have changed the
        // window.
        UIScreenDescription screen;
        screen.describeWindow(window);
        UIScreenReply reply;
        auto done = screen.perform(step.command, step.argument, reply);
        // An empty result fails the step outright; otherwise the done flag must match, and the
        // reply's error is printed on a mismatch.
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(*done, step.done) << reply.error;
        EXPECT_EQ(reply.said, step.said);
    }
    EXPECT_FALSE(controller->isMenuVisible());
    EXPECT_EQ(screenText().find("menu:"), std::string::npos);
    auto& handed = UIApplication::sharedApplication()->handedDocuments();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].application, "com.example.reader");
    // The menu is dismissed before the file is sent, so didDismiss comes ahead of willBegin and
    // didEnd for the chosen app.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willPresent", "didDismiss", "willBegin com.example.reader",
                                                         "didEnd com.example.reader"}));
}

TEST_F(UIDocumentInteractionControllerTest, CancelAndLettingGoCloseTheMenuWithoutHandingOver) {
    writeFile("/var/mobile/Tandrel/notes.txt", "x");
    auto controller = menuFor("/var/mobile/Tandrel/notes.txt");
    ASSERT_TRUE(controller->presentOptionsMenuFromRectInViewAnimated(CGRectMake(0, 0, 50, 50), list, false));
    UIScreenDescription screen;
    screen.describeWindow(window);
    UIScreenReply reply;
    // Cancel closes the menu with only the present and dismiss calls, and nothing is handed over.
    EXPECT_TRUE(screen.tap("Cancel", reply));
    EXPECT_FALSE(controller->isMenuVisible());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willPresent", "didDismiss"}));

    ASSERT_TRUE(controller->presentOptionsMenuFromRectInViewAnimated(CGRectMake(0, 0, 50, 50), list, false));
    // The count is taken while the menu is up, so subtracting 2 measures exactly what leaves the
    // window with the controller.
    auto subviews = window->subviews().size();
    controller.reset();
    EXPECT_EQ(window->subviews().size(), subviews - 2) << "the menu and the dimming behind it go with its controller";
    EXPECT_EQ(screenText().find("menu:"), std::string::npos);
    // Dropping the controller closes the menu without handing the file to any app.
    EXPECT_TRUE(UIApplication::sharedApplication()->handedDocuments().empty());
}
