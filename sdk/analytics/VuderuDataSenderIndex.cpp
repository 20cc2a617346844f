/*
 * Keeps the report sender's index of stored blocks per data key in a keyed archive file that
 * several launches may share. Every change follows the same order: take VuderuStoreLock, reload()
 * the file into this object, change the map, then saveState(). Because of that order, no launch
 * writes back a stale map over another launch's additions or removals. When a block's record
 * leaves the index, its data file is deleted with it. The load, save, set-up and listing paths
 * assert that they run off the main thread.
 */
#include "sdk/analytics/VuderuDataSenderIndex.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSLog.h"
#include "sdk/analytics/VuderuUtil.h"

namespace {

constexpr const char* kIndexKey = "index";
constexpr const char* kSentReportSuccessfulKey = "VuderuSentReportSuccessfulKey";

// Registers the class under its archived name during static initialisation so the unarchiver can
// rebuild an index; the bool only exists to make that call run.
const bool registeredVuderuDataSenderIndex = (NSKeyedUnarchiver::registerClass<VuderuDataSenderIndex>("VuderuDataSenderIndex"), true);

} // namespace

std::string VuderuDataSenderIndex::indexFilePath() {
    return VuderuUtil::filePathDirectory() + "/" + kIndexFileName;
}

std::shared_ptr<VuderuDataSenderIndex> VuderuDataSenderIndex::instantiatedIndex() {
    VuderuUtil::assertThreadIsNotMain();
    (void)registeredVuderuDataSenderIndex;
    Value stored = VuderuUtil::safeUnarchiveObjectWithFile(indexFilePath());
    // Anything other than an index is logged and replaced by an empty index, while a missing file
    // (null) starts empty without a log.
    if (auto index = stored.objectAs<VuderuDataSenderIndex>()) return index;
    if (!stored.isNull()) NSLog("Vuderu: the sender's index %@ held no index; it starts empty", indexFilePath());
    return std::make_shared<VuderuDataSenderIndex>();
}

void VuderuDataSenderIndex::reload() {
    auto stored = instantiatedIndex();
    // Guards against being handed this very object, whose map the move below would leave empty.
    if (stored.get() == this) return;
    // The map is replaced wholesale, so in-memory changes not yet saved are lost; every mutator
    // therefore saves right after changing it, still under the lock.
    indexMap_ = std::move(stored->indexMap_);
    // OR-ed rather than copied, so a success known here but not yet saved, or saved by another
    // launch, is never turned back to false.
    sentReportSuccessfully_ = sentReportSuccessfully_ || stored->sentReportSuccessfully_;
}

VuderuDataSenderIndex::VuderuDataSenderIndex(const NSCoder& coder) {
    Value index = coder.decodeObjectForKey(kIndexKey);
    // Decoding tolerates a wrong shape: a non-dictionary leaves the map empty, non-array entries
    // are skipped, and elements that are not block infos are dropped.
    if (index.isDictionary()) {
        for (const auto& [key, blocks] : index.dictionary()) {
            if (!blocks.isArray()) continue;
            // A key whose array holds no valid block still gets an empty list here.
            auto& list = indexMap_[key];
            for (const Value& block : blocks.array()) {
                if (auto info = block.objectAs<VuderuDataSenderBlockInfo>()) list.push_back(std::move(info));
            }
        }
    }
    sentReportSuccessfully_ = coder.decodeBoolForKey(kSentReportSuccessfulKey);
}

void VuderuDataSenderIndex::encodeWithCoder(NSCoder& coder) const {
    Value::Dictionary index;
    for (const auto& [key, blocks] : indexMap_) {
        Value::Array list;
        for (const auto& block : blocks) list.emplace_back(block);
        index[key] = Value(std::move(list));
    }
    coder.encodeObjectForKey(Value(std::move(index)), kIndexKey);
    coder.encodeBoolForKey(sentReportSuccessfully_, kSentReportSuccessfulKey);
}

void VuderuDataSenderIndex::saveState() {
    VuderuUtil::assertThreadIsNotMain();
    // A failed write is only logged; the map in memory keeps the change until the next reload()
    // replaces it with the file's content.
    if (!NSKeyedArchiver::archiveRootObjectToFile(Value(self<VuderuDataSenderIndex>()), indexFilePath()))
        NSLog("Vuderu: the sender's index could not be stored at %@ (is the disk full?)", indexFilePath());
}

void VuderuDataSenderIndex::addBlockInfoForDataKey(const VuderuDataSenderBlockInfoPtr& block, const std::optional<std::string>& dataKey) {
    if (!block || !dataKey) return;
    // The lock spans reload, duplicate check, append and save, so another launch cannot slip a
    // write between them.
    VuderuStoreLock storeLock;
    reload();
    // An identifier already present under any key is ignored and nothing is saved.
    if (namesBlock(block->identifier())) return;
    // Appending keeps each list oldest first, which trimming relies on to cut from the front.
    indexMap_[*dataKey].push_back(block);
    saveState();
}

bool VuderuDataSenderIndex::namesBlock(const std::string& identifier) const {
    for (const auto& [key, blocks] : indexMap_)
        for (const auto& block : blocks)
            if (block->identifier() == identifier) return true;
    return false;
}

void VuderuDataSenderIndex::removeBlockInfoWithIdentifierForDataKey(const std::optional<std::string>& identifier,
                                                                    const std::optional<std::string>& dataKey) {
    if (!identifier || !dataKey) return;
    VuderuStoreLock storeLock;
    reload();
    auto found = indexMap_.find(*dataKey);
    // An unknown key leaves both the index and the file untouched.
    if (found == indexMap_.end()) return;
    auto& blocks = found->second;
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        if ((*it)->identifier() != *identifier) continue;
        (*it)->deletePersistentData();
        // Only the first matching block is removed; erase invalidates the iterator, hence the
        // immediate return.
        blocks.erase(it);
        saveState();
        return;
    }
}

void VuderuDataSenderIndex::setupForCurrentDataKey(const std::optional<std::string>& dataKey) {
    VuderuUtil::assertThreadIsNotMain();
    if (!dataKey) return;
    VuderuStoreLock storeLock;
    reload();
    bool changed = false;
    for (auto it = indexMap_.begin(); it != indexMap_.end();) {
        if (it->first == *dataKey) {
            ++it;
            continue;
        }
        for (const auto& block : it->second) block->deletePersistentData();
        it = indexMap_.erase(it);
        changed = true;
    }
    // A removal deletes the block's file before it saves the index, so a process ended between
    // the two leaves a record that no resend can ever send: forget those here.
    if (auto current = indexMap_.find(*dataKey); current != indexMap_.end()) {
        auto fileManager = NSFileManager::defaultManager();
        const auto before = current->second.size();
        // Requires C++20 std::erase_if.
        std::erase_if(current->second, [&](const VuderuDataSenderBlockInfoPtr& block) { return !fileManager->fileExistsAtPath(block->path()); });
        changed = changed || current->second.size() != before;
    }
    // Trimming runs at every start: a launch that never saw its last upload end never trimmed.
    if (trimBlocksForDataKey(dataKey) || changed) saveState();
}

bool VuderuDataSenderIndex::discardOutdatedBlocksForDataKey(const std::optional<std::string>& dataKey) {
    // An empty key is treated like nil and never trimmed.
    if (!dataKey || dataKey->empty()) return false;
    VuderuStoreLock storeLock;
    reload();
    if (!trimBlocksForDataKey(dataKey)) return false;
    saveState();
    return true;
}

bool VuderuDataSenderIndex::trimBlocksForDataKey(const std::optional<std::string>& dataKey) {
    if (!dataKey || dataKey->empty()) return false;
    auto found = indexMap_.find(*dataKey);
    // Lists at or below 50 blocks are left alone.
    if (found == indexMap_.end() || found->second.size() <= kMaximumBlocksPerKey) return false;
    auto& blocks = found->second;
    // Example: 53 blocks give an excess of 3, so the three oldest files are deleted and erased,
    // leaving 50.
    const auto excess = static_cast<std::ptrdiff_t>(blocks.size() - kMaximumBlocksPerKey);
    for (auto it = blocks.begin(); it != blocks.begin() + excess; ++it) (*it)->deletePersistentData();
    blocks.erase(blocks.begin(), blocks.begin() + excess);
    return true;
}

std::vector<VuderuDataSenderBlockInfoPtr> VuderuDataSenderIndex::notSentBlocksForDataKey(const std::optional<std::string>& dataKey) const {
    VuderuUtil::assertThreadIsNotMain();
    // Reads only the map in memory, without reload(), so it returns what was last read or changed;
    // the copy shares the same block info objects.
    if (!dataKey) return {};
    auto found = indexMap_.find(*dataKey);
    return found == indexMap_.end() ? std::vector<VuderuDataSenderBlockInfoPtr>{} : found->second;
}
