// handles.cpp - which adapters are open: the one place a host's TevraTwain*
// and a pipe's context are checked before anything is read through them.
// A handle the host closed, or never had, is compared, never dereferenced.
#include "adapter.h"

namespace {

constexpr int kMaxOpen = 64;

struct Open { TevraTwain* tw; LONG id; };
Open gOpen[kMaxOpen];
LONG gLastId;
LONG volatile gLock;   // held only for a scan of the table

struct Locked {
    Locked() { while (InterlockedExchange(&gLock, 1)) Sleep(0); }
    ~Locked() { InterlockedExchange(&gLock, 0); }
};

}  // namespace

bool AdoptHandle(TevraTwain* tw)
{
    // A job may hold the pipe past Close and call it: so the pipe outlives
    // its adapter (a few bytes an Open until the process ends), and its
    // context is a number no later Open reuses.
    auto* pipe = static_cast<DriverPipe*>(LocalAlloc(LPTR, sizeof(DriverPipe)));
    if (!pipe) return false;
    Locked lock;
    for (Open& slot : gOpen) {
        if (slot.tw) continue;
        if (++gLastId <= 0) gLastId = 1;
        slot = {tw, gLastId};
        pipe->Entry = PipeEntry;
        pipe->Context = gLastId;
        tw->pipe = pipe;
        return true;
    }
    LocalFree(pipe);
    return false;
}

void DropHandle(TevraTwain* tw)
{
    Locked lock;
    for (Open& slot : gOpen)
        if (slot.tw == tw) slot = {};
}

TevraTwain* LiveHandle(const TevraTwain* handle)
{
    if (!handle) return nullptr;
    Locked lock;
    for (const Open& slot : gOpen)
        if (slot.tw == handle) return slot.tw;
    return nullptr;
}

// The whole pointer-sized context is compared: a 64-bit word whose low half
// is an id is no pipe of ours.
TevraTwain* HandleOfPipe(LONG_PTR context)
{
    if (context <= 0) return nullptr;
    Locked lock;
    for (const Open& slot : gOpen)
        if (slot.tw && slot.id == context) return slot.tw;
    return nullptr;
}
