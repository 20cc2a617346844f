/*
 * Keeps one process-wide list of sent summaries, guarded by a single mutex, and makes each sheet
 * finish only once. finish marks the sheet finished before it records the summary or calls
 * didFinish, so a second send or cancel returns false and records nothing. describeToScreen routes
 * the driver's send and cancel commands and both bar buttons through that same finish.
 */
#include "platform/uikit/UIComposeSheet.h"

#include "platform/uikit/UIScreenDescription.h"

#include <mutex>

namespace {
std::mutex sentLock;
// A function-local static, so the list is built on first use; every read or write of it goes
// through sentLock.
std::vector<std::string>& sent() {
    static std::vector<std::string> summaries;
    return summaries;
}
} // namespace

UIComposeSheet::UIComposeSheet() {
    // A sheet slides over the screen that presents it, which stays beneath.
    setModalPresentationStyle(UIModalPresentationOverFullScreen);
}

bool UIComposeSheet::finish(bool send) {
    if (finished_) return false;
    // Set before recording and before didFinish, so a handler that calls finish again gets false.
    finished_ = true;
    if (send) {
        std::lock_guard<std::mutex> guard(sentLock);
        sent().push_back(summary());
    }
    // Holds the sheet through the pointer self returns for as long as didFinish runs, so a handler
    // that lets go of the sheet does not end it mid-call.
    auto keep = self<UIComposeSheet>();
    didFinish(send);
    return true;
}

std::vector<std::string> UIComposeSheet::sentSummaries() {
    std::lock_guard<std::mutex> guard(sentLock);
    // Returns a copy taken under the lock, so the caller reads it while other sheets keep
    // appending.
    return sent();
}

void UIComposeSheet::clearSent() {
    std::lock_guard<std::mutex> guard(sentLock);
    sent().clear();
}

void UIComposeSheet::describeToScreen(UIScreenDescription& screen) {
    screen.addLine("compose: " + summary());
    screen.beginLayer("a compose sheet", "send or cancel");
    auto me = self<UIComposeSheet>();
    // The commands and buttons share this lambda, and it holds the sheet strongly, so the sheet
    // lives as long as any copy of a handler does.
    auto end = [me](bool send, UIScreenReply& reply) {
        // Read before finish, so the reply names what the sheet showed when the command came.
        std::string what = me->summary();
        if (!me->finish(send)) return reply.refuse("the sheet has already finished");
        reply.said = send ? "sent: " + what : "cancelled: " + what;
        return true;
    };
    screen.addCommand("send", [end](const std::string&, UIScreenReply& reply) { return end(true, reply); });
    screen.addCommand("cancel", [end](const std::string&, UIScreenReply& reply) { return end(false, reply); });
    // The button as the sheet draws it ("Post" on a card).
    screen.addTappable(look().sendTitle, [end](UIScreenReply& reply) { return end(true, reply); }, view(), barButtonRect(true));
    screen.addTappable("Cancel", [end](UIScreenReply& reply) { return end(false, reply); }, view(), barButtonRect(false));
}
