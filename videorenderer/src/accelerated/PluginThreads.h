#pragma once

// Work that must not run on a plug-in's own thread.
//
// A plug-in completes renders on threads of its own, and the host code that a
// completion runs may let go of the last reference to a sequence renderer.
// Closing that renderer's sequence and dropping its module (which shuts the
// plug-in down, joining its threads, and unloads the library) cannot happen
// there: the plug-in would join its thread from itself and return into
// unloaded code. Completions mark their thread (PluginCallbackScope), and
// such work goes to one host thread instead (RunOnHostThread).

#include <functional>

namespace ML
{

// Marks the calling thread as running a plug-in's callback while it lives.
class PluginCallbackScope
{
public:
    PluginCallbackScope() noexcept;
    ~PluginCallbackScope();
    PluginCallbackScope(const PluginCallbackScope&) = delete;
    PluginCallbackScope& operator=(const PluginCallbackScope&) = delete;
};

// True inside a PluginCallbackScope of the calling thread.
bool IsInPluginCallback() noexcept;

// Runs inWork on the host's hand-off thread (started on first use, joined
// when the library is unloaded), in the order given. Never blocks on work.
void RunOnHostThread(std::function<void()> inWork);

// Waits until all work handed over so far has run. Not from the hand-off
// thread.
void FlushHostThread();

} // namespace ML
