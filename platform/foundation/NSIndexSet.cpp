/*
 * Keeps a set of unsigned 64-bit indexes as a sorted list of half-open ranges [first, end), which
 * addIndexesInRange re-sorts and merges after every insertion so that no two ranges overlap or
 * touch. Because the list is canonical, isEqual compares it directly and count sums the range
 * widths. A keyed archive stores the set under "NSRanges" as an array of [location, length] pairs,
 * which the decoding constructor feeds back through addIndexesInRange. The class registers with
 * the unarchiver during static initialisation.
 */
#include "platform/foundation/NSIndexSet.h"

#include "platform/foundation/NSKeyedUnarchiver.h"

#include <algorithm>
#include <string>

namespace {
// The comma expression runs the registration during static initialisation; the bool exists only to
// hold its result.
const bool registeredNSIndexSet = (NSKeyedUnarchiver::registerClass<NSIndexSet>("NSIndexSet"), true);
const char* const kRangesKey = "NSRanges";
} // namespace

NSIndexSet::NSIndexSet(const NSCoder& coder) {
    Value ranges = coder.decodeObjectForKey(kRangesKey);
    if (!ranges.isArray()) return;
    for (const Value& range : ranges.array()) {
        std::int64_t location = range[std::size_t{0}].integerValue(-1);
        std::int64_t length = range[std::size_t{1}].integerValue(-1);
        // An entry whose location comes out negative or whose length is not positive is skipped,
        // not treated as a failure of the whole set.
        if (location >= 0 && length > 0) addIndexesInRange(static_cast<std::uint64_t>(location), static_cast<std::uint64_t>(length));
    }
}

void NSIndexSet::encodeWithCoder(NSCoder& coder) const {
    Value::Array ranges;
    for (const auto& [first, end] : ranges_) {
        Value::Array range;
        range.emplace_back(static_cast<long long>(first));
        // Ranges are stored by their end, so [3, 7) is written as the pair [3, 4].
        range.emplace_back(static_cast<long long>(end - first));
        ranges.emplace_back(std::move(range));
    }
    coder.encodeObjectForKey(Value(ranges), kRangesKey);
}

std::shared_ptr<NSIndexSet> NSIndexSet::indexSetWithIndexesInRange(std::uint64_t location, std::uint64_t length) {
    auto set = std::make_shared<NSIndexSet>();
    set->addIndexesInRange(location, length);
    return set;
}

bool NSIndexSet::containsIndex(std::uint64_t index) const {
    for (const auto& [first, end] : ranges_) {
        if (index >= first && index < end) return true;
    }
    return false;
}

std::uint64_t NSIndexSet::count() const {
    std::uint64_t total = 0;
    for (const auto& [first, end] : ranges_) total += end - first;
    return total;
}

// Touching ranges merge as well as overlapping ones, since the test is first <= end: [2, 5) added
// to [5, 8) gives [2, 8). A zero length returns early, so an empty range never enters the list.
void NSIndexSet::addIndexesInRange(std::uint64_t location, std::uint64_t length) {
    if (length == 0) return;
    ranges_.emplace_back(location, location + length);
    std::sort(ranges_.begin(), ranges_.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& range : ranges_) {
        if (!merged.empty() && range.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    ranges_ = std::move(merged);
}

bool NSIndexSet::isEqual(const NSObject* other) const {
    auto* set = dynamic_cast<const NSIndexSet*>(other);
    return set && set->ranges_ == ranges_;
}

std::string NSIndexSet::description() const {
    std::string text = "<NSIndexSet>[number of indexes: " + std::to_string(count()) + " (in " + std::to_string(ranges_.size()) +
                       " ranges), indexes: (";
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        if (i) text += " ";
        text += std::to_string(ranges_[i].first);
        // A single index prints alone and a longer run prints as first-last inclusive, so [4, 7)
        // prints "4-6".
        if (ranges_[i].second - ranges_[i].first > 1) text += "-" + std::to_string(ranges_[i].second - 1);
    }
    return text + ")]";
}
