#pragma once
// One page's script engine: a Duktape heap of its own, its memory capped (past the cap a script
// gets an out-of-memory error) and every evaluation bounded by its deadline (WebScriptDeadline:
// an overrun stops the script with a RangeError that the page cannot outrun).

#include "platform/web/WebScriptDeadline.h"

#include <cstddef>
#include <string>

struct duk_hthread;
using duk_context = duk_hthread;

class WebScriptEngine {
public:
    explicit WebScriptEngine(std::size_t heapCap);
    ~WebScriptEngine();
    WebScriptEngine(const WebScriptEngine&) = delete;
    WebScriptEngine& operator=(const WebScriptEngine&) = delete;

    // The outcome of one evaluation: its value as the bridge answers it (strings as they are,
    // numbers and booleans as text, "" for anything else), or the error it threw.
    struct Outcome {
        std::string value;
        bool threw = false;
        bool timedOut = false;
        std::string error;
    };
    // Runs the source as a global program; nested evaluations share the outermost one's deadline.
    Outcome evaluate(const std::string& source, const std::string& fileName, double budgetSeconds);
    // Code that every engine runs the same (a page's globals) is parsed once: compile() turns a
    // program into bytecode (empty when it does not compile) and runCompiled() runs it as
    // evaluate() runs source. Only bytecode from compile() may be given: it is trusted as is.
    static std::string compile(const std::string& source, const std::string& fileName);
    Outcome runCompiled(const std::string& bytecode, const std::string& fileName, double budgetSeconds);
    // Calls a function no script can name (the owner keeps it where only C reaches, such as the
    // heap's global stash), as evaluate() runs source: `push` pushes the function, then its
    // arguments, and answers how many arguments it pushed.
    using Pusher = int (*)(duk_context* context, const void* data);
    Outcome call(Pusher push, const void* data, const std::string& fileName, double budgetSeconds);

    duk_context* context() const { return context_; }
    // The engine that owns the context (for native functions).
    static WebScriptEngine& of(duk_context* context);
    // Whatever the engine's owner hangs on it for its native functions.
    void* owner() const { return owner_; }
    void setOwner(void* owner) { owner_ = owner; }

    std::size_t heapBytes() const { return used_; }
    std::size_t heapCap() const { return cap_; }
    std::size_t peakHeapBytes() const { return peak_; }
    bool isEvaluating() const { return deadline_.isOpen(); }

    // The deadline every evaluation runs under, and every loop in the engine and the page's
    // natives checks.
    WebScriptDeadline& deadline() { return deadline_; }

private:
    friend struct WebScriptEngineHooks;
    Outcome run(const std::string& source, const std::string& fileName, double budgetSeconds, bool compiled,
                Pusher push = nullptr, const void* pushData = nullptr);

    // Small blocks, which a page makes by the thousand (objects, property tables, short strings),
    // come from slabs of the engine's own, one free list per size; larger ones from the C heap.
    // What the slabs take counts against the cap as a whole, and they go with the engine.
    static constexpr std::size_t kPooledBlockBytes = 256;
    static constexpr std::size_t kPoolSizes = kPooledBlockBytes / 16;
    static constexpr std::size_t kSlabBytes = 32u << 10;
    void* takePooled(std::size_t size);
    void returnPooled(void* block);

    std::size_t cap_;
    std::size_t used_ = 0;
    void* slabs_ = nullptr;  // each slab's first word links the one made before it
    char* slabNext_ = nullptr;
    std::size_t slabLeft_ = 0;
    void* freeBlocks_[kPoolSizes] = {};
    std::size_t peak_ = 0;
    duk_context* context_ = nullptr;
    void* owner_ = nullptr;
    WebScriptDeadline deadline_;
};
