/*
 * Lets the SDK reach ad-network classes by name: found classes and started SDKs sit in one
 * process-wide state under a mutex, and make sends alloc then the given initializer.
 */
#include "sdk/adviews/VuderuOutsideSDK.h"

#include "platform/foundation/SharedInstance.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

namespace VuderuOutsideSDK {

Value rectValue(const CGRect& rect) { return Value(NSStringFromCGRect(rect)); }

CGRect rectFromValue(const Value& value) {
    if (!value.isString()) return CGRectZero;
    double x = 0, y = 0, width = 0, height = 0;
    // Worked example: "{{0, 20}, {320, 50}}" gives x 0, y 20, width 320, height 50; fewer than
    // four numbers gives CGRectZero.
    if (std::sscanf(value.string().c_str(), "{{%lf, %lf}, {%lf, %lf}}", &x, &y, &width, &height) != 4) return CGRectZero;
    return CGRectMake(x, y, width, height);
}

namespace {

// What the process keeps of the outside SDKs: the classes found, and the SDKs started.
struct OutsideSDKState {
    std::mutex lock;
    std::map<std::string, Class> found;
    std::set<std::string> started;
};

std::shared_ptr<OutsideSDKState> outsideSDKState() {
    return SharedInstance<OutsideSDKState>::slot().getOrMake([] { return std::make_shared<OutsideSDKState>(); });
}

} // namespace

Class lookUpClass(const std::string& name) {
    auto state = outsideSDKState();
    std::lock_guard guard(state->lock);
    auto known = state->found.find(name);
    if (known != state->found.end()) return known->second;
    Class classObject = NSClassFromString(name);
    // Misses are not kept, so a class that appears later is still found.
    if (classObject) state->found[name] = classObject;
    return classObject;
}

bool startsNow(const std::string& sdk) {
    auto state = outsideSDKState();
    std::lock_guard guard(state->lock);
    // insert reports true only when the name was not there yet.
    return state->started.insert(sdk).second;
}

// The next call makes an empty state.
void cleanup() { SharedInstance<OutsideSDKState>::slot().take(); }

std::shared_ptr<NSObject> make(const Class& classObject, std::string_view initializer, const Value::Array& arguments) {
    auto allocated = sendForObject(classObject, "alloc");
    if (!allocated) return nullptr;
    return sendForObject(allocated, initializer, arguments);
}

} // namespace VuderuOutsideSDK
