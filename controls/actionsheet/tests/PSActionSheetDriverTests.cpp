#include "controls/actionsheet/PSActionSheet.h"

#include "platform/testsupport/RunLoopSupport.h"
#include "platform/uikit/UIScreen.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {
UIScreenDescription describeKeyWindow() {
    UIScreenDescription screen;
    screen.describeWindow(UIApplication::sharedApplication()->keyWindow());
    return screen;
}
} // namespace

// The screen reads the sheet as a layer in front of the app: its title and buttons, nothing
// beneath; a button or a touch outside chooses, and the app's screen comes back.
TEST(ActionSheetScreen, ButtonsAndATouchOutsideReachTheSheetAlone) {
    UIApplication::sharedApplication()->reset();
    std::optional<ManualClock> clock(std::in_place);
    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    auto app = std::make_shared<UIViewController>();
    auto behind = UIButton::buttonWithType(UIButtonTypeSystem);
    behind->setTitleForState("Behind", UIControlStateNormal);
    behind->setFrame(CGRectMake(10, 100, 100, 40));
    app->view()->addSubview(behind);
    window->setRootViewController(app);
    window->makeKeyAndVisible();

    std::vector<int> chosen;
    auto sheet = PSActionSheet::init();
    sheet->showCCancelButtonsResult("Quality", "Cancel", {"720p", "360p"}, [&](int i) { chosen.push_back(i); });
    auto text = describeKeyWindow().text();
    EXPECT_NE(text.find("action sheet: \"Quality\" [720p] [360p] [Cancel]\n"), std::string::npos) << text;
    UIScreenReply reply;
    EXPECT_FALSE(describeKeyWindow().tap("Behind", reply));
    EXPECT_TRUE(describeKeyWindow().tap("360p", reply)) << reply.error;
    describeKeyWindow().tap("720p", reply); // while it fades: no second choice, whatever the screen offers
    for (int i = 0; i < 10; ++i) clock->advance(0.1);
    EXPECT_EQ(chosen, (std::vector<int>{1}));
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(describeKeyWindow().text().find("action sheet"), std::string::npos);

    sheet->showCCancelButtonsResult("", "Cancel", {"720p"}, [&](int i) { chosen.push_back(i); });
    EXPECT_TRUE(UIScreenDescription::touchAt(sheet->actionWindow(), {160, 20}, reply)) << reply.error;
    for (int i = 0; i < 10; ++i) clock->advance(0.1);
    EXPECT_EQ(chosen, (std::vector<int>{1, -100}));
    clock.reset();
    UIApplication::sharedApplication()->reset();
}

// The sheet's line names its title only while the whole title shows: cut by the screen's top edge
// (a tall panel on a turned screen) or above it, the title is not read; the sheet's parts are
// listed on its line alone, never again in an outline of views.
TEST(ActionSheetScreen, TheTitleIsListedOnlyWhileItShowsWhole) {
    UIApplication::sharedApplication()->reset();
    std::optional<ManualClock> clock(std::in_place);
    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    window->setRootViewController(std::make_shared<UIViewController>());
    window->makeKeyAndVisible();
    auto sheet = PSActionSheet::init();
    sheet->showCCancelButtonsResult("Quality", "Cancel", {"720p", "360p"}, [](int) {});
    for (int i = 0; i < 10; ++i) clock->advance(0.1);
    std::shared_ptr<UILabel> title;
    for (const auto& view : sheet->panel()->subviews())
        if (auto label = std::dynamic_pointer_cast<UILabel>(view); label && label->text() == "Quality") title = label;
    ASSERT_TRUE(title);
    const CGRect shown = sheet->panel()->frame();
    const CGRect label = title->convertRectToView(title->bounds(), nullptr);
    const struct {
        const char* where;
        CGFloat top; // the title's top edge on the screen
        bool listed;
    } cases[] = {{"whole on the screen", 4, true}, {"cut in half by the top edge", -label.size.height / 2, false},
                 {"above the top edge", -label.size.height - 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        CGRect frame = shown;
        frame.origin.y += c.top - label.origin.y;
        sheet->panel()->setFrame(frame);
        const auto text = describeKeyWindow().text();
        const std::string line = c.listed ? "action sheet: \"Quality\" [720p] [360p] [Cancel]\n" : "action sheet: [720p] [360p] [Cancel]\n";
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(text.find("views:"), std::string::npos) << text;
    }
    sheet->panel()->setFrame(shown);
    UIScreenReply reply;
    EXPECT_TRUE(describeKeyWindow().tap("Cancel", reply)) << reply.error;
    for (int i = 0; i < 10; ++i) clock->advance(0.1);
    clock.reset();
    UIApplication::sharedApplication()->reset();
}
