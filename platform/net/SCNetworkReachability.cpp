#include "platform/net/SCNetworkReachability.h"

#include "platform/foundation/OwnThreads.h"
#include "platform/net/SCNetworkReachabilityRoutes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <string_view>
#include <system_error>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kLinkLocalNetwork = 0xA9FE0000;  // 169.254.0.0, host order

std::atomic<SCDeviceNetwork> deviceNetwork{SCDeviceNetwork::Measured};

std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}
std::vector<std::weak_ptr<SCNetworkReachability>>& scheduledTargets() {
    static std::vector<std::weak_ptr<SCNetworkReachability>> targets;
    return targets;
}

int openRouteSocket() {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a name resolves, for the names that are answered without asking anyone: an address
// written out (always), and "invalid" and the names under it (never, as resolvers must answer).
// Nullopt for a name that takes a lookup.
std::optional<bool> reachabilityNameResolvesWithoutLookup(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto isOrUnder = [&](std::string_view domain) {
        return name == domain || (name.size() > domain.size() && name.ends_with(domain) && name[name.size() - domain.size() - 1] == '.');
    };
    if (isOrUnder("invalid")) return false;
    in6_addr address6;
    in_addr address4;
    if (::inet_pton(AF_INET, name.c_str(), &address4) == 1 || ::inet_pton(AF_INET6, name.c_str(), &address6) == 1) return true;
    return std::nullopt;
}

// Whether the name resolves to any address. Blocks for as long as the host's resolver takes.
bool reachabilityNameResolves(const std::string& name) {
    if (auto known = reachabilityNameResolvesWithoutLookup(name)) return *known;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return false;
    ::freeaddrinfo(found);
    return true;
}

} // namespace

class SCNetworkReachability : public std::enable_shared_from_this<SCNetworkReachability> {
    // What is known of a name: whether it resolves, once it was looked up.
    enum class NameState { Unknown, Resolves, DoesNotResolve };

public:
    explicit SCNetworkReachability(std::optional<std::uint32_t> address, std::string name = {})
        : address_(address), name_(std::move(name)) {}
    ~SCNetworkReachability() {
        unschedule();
        if (context_.release && context_.info) context_.release(context_.info);
    }

    // The flags as they stand; a name not yet resolved is resolved first, on the caller's thread.
    SCNetworkReachabilityFlags flags() {
        if (!address_ && deviceNetwork.load() == SCDeviceNetwork::Measured && nameState() == NameState::Unknown) {
            setNameState(reachabilityNameResolves(name_));
        }
        return knownFlags();
    }

    // The flags without a lookup: a name not yet resolved is judged as one that resolves.
    SCNetworkReachabilityFlags knownFlags() { return knownFlagsFor(nameState()); }

    SCNetworkReachabilityFlags knownFlagsFor(NameState state) const {
        switch (deviceNetwork.load()) {
            case SCDeviceNetwork::Measured:
                // A name that does not resolve reaches nothing; one that does is judged by the
                // default route.
                if (!address_ && state == NameState::DoesNotResolve) return 0;
                return SCNetworkReachabilityMeasureFlags(address_);
            case SCDeviceNetwork::None: return 0;
            case SCDeviceNetwork::WiFi:
                return kSCNetworkReachabilityFlagsReachable |
                       (address_ == kLinkLocalNetwork ? SCNetworkReachabilityFlags{kSCNetworkReachabilityFlagsIsDirect} : 0u);
            case SCDeviceNetwork::Cellular: return kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN;
        }
        return 0;
    }

    void setCallback(SCNetworkReachabilityCallBack callback, const SCNetworkReachabilityContext* context) {
        std::lock_guard lock(mutex_);
        if (context_.release && context_.info) context_.release(context_.info);
        callback_ = callback;
        context_ = context ? *context : SCNetworkReachabilityContext{};
        if (context_.retain && context_.info) context_.info = const_cast<void*>(context_.retain(context_.info));
    }

    bool schedule(const std::shared_ptr<NSRunLoop>& runLoop) {
        std::uint64_t scheduling;
        NameState state;
        {
            std::lock_guard lock(mutex_);
            if (runLoop_) return runLoop_ == runLoop;
            scheduling = scheduleLocked(runLoop);
            state = nameState_;
        }
        if (!address_) {
            // A name's flags are known once the name is resolved: its first callback comes then,
            // on the run loop, for this scheduling only (not after it was unscheduled). The lookup
            // runs on a thread of its own; a told network needs none.
            if (deviceNetwork.load() == SCDeviceNetwork::Measured && state == NameState::Unknown) {
                resolveThenNotify(scheduling, true);
            } else {
                postNotify(runLoop, scheduling, true);
            }
        }
        return true;
    }

    // Watches the route socket on the run loop; the new scheduling's number. With mutex_ held.
    std::uint64_t scheduleLocked(const std::shared_ptr<NSRunLoop>& runLoop) {
        fd_ = openRouteSocket();
        if (fd_ >= 0) {
            std::weak_ptr<SCNetworkReachability> weak = shared_from_this();
            source_ = runLoop->addFileDescriptor(fd_, NSRunLoop::Readable, [weak](int fd, int) {
                char buffer[8192];
                while (::recv(fd, buffer, sizeof buffer, 0) > 0) {}
                auto target = weak.lock();
                if (!target) return;
                // The network changed: a name is resolved again, and judged once it is.
                if (!target->address_ && deviceNetwork.load() == SCDeviceNetwork::Measured) {
                    target->resolveThenNotify(target->currentScheduling(), false);
                    return;
                }
                target->notifyIfChanged();
            });
        }
        runLoop_ = runLoop;
        last_ = knownFlagsFor(nameState_);
        {
            std::lock_guard registry(registryLock());
            scheduledTargets().push_back(weak_from_this());
        }
        return ++scheduling_;
    }

    bool unschedule() {
        std::lock_guard lock(mutex_);
        if (!runLoop_) return false;
        if (source_) runLoop_->removeFileDescriptor(source_);
        if (fd_ >= 0) ::close(fd_);
        source_ = 0;
        fd_ = -1;
        runLoop_.reset();
        std::lock_guard registry(registryLock());
        auto& targets = scheduledTargets();
        std::erase_if(targets, [this](const auto& weak) {
            auto target = weak.lock();
            return !target || target.get() == this;
        });
        return true;
    }

    // Every scheduled target hears the device's network: at once, or, measured again, a name not
    // yet looked up once it is.
    void deviceNetworkChanged() {
        auto loop = runLoop();
        if (!loop) return;
        if (!address_ && deviceNetwork.load() == SCDeviceNetwork::Measured && nameState() == NameState::Unknown) {
            resolveThenNotify(currentScheduling(), true);
            return;
        }
        std::weak_ptr<SCNetworkReachability> weak = shared_from_this();
        loop->performBlock([weak] {
            if (auto alive = weak.lock()) alive->notify(alive->knownFlags());
        });
    }

    std::uint64_t currentScheduling() {
        std::lock_guard lock(mutex_);
        return scheduling_;
    }

    bool isCurrentScheduling(std::uint64_t scheduling) {
        std::lock_guard lock(mutex_);
        return runLoop_ && scheduling_ == scheduling;
    }

    bool isScheduledOn(const std::shared_ptr<NSRunLoop>& runLoop) {
        std::lock_guard lock(mutex_);
        return runLoop_ && runLoop_ == runLoop;
    }

    // On the scheduled run loop.
    void notifyIfChanged() {
        SCNetworkReachabilityFlags now = knownFlags();
        if (now == last_) return;
        notify(now);
    }
    void notify(SCNetworkReachabilityFlags now) {
        last_ = now;
        SCNetworkReachabilityCallBack callback;
        void* info;
        {
            std::lock_guard lock(mutex_);
            callback = callback_;
            info = context_.info;
        }
        if (callback) callback(shared_from_this(), now, info);
    }

    std::shared_ptr<NSRunLoop> runLoop() {
        std::lock_guard lock(mutex_);
        return runLoop_;
    }

private:
    NameState nameState() {
        std::lock_guard lock(mutex_);
        return nameState_;
    }
    void setNameState(bool resolves) {
        std::lock_guard lock(mutex_);
        nameState_ = resolves ? NameState::Resolves : NameState::DoesNotResolve;
    }

    // Calls back on the run loop of `scheduling` (if it is still the current one): always for a
    // first status, else only when the flags changed.
    void postNotify(const std::shared_ptr<NSRunLoop>& runLoop, std::uint64_t scheduling, bool first) {
        std::weak_ptr<SCNetworkReachability> weak = shared_from_this();
        runLoop->performBlock([weak, scheduling, first] {
            auto target = weak.lock();
            if (!target || !target->isCurrentScheduling(scheduling)) return;
            if (first) {
                target->notify(target->knownFlags());
            } else {
                target->notifyIfChanged();
            }
        });
    }

    // Looks the name up off the run loop (a lookup takes what the resolver takes), then calls back
    // there. The answer is taken on the run loop too: the target is held on no other thread, so it
    // never ends on the lookup's. Without mutex_ held.
    void resolveThenNotify(std::uint64_t scheduling, bool first) {
        std::shared_ptr<NSRunLoop> loop = runLoop();
        if (!loop) return;
        std::weak_ptr<SCNetworkReachability> weak = weak_from_this();
        std::weak_ptr<NSRunLoop> weakLoop = loop;
        auto answer = [weak, weakLoop, scheduling, first](bool resolves) {
            auto runLoop = weakLoop.lock();
            if (!runLoop) return;
            runLoop->performBlock([weak, scheduling, first, resolves] {
                auto target = weak.lock();
                if (!target || !target->isCurrentScheduling(scheduling)) return;
                target->setNameState(resolves);
                if (first) {
                    target->notify(target->knownFlags());
                } else {
                    target->notifyIfChanged();
                }
            });
        };
        if (auto known = reachabilityNameResolvesWithoutLookup(name_)) {
            answer(*known);
            return;
        }
        try {
            vdsys_start_own_thread([name = name_, answer] { answer(reachabilityNameResolves(name)); }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: judged as it stands (a name not yet resolved as one that resolves).
            postNotify(loop, scheduling, first);
        }
    }

    const std::optional<std::uint32_t> address_;  // host order; none for a name
    const std::string name_;
    NameState nameState_ = NameState::Unknown;  // guarded by mutex_
    std::mutex mutex_;
    SCNetworkReachabilityCallBack callback_ = nullptr;
    SCNetworkReachabilityContext context_;
    std::shared_ptr<NSRunLoop> runLoop_;
    NSRunLoop::SourceId source_ = 0;
    int fd_ = -1;
    SCNetworkReachabilityFlags last_ = 0;  // touched on the scheduled run loop
    std::uint64_t scheduling_ = 0;          // one more for each schedule
};

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(CFAllocatorRef, const sockaddr* address) {
    if (!address || address->sa_family != AF_INET) return nullptr;
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    return std::make_shared<SCNetworkReachability>(ntohl(ipv4->sin_addr.s_addr));
}

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(CFAllocatorRef, const char* nodename) {
    if (!nodename || !*nodename) return nullptr;
    return std::make_shared<SCNetworkReachability>(std::nullopt, nodename);
}

bool SCNetworkReachabilitySetCallback(const SCNetworkReachabilityRef& target, SCNetworkReachabilityCallBack callback,
                                      const SCNetworkReachabilityContext* context) {
    if (!target) return false;
    target->setCallback(callback, context);
    return true;
}

bool SCNetworkReachabilityScheduleWithRunLoop(const SCNetworkReachabilityRef& target, const std::shared_ptr<NSRunLoop>& runLoop,
                                              const NSRunLoopMode&) {
    return target && runLoop && target->schedule(runLoop);
}

bool SCNetworkReachabilityUnscheduleFromRunLoop(const SCNetworkReachabilityRef& target,
                                                const std::shared_ptr<NSRunLoop>& runLoop, const NSRunLoopMode&) {
    return target && runLoop && target->isScheduledOn(runLoop) && target->unschedule();
}

bool SCNetworkReachabilityGetFlags(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags* flags) {
    if (!target || !flags) return false;
    *flags = target->flags();
    return true;
}

std::optional<SCDeviceNetwork> SCDeviceNetworkFromName(std::string_view name) {
    if (name == "none") return SCDeviceNetwork::None;
    if (name == "wifi") return SCDeviceNetwork::WiFi;
    if (name == "cellular") return SCDeviceNetwork::Cellular;
    if (name == "measured") return SCDeviceNetwork::Measured;
    return std::nullopt;
}

void SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork network) {
    deviceNetwork.store(network);
    std::vector<SCNetworkReachabilityRef> targets;
    {
        std::lock_guard registry(registryLock());
        for (const auto& weak : scheduledTargets()) {
            if (auto target = weak.lock()) targets.push_back(std::move(target));
        }
    }
    for (const auto& target : targets) target->deviceNetworkChanged();
}

SCDeviceNetwork SCNetworkReachabilityDeviceNetwork() {
    return deviceNetwork.load();
}
