// The library's change watch: inotify on the media folder, the camera roll's folder tree and
// every album folder tree, read by one thread for the life of the process. Each batch of events
// becomes one ALAssetsLibraryChangedNotification posted from that thread.
#include "platform/media/ALAssetsLibrary.h"

#include "platform/foundation/DeviceRoot.h"
#include "platform/foundation/OwnThreads.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {
// A device-side path: add maps it to the host path through DeviceRoot before watching.
constexpr char kMediaFolder[] = "/var/mobile/Media";
// IN_ONLYDIR makes a watch request on anything but a folder fail, so add never watches a file.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                  IN_DELETE_SELF | IN_ONLYDIR;

// What a watched folder stands for: the media folder itself, the albums' folder, or a folder of
// the camera roll or of one album (named by the group's folder).
struct Watched {
    // The role decides which events note acts on. Media only looks for the camera roll and albums
    // folders reappearing, Albums for albums coming and going, and Group for anything inside a
    // group.
    enum class Role { Media, Albums, Group } role;
    std::string deviceFolder;
    // Empty except for Group entries, where it is the group's top folder that changes are reported
    // under.
    std::string groupFolder;
};

// Holds the inotify descriptor and a map from watch descriptor to what that watch stands for.
// start fills the map; then run reads events for good, and note extends or trims the map as
// folders come and go.
class Watch {
public:
    void start() {
        // IN_CLOEXEC keeps the descriptor out of child processes. If no inotify instance can be
        // made, no watches are set and no thread starts.
        fd_ = inotify_init1(IN_CLOEXEC);
        if (fd_ < 0) return;
        add(kMediaFolder, {Watched::Role::Media, kMediaFolder, ""});
        add(ALAssetsLibraryStore::kAlbumsFolder, {Watched::Role::Albums, ALAssetsLibraryStore::kAlbumsFolder, ""});
        addTree(ALAssetsLibraryStore::kCameraRollFolder, ALAssetsLibraryStore::kCameraRollFolder);
        for (const std::string& name : ALAssetsLibraryStore::albumNames()) {
            const std::string folder = NSString::stringByAppendingPathComponent(ALAssetsLibraryStore::kAlbumsFolder, name);
            addTree(folder, folder);
        }
        // The detached thread keeps this pointer for the life of the process, which is why the
        // Watch is never deleted.
        vdsys_start_own_thread([this] { run(); }).detach();
    }

private:
    struct Changes {
        std::set<std::string> updated, inserted, deleted; // group folders
    };

    void add(const std::string& deviceFolder, Watched watched) {
        const std::string host = DeviceRoot::hostPath(deviceFolder);
        // An empty host path means the folder has no host counterpart, and nothing is watched.
        if (host.empty()) return;
        const int wd = inotify_add_watch(fd_, host.c_str(), kEvents);
        // A failed watch, such as for a folder that doesn't exist yet, leaves no map entry. The
        // Media or Albums handling in note adds the watch later, when the folder appears.
        if (wd >= 0) watches_[wd] = std::move(watched);
    }

    // inotify doesn't recurse, so every folder below a group gets its own Group watch, all mapped
    // to the same groupFolder. A file written two levels inside an album is therefore reported
    // under that album's folder.
    void addTree(const std::string& deviceFolder, const std::string& groupFolder) {
        add(deviceFolder, {Watched::Role::Group, deviceFolder, groupFolder});
        auto subpaths = NSFileManager::defaultManager()->subpathsOfDirectoryAtPath(deviceFolder, nullptr);
        if (!subpaths) return;
        for (const std::string& subpath : *subpaths) {
            const std::string path = NSString::stringByAppendingPathComponent(deviceFolder, subpath);
            bool folder = false;
            if (NSFileManager::defaultManager()->fileExistsAtPath(path, &folder) && folder)
                add(path, {Watched::Role::Group, path, groupFolder});
        }
    }

    void note(const inotify_event& event, Changes& changes) {
        auto it = watches_.find(event.wd);
        if (it == watches_.end()) return;
        // Copied because add may assign to watches_[wd], and when inotify hands back an existing
        // descriptor that assignment would change it->second while it is still in use.
        const Watched watched = it->second;
        // IN_IGNORED arrives once a watch is gone, for example after its folder is deleted.
        // Dropping the entry stops a later reuse of the descriptor from being read with the old
        // role.
        if (event.mask & IN_IGNORED) {
            watches_.erase(it);
            return;
        }
        // len is zero for events on the watched folder itself, and then path is that folder.
        const std::string name = event.len ? std::string(event.name) : std::string();
        const std::string path = name.empty() ? watched.deviceFolder : NSString::stringByAppendingPathComponent(watched.deviceFolder, name);
        // A folder moved in counts as created, and one moved out as deleted.
        const bool folderCame = (event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO));
        const bool folderWent = (event.mask & IN_ISDIR) && (event.mask & (IN_DELETE | IN_MOVED_FROM));
        switch (watched.role) {
        case Watched::Role::Media:
            // A recreated camera roll folder is watched as a new tree and reported as an updated
            // group.
            if (folderCame && name == NSString::lastPathComponent(ALAssetsLibraryStore::kCameraRollFolder)) {
                addTree(path, path);
                changes.updated.insert(path);
            } else if (folderCame && name == NSString::lastPathComponent(ALAssetsLibraryStore::kAlbumsFolder)) {
                add(path, {Watched::Role::Albums, path, ""});
            }
            break;
        case Watched::Role::Albums:
            // A new album is watched at once, so its later contents are seen, and it is reported
            // as inserted.
            if (folderCame) {
                addTree(path, path);
                changes.inserted.insert(path);
            } else if (folderWent) {
                changes.deleted.insert(path);
            }
            break;
        case Watched::Role::Group:
            // A new subfolder joins the group's watches. Any event except the folder's own removal
            // then marks the group as updated.
            if (folderCame) addTree(path, watched.groupFolder);
            if (!(event.mask & IN_DELETE_SELF)) changes.updated.insert(watched.groupFolder);
            break;
        }
    }

    static Value urlsOf(const std::set<std::string>& folders) {
        Value::Array urls;
        urls.reserve(folders.size());
        for (const std::string& folder : folders)
            urls.emplace_back(NSURL::URLWithString("assets-library://group/?id=" + ALAssetsLibraryStore::identifierOf(folder)));
        return urls;
    }

    void run() {
        // Aligned because events are read through inotify_event pointers. 16 KB holds many events
        // per read.
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            // A failed or zero-length read ends the thread, and with it all notifications.
            if (length <= 0) return;
            Changes changes;
            // Events vary in length: each is the fixed header plus len bytes of padded name, so
            // the offset advances by both.
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                note(*event, changes);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            // A group inserted or deleted in this batch is reported only as that, not also as
            // updated. For example, a new album whose files arrive in the same batch is listed
            // once, as inserted.
            for (const std::string& gone : changes.deleted) changes.updated.erase(gone);
            for (const std::string& added : changes.inserted) changes.updated.erase(added);
            // A batch with no group change, such as one holding only an IN_IGNORED, posts nothing.
            if (changes.updated.empty() && changes.inserted.empty() && changes.deleted.empty()) continue;
            Value::Dictionary userInfo;
            if (!changes.updated.empty()) userInfo[ALAssetLibraryUpdatedAssetGroupsKey] = urlsOf(changes.updated);
            if (!changes.inserted.empty()) userInfo[ALAssetLibraryInsertedAssetGroupsKey] = urlsOf(changes.inserted);
            if (!changes.deleted.empty()) userInfo[ALAssetLibraryDeletedAssetGroupsKey] = urlsOf(changes.deleted);
            NSNotificationCenter::defaultCenter()->postNotificationName(ALAssetsLibraryChangedNotification, nullptr, userInfo);
        }
    }

    int fd_ = -1;
    std::map<int, Watched> watches_; // touched by the start and then the watch thread alone
};
} // namespace

// Repeat calls do nothing. If inotify_init1 failed in the first call, later calls don't retry.
void ALAssetsLibraryStartWatchingChanges() {
    static std::once_flag once;
    // Lives as long as the process, as its thread does.
    static Watch* watch = new Watch;
    std::call_once(once, [] { watch->start(); });
}
