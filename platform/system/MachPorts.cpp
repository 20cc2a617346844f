// The in-process Mach port stand-in: one name table, message queues and port sets.
#include "platform/system/mach_port.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

// Copied into every no-senders message that checkNoSenders builds.
const NDR_record_t NDR_record = {0, 0, 0, 0, 1, 0, 0, 0};

namespace {

// Above every thread id (the kernel's pid_max is at most 2^22) and the memory entries, so that a
// thread's name never reaches the table, and a crash-time deallocation of one takes no lock.
constexpr mach_port_name_t kFirstName = 0x10000003;
// Entry i is named kFirstName + 4 * i, so entries[2] is kFirstName + 8 and the last of the 1024 is
// kFirstName + 4092; a name between two steps is never a table name.
constexpr mach_port_name_t kNameStep = 4;
// The table has a fixed size: when every slot is taken, mach_port_allocate returns KERN_NO_SPACE.
constexpr size_t kNames = 1024;

// A Free slot is invisible to lookup; a DeadName keeps its slot until its deadRefs reach zero.
enum class Kind { Free, Port, Set, DeadName };

// There is a single name space, so one slot holds the receive right and the send and send-once
// counts of the same name.
struct Entry {
    Kind kind = Kind::Free;
    bool receive = false;
    unsigned sendRefs = 0;
    unsigned sendOnceRefs = 0;
    unsigned deadRefs = 0;
    mach_port_name_t set = MACH_PORT_NULL;           // the port set holding this receive right
    // The port that gets the no-senders message, set by mach_port_request_notification and cleared
    // once that message is queued.
    mach_port_name_t noSendersNotify = MACH_PORT_NULL;
    // A list, not a deque: an empty deque allocates its blocks already, and the table's thousand
    // entries are made at every start of every program that links this.
    std::list<std::vector<uint8_t>> queue;
};

// Guards the table and every field of each Entry; each function below that reads or changes them
// holds it.
std::mutex tableLock;
// Notified whenever a queue, a right or a set membership changes, so that receivers blocked in
// receive look again.
std::condition_variable tableChanged;
Entry entries[kNames];

// For kFirstName + 8 the offset is 8, 8 % 4 is 0 and 8 / 4 = 2 < 1024, so it is in the table;
// kFirstName + 5 fails the step test. The first test also keeps the subtraction from wrapping for
// small names.
bool inTable(mach_port_name_t name) {
    return name >= kFirstName && (name - kFirstName) % kNameStep == 0 && (name - kFirstName) / kNameStep < kNames;
}

// Null for a name outside the table or a Free slot; the caller holds tableLock.
Entry* lookup(mach_port_name_t name) {
    if (!inTable(name)) return nullptr;
    Entry* e = &entries[(name - kFirstName) / kNameStep];
    return e->kind == Kind::Free ? nullptr : e;
}

// The inverse of lookup's index: the slot's position times the step, plus the first name.
mach_port_name_t nameOf(const Entry* entry) {
    return kFirstName + static_cast<mach_port_name_t>(entry - entries) * kNameStep;
}

bool isLivePort(const Entry* e) { return e && e->kind == Kind::Port; }

// The caller holds tableLock; every waiter is woken, since one blocked on a set cannot be told
// apart from one blocked on the port.
void enqueue(Entry* port, std::vector<uint8_t> bytes) {
    port->queue.push_back(std::move(bytes));
    tableChanged.notify_all();
}

// A port whose last send right went away tells the one who asked.
void checkNoSenders(Entry* port) {
    // Fires only when the send count is zero and a request is armed; clearing the request first
    // makes it fire once.
    if (port->sendRefs != 0 || port->noSendersNotify == MACH_PORT_NULL) return;
    Entry* notify = lookup(port->noSendersNotify);
    port->noSendersNotify = MACH_PORT_NULL;
    // A notify port that has gone away drops the request without a message.
    if (!isLivePort(notify)) return;
    struct {
        mach_msg_header_t header;
        NDR_record_t ndr;
        mach_port_mscount_t count;
    } message{};
    // The message carries a send-once right: its local port names the notify port and its count
    // stays zero.
    message.header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_PORT_SEND_ONCE, 0);
    message.header.msgh_size = sizeof message;
    message.header.msgh_remote_port = MACH_PORT_NULL;
    message.header.msgh_local_port = nameOf(notify);
    message.header.msgh_id = MACH_NOTIFY_NO_SENDERS;
    message.ndr = NDR_record;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&message);
    // Takes back the send-once ref that mach_port_request_notification added, never going below
    // zero.
    if (notify->sendOnceRefs > 0) notify->sendOnceRefs--;
    enqueue(notify, std::vector<uint8_t>(bytes, bytes + sizeof message));
}

// The receive right goes: the queue with it; a name that still holds send rights becomes dead.
void destroyReceive(Entry* port) {
    port->receive = false;
    port->queue.clear();
    port->set = MACH_PORT_NULL;
    // Counted before the reset below: sendRefs 2 and sendOnceRefs 1 leave a dead name with
    // deadRefs 3; with no refs the slot becomes Free.
    unsigned refs = port->sendRefs + port->sendOnceRefs;
    *port = Entry{};
    if (refs > 0) {
        port->kind = Kind::DeadName;
        port->deadRefs = refs;
    }
    // Wakes receivers blocked on this name, so they see it gone and return MACH_RCV_PORT_DIED.
    tableChanged.notify_all();
}

// Called after each decrement: a Port with no receive right and no refs, or a dead name with no
// refs, goes back to Free.
void freeIfUnused(Entry* e) {
    if (e->kind == Kind::Port && !e->receive && e->sendRefs == 0 && e->sendOnceRefs == 0) *e = Entry{};
    if (e->kind == Kind::DeadName && e->deadRefs == 0) *e = Entry{};
}

// Takes what the sender's disposition says from the sender's rights; NO when it lacks them.
bool consumeForSend(Entry* e, mach_msg_type_name_t disposition) {
    switch (disposition) {
    // COPY_SEND leaves the sender's count as it is, and the MAKE kinds need the receive right but
    // use up nothing.
    case MACH_MSG_TYPE_COPY_SEND: return e->sendRefs > 0;
    case MACH_MSG_TYPE_MAKE_SEND:
    case MACH_MSG_TYPE_MAKE_SEND_ONCE: return e->receive;
    // The MOVE kinds take one ref from the sender, and fail when it has none.
    case MACH_MSG_TYPE_MOVE_SEND:
        if (e->sendRefs == 0) return false;
        e->sendRefs--;
        return true;
    case MACH_MSG_TYPE_MOVE_SEND_ONCE:
        if (e->sendOnceRefs == 0) return false;
        e->sendOnceRefs--;
        return true;
    default: return false;
    }
}

// The right type the receiver sees for each sender disposition; anything other than a send-once
// kind arrives as a send right.
mach_msg_type_name_t receivedType(mach_msg_type_name_t disposition) {
    return disposition == MACH_MSG_TYPE_MAKE_SEND_ONCE || disposition == MACH_MSG_TYPE_MOVE_SEND_ONCE
               ? MACH_MSG_TYPE_PORT_SEND_ONCE
               : MACH_MSG_TYPE_PORT_SEND;
}

mach_msg_return_t send(mach_msg_header_t* msg, mach_msg_size_t size) {
    // Checked before locking: a size smaller than a header, or one not a multiple of 4, is
    // refused.
    if (size < sizeof(mach_msg_header_t) || size % 4 != 0) return MACH_SEND_MSG_TOO_SMALL;
    std::lock_guard<std::mutex> guard(tableLock);
    Entry* dest = lookup(msg->msgh_remote_port);
    mach_msg_type_name_t remote = MACH_MSGH_BITS_REMOTE(msg->msgh_bits);
    mach_msg_type_name_t local = MACH_MSGH_BITS_LOCAL(msg->msgh_bits);
    if (!isLivePort(dest) || !dest->receive) return MACH_SEND_INVALID_DEST;
    Entry* reply = nullptr;
    // The reply port is looked at only when the local disposition is nonzero and the name is not
    // null.
    if (local != 0 && msg->msgh_local_port != MACH_PORT_NULL) {
        reply = lookup(msg->msgh_local_port);
        if (!isLivePort(reply)) return MACH_SEND_INVALID_REPLY;
    }
    if (!consumeForSend(dest, remote)) return MACH_SEND_INVALID_DEST;
    if (reply && !consumeForSend(reply, local)) return MACH_SEND_INVALID_REPLY;
    // The receiver gets the reply right in its own (the same) name space.
    if (reply) {
        // The reply right taken from the sender comes back as a ref under the same name:
        // MAKE_SEND_ONCE on the reply adds one send-once ref.
        if (receivedType(local) == MACH_MSG_TYPE_PORT_SEND_ONCE)
            reply->sendOnceRefs++;
        else
            reply->sendRefs++;
    }
    // The message is copied into the queue, so the caller's buffer can be reused as soon as send
    // returns.
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(msg), reinterpret_cast<const uint8_t*>(msg) + size);
    auto* header = reinterpret_cast<mach_msg_header_t*>(bytes.data());
    header->msgh_size = size;
    // Of the sender's bits only the complex flag is kept. Remote and local are swapped, so the
    // receiver finds the reply port in msgh_remote_port and the destination in msgh_local_port.
    header->msgh_bits = (msg->msgh_bits & MACH_MSGH_BITS_COMPLEX) |
                        MACH_MSGH_BITS(reply ? receivedType(local) : 0, receivedType(remote));
    header->msgh_remote_port = reply ? msg->msgh_local_port : MACH_PORT_NULL;
    header->msgh_local_port = msg->msgh_remote_port;
    // Only a moved send right can bring the destination's send count to zero here.
    if (remote == MACH_MSG_TYPE_MOVE_SEND) checkNoSenders(dest);
    enqueue(dest, std::move(bytes));
    freeIfUnused(dest);
    return MACH_MSG_SUCCESS;
}

// The port of `name` (or of the set `name`) that has a message waiting, if any.
Entry* ready(mach_port_name_t name, Entry* target) {
    // For a set, the first member in table order that has a message wins, so lower names are
    // served first.
    if (target->kind == Kind::Port) return target->queue.empty() ? nullptr : target;
    for (Entry& e : entries)
        if (e.kind == Kind::Port && e.set == name && !e.queue.empty()) return &e;
    return nullptr;
}

// The timeout is in milliseconds and counts only with MACH_RCV_TIMEOUT; without it the wait has no
// end.
mach_msg_return_t receive(mach_msg_header_t* msg, mach_msg_option_t option, mach_msg_size_t size, mach_port_name_t name,
                          mach_msg_timeout_t timeout) {
    std::unique_lock<std::mutex> guard(tableLock);
    Entry* target = lookup(name);
    // A name holding only send rights, or a dead name, cannot be received on.
    if (!target || !((target->kind == Kind::Port && target->receive) || target->kind == Kind::Set))
        return MACH_RCV_INVALID_NAME;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    Entry* from = nullptr;
    for (;;) {
        // Looked up again after every wake, since the name may have been freed or changed while
        // the lock was released.
        target = lookup(name);
        if (!target || target->kind == Kind::DeadName) return MACH_RCV_PORT_DIED;
        if ((from = ready(name, target))) break;
        if (option & MACH_RCV_TIMEOUT) {
            // After the deadline one last check is made, so a message that came just as the wait
            // ended is still taken.
            if (tableChanged.wait_until(guard, deadline) == std::cv_status::timeout && !ready(name, target))
                return MACH_RCV_TIMED_OUT;
        } else {
            tableChanged.wait(guard);
        }
    }
    std::vector<uint8_t>& bytes = from->queue.front();
    // The buffer must hold the message and the trailer written after it.
    const mach_msg_size_t needed = static_cast<mach_msg_size_t>(bytes.size() + sizeof(mach_msg_trailer_t));
    if (needed > size) {
        // With MACH_RCV_LARGE the message waits for a larger buffer, whose size the header tells.
        if (option & MACH_RCV_LARGE) {
            // The needed size is written only if the buffer can hold a header.
            if (size >= sizeof(mach_msg_header_t)) msg->msgh_size = needed;
        } else {
            // Without MACH_RCV_LARGE a message too large for the buffer is taken from the queue
            // and lost.
            from->queue.pop_front();
        }
        return MACH_RCV_TOO_LARGE;
    }
    std::memcpy(msg, bytes.data(), bytes.size());
    // The trailer follows the message bytes; msgh_size in the copied header still gives the size
    // without it.
    mach_msg_trailer_t trailer = {0, sizeof(mach_msg_trailer_t)};
    std::memcpy(reinterpret_cast<uint8_t*>(msg) + bytes.size(), &trailer, sizeof trailer);
    from->queue.pop_front();
    return MACH_MSG_SUCCESS;
}

} // namespace

// Only the current task is served. Slots are scanned in order, so the lowest free name is given
// out first.
kern_return_t mach_port_allocate(task_t task, mach_port_right_t right, mach_port_name_t* name) {
    if (task != mach_task_self() || !name) return KERN_INVALID_ARGUMENT;
    if (right != MACH_PORT_RIGHT_RECEIVE && right != MACH_PORT_RIGHT_PORT_SET && right != MACH_PORT_RIGHT_DEAD_NAME)
        return KERN_INVALID_VALUE;
    std::lock_guard<std::mutex> guard(tableLock);
    for (Entry& e : entries) {
        if (e.kind != Kind::Free) continue;
        e = Entry{};
        if (right == MACH_PORT_RIGHT_RECEIVE) {
            e.kind = Kind::Port;
            e.receive = true;
        } else if (right == MACH_PORT_RIGHT_PORT_SET) {
            e.kind = Kind::Set;
        } else {
            e.kind = Kind::DeadName;
            // A new dead name starts with one ref.
            e.deadRefs = 1;
        }
        *name = nameOf(&e);
        return KERN_SUCCESS;
    }
    return KERN_NO_SPACE;
}

kern_return_t mach_port_insert_right(task_t task, mach_port_name_t name, mach_port_t poly, mach_msg_type_name_t polyPoly) {
    if (task != mach_task_self()) return KERN_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> guard(tableLock);
    Entry* e = lookup(name);
    // A right goes in only under its own name, so poly must equal name.
    if (!isLivePort(e) || poly != name) return KERN_INVALID_NAME;
    switch (polyPoly) {
    // MAKE_SEND needs the receive right and COPY_SEND needs a send ref that exists; each adds one.
    case MACH_MSG_TYPE_MAKE_SEND:
        if (!e->receive) return KERN_INVALID_RIGHT;
        e->sendRefs++;
        return KERN_SUCCESS;
    case MACH_MSG_TYPE_COPY_SEND:
        if (e->sendRefs == 0) return KERN_INVALID_RIGHT;
        e->sendRefs++;
        return KERN_SUCCESS;
    case MACH_MSG_TYPE_MAKE_SEND_ONCE:
        if (!e->receive) return KERN_INVALID_RIGHT;
        e->sendOnceRefs++;
        return KERN_SUCCESS;
    default: return KERN_INVALID_VALUE;
    }
}

// MACH_PORT_NULL takes the port out of its set; otherwise `after` must be a set.
kern_return_t mach_port_move_member(task_t task, mach_port_name_t member, mach_port_name_t after) {
    if (task != mach_task_self()) return KERN_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> guard(tableLock);
    Entry* port = lookup(member);
    if (!isLivePort(port) || !port->receive) return KERN_INVALID_RIGHT;
    if (after != MACH_PORT_NULL) {
        Entry* set = lookup(after);
        if (!set || set->kind != Kind::Set) return KERN_INVALID_RIGHT;
    }
    // A port is in at most one set, so this replaces its old membership; waiters are woken because
    // a set may now have a message waiting.
    port->set = after;
    tableChanged.notify_all();
    return KERN_SUCCESS;
}

// Asking about a right the name does not hold gives zero refs, not an error.
kern_return_t mach_port_get_refs(task_t task, mach_port_name_t name, mach_port_right_t right, unsigned int* refs) {
    if (task != mach_task_self() || !refs) return KERN_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> guard(tableLock);
    Entry* e = lookup(name);
    if (!e) return KERN_INVALID_NAME;
    switch (right) {
    case MACH_PORT_RIGHT_SEND: *refs = e->kind == Kind::Port ? e->sendRefs : 0; break;
    case MACH_PORT_RIGHT_SEND_ONCE: *refs = e->kind == Kind::Port ? e->sendOnceRefs : 0; break;
    case MACH_PORT_RIGHT_RECEIVE: *refs = e->kind == Kind::Port && e->receive ? 1 : 0; break;
    case MACH_PORT_RIGHT_PORT_SET: *refs = e->kind == Kind::Set ? 1 : 0; break;
    case MACH_PORT_RIGHT_DEAD_NAME: *refs = e->kind == Kind::DeadName ? e->deadRefs : 0; break;
    default: return KERN_INVALID_VALUE;
    }
    return KERN_SUCCESS;
}

kern_return_t mach_port_request_notification(task_t task, mach_port_name_t name, mach_msg_id_t msgid,
                                             mach_port_mscount_t, mach_port_t notify, mach_msg_type_name_t notifyPoly,
                                             mach_port_t* previous) {
    // Only no-senders requests with a send-once notify right are accepted; the make-send count
    // argument is ignored.
    if (task != mach_task_self() || msgid != MACH_NOTIFY_NO_SENDERS || notifyPoly != MACH_MSG_TYPE_MAKE_SEND_ONCE)
        return KERN_INVALID_VALUE;
    std::lock_guard<std::mutex> guard(tableLock);
    Entry* port = lookup(name);
    Entry* target = lookup(notify);
    if (!isLivePort(port) || !port->receive || !isLivePort(target) || !target->receive) return KERN_INVALID_RIGHT;
    // The earlier notify port is returned and replaced.
    if (previous) *previous = port->noSendersNotify;
    port->noSendersNotify = notify;
    // This ref is used up when checkNoSenders sends the notification.
    target->sendOnceRefs++;
    return KERN_SUCCESS;
}

mach_msg_return_t mach_msg(mach_msg_header_t* msg, mach_msg_option_t option, mach_msg_size_t send_size,
                           mach_msg_size_t rcv_size, mach_port_name_t rcv_name, mach_msg_timeout_t timeout,
                           mach_port_name_t) {
    // Send comes before receive, so one call can send a request and wait for its reply.
    if (option & MACH_SEND_MSG) {
        mach_msg_return_t sent = send(msg, send_size);
        // A failed send skips the receive.
        if (sent != MACH_MSG_SUCCESS) return sent;
    }
    if (option & MACH_RCV_MSG) return receive(msg, option, rcv_size, rcv_name, timeout);
    return MACH_MSG_SUCCESS;
}

// False tells the caller that the name is not in this table; the range test before locking means
// other names never wait for the lock.
bool vdsys_port_deallocate(mach_port_name_t name, kern_return_t* result) {
    if (!inTable(name)) return false;
    std::lock_guard<std::mutex> guard(tableLock);
    Entry* e = lookup(name);
    if (!e) return false;
    // The order decides which right one call drops: the set, a dead ref, a send ref, a send-once
    // ref, then the receive right. A port with its receive right and 2 send refs needs three calls
    // to destroy the receive right.
    if (e->kind == Kind::Set) {
        // Members leave the set; the ports themselves stay.
        for (Entry& member : entries)
            if (member.kind == Kind::Port && member.set == name) member.set = MACH_PORT_NULL;
        *e = Entry{};
    } else if (e->kind == Kind::DeadName) {
        e->deadRefs--;
        freeIfUnused(e);
    } else if (e->sendRefs > 0) {
        e->sendRefs--;
        checkNoSenders(e);
        freeIfUnused(e);
    } else if (e->sendOnceRefs > 0) {
        e->sendOnceRefs--;
        freeIfUnused(e);
    } else {
        destroyReceive(e);
    }
    tableChanged.notify_all();
    *result = KERN_SUCCESS;
    return true;
}

// Returns false, like vdsys_port_deallocate, for a name not in this table; otherwise *result holds
// the outcome.
bool vdsys_port_mod_refs(mach_port_name_t name, mach_port_right_t right, int delta, kern_return_t* result) {
    if (!inTable(name)) return false;
    std::lock_guard<std::mutex> guard(tableLock);
    Entry* e = lookup(name);
    if (!e) return false;
    auto adjust = [&](unsigned& refs) -> kern_return_t {
        // A decrease larger than the count is refused and the count is left as it is: sendRefs 1
        // with delta -2 gives KERN_INVALID_VALUE.
        if (delta < 0 && refs < static_cast<unsigned>(-delta)) return KERN_INVALID_VALUE;
        refs = static_cast<unsigned>(static_cast<int>(refs) + delta);
        return KERN_SUCCESS;
    };
    *result = KERN_INVALID_RIGHT;
    // A right the entry does not hold leaves KERN_INVALID_RIGHT.
    if (right == MACH_PORT_RIGHT_SEND && e->kind == Kind::Port) {
        *result = adjust(e->sendRefs);
        // Only a decrease can bring the send count to zero.
        if (*result == KERN_SUCCESS && delta < 0) checkNoSenders(e);
        freeIfUnused(e);
    } else if (right == MACH_PORT_RIGHT_SEND_ONCE && e->kind == Kind::Port) {
        *result = adjust(e->sendOnceRefs);
        freeIfUnused(e);
    } else if (right == MACH_PORT_RIGHT_DEAD_NAME && e->kind == Kind::DeadName) {
        *result = adjust(e->deadRefs);
        freeIfUnused(e);
    } else if (right == MACH_PORT_RIGHT_RECEIVE && e->kind == Kind::Port && e->receive && delta <= 0) {
        if (delta == -1) destroyReceive(e);
        *result = delta >= -1 ? kern_return_t(KERN_SUCCESS) : kern_return_t(KERN_INVALID_VALUE);
    } else if (right == MACH_PORT_RIGHT_PORT_SET && e->kind == Kind::Set && delta <= 0) {
        // A set is handled like a receive right: -1 frees it after its members are let go.
        if (delta == -1) {
            for (Entry& member : entries)
                if (member.kind == Kind::Port && member.set == name) member.set = MACH_PORT_NULL;
            *e = Entry{};
        }
        *result = delta >= -1 ? kern_return_t(KERN_SUCCESS) : kern_return_t(KERN_INVALID_VALUE);
    }
    // Waiters are woken even when nothing changed.
    tableChanged.notify_all();
    return true;
}
