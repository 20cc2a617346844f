// The actions that reach outside the ad: the user's alert, links opened or followed, and fired
// tracking URLs.

#include "sdk/ads/VuderuAdActionCall.h"
#include "sdk/ads/VuderuAdConnectionDelegate.h"
#include "sdk/ads/VuderuAdHttptaskDelegate.h"
#include "sdk/analytics/VuderuLog.h"

#include "platform/foundation/NSThread.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIWindow.h"

#include <atomic>
#include <cstddef>

namespace {

// Seconds, the time-out of the synchronous fire-and-forget GET.
constexpr double kFireAndForgetTimeout = 20;
constexpr const char* kTrackingContentType = "application/octet-stream";

// Opens the URL outside the app when the action asks for the native browser; false otherwise.
bool openedNatively(const VuderuAdActionCall& call, const std::string& url) {
    // Only the exact text "true" asks for the native browser; a missing parameter or any other
    // spelling falls through to the in-app path.
    if (call.templateParameter("native") != std::optional<std::string>("true")) return false;
    auto nsurl = NSURL::URLWithString(url);
    // A string NSURL cannot parse fails without reaching the handler; true is still returned so
    // that the caller stops either way.
    nsurl && call.handler->openUrlInNativeBrowserParams(nsurl, call.params) ? call.ok() : call.fail();
    return true;
}

} // namespace

namespace VuderuAdActionSteps {

void notifyUser(const VuderuAdActionCall& call) {
    auto message = call.templateParameter("message");
    if (!message || !call.handler) return call.fail();
    // The defaults stand as given: "No" for the confirm button, "Yes" for the cancel button.
    auto confirm = call.templateParameter("confirmDisplay").value_or("No");
    auto cancel = call.templateParameter("cancelDisplay").value_or("Yes");
    // The handler is the alert's delegate, so the button taps come back to it.
    std::shared_ptr<UIAlertViewDelegate> delegate = call.handler;
    auto alert = UIAlertView::initWithTitle("", *message, delegate, cancel, {confirm});
    call.handler->setAlertView(alert);
    alert->show();
    // The window is read only after show() and skipped when the alert has none; its level is
    // raised above the status bar.
    if (auto window = alert->window()) window->setWindowLevel(UIWindowLevelStatusBar + 1000);
}

void processRedirect(const VuderuAdActionCall& call) {
    auto url = call.templateParameter("url");
    if (!url || !call.handler) return call.fail();
    // A native open has already set the status, so nothing more runs.
    if (openedNatively(call, *url)) return;
    auto nsurl = NSURL::URLWithString(*url);
    auto follower = std::make_shared<VuderuAdConnectionDelegate>();
    auto connection = follower->openReferralURLActionDelegateAdActionEventOnStartLoadEventOnFinishLoad(nsurl, call.handler,
                                                                                                       VuderuAdAction::kProcessRedirect, 0, 0);
    // The connection is kept under "connection" in the shared dictionary, where the caller's loop
    // can reach it; the status is "ok" whether or not one came back.
    if (connection) call.params["connection"] = Value(connection);
    call.ok();
}

void directOpen(const VuderuAdActionCall& call) {
    auto url = call.templateParameter("url");
    if (!url || !call.handler) return call.fail();
    if (openedNatively(call, *url)) return;
    call.handler->linkProcessedForAdAction(*url, call.name);
    call.ok();
}

void directOpenNonAC(const VuderuAdActionCall& call) {
    std::string url;
    // This form reads the whole remainder after "url=" and does not expand it, so an "&" inside
    // the link stays part of it; there is no native-browser option.
    if (!call.handler ||
        !VuderuAdAction::getUrlFromNonACParamStringWithUrlKeyToUrlStringForEventHandlerAdEvent(call.paramString, "url", &url,
                                                                                              call.handler.get(), call.event.get()))
        return call.fail();
    call.handler->linkProcessedForAdAction(url, call.name);
    call.ok();
}

} // namespace VuderuAdActionSteps

namespace {

// Read and changed from the main thread and from fire-and-forget threads, so atomic.
std::atomic<std::size_t> gTrackingRequestsUnderWay{0};
// Set by the first request dropped while all are taken; cleared when one ends.
std::atomic<bool> gReportedTrackingFull{false};

// Held for as long as one tracking request is under way (its recorder, or its thread).
struct TrackingRequestSlot {
    TrackingRequestSlot() { ++gTrackingRequestsUnderWay; }
    // Each ending re-arms the "full" report, so the next drop after any request ends is logged
    // again.
    ~TrackingRequestSlot() {
        --gTrackingRequestsUnderWay;
        gReportedTrackingFull = false;
    }
    // A copy would lower the count twice for a single request.
    TrackingRequestSlot(const TrackingRequestSlot&) = delete;
    TrackingRequestSlot& operator=(const TrackingRequestSlot&) = delete;
};

// The slot lives as long as the HTTP task holds its recorder, so the request counts until the task
// lets the recorder go.
class SlottedTrackingRecorder : public VuderuAdHttptaskDelegate {
public:
    using VuderuAdHttptaskDelegate::VuderuAdHttptaskDelegate;

private:
    TrackingRequestSlot slot_;
};

} // namespace

std::size_t VuderuAdAction::trackingRequestsUnderWay() { return gTrackingRequestsUnderWay.load(); }

void VuderuAdAction::asyncNotifyAdStateCompletedWithLogGuidForEventAsFireForget(const std::string& url,
                                                                                const std::optional<std::string>& guid,
                                                                                const std::string& event, bool fireForget) {
    // Trackers that never answer would otherwise pile requests up without end.
    if (gTrackingRequestsUnderWay.load() >= kMaximumTrackingRequestsUnderWay) {
        // exchange lets only the first drop log while the limit is reached; later drops stay
        // silent until a slot is freed.
        if (!gReportedTrackingFull.exchange(true))
            VuderuLog("VuderuAds: %lu tracking requests are under way; the one to [%@] and later ones are dropped",
                      static_cast<unsigned long>(kMaximumTrackingRequestsUnderWay), url);
        return;
    }
    if (fireForget) {
        Params params{{"url", url}, {"attempts", 0}};
        // The slot is captured in the thread's closure, so the request counts until that closure
        // is destroyed after the GET returns.
        auto slot = std::make_shared<TrackingRequestSlot>();
        NSThread::detachNewThread([params, slot] { sendAdStateCompleted(params); }, "VuderuAdStateCompleted");
        return;
    }
    auto recorder = std::make_shared<SlottedTrackingRecorder>(guid, true, url, event);
    VuderuHttpAsyncTask::HeaderFields headers;
    headers["Content-Type"] = kTrackingContentType;
    // The answer cap is passed to the task, so an oversized answer ends the request early.
    VuderuHttpAsyncTask::sendMethod("GET", url, nullptr, headers, static_cast<long>(VuderuHttpAsyncTaskDefaultTimeoutInterval),
                                    NSURLRequestReloadIgnoringLocalAndRemoteCacheData, recorder, true, kMaximumTrackingAnswerBytes);
}

void VuderuAdAction::sendAdStateCompleted(const Params& params) {
    auto found = params.find("url");
    // A missing "url" reads as an empty string, which NSURL cannot parse, so it ends in the
    // "invalid URL" log.
    auto url = NSURL::URLWithString(found == params.end() ? std::string() : found->second.stringValue());
    if (!url) {
        VuderuLog("Vuderu: HTTP async task sent [sendAdStateCompleted] error: %@", "invalid URL");
        return;
    }
    auto request = NSURLRequest::requestWithURL(url, NSURLRequestReloadIgnoringLocalAndRemoteCacheData, kFireAndForgetTimeout);
    request->setHTTPShouldHandleCookies(false);
    request->setMaximumBodyLength(kMaximumTrackingAnswerBytes);
    NSURLResponsePtr response;
    NSErrorPtr error;
    // Blocks this detached thread for up to kFireAndForgetTimeout; the response is discarded and
    // only an error is logged.
    NSURLConnection::sendSynchronousRequest(request, &response, &error);
    if (error) VuderuLog("Vuderu: HTTP async task sent [sendAdStateCompleted] error: %@", error->localizedDescription());
}
