// Every screen of the app lists what a tap reaches on it: the walk goes to each screen, reads the
// names the screen text offers beyond its own lines, and taps each from a fresh launch.

#include "app/tests/MediaTabTest.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/Sanitizers.h"
#include "platform/testsupport/RunLoopSupport.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreenDescription.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

namespace {
class ScreenWalkTest : public MediaTabTest {
protected:
    void SetUp() override {
        MediaTabTest::SetUp();
        clock_ = std::make_unique<ManualClock>();
    }
    void TearDown() override {
        clock_.reset();
        MediaTabTest::TearDown();
    }
    // The app launched again on the same device, from its first screen, held upright or sideways.
    void relaunch(UIDeviceOrientation held = UIDeviceOrientationPortrait) {
        // What the last launch left animating ends first, and a camera left open is closed, as a
        // person leaves it: a reset under them would keep what their completions hold.
        driver_.execute("wait 3");
        for (int i = 0; i < 3 && driver_.screen().find("\ncamera: ") != std::string::npos; ++i) {
            driver_.execute("tap Back");
            driver_.execute("wait 3");
        }
        if (auto tracker = VTVersionTracker::tracker()) tracker->stopTracking();
        UIApplication::sharedApplication()->reset();
        // Held sideways, the app launches turned, as `tandrel --orientation` launches it.
        UIApplication::sharedApplication()->rotateDevice(held);
        delegate_ = launchAppPastTheWelcome();
        driver_.drain();
    }
    // Runs the commands; the screen text after the last.
    std::string follow(const std::vector<std::string>& path) {
        for (const auto& line : path) {
            std::string answer = driver_.execute(line);
            EXPECT_EQ(answer.rfind("error:", 0), std::string::npos) << line << ": " << answer;
        }
        return driver_.screen();
    }
    std::unique_ptr<ManualClock> clock_;
};

// What a screen line names: "[button]", "(picture)" and "\"text\"" alike, each with whether the
// screen marks it "(disabled)" right after it (a mark, not a name of its own).
struct Named {
    std::string name;
    bool disabled = false;
};
std::vector<Named> namesIn(const std::string& line, bool texts = true) {
    std::vector<Named> names;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char close = line[i] == '[' ? ']' : line[i] == '(' ? ')' : line[i] == '"' ? '"' : 0;
        if (!close) continue;
        auto end = line.find(close, i + 1);
        if (end == std::string::npos) break;
        std::string name = line.substr(i + 1, end - i - 1);
        i = end;
        if (close == '"' && !texts) continue;
        if (close == ')' && (name == "disabled" || name == "dimmed")) {
            if (!names.empty() && name == "disabled") names.back().disabled = true;
            continue;
        }
        names.push_back({name, false});
    }
    return names;
}

// The names on the screen's "also:" line.
std::vector<std::string> alsoNames(const std::string& screen) {
    std::vector<std::string> names;
    auto at = screen.find("\nalso:");
    if (at == std::string::npos) return names;
    for (const auto& named : namesIn(screen.substr(at + 6, screen.find('\n', at + 1) - at - 6))) names.push_back(named.name);
    return names;
}

// What a screen offers to a tap: the pictures and buttons of its "views:" outline and "also:"
// line, and the buttons its own lines name (a camera's controls, a sheet's Cancel), not texts.
std::vector<Named> offered(const std::string& screen) {
    std::vector<Named> all;
    bool outline = false;
    for (std::size_t start = 0; start < screen.size();) {
        auto end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        const std::string line = screen.substr(start, end - start);
        start = end + 1;
        if (line.rfind("views:", 0) == 0) outline = true;
        else if (line.rfind("  ", 0) != 0) outline = false;
        const bool pictures = outline || line.rfind("also:", 0) == 0;
        for (const auto& named : namesIn(line, false)) {
            // In other lines parentheses say something of the line (a state), not a picture.
            if (!pictures && line.find("[" + named.name + "]") == std::string::npos) continue;
            if (std::none_of(all.begin(), all.end(), [&](const Named& n) { return n.name == named.name; })) all.push_back(named);
        }
    }
    return all;
}
} // namespace

namespace {
// The titles of the rows a screen lists ("  3: name  [zip]" names "name").
std::vector<std::string> rowNames(const std::string& screen) {
    std::vector<std::string> names;
    for (std::size_t start = 0; start < screen.size();) {
        auto end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        const std::string line = screen.substr(start, end - start);
        start = end + 1;
        std::size_t digits = 2;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
        if (line.rfind("  ", 0) != 0 || digits == 2 || line.compare(digits, 2, ": ") != 0) continue;
        std::string name = line.substr(digits + 2);
        if (auto accessory = name.find("  "); accessory != std::string::npos) name.resize(accessory);
        if (auto detail = name.find(" — "); detail != std::string::npos) name.resize(detail);
        names.push_back(name);
    }
    return names;
}

// The numbers of the rows a screen lists.
std::vector<long> rowNumbers(const std::string& screen) {
    std::vector<long> numbers;
    for (std::size_t at = screen.find("\n  "); at != std::string::npos; at = screen.find("\n  ", at + 1)) {
        std::size_t end = at + 3;
        while (end < screen.size() && std::isdigit(static_cast<unsigned char>(screen[end]))) ++end;
        if (end > at + 3 && screen.compare(end, 2, ": ") == 0) numbers.push_back(std::stol(screen.substr(at + 3, end - at - 3)));
    }
    return numbers;
}

// The views of the app's windows (or of the alert in front), front-most first, shown or not.
std::vector<std::shared_ptr<UIView>> viewsOnScreen() {
    auto application = UIApplication::sharedApplication();
    std::vector<std::shared_ptr<UIView>> pending, views;
    if (!application->visibleAlerts().empty()) pending.push_back(application->visibleAlerts().back());
    else
        for (const auto& window : application->windows()) pending.push_back(window);
    while (!pending.empty()) {
        auto view = pending.back();
        pending.pop_back();
        if (view->isHidden() || view->alpha() < 0.01) continue;
        views.push_back(view);
        for (const auto& s : view->subviews()) pending.push_back(s);
    }
    return views;
}

// The title of row N of the front-most table on screen, drawn in part or whole: "" when it is not
// drawn.
std::string tableRowTitle(long row) {
    for (const auto& view : viewsOnScreen())
        if (auto table = std::dynamic_pointer_cast<UITableView>(view); table && row >= 0 && row < table->numberOfRowsInSection(0))
            if (auto cell = table->cellForRowAtIndexPath({0, row}); cell && cell->window()) return cell->textLabel()->text();
    return "";
}

// Every name the screen lists: in brackets, parentheses or quotes on any line, and the rows' titles.
std::vector<std::string> listedNames(const std::string& screen) {
    std::vector<std::string> names = rowNames(screen);
    for (std::size_t start = 0; start < screen.size();) {
        auto end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        for (const auto& named : namesIn(screen.substr(start, end - start))) names.push_back(named.name);
        start = end + 1;
    }
    return names;
}

// What the screen's views show by a name a tap could be given (texts, titles, pictures' names,
// tab bar items' titles) with the view a finger presses for it.
struct Drawn {
    std::string name;
    std::shared_ptr<UIView> view;
};
std::vector<Drawn> drawnNames() {
    std::vector<Drawn> drawn;
    for (const auto& view : viewsOnScreen()) {
        if (auto mention = view->screenMention(); mention && !mention->text.empty()) drawn.push_back({mention->text, view});
        if (auto bar = std::dynamic_pointer_cast<UITabBar>(view))
            for (const auto& item : bar->items())
                if (item->view()) drawn.push_back({item->title(), item->view()});
    }
    return drawn;
}

// The controls a finger reaches in the app's windows (or the alert in front): every enabled control, and every view that
// recognizes taps, shown somewhere (its shown part's middle takes the finger), with the name the
// screen would give it; a control with neither a mention nor a label is named "".
struct Reached {
    std::string name;
    std::string kind;
};
std::vector<Reached> reachedControls() {
    std::vector<Reached> reached;
    // An alert stands in front of every window and keeps every touch: it alone is reached.
    auto application = UIApplication::sharedApplication();
    std::vector<std::shared_ptr<UIView>> roots;
    if (!application->visibleAlerts().empty()) roots.push_back(application->visibleAlerts().back());
    else
        for (const auto& window : application->windows()) roots.push_back(window);
    for (const auto& root : roots) {
        if (root->isHidden()) continue;
        std::vector<std::shared_ptr<UIView>> pending{root};
        while (!pending.empty()) {
            auto view = pending.back();
            pending.pop_back();
            if (view->isHidden() || view->alpha() < 0.01 || !view->isUserInteractionEnabled()) continue;
            for (const auto& s : view->subviews()) pending.push_back(s);
            // A tab bar's enabled items take a finger where they show.
            if (auto bar = std::dynamic_pointer_cast<UITabBar>(view))
                for (const auto& item : bar->items())
                    if (item->isEnabled() && item->view() && UIScreenDescription::seen(item->view()))
                        reached.push_back({item->title(), "tab bar item"});
            auto control = std::dynamic_pointer_cast<UIControl>(view);
            if (!control || !control->isEnabled() || !UIScreenDescription::seen(view)) continue;
            // Named by itself, its label, or what it shows inside (a button's picture).
            std::string name = view->accessibilityLabel();
            std::vector<std::shared_ptr<UIView>> inside{view};
            while (name.empty() && !inside.empty()) {
                auto part = inside.front();
                inside.erase(inside.begin());
                if (part != view && !UIScreenDescription::inSight(part)) continue;
                if (auto mention = part->screenMention(); mention && !mention->text.empty()) name = mention->text;
                // The front-most first, as the picture shows it.
                inside.insert(inside.end(), part->subviews().rbegin(), part->subviews().rend());
            }
            const UIView& shown = *view;
            reached.push_back({name, typeid(shown).name()});
        }
    }
    return reached;
}
} // namespace

TEST_F(ScreenWalkTest, EveryNameAScreenListsCanBeTapped) {
    const std::vector<std::string> menuDown = {"tab Media", "tap triangle", "wait 1"};
    auto panel = [&](const std::string& name) {
        auto path = menuDown;
        path.insert(path.end(), {"tap " + name, "wait 1"});
        return path;
    };
    const struct {
        const char* screen;
        std::vector<std::string> path;
        std::vector<std::string> listed; // names the screen must offer among others
    } cases[] = {
        {"Files", {}, {"gear"}},
        {"the options thrown out", {"tap gear", "wait 1"}, {"trash", "globe", "exclamation", "twitterBR", "share"}},
        {"the parked menu", {"tab Media"}, {}},
        {"the menu down", menuDown, {"Videos", "Photos"}},
        {"the Music panel", panel("Music"), {"Browse", "Send"}},
        {"the Photos panel", panel("Photos"), {"library", "camera"}},
        {"the Videos panel", panel("Videos"), {"library", "camera"}},
        {"the video camera", [&] {
             auto path = panel("Videos");
             path.insert(path.end(), {"tap camera", "wait 1"});
             return path;
         }(), {"Record", "Cancel"}},
        {"the video camera's trim step", [&] {
             auto path = panel("Videos");
             path.insert(path.end(), {"tap camera", "wait 1", "tap Record", "wait 1", "tap Stop"});
             return path;
         }(), {"Use Video", "Retake"}},
        {"the Clipvane screen", {"shake", "wait 3"}, {"Setup"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        relaunch();
        const std::string screen = follow(c.path);
        const auto names = alsoNames(screen);
        for (const auto& wanted : c.listed)
            EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted << " is not listed:\n" << screen;
        for (const auto& name : names) {
            SCOPED_TRACE(name);
            relaunch();
            follow(c.path);
            const std::string answer = driver_.execute("tap " + name);
            EXPECT_EQ(answer.rfind("error: nothing", 0), std::string::npos) << answer << "on:\n" << screen;
            // A camera the tap opened is closed as its user would close it: its views and session
            // hold one another until it closes, so dropping it open with the next launch leaks them.
            driver_.execute("wait 1");
            if (driver_.screen().find("\ncamera: live") != std::string::npos) follow({"tap Previous", "wait 1"});
        }
    }
}

// The parked menu's line names the choice on top, but its bar lies above the screen: the line
// shows it as text, a tap does not find it, and the triangle it names drops the menu.
TEST_F(ScreenWalkTest, TheParkedMenuNamesItsChoiceAsTextAndTheTriangleDropsIt) {
    auto parked = follow({"tab Media"});
    EXPECT_NE(parked.find("menu: parked, \"Music\"\n"), std::string::npos) << parked;
    EXPECT_EQ(driver_.execute("tap Music"), "error: nothing on screen shows \"Music\"\n");
    EXPECT_EQ(driver_.execute("tap triangle"), "");
    auto down = follow({"wait 1"});
    EXPECT_NE(down.find("menu: down, \"Music\"\n"), std::string::npos) << down;
    EXPECT_EQ(driver_.execute("tap Photos"), "");
    EXPECT_NE(follow({"wait 1"}).find("menu: parked, \"Photos\"\n"), std::string::npos);
}

// Whichever panel the menu chose, however the device was held at launch and turned after: the
// parked menu lists none of its bars (they lie above the screen, and no title of theirs shows at
// the tip), every name listed is one a tap acts on, and dropped again the menu shows the chosen
// panel's title in the middle of its top bar, as its line says, and lists the other two, each of
// which a tap chooses.
TEST_F(ScreenWalkTest, EveryChoiceOfTheMenuInEveryOrientationListsWhatATapChooses) {
    const std::vector<std::string> titles = {"Music", "Photos", "Videos"};
    const struct {
        const char* held;
        UIDeviceOrientation orientation;
        const char* turnedTo;
    } holds[] = {{"portrait", UIDeviceOrientationPortrait, "right"},
                 {"left", UIDeviceOrientationLandscapeLeft, "portrait"},
                 {"right", UIDeviceOrientationLandscapeRight, "left"}};
    for (std::size_t chosen = 0; chosen < titles.size(); ++chosen)
        for (const auto& hold : holds)
            for (bool turned : {false, true}) {
                const std::string& panel = titles[chosen];
                SCOPED_TRACE(panel + ", launched " + hold.held + (turned ? std::string(", turned ") + hold.turnedTo : ""));
                std::vector<std::string> path = {"tab Media", "tap triangle", "wait 1", "tap " + panel, "wait 1"};
                if (turned) path.insert(path.end(), {std::string("rotate ") + hold.turnedTo, "wait 1"});
                auto launch = [&] {
                    relaunch(hold.orientation);
                    return follow(path);
                };
                const std::string parked = launch();
                EXPECT_NE(parked.find("menu: parked, \"" + panel + "\"\n"), std::string::npos) << parked;
                auto menu = media();
                ASSERT_TRUE(menu);
                for (const auto& button : menu->menuButtons())
                    EXPECT_FALSE(UIScreenDescription::seen(button)) << button->currentTitle() << " shows while parked";
                for (const auto& name : alsoNames(parked)) {
                    SCOPED_TRACE(name);
                    EXPECT_EQ(std::find(titles.begin(), titles.end(), name), titles.end()) << "a bar is listed:\n" << parked;
                    launch();
                    const std::string answer = driver_.execute("tap " + name);
                    EXPECT_EQ(answer.rfind("error:", 0), std::string::npos) << answer << "on:\n" << parked;
                    EXPECT_EQ(driver_.screen().find("menu: down"), std::string::npos) << "tap " << name << " dropped the menu";
                    driver_.execute("wait 1");
                    if (driver_.screen().find("\ncamera: live") != std::string::npos) follow({"tap Previous", "wait 1"});
                }

                launch();
                const std::string down = follow({"tap triangle", "wait 1"});
                EXPECT_NE(down.find("menu: down, \"" + panel + "\"\n"), std::string::npos) << down;
                menu = media();
                ASSERT_TRUE(menu);
                // The chosen title stands where the top bar is drawn: in the triangle's middle,
                // within the bar's height, upright.
                const auto& button = menu->menuButtons()[chosen];
                const auto container = menu->penroseViewContainer();
                const CGPoint centre = button->convertPointToView(
                    CGPointMake(CGRectGetMidX(button->bounds()), CGRectGetMidY(button->bounds())), container);
                EXPECT_NEAR(centre.x, container->bounds().size.width / 2, 3) << down;
                EXPECT_GT(centre.y, 0);
                EXPECT_LT(centre.y, 36.37);
                const CGPoint across = button->convertPointToView(
                    CGPointMake(CGRectGetMaxX(button->bounds()), CGRectGetMidY(button->bounds())), container);
                EXPECT_NEAR(across.y, centre.y, 1) << "the chosen title is not upright";
                const auto listed = alsoNames(down);
                for (std::size_t other = 0; other < titles.size(); ++other) {
                    if (other == chosen) continue;
                    SCOPED_TRACE(titles[other]);
                    EXPECT_NE(std::find(listed.begin(), listed.end(), titles[other]), listed.end()) << down;
                    launch();
                    follow({"tap triangle", "wait 1", "tap " + titles[other], "wait 1"});
                    EXPECT_NE(driver_.screen().find("menu: parked, \"" + titles[other] + "\"\n"), std::string::npos)
                        << driver_.screen();
                }
            }
}

// At every moment a script can look while something animates in or out (right after the command
// that starts it, part way, right after a turn or a shake), the screen lists what the picture
// shows and a tap reaches: each listed name a tap acts on, or is marked "(disabled)" and a tap is
// refused as the control refuses it. The paths are every animation the screens go through that
// hides, moves or switches off what they list: the options' overlay fading in and out (opened,
// closed, with a tab change or a turn in between, after the background), the share circle
// springing in and sliding out, the still camera turned live and in review, the fold that
// brings the Clipvane screen (upright, turned during the fold, behind the activity sheet), the
// egg alert going, the triangle menu dropping and the received files' popover opening.
TEST_F(ScreenWalkTest, AtEveryMomentOfAnAnimationWhatIsListedIsWhatATapReaches) {
    const std::vector<std::string> options = {"tab Media", "tap gear"};
    const std::vector<std::string> circle = {"tab Media", "tap gear", "wait 1", "tap share"};
    const std::vector<std::string> camera = {"tab Media", "tap triangle", "wait 1", "tap Photos", "wait 1", "tap camera", "wait 1"};
    auto then = [](std::vector<std::string> path, std::initializer_list<std::string> more) {
        path.insert(path.end(), more);
        return path;
    };
    // What the screen says at a look (or, with a command, what the picture answers there): a text
    // it must not hold and one it must.
    struct Check {
        std::size_t look;
        std::string command;
        std::string absent;
        std::string present;
    };
    const struct {
        const char* path;
        std::vector<std::string> setUp;  // commands before the looks
        std::vector<std::string> looks;  // after each of these the screen is read and checked
        std::vector<Check> checks;
    } cases[] = {
        {"the options opening", {"tab Media"}, {"tap gear", "wait 0.1", "wait 0.2", "wait 0.2"},
         {{0, "", "[trash]", "(closeBR) (disabled)"}, {3, "", "(closeBR) (disabled)", "[trash]"}}},
        {"the options closing", then(options, {"wait 1"}), {"tap closeBR", "wait 0.1", "wait 0.3"},
         {{1, "", "[trash]", "(gear) (disabled)"}, {2, "", "(gear) (disabled)", "(gear)"}}},
        {"a tab chosen with the options open", then(options, {"wait 1"}), {"tab Files", "wait 0.2", "wait 0.2"},
         {{2, "", "(gear) (disabled)", "(gear)"}}},
        {"the options open and the background", then(options, {"wait 1"}), {"background", "foreground", "wait 0.4"}, {}},
        {"a turn with the options open (Media)", then(options, {"wait 1"}), {"rotate left", "wait 0.1", "wait 0.3"},
         {{0, "", "triangle:", "(closeBR) (disabled)"}, {0, "pixel 450,200", "255 255 255", ""}, {2, "", "", "triangle:"}}},
        {"a turn with the options open (Files)", {"tap gear", "wait 1"}, {"rotate left", "wait 0.1"},
         {{0, "", "rows 0-", ""}, {0, "pixel 450,200", "255 255 255", ""}, {1, "", "", "rows 0-"}}},
        {"the share circle springing in", {"tab Media", "tap gear", "wait 1"}, {"tap share", "wait 0.3", "wait 0.5"},
         {{0, "", "", "(SMS) (disabled)"}, {2, "", "(SMS) (disabled)", "(SMS)"}}},
        {"the share circle after a choice", then(circle, {"wait 1"}), {"tap Mail", "wait 0.2", "wait 0.2"},
         {{0, "", "(SMS)", ""}, {2, "", "", "compose: mail"}}},
        {"the still camera turned live", camera, {"rotate left", "wait 0.3", "wait 0.4"},
         {{0, "", "controls:", ""}, {2, "", "", "[Capture]"}}},
        {"the still camera turned back", then(camera, {"rotate left", "wait 1"}), {"rotate portrait", "wait 0.3", "wait 0.4"},
         {{0, "", "controls:", ""}, {2, "", "", "[Capture]"}}},
        {"the still camera turned in review", then(camera, {"tap CAPTURE", "wait 1"}), {"rotate left", "wait 0.3", "wait 0.4"},
         {{0, "", "controls:", ""}, {2, "", "", "[Save]"}}},
        // The fold shows the Clipvane screen coming with its bar, as it stands once presented.
        {"the fold after a shake", {}, {"shake", "wait 0.1"},
         {{0, "", "", "transition: fold to TDYouTube"}, {0, "pixel 20,40", "255 255 255", ""}}},
        {"a turn during the fold", {}, {"shake", "rotate left", "wait 0.4"},
         {{1, "", "", "transition: fold to TDYouTube"}, {2, "", "transition:", "screen: TDYouTube"}}},
        // The sheet's dimming keeps every touch: what plays beneath it, the fold too, is not listed.
        {"the fold behind the activity sheet", {"tap zip"}, {"shake", "wait 0.1"},
         {{1, "", "transition:", "sheet: activity"}}},
        {"the egg alert going", {"shake", "wait 0.4"}, {"wait 1.8", "wait 0.1", "wait 0.3"}, {{2, "", "alert:", "[Setup]"}}},
        {"the triangle menu dropping and choosing", {"tab Media"}, {"tap triangle", "tap Photos", "wait 0.2"},
         {{0, "", "", "menu: down"}, {2, "", "", "[camera]"}}},
        {"the received popover opening", {}, {"tap received", "wait 0.2"}, {{0, "", "", "popover:"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        for (std::size_t look = 0; look < c.looks.size(); ++look) {
            auto path = c.setUp;
            path.insert(path.end(), c.looks.begin(), c.looks.begin() + static_cast<long>(look) + 1);
            SCOPED_TRACE("after " + path.back() + " (look " + std::to_string(look) + ")");
            relaunch();
            const std::string screen = follow(path);
            for (const auto& check : c.checks) {
                if (check.look != look) continue;
                const std::string seen = check.command.empty() ? screen : driver_.execute(check.command);
                if (!check.absent.empty()) {
                    EXPECT_EQ(seen.find(check.absent), std::string::npos) << check.absent << " in:\n" << seen;
                }
                if (!check.present.empty()) {
                    EXPECT_NE(seen.find(check.present), std::string::npos) << check.present << " not in:\n" << seen;
                }
            }
            for (const auto& named : offered(screen)) {
                SCOPED_TRACE(named.name);
                relaunch();
                follow(path);
                const std::string answer = driver_.execute("tap " + named.name);
                if (named.disabled) {
                    EXPECT_EQ(answer, "error: that control is disabled\n") << "on:\n" << screen;
                } else {
                    EXPECT_EQ(answer.rfind("error: nothing", 0), std::string::npos) << answer << "on:\n" << screen;
                    EXPECT_NE(answer, "error: that control is disabled\n") << "listed as enabled on:\n" << screen;
                }
                driver_.execute("wait 1");
                if (driver_.screen().find("\ncamera: ") != std::string::npos) follow({"tap Previous", "wait 1"});
            }
        }
    }
}

// What lies under something in front is listed and reached only as a finger and an eye meet it,
// on every screen where something stands in front: what a view paints over at a name's place,
// what a view or window that keeps every touch covers, and what the screen's edge cuts is not
// listed; a tap of a covered name lands where a finger at its place would; a name is listed as it
// is drawn and found as it is listed.
TEST_F(ScreenWalkTest, WhatStandsInFrontDecidesWhatIsListedAndWhereATapLands) {
    const std::vector<std::string> photosPanel = {"tab Media", "tap triangle", "wait 1", "tap Photos", "wait 1"};
    const std::vector<std::string> videosPanel = {"tab Media", "tap triangle", "wait 1", "tap Videos", "wait 1"};
    auto then = [](std::vector<std::string> path, const std::vector<std::string>& more) {
        path.insert(path.end(), more.begin(), more.end());
        return path;
    };
    auto numbered = [](const std::string& prefix, int count) {
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i) files.push_back(prefix + std::to_string(100 + i) + ".txt");
        return files;
    };
    const auto lots = numbered("/lots/file", 60), received = numbered("/var/mobile/Tandrel/got", 30);
    const struct {
        const char* what;
        UIDeviceOrientation held;
        std::vector<std::string> path;
        std::vector<std::string> shows;  // lines (or parts of them) the screen lists
        std::vector<std::string> hides;  // what it must not list
        std::string command;             // then acts on what is covered ("FIRST ROW", "LAST ROW": the first or
                                         // last row listed; "ROW BEFORE FIRST", "ROW AFTER LAST": the row next
                                         // to them, drawn in part and not listed)
        std::string answer;              // the command's answer begins so ("" for none)
        std::string after;               // and the screen then shows
        std::vector<std::string> made = {}; // files (or folders, ending "/") made on the device before the launch
    } cases[] = {
        {"the options button over the middle tab", UIDeviceOrientationPortrait, {}, {"tabs: *\"Files\" | \"Media\"\n"},
         {"(disabled)"}, "tab 1", "error: tab 1 is disabled", "tabs: *\"Files\""},
        // The tip covers the top of the camera button: what it leaves below is listed and pressed.
        {"the parked menu's tip over the Photos camera button, held left", UIDeviceOrientationLandscapeLeft, photosPanel,
         {"menu: parked, \"Photos\"", "[library] [camera]"}, {"menu: down"}, "tap camera", "", "camera: live"},
        {"the parked menu's tip over the Videos camera button, held right", UIDeviceOrientationLandscapeRight, videosPanel,
         {"menu: parked, \"Videos\"", "[library] [camera]"}, {"menu: down"}, "tap camera", "", "camera: "},
        {"the Photos camera button turned left under the tip", UIDeviceOrientationPortrait, then(photosPanel, {"rotate left", "wait 1"}),
         {"[camera]"}, {}, "touch 284,150", "", "camera: live"},
        // Rows partly under a bar after a scroll: the sliver under the navigation bar is not listed,
        // the first row listed is whole below it and a tap of it reaches it.
        {"rows under the navigation bar, upright", UIDeviceOrientationPortrait, {"tap lots", "wait 1", "swipe up", "wait 1"},
         {"rows 4-13 of 60:"}, {"\n  3: "}, "tap FIRST ROW", "", "sheet: activity", lots},
        {"rows under the navigation bar, held left", UIDeviceOrientationLandscapeLeft, {"tap lots", "wait 1", "swipe up", "wait 1"},
         {"rows 2-6 of 60:"}, {"\n  1: "}, "tap FIRST ROW", "", "sheet: activity", lots},
        {"rows under the navigation bar, turned right", UIDeviceOrientationPortrait,
         {"tap lots", "wait 1", "rotate right", "wait 1", "swipe up", "wait 1"}, {"orientation: landscape"}, {}, "tap FIRST ROW", "",
         "sheet: activity", lots},
        // A row whose title's letters an edge cuts is neither listed nor found by `tap`, at the top
        // (under the navigation bar) or at the bottom (above the tab bar); one whose letters show
        // whole, the space above them under the bar, is listed and reached.
        {"a row cut by the navigation bar, upright", UIDeviceOrientationPortrait, {"tap lots", "wait 1", "drag 300,400 300,375 6"},
         {"rows 1-"}, {"\n  0: "}, "tap ROW BEFORE FIRST", "error: nothing on screen shows", "rows 1-", lots},
        {"a row cut by the navigation bar, held left", UIDeviceOrientationLandscapeLeft, {"tap lots", "wait 1", "drag 300,250 300,225 6"},
         {"rows 1-4 of 60:"}, {"\n  0: "}, "tap ROW BEFORE FIRST", "error: nothing on screen shows", "rows 1-4 of 60:", lots},
        {"a row cut by the tab bar, held left", UIDeviceOrientationLandscapeLeft, {"tap lots", "wait 1", "drag 300,250 300,225 6"},
         {"rows 1-4 of 60:"}, {"\n  5: "}, "tap ROW AFTER LAST", "error: nothing on screen shows", "rows 1-4 of 60:", lots},
        // A gesture across a name finds it as `tap` does: not the cut row, but the back button by its other name.
        {"a hold across a row cut by the navigation bar", UIDeviceOrientationPortrait, {"tap lots", "wait 1", "drag 300,400 300,375 6"},
         {"rows 1-"}, {"\n  0: "}, "hold ROW BEFORE FIRST 0.2", "error: nothing on screen shows", "rows 1-", lots},
        {"a swipe across a row cut by the tab bar, held left", UIDeviceOrientationLandscapeLeft,
         {"tap lots", "wait 1", "drag 300,250 300,225 6"}, {"rows 1-4 of 60:"}, {}, "swipe left ROW AFTER LAST",
         "error: nothing on screen shows", "rows 1-4 of 60:", lots},
        {"a hold across the back button by the name below", UIDeviceOrientationPortrait, {"tap nest", "wait 1"}, {"back: [< /]"},
         {}, "hold / 0.2", "", "back: [< /]", {"/nest/inner/"}},
        // A finger where a bar or a sheet draws its own button presses it, as `tap` does.
        {"a finger on the back button, upright", UIDeviceOrientationPortrait, {"tap nest", "wait 1"}, {"back: [< /]"}, {},
         "touch 20,42", "", "nav: \"/\"", {"/nest/inner/"}},
        {"a finger on the back button, held left", UIDeviceOrientationLandscapeLeft, {"tap nest", "wait 1"}, {"back: [< /]"}, {},
         "touch 20,36", "", "nav: \"/\"", {"/nest/inner/"}},
        {"a finger on the bar's Edit", UIDeviceOrientationPortrait, {"tap received", "wait 1"}, {"right: [Edit]"}, {},
         "touch 290,85", "", "right: [Done]", received},
        {"a finger on an alert's button", UIDeviceOrientationPortrait, {"tap gear", "wait 1", "tap trash", "wait 1"},
         {"buttons: [Cancel] [Clean]"}, {}, "touch 92,338", "", "nav: \"/\""},
        {"a finger beside an alert's buttons", UIDeviceOrientationPortrait, {"tap gear", "wait 1", "tap trash", "wait 1"},
         {"buttons: [Cancel] [Clean]"}, {}, "touch 160,100", "error: an alert is in front", "alert: \"Clean\""},
        {"a finger on the activity sheet's Cancel", UIDeviceOrientationPortrait, {"tap zip", "wait 1"}, {"sheet: activity"}, {},
         "touch 160,531", "", "nav: \"/\""},
        {"a finger on the mail sheet's Cancel", UIDeviceOrientationPortrait,
         {"tab Media", "tap gear", "wait 1", "tap share", "wait 1", "tap Mail", "wait 1"}, {"compose: mail"}, {}, "touch 34,42",
         "cancelled: mail", "menu:"},
        {"a finger on the mail sheet's Send", UIDeviceOrientationPortrait,
         {"tab Media", "tap gear", "wait 1", "tap share", "wait 1", "tap Mail", "wait 1"}, {"compose: mail"}, {}, "touch 291,42",
         "sent: mail", "menu:"},
        // Spaces at either end are part of the name typed.
        {"a name typed with a space before it", UIDeviceOrientationPortrait, {}, {}, {}, "tap  usr",
         "error: nothing on screen shows", "nav: \"/\""},
        {"a row's letters whole under the navigation bar, upright", UIDeviceOrientationPortrait,
         {"tap lots", "wait 1", "drag 300,400 300,386 6"}, {"rows 0-"}, {}, "tap FIRST ROW", "", "sheet: activity", lots},
        {"a row's letters whole under the navigation bar, held left", UIDeviceOrientationLandscapeLeft,
         {"tap lots", "wait 1", "drag 300,250 300,235 6"}, {"rows 0-4 of 60:"}, {}, "tap FIRST ROW", "", "sheet: activity", lots},
        // Judged in the picture's pixels as the text is drawn: after a 16 point drag the first
        // row's letters begin on the pixel row the bar's edge cuts (the tops of its tall letters
        // under the bar), so it is not listed; after a 13 point drag the tab bar covers only the
        // last row's last pixel row of ink (the round letters' shaded one under the baseline),
        // and it is not listed either.
        {"a row whose letters' top pixel row is under the navigation bar, upright", UIDeviceOrientationPortrait,
         {"tap lots", "wait 1", "drag 300,400 300,384 10", "wait 2"}, {"rows 1-10 of 60:"}, {"\n  0: "}, "tap ROW BEFORE FIRST",
         "error: nothing on screen shows", "rows 1-10 of 60:", lots},
        {"a row whose letters' last pixel row is under the tab bar, upright", UIDeviceOrientationPortrait,
         {"tap lots", "wait 1", "drag 300,400 300,387 10", "wait 2"}, {"rows 0-9 of 60:"}, {"\n  10: "}, "tap ROW AFTER LAST",
         "error: nothing on screen shows", "rows 0-9 of 60:", lots},
        // A finger on a tab bar item chooses it, as `tap` does.
        {"a finger on a tab, upright", UIDeviceOrientationPortrait, {}, {"tabs: *\"Files\""}, {}, "touch 266,545", "",
         "tabs: \"Files\" | *\"Media\""},
        {"a finger on a tab, held left", UIDeviceOrientationLandscapeLeft, {}, {"tabs: *\"Files\""}, {}, "touch 473,300", "",
         "tabs: \"Files\" | *\"Media\""},
        // Two things listed by one name: `tap` presses the first listed, `row N` the row.
        {"a folder named as the bar button, tapped", UIDeviceOrientationPortrait, {"tap holder", "wait 1"},
         {"right: [received]", "0: received"}, {}, "tap received", "", "popover:", {"/holder/received/"}},
        {"a folder named as the bar button, by its row", UIDeviceOrientationPortrait, {"tap holder", "wait 1"},
         {"right: [received]", "0: received"}, {}, "row 0", "", "nav: \"received\"", {"/holder/received/"}},
        // A row drawn whole just above the tab bar sideways is listed, and reached.
        {"a row above the tab bar, held left", UIDeviceOrientationLandscapeLeft, {"tap lots", "wait 1"}, {"rows 0-4 of 60:"}, {},
         "tap LAST ROW", "", "sheet: activity", lots},
        {"rows in the received files' popover after a scroll", UIDeviceOrientationPortrait,
         {"tap received", "wait 1", "swipe up", "wait 1"}, {"popover:", "rows 4-13 of 30:"}, {"\n  3: "}, "tap FIRST ROW", "",
         "menu: \"", received},
        {"rows in the received files' popover turned left after a scroll", UIDeviceOrientationPortrait,
         {"tap received", "wait 1", "rotate left", "wait 1", "swipe up", "wait 1"}, {"popover:"}, {}, "tap FIRST ROW", "",
         "menu: \"", received},
        // The popover points at its bar button again after a turn, not at the title.
        {"the received files' popover turned left", UIDeviceOrientationPortrait, {"tap received", "wait 1", "rotate left", "wait 1"},
         {"popover:"}, {}, "pixel 290,58", "290,58: 77 140 217", "popover:", received},
        // The document menu keeps every touch: what it covers is neither listed nor reached, by a
        // tap or a touch, and its own entries take a finger.
        {"the document menu over the received files (tap)", UIDeviceOrientationPortrait, {"tap received", "wait 1", "tap only.txt", "wait 1"},
         {"menu: \"only.txt\"", "also: [Cancel]"}, {"[Edit]", "0: only.txt", "popover:"}, "tap Edit",
         "error: the document menu is in front", "menu: \"only.txt\"", {"/var/mobile/Tandrel/only.txt"}},
        {"the document menu over the received files (touch)", UIDeviceOrientationPortrait, {"tap received", "wait 1", "tap only.txt", "wait 1"},
         {"menu: \"only.txt\""}, {}, "touch 290,85", "error: the document menu is in front", "menu: \"only.txt\"",
         {"/var/mobile/Tandrel/only.txt"}},
        {"the document menu's Cancel touched", UIDeviceOrientationPortrait, {"tap received", "wait 1", "tap only.txt", "wait 1"},
         {"menu: \"only.txt\""}, {}, "touch 160,527", "", "popover:", {"/var/mobile/Tandrel/only.txt"}},
        // A row named as the back button's other name is what `tap` finds by it.
        {"a folder named Back", UIDeviceOrientationPortrait, {"tap holder", "wait 1"}, {"back: [< /]", "0: Back"}, {}, "tap Back", "",
         "nav: \"Back\" | back: [< holder]", {"/holder/Back/"}},
        // A disabled bar button is marked after its brackets, as every disabled control is.
        {"the video picker's Done", UIDeviceOrientationPortrait,
         {"tab Media", "tap triangle", "wait 1", "tap Videos", "wait 1", "tap library", "wait 1"}, {"right: [Done] (disabled)"},
         {"(disabled)]"}, "tap Done", "error: that control is disabled", "right: [Done] (disabled)"},
        {"the activity sheet keeping every touch of the screen", UIDeviceOrientationPortrait, {"tap zip", "wait 1"},
         {"sheet: activity"}, {"nav:", "rows ", "tabs:"}, "tap usr", "error: the activity sheet is in front", "sheet: activity"},
        {"the mail sheet painting over the whole screen", UIDeviceOrientationPortrait,
         {"tab Media", "tap gear", "wait 1", "tap share", "wait 1", "tap Mail", "wait 1"}, {"compose: mail"},
         {"nav:", "menu:", "triangle:", "tabs:"}, "tap Media", "error: a compose sheet is in front", "compose: mail"},
        {"the egg's alert keeping every touch of the screen", UIDeviceOrientationPortrait, {"shake", "wait 0.5"},
         {"alert: \"\" buttons: image: egg"}, {"nav:", "Done", "message:"}, "tap Done", "error: ", "alert:"},
        {"the albums' dimming over the photos", UIDeviceOrientationPortrait,
         then(photosPanel, {"tap library", "wait 1", "tap Camera Roll", "wait 1"}), {"albums: open", "0: Camera Roll"},
         {"items "}, "item 0", "error: no grid on screen", "albums: open"},
        {"the Clipvane message sideways, cut by the logo and the screen's edge", UIDeviceOrientationLandscapeLeft,
         {"shake", "wait 3"}, {"nav: \"Clipvane\""}, {"message:"}, "", "", ""},
        {"a row with a subtitle, found by its line as listed", UIDeviceOrientationPortrait,
         {"tab Media", "tap triangle", "wait 1", "tap Music", "wait 1", "tap Browse", "wait 1"}, {"0: Evening Song — Sample Band"}, {},
         "tap Evening Song — Sample Band", "", "nav: \"Media\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& made : c.made) {
            if (made.back() == '/') makeDirectory(made);
            else writeFile(made, "made\n");
        }
        relaunch(c.held);
        const std::string screen = follow(c.path);
        for (const auto& line : c.shows) EXPECT_NE(screen.find(line), std::string::npos) << line << " is not listed:\n" << screen;
        for (const auto& hidden : c.hides) EXPECT_EQ(screen.find(hidden), std::string::npos) << hidden << " is listed:\n" << screen;
        if (c.command.empty()) continue;
        std::string command = c.command;
        for (const std::string token : {"FIRST ROW", "LAST ROW", "ROW BEFORE FIRST", "ROW AFTER LAST"}) {
            const auto at = command.find(token);
            if (at == std::string::npos) continue;
            std::string title;
            if (const auto rows = rowNames(screen); token == "FIRST ROW" || token == "LAST ROW") {
                ASSERT_FALSE(rows.empty()) << screen;
                title = token == "FIRST ROW" ? rows.front() : rows.back();
            } else {
                const auto numbers = rowNumbers(screen);
                ASSERT_FALSE(numbers.empty()) << screen;
                title = tableRowTitle(token == "ROW BEFORE FIRST" ? numbers.front() - 1 : numbers.back() + 1);
                ASSERT_FALSE(title.empty()) << command << " is not drawn on:\n" << screen;
            }
            command.replace(at, token.size(), title);
        }
        const std::string answer = driver_.execute(command);
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << command << ": " << answer;
        if (c.answer.empty()) {
            EXPECT_EQ(answer, "") << command;
        }
        const std::string after = driver_.screen();
        EXPECT_NE(after.find(c.after), std::string::npos) << command << ":\n" << after;
    }
}


// What a moment shows: the screen without the lines of what the commands opened or handed over
// (counted by the driver across launches), and what the app opened and handed over since its launch.
std::string outcome(Driver& driver) {
    std::string shown;
    const std::string screen = driver.screen();
    for (std::size_t start = 0; start < screen.size();) {
        auto end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        const std::string line = screen.substr(start, end - start);
        start = end + 1;
        if (line.rfind("opened: ", 0) != 0 && line.rfind("handed: ", 0) != 0) shown += line + "\n";
    }
    auto application = UIApplication::sharedApplication();
    for (const auto& url : application->openedURLs()) shown += "opened " + url->absoluteString() + "\n";
    for (const auto& handed : application->handedDocuments()) shown += "handed to " + handed.application + "\n";
    return shown;
}

// Seeded random walks over the screens, launched upright and sideways and turned on the way:
// after each step every name the screen offers a tap is tapped in a copy of that moment (the
// steps replayed from a fresh launch) and answers as a finger at its place does, and every control
// a finger reaches where it shows is named on the screen.
TEST_F(ScreenWalkTest, RandomWalksListWhatAFingerReachesAndATapPressesIt) {
    const std::vector<std::string> moves = {"tab Files",   "tab Media",     "swipe up",       "swipe down", "rotate left",
                                            "rotate right", "rotate portrait", "tap gear",     "tap received", "tap triangle",
                                            "back",        "row 0",         "row 2",          "scroll down", "tap listed",
                                            "tap listed",  "tap listed",    "tap lots",       "drag a little", "drag a little"};
    // A long folder and a long list of received files, so rows stand cut under the bars after a
    // swipe or a drag of a few points.
    for (int i = 0; i < 40; ++i) writeFile("/lots/file" + std::to_string(100 + i) + ".txt", "made\n");
    for (int i = 0; i < 25; ++i) writeFile("/var/mobile/Tandrel/got" + std::to_string(100 + i) + ".txt", "made\n");
    // Each seed a walk, launched upright, held left or held right in turn; every walk's steps are
    // checked after each, so the walks stay short and many (one for each hold under a sanitizer,
    // whose builds run it several times slower).
    constexpr unsigned kWalks = TANDREL_ADDRESS_SANITIZER || TANDREL_THREAD_SANITIZER ? 3 : 9;
    constexpr std::size_t kSteps = 10;
    const UIDeviceOrientation holds[] = {UIDeviceOrientationPortrait, UIDeviceOrientationLandscapeLeft,
                                         UIDeviceOrientationLandscapeRight};
    // What the screen looks like a moment after a command, the animations it starts ended.
    auto settled = [&](const std::string& command) {
        const std::string answer = driver_.execute(command);
        driver_.execute("wait 1");
        return answer;
    };
    for (unsigned seed = 1; seed <= kWalks; ++seed) {
        const struct {
            unsigned seed;
            UIDeviceOrientation held;
        } walk{seed, holds[seed % 3]};
        std::mt19937 random(walk.seed);
        std::vector<std::string> path;
        relaunch(walk.held);
        auto replay = [&] {
            relaunch(walk.held);
            for (const auto& step : path) settled(step);
        };
        for (std::size_t step = 0; step < kSteps; ++step) {
            std::string move = moves[random() % moves.size()];
            if (move == "tap listed") {
                const auto names = offered(driver_.screen());
                move = names.empty() ? "wait 1" : "tap " + names[random() % names.size()].name;
            } else if (move == "drag a little") {
                // A slow drag of 3 to 45 points up or down across the middle of the screen.
                const long by = static_cast<long>(3 + random() % 43) * (random() % 2 ? 1 : -1);
                const bool upright = driver_.screen().find("\norientation: landscape") == std::string::npos;
                const long x = upright ? 200 : 300, y = upright ? 300 : 180;
                move = "drag " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(x) + "," + std::to_string(y - by) + " 6";
            }
            settled(move);
            path.push_back(move);
            const std::string screen = driver_.screen();
            std::string trace = "seed " + std::to_string(walk.seed) + ":";
            for (const auto& p : path) trace += " | " + p;
            SCOPED_TRACE(trace);
            // Every control a finger reaches where it shows is listed by its name.
            const auto listed = listedNames(screen);
            auto isListed = [&](const std::string& name) {
                return std::find(listed.begin(), listed.end(), UIScreenDescription::printable(name)) != listed.end();
            };
            for (const auto& control : reachedControls()) {
                EXPECT_FALSE(control.name.empty()) << "an unnamed " << control.kind << " takes a finger on:\n" << screen;
                if (!control.name.empty()) {
                    EXPECT_TRUE(isListed(control.name)) << control.name << " takes a finger and is not listed:\n" << screen;
                }
            }
            // A name drawn on the screen and not listed (a row cut under a bar, a label off the
            // edge) is not found by `tap`, unless something stands in front of it where a finger
            // would press it (the tap meets that, as the finger does).
            for (const auto& drawn : drawnNames()) {
                const std::string name = UIScreenDescription::printable(drawn.name);
                if (isListed(drawn.name) || name == "image" || name != NSString::stringByTrimmingWhitespace(name) ||
                    UIScreenDescription::coverOf(drawn.view))
                    continue;
                const std::string answer = settled("tap " + name);
                EXPECT_EQ(answer.rfind("error:", 0), 0u) << "tap " << name << " reached what is not listed on:\n" << screen;
                if (answer.rfind("error:", 0) != 0) replay();
            }
            // Every name listed: a tap of it acts, as a finger at its place does.
            std::vector<std::string> names = rowNames(screen);
            for (const auto& named : offered(screen))
                if (!named.disabled) names.push_back(named.name);
            for (const auto& name : names) {
                SCOPED_TRACE("tap " + name);
                const auto at = driver_.describe().tapPoint(name);
                const std::string answer = settled("tap " + name);
                EXPECT_EQ(answer.rfind("error:", 0), std::string::npos) << answer << "on:\n" << screen;
                const std::string tapped = outcome(driver_);
                replay();
                if (at) {
                    const std::string touch = "touch " + std::to_string(std::lround(at->x)) + "," + std::to_string(std::lround(at->y));
                    const std::string touched = settled(touch);
                    EXPECT_EQ(outcome(driver_), tapped) << touch << " answered " << touched << "on:\n" << screen;
                    replay();
                }
            }
        }
    }
}
