/*
 * Builds an ad request as an Avro record, sends it by HTTP POST with a checksum header, and turns
 * the reply into ad units for a delegate. Schemas are parsed once and kept. Each sent request is
 * recorded with its delegate and parameters in `running_`, and `keepAlive_` holds the object until
 * one of the three task callbacks takes it back. A good reply is checked against its `fm-checksum`
 * header and decoded. When any frame carries a VAST document, the report waits until every video
 * unit's documents are parsed, or until failures have removed all units.
 */
#include "sdk/ads/VuderuAdRequest.h"

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/NSDate.h"
#include "sdk/ads/VuderuAdError.h"
#include "sdk/ads/VuderuAdProtocolSchemas.h"
#include "sdk/ads/VuderuAdRequestRecord.h"
#include "sdk/ads/VuderuAdResponse.h"
#include "sdk/ads/VuderuAvro.h"
#include "sdk/ads/VuderuContentLoadingManager.h"
#include "sdk/ads/VuderuVASTUtil.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuNetworkUtil.h"
#include "sdk/analytics/VuderuUtil.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The first is the request's own; the records follow in the order they are declared in it.
const AvroSchemaText kAdRequestSchemaTexts[] = {
    {VuderuAdProtocolSchemas::adRequest, "Unable to parse ad request schema"},
    {VuderuAdProtocolSchemas::adReportedIdV10, "Unable to parse vuderu id schema"},
    {VuderuAdProtocolSchemas::frequencyCapInfo, "Unable to parse frequency cap info schema"},
    {VuderuAdProtocolSchemas::location, "Unable to parse location schema"},
    {VuderuAdProtocolSchemas::adViewContainer, "Unable to parse adviewContainer schema"},
    {VuderuAdProtocolSchemas::testAds, "Unable to parse testAds schema"},
    {VuderuAdProtocolSchemas::targetingOverride, "Unable to parse targetingOverride schema"},
};

// `shouldSendConfiguration` compares this many seconds, added to the cached time of the SDK assets
// entry, against the current time.
constexpr double kConfigurationLifetime = 604800;  // seven days
const char* const kSdkAssetsEntry = "sdk_player_assets";

// Logs the Avro library's last error through `format`. It returns false so that a caller can
// return its result directly.
bool adRequestFailed(const char* format) {
    VuderuLog(format, avro_strerror());
    return false;
}

} // namespace

// Built by `initSchema` and kept in `schemas_`. The front schema is the request's own, and
// `requestClass` creates its values.
struct VuderuAdRequest::Schemas {
    std::vector<AvroSchema> parsed;  // in the order of kAdRequestSchemaTexts
    AvroValueClass requestClass;     // values of the request's schema
};

VuderuAdRequest::VuderuAdRequest() = default;

// Cancels every task still recorded. Their callbacks may still arrive afterwards.
VuderuAdRequest::~VuderuAdRequest() {
    for (const auto& running : running_) {
        if (running.task) running.task->cancelTask();
    }
}

// Memoized. On any failure `schemas_` stays empty, so the next call tries parsing again.
bool VuderuAdRequest::initSchema() {
    if (schemas_) return true;
    auto schemas = std::make_unique<Schemas>();
    if (!avroParseSchemas(kAdRequestSchemaTexts, schemas->parsed)) return false;
    schemas->requestClass = avroValueClass(schemas->parsed.front().get());
    if (!schemas->requestClass) {
        VuderuLog("%s", kAdRequestSchemaTexts[0].failure);
        return false;
    }
    schemas_ = std::move(schemas);
    VuderuLog("Successfully parsed ad request schema");
    return true;
}

// True for an empty space, a missing or non-dictionary entry, or a missing `cachedTime`. Otherwise
// it is true only once the lifetime has passed. For example, with `cachedTime` at 1000 s the limit
// is 605800 s: at 605000 s it gives false, and at 605801 s it gives true.
bool VuderuAdRequest::shouldSendConfiguration(const std::string& space) {
    if (space.empty()) return true;
    Value entry = VuderuContentLoadingManager::instance()->localAssetInfoForResourceId(kSdkAssetsEntry);
    if (!entry.isDictionary()) return true;
    auto cached = NSDate::fromValue(entry["cachedTime"]);
    if (!cached) return true;
    return cached->timeIntervalSince1970() + kConfigurationLifetime < NSDate::date()->timeIntervalSince1970();
}

// Returns null if schema parsing, record creation, filling or writing fails. The JSON logging that
// follows cannot make it fail.
NSDataPtr VuderuAdRequest::encodedAdRequestForSpace(const std::string& space, const CGRect& viewContainerBounds, bool renderStage,
                                                    const std::map<std::string, std::string>& payload) {
    if (!initSchema()) return nullptr;
    avro_schema_t schema = schemas_->parsed.front().get();
    AvroValue record;
    if (!record.make(schemas_->requestClass.get())) {
        adRequestFailed("Unable to create Ad Request datum structure: %s");
        return nullptr;
    }
    if (!fillAdRequestRecord(*record, VuderuAdRequestInput{space, viewContainerBounds, renderStage, payload})) return nullptr;
    VuderuLog("Successfully created ad request.");
    // Written into a buffer of the size the library computes for the value.
    std::size_t size = 0;
    std::vector<std::uint8_t> bytes;
    AvroWriter writer;
    // If the size cannot be computed, `writer` stays empty, and the check below ends the call.
    if (avro_value_sizeof(record.get(), &size) == 0) {
        bytes.resize(size);
        writer.reset(avro_writer_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<int64_t>(size)));
    }
    if (!writer || avro_value_write(writer.get(), record.get()) != 0) {
        VuderuLog("Unable to validate= %s\n", avro_strerror());
        return nullptr;
    }
    // Trims the buffer to the bytes the writer reports as written.
    bytes.resize(static_cast<std::size_t>(avro_writer_tell(writer.get())));
    // The JSON form serves the log alone: a text it cannot render (not UTF-8) stops nothing.
    if (VuderuUtil::logLevel() > 1) {
        std::string json;
        if (avroJsonOfEncoded(schema, bytes, &json)) {
            VuderuLog("AdRequest in JSON\n %s", json);
        } else {
            VuderuLog("Unable to get JSON from request, error %s", "a text that is not UTF-8");
        }
    }
    return std::make_shared<NSData>(std::move(bytes));
}

// When encoding fails, nothing is sent and the delegate is not told.
void VuderuAdRequest::getAdRequestForSpace(const std::string& space, const CGRect& viewContainerBounds, const DelegatePtr& delegate,
                                           const Value& params, bool renderStage, const std::map<std::string, std::string>& payload) {
    NSDataPtr body = encodedAdRequestForSpace(space, viewContainerBounds, renderStage, payload);
    if (body) sendAdRequest(body, delegate, params);
}

// The checksum is computed over the exact body sent. Replies are checked with
// `VuderuUtil::dataChecksum` against their own `fm-checksum` header.
void VuderuAdRequest::sendAdRequest(const NSDataPtr& body, const DelegatePtr& delegate, const Value& params) {
    VuderuLog("Sending AdRequest of size %lu....", static_cast<unsigned long>(body->length()));
    VuderuHttpAsyncTask::HeaderFields headers{{"content-type", "avro/binary"},
                                              {"accept", "avro/binary"},
                                              {"fm-checksum", std::to_string(VuderuUtil::dataChecksum(*body))}};
    running_.reserve(2);
    // Keeps this object alive while the task runs. Each callback moves it into a local, so the
    // object is released once that callback returns.
    keepAlive_ = shared_from_this();
    // The reply is read no further than a reply may be long.
    auto task = VuderuHttpAsyncTask::sendMethod("POST", VuderuNetworkUtil::adServerUrl(), body, headers,
                                                static_cast<long>(VuderuHttpAsyncTaskDefaultTimeoutInterval),
                                                NSURLRequestReloadIgnoringLocalAndRemoteCacheData, shared_from_this(), false,
                                                VuderuAdResponse::kMaximumReplyBytes);
    // No task was made: the hold is dropped and no delegate is called.
    if (!task) {
        keepAlive_.reset();
        return;
    }
    task->setTag(kTaskTag);
    running_.push_back(Running{task, delegate, params});
    task->startInRunLoop(NSRunLoop::mainRunLoop());
}

// Removes and returns the record for `task`. For an unknown task it returns an empty record, whose
// null delegate makes `fail` and the callbacks report nothing.
VuderuAdRequest::Running VuderuAdRequest::finish(const VuderuHttpAsyncTaskPtr& task) {
    Running found;
    auto it = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.task == task; });
    if (it != running_.end()) {
        found = std::move(*it);
        running_.erase(it);
    }
    return found;
}

void VuderuAdRequest::fail(const Running& running, const std::string& text) {
    if (running.delegate) {
        running.delegate->requestDidFailError(running.params, VuderuAdError::adErrorWithCodeDescription(kVuderuAdErrorRequestFailed, text));
    }
}

// Drops the task's record without reporting to its delegate.
void VuderuAdRequest::unregisterTask(const VuderuHttpAsyncTaskPtr& task) { finish(task); }

std::vector<VuderuHttpAsyncTaskPtr> VuderuAdRequest::runningTasks() const {
    std::vector<VuderuHttpAsyncTaskPtr> tasks;
    for (const auto& running : running_) tasks.push_back(running.task);
    return tasks;
}

void VuderuAdRequest::requestSuccessfulWithResponse(const VuderuHttpAsyncTaskPtr& task, const VuderuHTTPResponsePtr& response) {
    auto self = std::move(keepAlive_);
    Running running = finish(task);
    // One outcome per request: a reply that is not a success ends here.
    if (!response || !response->isSuccess()) {
        VuderuLog("AdRequest: bad response from server");
        fail(running, "AdRequest: bad response from server");
        return;
    }
    const NSDataPtr& body = response->body();
    if (!body || body->length() == 0) return;
    // A missing header, or one `strtoll` cannot read, leaves 0. Such a reply passes only if its
    // body's checksum is also 0.
    std::int64_t declared = 0;
    if (response->headers()) {
        auto header = response->headers()->find("fm-checksum");
        if (header != response->headers()->end()) declared = std::strtoll(header->second.c_str(), nullptr, 10);
    }
    VuderuLog("This is a ad response of len %lu", static_cast<unsigned long>(body->length()));
    if (declared != VuderuUtil::dataChecksum(*body)) {
        VuderuLog("AdRequst: Computed Checksum and Response checksum do not match. Not processing ad response.");
        fail(running, "AdRequest: checksum do not match.");
        return;
    }
    VuderuAdResponse decoder;
    auto units = decoder.parseAdResponse(*body);
    if (!units) {
        VuderuLog("AdRequest: bad response from server");
        fail(running, "AdRequest: bad response from server");
        return;
    }
    // Kept on the object because the VAST callbacks later edit this list and report it.
    adUnits_ = std::move(*units);
    // When VAST parsing has started, the delegate hears from the parse callbacks instead of here.
    if (startVASTParsing(running)) return;
    if (running.delegate) running.delegate->requestSuccessfulWithParams(adUnits_, running.params);
}

void VuderuAdRequest::requestDidFailWithResponse(const VuderuHttpAsyncTaskPtr& task, const VuderuHTTPResponsePtr& response) {
    auto self = std::move(keepAlive_);
    VuderuLog("AdRequest: Could not connect to server: %@", response && response->error() ? response->error()->description() : "(null)");
    Running running = finish(task);
    // A refused status and a lost connection take one road: the cache names the failure 117
    // unless the network is gone.
    if (!running.delegate) return;
    // When the network is reachable, the error passed on stays null.
    NSErrorPtr error;
    if (!VuderuNetworkUtil::isNetworkReachable()) {
        error = VuderuAdError::adErrorWithCodeDescription(kVuderuAdErrorNetworkNotReachable, "VuderuAds: Network not reachable");
    }
    running.delegate->requestDidFailError(running.params, error);
}

// Only the record is dropped; the delegate is not told of the cancel.
void VuderuAdRequest::requestDidCancelWithResponse(const VuderuHttpAsyncTaskPtr& task, const VuderuHTTPResponsePtr&) {
    auto self = std::move(keepAlive_);
    finish(task);
    VuderuLog("AdRequest: Request was cancelled");
}

// Returns false when no frame holds a VAST document, so the caller reports at once. A unit with
// several VAST frames gets one `parsingVAST_` entry per frame, keyed by the frame's log GUID.
bool VuderuAdRequest::startVASTParsing(const Running& running) {
    // The frames themselves, not copies of their documents: a document is as long as its reply lets it be.
    std::vector<VuderuAdFramePtr> documents;
    for (const auto& unit : adUnits_) {
        for (const auto& frame : unit->adFrames()) {
            if (!frame || VuderuVASTUtil::detectVASTVersion(frame->display()) <= 0) continue;
            unit->setAdType(VuderuAdUnit::kAdTypeVideo);
            unit->setVastParsed(false);
            parsingVAST_.emplace_back(frame->adLogGUID(), unit);
            documents.push_back(frame);
        }
    }
    if (documents.empty()) return false;
    // Keeps the delegate and parameters for the report made after parsing.
    vastOutcome_ = running;
    // Every video unit is marked before the first parser starts: a document without wrappers
    // is parsed, and reported, before the next parser exists. Each document is parsed on a pass
    // of the main loop of its own, so that a reply of many long ones does not hold it for all.
    auto self = shared_from_this();
    for (const auto& frame : documents) {
        dispatch_async(dispatch_get_main_queue(), [self, frame] {
            VuderuVASTXMLParser::initWithAdGUIDWithDelegate(frame->adLogGUID(), self)->parse(frame->display());
        });
    }
    return true;
}

// Takes the first entry for `adGuid`, or returns null for a GUID no longer listed, so a repeated
// callback does nothing. With `wholeUnit`, every other entry of that unit is removed too.
VuderuAdUnitPtr VuderuAdRequest::takeVASTUnit(const std::string& adGuid, bool wholeUnit) {
    auto entry = std::find_if(parsingVAST_.begin(), parsingVAST_.end(), [&](const auto& e) { return e.first == adGuid; });
    if (entry == parsingVAST_.end()) return nullptr;
    VuderuAdUnitPtr unit = entry->second;
    parsingVAST_.erase(entry);
    if (wholeUnit) std::erase_if(parsingVAST_, [&](const auto& e) { return e.second == unit; });
    return unit;
}

// The unit counts as parsed only when none of its other frames still wait. For example, a unit
// with two VAST frames stays unparsed after the first success and is marked after the second.
void VuderuAdRequest::parseSuccessful(const std::string& adGuid) {
    auto unit = takeVASTUnit(adGuid, false);
    if (!unit) return;
    bool waiting = std::any_of(parsingVAST_.begin(), parsingVAST_.end(), [&](const auto& e) { return e.second == unit; });
    if (!waiting) unit->setVastParsed(true);
    reportWhenEveryVideoUnitIsParsed();
}

void VuderuAdRequest::parseDidFail(const std::string& adGuid) { removeUnitAfterVAST(adGuid, false); }

void VuderuAdRequest::parsetDidCancel(const std::string& adGuid) { removeUnitAfterVAST(adGuid, true); }

// One failed or cancelled frame drops its whole unit from `adUnits_`. If units remain, the rest
// may still be reported as a success. Only when none remain is failure, with a null error, or
// cancellation reported, and only once.
void VuderuAdRequest::removeUnitAfterVAST(const std::string& adGuid, bool cancelled) {
    auto unit = takeVASTUnit(adGuid, true);
    if (!unit) return;
    std::erase(adUnits_, unit);
    if (!adUnits_.empty()) {
        reportWhenEveryVideoUnitIsParsed();
        return;
    }
    if (vastReported_) return;
    vastReported_ = true;
    if (!vastOutcome_.delegate) return;
    if (cancelled) {
        vastOutcome_.delegate->requestDidCancel();
    } else {
        vastOutcome_.delegate->requestDidFailError(vastOutcome_.params, nullptr);
    }
}

// Units that are not video count as ready. `vastReported_` makes the success report happen at most
// once, shared with the failure report above.
void VuderuAdRequest::reportWhenEveryVideoUnitIsParsed() {
    if (vastReported_) return;
    bool parsed = std::all_of(adUnits_.begin(), adUnits_.end(), [](const VuderuAdUnitPtr& unit) {
        return unit->adType() != VuderuAdUnit::kAdTypeVideo || unit->vastParsed();
    });
    if (!parsed) return;
    vastReported_ = true;
    if (vastOutcome_.delegate) vastOutcome_.delegate->requestSuccessfulWithParams(adUnits_, vastOutcome_.params);
}
