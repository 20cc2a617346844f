/*
 * Runs a Mach exception server on a detached thread of its own. A receive port for requests and a
 * notify port are joined in one port set, so a single mach_msg receive waits on both. The server
 * thread receives into a page-rounded buffer that grows when a message does not fit, checks each
 * request, passes it to the callback and replies with the callback's result. The creator and the
 * server thread share the context under its mutex and condition: the creator waits until the
 * thread has published its id. Teardown sets stop_requested, sends a stop message to the notify
 * port, waits for stop_done or thread_ended, and only then frees the context.
 */
#include "sdk/crashreporter/VuderuCrashMachExceptionServer.h"

#include "platform/foundation/NSException.h"
#include "platform/foundation/OwnThreads.h"
#include "platform/foundation/NSLog.h"
#include "sdk/crashreporter/VuderuCrashReporterError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Equal to the size of the reply struct built in reply(); the static_assert there keeps the two in
// step.
constexpr mach_msg_size_t kReplySize = 36;
// MACH_EXCEPTION_CODES asks for 64-bit codes, which matches the mach_exception_data_type_t values
// that serve() hands to the callback.
constexpr exception_behavior_t kDefaultMachBehavior = EXCEPTION_DEFAULT | MACH_EXCEPTION_CODES;
constexpr thread_state_flavor_t kDefaultFlavor = 1;

// Relies on vm_page_size being a power of two. With 4096-byte pages, 5000 becomes (5000 + 4095) &
// ~4095 = 8192, and 4096 stays 4096.
vm_size_t roundPage(vm_size_t size) { return (size + vm_page_size - 1) & ~(vm_page_size - 1); }

// memcpy reads a field at any offset without an unaligned load.
uint32_t read32(const uint8_t* message, size_t offset) {
    uint32_t v;
    std::memcpy(&v, message + offset, 4);
    return v;
}

// The reply goes to the request's remote port using the disposition from the request's remote
// bits. Its id is the request id plus the fixed reply offset. The send result is not checked.
void reply(const mach_msg_header_t* request, kern_return_t code) {
    struct {
        mach_msg_header_t header;
        NDR_record_t ndr;
        kern_return_t result;
    } answer{};
    answer.header.msgh_bits = MACH_MSGH_BITS_REMOTE(request->msgh_bits);
    answer.header.msgh_size = kReplySize;
    answer.header.msgh_remote_port = request->msgh_remote_port;
    answer.header.msgh_local_port = MACH_PORT_NULL;
    answer.header.msgh_id = request->msgh_id + VDSYS_EXCEPTION_REPLY_ID_OFFSET;
    answer.ndr = NDR_record;
    answer.result = code;
    static_assert(sizeof answer == kReplySize, "the reply");
    mach_msg(&answer.header, MACH_SEND_MSG, kReplySize, 0, MACH_PORT_NULL, MACH_MSG_TIMEOUT_NONE, MACH_PORT_NULL);
}

// thread_ended is set on every exit, but stop_done only when the thread ends on a stop message.
// The broadcast wakes the destructor's wait.
void markEnded(vdcrash_exception_server_context* context, bool onRequest) {
    pthread_mutex_lock(&context->lock);
    if (onRequest) context->stop_done = true;
    context->thread_ended = true;
    pthread_cond_broadcast(&context->condition);
    pthread_mutex_unlock(&context->lock);
}

// One request: refused when it is too short or its codes do not fit what arrived, else handed to
// the callback. Every request is answered, so that its sender never waits for ever.
void serve(vdcrash_exception_server_context* context, uint8_t* buffer, vm_size_t bufferSize) {
    auto* request = reinterpret_cast<mach_msg_header_t*>(buffer);
    // The size is checked before any fixed offset is read, so every offset used below lies inside
    // both the message and the buffer.
    if (request->msgh_size < VDCRASH_EXCEPTION_REQUEST_MINIMUM || request->msgh_size > bufferSize) {
        reply(request, KERN_FAILURE);
        return;
    }
    // The count is widened to 64 bits so that count * 8 cannot wrap. For example, a count of 2
    // needs CODES_OFFSET + 16 bytes to fit within msgh_size.
    const uint64_t count = read32(buffer, 64);
    if (VDCRASH_EXCEPTION_REQUEST_CODES_OFFSET + count * sizeof(mach_exception_data_type_t) > request->msgh_size) {
        reply(request, KERN_FAILURE);
        return;
    }
    // The codes start 4 bytes past an 8-byte boundary: moved up (into the trailer's room) so that
    // the callback reads aligned values.
    constexpr size_t kAligned = VDCRASH_EXCEPTION_REQUEST_CODES_OFFSET + 4;
    // memmove is used because source and destination overlap in all but 4 bytes.
    std::memmove(buffer + kAligned, buffer + VDCRASH_EXCEPTION_REQUEST_CODES_OFFSET,
                 static_cast<size_t>(count) * sizeof(mach_exception_data_type_t));
    // The other arguments come from fixed offsets in the request. Whatever the callback returns
    // becomes the reply's code.
    kern_return_t result = context->callback(read32(buffer, 40), read32(buffer, 28),
                                             static_cast<exception_type_t>(read32(buffer, 60)),
                                             reinterpret_cast<const mach_exception_data_type_t*>(buffer + kAligned),
                                             static_cast<mach_msg_type_number_t>(count), context->callback_context);
    reply(request, result);
}

void* runServer(void* argument) {
    auto* context = static_cast<vdcrash_exception_server_context*>(argument);
    pthread_mutex_lock(&context->lock);
    // Publishing a non-null id ends the creator's wait loop. This happens before the buffer is
    // allocated, so that wait also ends when allocation fails.
    context->server_thread = static_cast<thread_t>(syscall(SYS_gettid));
    pthread_cond_broadcast(&context->condition);
    pthread_mutex_unlock(&context->lock);

    // Starts at the minimum request size rounded up to a page, and grows only when a message does
    // not fit.
    vm_size_t size = roundPage(VDCRASH_EXCEPTION_REQUEST_MINIMUM);
    vm_address_t buffer = 0;
    kern_return_t kr = vm_allocate(mach_task_self(), &buffer, size, VM_FLAGS_ANYWHERE);
    if (kr != KERN_SUCCESS) {
        fprintf(stderr, "Unexpected error in vm_allocate(): %x\n", kr);
        markEnded(context, false);
        return nullptr;
    }
    for (;;) {
        auto* request = reinterpret_cast<mach_msg_header_t*>(buffer);
        // The header is reset before every receive because the previous message overwrote it.
        request->msgh_local_port = context->port_set;
        request->msgh_size = static_cast<mach_msg_size_t>(size);
        kr = mach_msg(request, MACH_RCV_MSG | MACH_RCV_LARGE, 0, static_cast<mach_msg_size_t>(size), context->port_set,
                      MACH_MSG_TIMEOUT_NONE, MACH_PORT_NULL);
        // With MACH_RCV_LARGE, a message that does not fit stays queued and its size is reported
        // in msgh_size. The buffer is then regrown from that size and the receive is retried.
        if (kr == MACH_RCV_TOO_LARGE) {
            vm_size_t needed = roundPage(request->msgh_size);
            vm_deallocate(mach_task_self(), buffer, size);
            size = needed;
            kr = vm_allocate(mach_task_self(), &buffer, size, VM_FLAGS_ANYWHERE);
            if (kr != KERN_SUCCESS) {
                fprintf(stderr, "Unexpected error in vm_allocate(): 0x%x\n", kr);
                markEnded(context, false);
                return nullptr;
            }
            continue;
        }
        // Any other receive error is ignored and the loop waits again.
        if (kr != MACH_MSG_SUCCESS) continue;
        // No-senders notifications are dropped. A stop id ends the thread only once stop_requested
        // is set; otherwise the message falls through to serve(), which answers it like any
        // request.
        if (request->msgh_local_port == context->notify_port) {
            if (request->msgh_id == MACH_NOTIFY_NO_SENDERS) continue;
            if (request->msgh_id == VDCRASH_EXCEPTION_SERVER_STOP_ID && context->stop_requested.load() != 0) {
                vm_deallocate(mach_task_self(), buffer, size);
                markEnded(context, true);
                return nullptr;
            }
        }
        serve(context, reinterpret_cast<uint8_t*>(buffer), size);
    }
}

// The receive rights go with their queues (a send right held elsewhere becomes a dead name).
void releasePorts(vdcrash_exception_server_context* context) {
    // Dropping the receive right's only reference destroys the port and its queued messages.
    for (mach_port_t port : {context->server_port, context->notify_port})
        if (port != MACH_PORT_NULL) mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
    if (context->port_set != MACH_PORT_NULL) mach_port_deallocate(mach_task_self(), context->port_set);
}

// Frees a context whose thread never ran or has ended.
void freeContext(vdcrash_exception_server_context* context) {
    releasePorts(context);
    pthread_cond_destroy(&context->condition);
    pthread_mutex_destroy(&context->lock);
    delete context;
}

} // namespace

std::shared_ptr<VuderuCrashMachExceptionServer> VuderuCrashMachExceptionServer::initWithCallBackContextError(
    VuderuCrashMachExceptionServerCallback callback, void* callbackContext, NSErrorPtr* error) {
    // Until a port is allocated, a failure needs only the context deleted and any initialized
    // primitive destroyed.
    auto* context = new vdcrash_exception_server_context();
    context->callback = callback;
    context->callback_context = callbackContext;
    if (int err = pthread_mutex_init(&context->lock, nullptr)) {
        vdcrash_populate_posix_error(error, err, "Mutex initialization failed");
        delete context;
        return nullptr;
    }
    if (int err = pthread_cond_init(&context->condition, nullptr)) {
        vdcrash_populate_posix_error(error, err, "Condition initialization failed");
        pthread_mutex_destroy(&context->lock);
        delete context;
        return nullptr;
    }
    // From here on, failures go through freeContext, and releasePorts skips ports still
    // MACH_PORT_NULL.
    auto fail = [&](kern_return_t kr, const char* message) {
        vdcrash_populate_mach_error(error, kr, message);
        freeContext(context);
        return nullptr;
    };
    kern_return_t kr;
    if ((kr = mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &context->server_port)) != KERN_SUCCESS ||
        (kr = mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &context->notify_port)) != KERN_SUCCESS)
        return fail(kr, "Failed to allocate exception server's port");
    // The send right on the notify port is what the destructor's stop message copies.
    if ((kr = mach_port_insert_right(mach_task_self(), context->notify_port, context->notify_port,
                                     MACH_MSG_TYPE_MAKE_SEND)) != KERN_SUCCESS)
        return fail(kr, "Failed to add send right to exception server's port");
    mach_port_t previous = MACH_PORT_NULL;
    // With a sync count of 1, a no-senders notification for the server port is delivered to the
    // notify port, where the server loop discards it. The previous notification port is not used.
    if ((kr = mach_port_request_notification(mach_task_self(), context->server_port, MACH_NOTIFY_NO_SENDERS, 1,
                                             context->notify_port, MACH_MSG_TYPE_MAKE_SEND_ONCE, &previous)) != KERN_SUCCESS)
        return fail(kr, "Failed to request MACH_NOTIFY_NO_SENDERS on the exception server's port");
    if ((kr = mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_PORT_SET, &context->port_set)) != KERN_SUCCESS)
        return fail(kr, "Failed to allocate exception server's port set");
    if ((kr = mach_port_move_member(mach_task_self(), context->server_port, context->port_set)) != KERN_SUCCESS)
        return fail(kr, "Failed to add exception server port to port set");
    if ((kr = mach_port_move_member(mach_task_self(), context->notify_port, context->port_set)) != KERN_SUCCESS)
        return fail(kr, "Failed to add exception server notify port to port set");

    pthread_attr_t attributes;
    if (int err = pthread_attr_init(&attributes)) {
        vdcrash_populate_posix_error(error, err, "Failed to initialize pthread_attr");
        freeContext(context);
        return nullptr;
    }
    // The thread is never joined: its end is seen only through thread_ended and stop_done.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int err = 0;
    {
        // The new thread inherits the signal mask in force while ownThread is in scope.
        OwnThreadSignalMask ownThread;
        err = pthread_create(&thread, &attributes, runServer, context);
    }
    pthread_attr_destroy(&attributes);
    if (err) {
        vdcrash_populate_posix_error(error, err, "Failed to create exception server thread");
        freeContext(context);
        return nullptr;
    }
    // Waiting here means serverThread() returns the thread's id as soon as the object exists.
    pthread_mutex_lock(&context->lock);
    while (context->server_thread == MACH_PORT_NULL) pthread_cond_wait(&context->condition, &context->lock);
    pthread_mutex_unlock(&context->lock);
    return std::make_shared<VuderuCrashMachExceptionServer>(context);
}

VuderuCrashMachExceptionServer::~VuderuCrashMachExceptionServer() {
    if (!context_) return;
    uint32_t expected = 0;
    // Moves stop_requested from 0 to 1. A value that is already set is left as it is.
    context_->stop_requested.compare_exchange_strong(expected, 1);
    pthread_mutex_lock(&context_->lock);
    bool running = !context_->thread_ended;
    pthread_mutex_unlock(&context_->lock);
    if (running) {
        // A header-only message to the notify port. The server loop ends on its id once
        // stop_requested is set.
        mach_msg_header_t stop{};
        stop.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, MACH_MSG_TYPE_MAKE_SEND_ONCE);
        stop.msgh_size = sizeof stop;
        stop.msgh_remote_port = context_->notify_port;
        stop.msgh_local_port = MACH_PORT_NULL;
        stop.msgh_id = VDCRASH_EXCEPTION_SERVER_STOP_ID;
        kern_return_t kr = mach_msg(&stop, MACH_SEND_MSG, sizeof stop, 0, MACH_PORT_NULL, MACH_MSG_TIMEOUT_NONE, MACH_PORT_NULL);
        if (kr != MACH_MSG_SUCCESS) {
            NSLog("Unexpected error sending termination message to background thread: %d", kr);
            return;
        }
        // The thread ends on the stop message, or has ended already for want of a buffer.
        pthread_mutex_lock(&context_->lock);
        while (!context_->stop_done && !context_->thread_ended) pthread_cond_wait(&context_->condition, &context_->lock);
        pthread_mutex_unlock(&context_->lock);
    }
    // Reached only after the thread has ended, or was never seen running, so the ports and the
    // lock are no longer in use.
    freeContext(context_);
}

thread_t VuderuCrashMachExceptionServer::serverThread() {
    // Raised when the object holds no context.
    if (!context_) NSException::raise(NSInternalInconsistencyException, "No handler registered!");
    pthread_mutex_lock(&context_->lock);
    thread_t thread = context_->server_thread;
    pthread_mutex_unlock(&context_->lock);
    return thread;
}

// Each call adds a send right to the server port. The insertion happens under the lock.
mach_port_t VuderuCrashMachExceptionServer::copySendRightForServerAndReturningError(NSErrorPtr* error) {
    pthread_mutex_lock(&context_->lock);
    kern_return_t kr = mach_port_insert_right(mach_task_self(), context_->server_port, context_->server_port,
                                              MACH_MSG_TYPE_MAKE_SEND);
    mach_port_t port = context_->server_port;
    pthread_mutex_unlock(&context_->lock);
    if (kr != KERN_SUCCESS) {
        vdcrash_populate_mach_error(error, kr, "Failed to insert Mach send right");
        return MACH_PORT_NULL;
    }
    return port;
}

std::shared_ptr<VuderuCrashMachExceptionPort> VuderuCrashMachExceptionServer::exceptionPortWithMaskError(exception_mask_t mask,
                                                                                                         NSErrorPtr* error) {
    mach_port_t port = copySendRightForServerAndReturningError(error);
    if (!MACH_PORT_VALID(port)) return nullptr;
    auto registration = std::make_shared<VuderuCrashMachExceptionPort>(port, mask, kDefaultMachBehavior, kDefaultFlavor);
    // Releases the send right this call added, once the registration has been built from it.
    mach_port_deallocate(mach_task_self(), port);
    return registration;
}
