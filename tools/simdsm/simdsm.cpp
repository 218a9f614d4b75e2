// simdsm.cpp - the simulated TWAIN 2 manager: DSM_Entry with the manager's
// own states (an application open or not, its sources open, enabled or
// not), the sources under the twain_32 folder, events by callback or kept
// and woken with WM_NULL, the memory functions with the handles they gave
// out, and the control exports of simdsm.h.  Its state table is its own on
// purpose: it checks the adapter's, it does not share it.
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>
#include "simdsm.h"
#include "twainproto.h"

extern "C" TW_UINT16 WINAPI DSM_Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat,
                                     TW_UINT16 msg, TW_MEMREF data);

namespace {

struct Source {
    TW_IDENTITY id{};
    char path[MAX_PATH] = "";
    HMODULE module = nullptr;
    DSENTRYPROC entry = nullptr;
    bool enabled = false;          // MSG_ENABLEDS answered success, no MSG_DISABLEDS since
    TW_CALLBACK2 callback{};       // CallBackProc null: none registered
    TW_UINT16 kept = MSG_NULL;     // an event waiting for MSG_PROCESSEVENT
    int depth = 0;                 // calls to it under way
};

struct App {
    bool open = false;
    TW_IDENTITY id{};
    HWND owner = nullptr;
    std::vector<Source> sources;   // open ones
};

struct Manager {
    LONG callbacks = SimDsmCallbacks;
    App app;                       // one application at a time, as the adapter opens them
    TW_UINT16 condition = TWCC_SUCCESS;
    std::vector<TW_IDENTITY> listed;   // the last scan of the twain_32 folder
    std::vector<HGLOBAL> handles;  // given out by DSM_MemAllocate, not yet freed
    size_t next = 0;               // MSG_GETNEXT's place in listed
    TW_UINT32 nextId = 1;
    LONG violations = 0, callbacksMade = 0, wakeups = 0, handedOut = 0;
    SimDsmCall lastViolation{};
};

Manager g;
volatile LONG gLock;   // DAT_NULL and the memory functions may come from a source's own thread

struct Lock {
    Lock() { while (InterlockedCompareExchange(&gLock, 1, 0)) Sleep(0); }
    ~Lock() { InterlockedExchange(&gLock, 0); }
};

TW_UINT16 Refuse(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 cc)
{
    g.condition = cc;
    if (cc == TWCC_SEQERROR) {
        ++g.violations;
        g.lastViolation = {static_cast<LONG>(dg), dat, msg, cc};
    }
    return TWRC_FAILURE;
}

void ForeignHandle()
{
    ++g.violations;
    g.lastViolation = {0, 0, 0, TWCC_BADVALUE};
}

// ---- memory: GlobalAlloc blocks, each one known --------------------------------

TW_HANDLE WINAPI MemAllocate(TW_UINT32 size)
{
    HGLOBAL h = GlobalAlloc(GHND, size);
    Lock lock;
    if (h) g.handles.push_back(h);
    return h;
}

bool Known(TW_HANDLE h)
{
    for (HGLOBAL k : g.handles)
        if (k == h) return true;
    return false;
}

void WINAPI MemFree(TW_HANDLE h)
{
    Lock lock;
    for (size_t i = 0; i < g.handles.size(); ++i)
        if (g.handles[i] == h) {
            g.handles.erase(g.handles.begin() + static_cast<long>(i));
            GlobalFree(h);
            return;
        }
    ForeignHandle();   // not one of ours: left alone
}

TW_MEMREF WINAPI MemLock(TW_HANDLE h)
{
    {
        Lock lock;
        if (!Known(h)) { ForeignHandle(); return nullptr; }
    }
    return GlobalLock(h);
}

void WINAPI MemUnlock(TW_HANDLE h)
{
    {
        Lock lock;
        if (!Known(h)) { ForeignHandle(); return; }
    }
    GlobalUnlock(h);
}

// ---- the sources under the twain_32 (twain_64) folder ------------------------

DSENTRYPROC EntryOf(HMODULE module)
{
    return reinterpret_cast<DSENTRYPROC>(reinterpret_cast<void*>(GetProcAddress(module, "DS_Entry")));
}

void ListOne(const char* path)
{
    HMODULE module = LoadLibraryA(path);
    DSENTRYPROC entry = module ? EntryOf(module) : nullptr;
    TW_IDENTITY id = {};
    if (entry && entry(&g.app.id, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id) == TWRC_SUCCESS) {
        id.Id = static_cast<TW_UINT32>(1000 + g.listed.size());
        g.listed.push_back(id);
    }
    if (module) FreeLibrary(module);
}

// The folder's .ds files, then those one folder down, as a driver's
// installer may put them.
void Scan(const char* folder, int depth, std::vector<std::string>* paths)
{
    char pattern[MAX_PATH];
    wsprintfA(pattern, "%s\\*", folder);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (found.cFileName[0] == '.') continue;
        char path[MAX_PATH];
        wsprintfA(path, "%s\\%s", folder, found.cFileName);
        size_t n = strlen(found.cFileName);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (depth == 0) Scan(path, 1, paths);
        } else if (n > 3 && !lstrcmpiA(found.cFileName + n - 3, ".ds")) {
            paths->push_back(path);
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

std::vector<std::string> gPaths;   // beside listed, the same order

void ListSources()
{
    g.listed.clear();
    gPaths.clear();
    char folder[MAX_PATH];
    UINT n = GetWindowsDirectoryA(folder, MAX_PATH - 16);
    if (!n || n >= MAX_PATH - 16) return;
    // A 64-bit manager lists the 64-bit sources, kept in their own folder.
#ifdef _WIN64
    lstrcatA(folder, "\\twain_64");
#else
    lstrcatA(folder, "\\twain_32");
#endif
    std::vector<std::string> paths;
    Scan(folder, 0, &paths);
    for (const std::string& p : paths) {
        size_t before = g.listed.size();
        ListOne(p.c_str());
        if (g.listed.size() > before) gPaths.push_back(p);
    }
}

Source* OpenSource(TW_UINT32 id)
{
    for (Source& s : g.app.sources)
        if (s.id.Id == id) return &s;
    return nullptr;
}

// ---- the manager's own triplets ------------------------------------------------------

TW_UINT16 Parent(pTW_IDENTITY origin, TW_UINT16 msg, TW_MEMREF data)
{
    if (msg == MSG_OPENDSM) {
        if (g.app.open) return Refuse(DG_CONTROL, DAT_PARENT, msg, TWCC_SEQERROR);
        if (!data) return Refuse(DG_CONTROL, DAT_PARENT, msg, TWCC_BADVALUE);
        g.app = App();
        g.app.open = true;
        g.app.owner = *static_cast<HWND*>(data);   // the standard's pointer to the window
        origin->Id = g.nextId++;
        if (origin->SupportedGroups & DF_APP2) origin->SupportedGroups |= DF_DSM2;
        g.app.id = *origin;
        ListSources();
        return TWRC_SUCCESS;
    }
    if (msg == MSG_CLOSEDSM) {
        if (!g.app.open || !g.app.sources.empty()) return Refuse(DG_CONTROL, DAT_PARENT, msg, TWCC_SEQERROR);
        g.app.open = false;
        return TWRC_SUCCESS;
    }
    return Refuse(DG_CONTROL, DAT_PARENT, msg, TWCC_BADPROTOCOL);
}

TW_UINT16 Open(pTW_IDENTITY origin, pTW_IDENTITY wanted)
{
    if (!wanted) return Refuse(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, TWCC_BADVALUE);
    size_t at = g.listed.size();
    for (size_t i = 0; i < g.listed.size(); ++i)
        if (!wanted->ProductName[0] ? i == 0 : !lstrcmpA(g.listed[i].ProductName, wanted->ProductName)) at = i;
    if (at == g.listed.size()) return Refuse(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, TWCC_NODS);
    if (OpenSource(g.listed[at].Id)) return Refuse(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, TWCC_SEQERROR);
    Source s;
    s.id = g.listed[at];
    lstrcpynA(s.path, gPaths[at].c_str(), sizeof s.path);
    s.module = LoadLibraryA(s.path);
    s.entry = s.module ? EntryOf(s.module) : nullptr;
    if (!s.entry) {
        if (s.module) FreeLibrary(s.module);
        return Refuse(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, TWCC_NODS);
    }
    // A TWAIN 2 source learns the manager's entry points before it opens.
    if (s.id.SupportedGroups & DF_DS2) {
        TW_ENTRYPOINT entry = {};
        entry.Size = sizeof entry;
        entry.DSM_Entry = DSM_Entry;
        entry.DSM_MemAllocate = MemAllocate;
        entry.DSM_MemFree = MemFree;
        entry.DSM_MemLock = MemLock;
        entry.DSM_MemUnlock = MemUnlock;
        s.entry(origin, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry);
    }
    *wanted = s.id;
    TW_UINT16 rc = s.entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, wanted);
    if (rc != TWRC_SUCCESS) {
        FreeLibrary(s.module);
        g.condition = TWCC_OPERATIONERROR;
        return rc;
    }
    wanted->Id = s.id.Id;
    g.app.sources.push_back(s);
    return TWRC_SUCCESS;
}

TW_UINT16 Close(pTW_IDENTITY origin, pTW_IDENTITY which)
{
    Source* s = which ? OpenSource(which->Id) : nullptr;
    if (!s) return Refuse(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, TWCC_SEQERROR);
    if (s->depth) return Refuse(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, TWCC_SEQERROR);   // from inside its own call
    TW_UINT16 rc = s->entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, which);
    // Closed and unloaded whatever it said: the application's last word.
    FreeLibrary(s->module);
    Lock lock;
    for (size_t i = 0; i < g.app.sources.size(); ++i)
        if (&g.app.sources[i] == s) {
            g.app.sources.erase(g.app.sources.begin() + static_cast<long>(i));
            break;
        }
    return rc;
}

TW_UINT16 Identity(pTW_IDENTITY origin, TW_UINT16 msg, pTW_IDENTITY data)
{
    if (!g.app.open) return Refuse(DG_CONTROL, DAT_IDENTITY, msg, TWCC_SEQERROR);
    switch (msg) {
    case MSG_OPENDS: return Open(origin, data);
    case MSG_CLOSEDS: return Close(origin, data);
    case MSG_GETDEFAULT:
    case MSG_GETFIRST:
        g.next = 0;
        // fall through
    case MSG_GETNEXT:
        if (!data) return Refuse(DG_CONTROL, DAT_IDENTITY, msg, TWCC_BADVALUE);
        if (g.next >= g.listed.size()) {
            g.condition = TWCC_SUCCESS;
            return msg == MSG_GETDEFAULT ? Refuse(DG_CONTROL, DAT_IDENTITY, msg, TWCC_NODS) : TWRC_ENDOFLIST;
        }
        *data = g.listed[msg == MSG_GETDEFAULT ? 0 : g.next++];
        return TWRC_SUCCESS;
    case MSG_USERSELECT:
        return Refuse(DG_CONTROL, DAT_IDENTITY, msg, TWCC_OPERATIONERROR);   // no dialog of its own
    default:
        return Refuse(DG_CONTROL, DAT_IDENTITY, msg, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 EntryPoint(pTW_IDENTITY origin, TW_UINT16 msg, pTW_ENTRYPOINT entry)
{
    if (!g.app.open) return Refuse(DG_CONTROL, DAT_ENTRYPOINT, msg, TWCC_SEQERROR);
    if (msg != MSG_GET || !(origin->SupportedGroups & DF_APP2))
        return Refuse(DG_CONTROL, DAT_ENTRYPOINT, msg, TWCC_BADPROTOCOL);
    if (!entry || entry->Size != sizeof *entry) return Refuse(DG_CONTROL, DAT_ENTRYPOINT, msg, TWCC_BADVALUE);
    entry->DSM_Entry = DSM_Entry;
    entry->DSM_MemAllocate = MemAllocate;
    entry->DSM_MemFree = MemFree;
    entry->DSM_MemLock = MemLock;
    entry->DSM_MemUnlock = MemUnlock;
    return TWRC_SUCCESS;
}

// The application's callback, for a source open and not yet enabled.
TW_UINT16 Register(TW_UINT16 dat, TW_UINT16 msg, Source* s, TW_MEMREF data)
{
    bool taken = dat == DAT_CALLBACK2 ? g.callbacks == SimDsmCallbacks : g.callbacks != SimDsmNoCallbacks;
    if (!taken || msg != MSG_REGISTER_CALLBACK) return Refuse(DG_CONTROL, dat, msg, TWCC_BADPROTOCOL);
    if (!s || s->enabled) return Refuse(DG_CONTROL, dat, msg, TWCC_SEQERROR);
    if (!data) return Refuse(DG_CONTROL, dat, msg, TWCC_BADVALUE);
    TW_CALLBACK2 cb = {};
    if (dat == DAT_CALLBACK2) {
        cb = *static_cast<pTW_CALLBACK2>(data);
    } else {
        const TW_CALLBACK* one = static_cast<pTW_CALLBACK>(data);
        cb.CallBackProc = one->CallBackProc;
        cb.RefCon = one->RefCon;
    }
    Lock lock;
    s->callback = cb;
    s->kept = MSG_NULL;
    return TWRC_SUCCESS;
}

// DAT_NULL: a source's event for its application, from whatever thread.
TW_UINT16 Null(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT16 msg)
{
    if (msg != MSG_XFERREADY && msg != MSG_CLOSEDSREQ && msg != MSG_CLOSEDSOK && msg != MSG_DEVICEEVENT)
        return Refuse(DG_CONTROL, DAT_NULL, msg, TWCC_BADPROTOCOL);
    TW_CALLBACK2 cb = {};
    HWND owner = nullptr;
    TW_IDENTITY app = {}, source = {};
    {
        Lock lock;
        Source* s = origin && dest && g.app.open && dest->Id == g.app.id.Id ? OpenSource(origin->Id) : nullptr;
        if (!s) return Refuse(DG_CONTROL, DAT_NULL, msg, TWCC_SEQERROR);
        cb = s->callback;
        app = g.app.id;
        source = s->id;
        if (!cb.CallBackProc) {
            s->kept = msg;   // a second one before the first was taken replaces it
            owner = g.app.owner;
            ++g.wakeups;
        } else {
            ++g.callbacksMade;
        }
    }
    if (cb.CallBackProc) {
        auto proc = reinterpret_cast<DSMENTRYPROC>(cb.CallBackProc);
        return proc(&source, &app, DG_CONTROL, DAT_NULL, msg, reinterpret_cast<TW_MEMREF>(cb.RefCon));
    }
    PostMessageA(owner, WM_NULL, 0, 0);
    return TWRC_SUCCESS;
}

// Everything meant for an open source.
TW_UINT16 ToSource(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                   TW_MEMREF data)
{
    Source* s = g.app.open && dest ? OpenSource(dest->Id) : nullptr;
    if (!s) return Refuse(dg, dat, msg, TWCC_SEQERROR);
    if (dat == DAT_CALLBACK || dat == DAT_CALLBACK2) return Register(dat, msg, s, data);
    bool event = dat == DAT_EVENT && msg == MSG_PROCESSEVENT;
    if (s->depth) {
        // Entered again from inside a call to the source (one pumping
        // messages): nothing reaches it.
        TW_UINT16 rc = Refuse(dg, dat, msg, TWCC_SEQERROR);
        if (!event) return rc;
        if (data) static_cast<pTW_EVENT>(data)->TWMessage = MSG_NULL;
        return TWRC_NOTDSEVENT;
    }
    if (event) {
        if (!data) return Refuse(dg, dat, msg, TWCC_BADVALUE);
        TW_UINT16 kept;
        {
            Lock lock;
            kept = s->kept;
            s->kept = MSG_NULL;
        }
        if (kept != MSG_NULL) {
            ++g.handedOut;
            static_cast<pTW_EVENT>(data)->TWMessage = kept;
            return TWRC_DSEVENT;
        }
    }
    ++s->depth;
    TW_UINT16 rc = s->entry(origin, dg, dat, msg, data);
    --s->depth;
    if (dat == DAT_USERINTERFACE && rc == TWRC_SUCCESS) {
        if (msg == MSG_ENABLEDS) s->enabled = true;
        if (msg == MSG_DISABLEDS) s->enabled = false;
    }
    return rc;
}

}  // namespace

extern "C" {

TW_UINT16 WINAPI DSM_Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                           TW_MEMREF data)
{
    if (dat == DAT_NULL) return Null(origin, dest, msg);
    if (!origin) return Refuse(dg, dat, msg, TWCC_BADPROTOCOL);
    // The application's calls come with its identity as the manager gave it.
    if (dat != DAT_PARENT && (!g.app.open || origin->Id != g.app.id.Id)) return Refuse(dg, dat, msg, TWCC_SEQERROR);
    if (dg == DG_CONTROL && dat == DAT_STATUS && !dest) {
        if (!data) return Refuse(dg, dat, msg, TWCC_BADVALUE);
        static_cast<pTW_STATUS>(data)->ConditionCode = g.condition;
        static_cast<pTW_STATUS>(data)->Data = 0;
        g.condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (dg == DG_CONTROL && dat == DAT_PARENT) return Parent(origin, msg, data);
    if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT) return EntryPoint(origin, msg, static_cast<pTW_ENTRYPOINT>(data));
    if (dg == DG_CONTROL && dat == DAT_IDENTITY && (!dest || msg == MSG_CLOSEDS))
        return Identity(origin, msg, static_cast<pTW_IDENTITY>(data));
    return ToSource(origin, dest, dg, dat, msg, data);
}

void WINAPI SimDsmReset(LONG callbacks)
{
    Lock lock;
    g.callbacks = callbacks;
    g.violations = g.callbacksMade = g.wakeups = g.handedOut = 0;
    g.lastViolation = {};
    g.condition = TWCC_SUCCESS;
}

LONG WINAPI SimDsmViolations(void) { return g.violations; }

LONG WINAPI SimDsmLastViolation(SimDsmCall* call)
{
    if (call) *call = g.lastViolation;
    return g.violations ? 1 : 0;
}

LONG WINAPI SimDsmCallbacksMade(void) { return g.callbacksMade; }
LONG WINAPI SimDsmWakeups(void) { return g.wakeups; }
LONG WINAPI SimDsmHandedOut(void) { return g.handedOut; }

LONG WINAPI SimDsmLiveHandles(void)
{
    Lock lock;
    return static_cast<LONG>(g.handles.size());
}

LONG WINAPI SimDsmOpen(void) { return (g.app.open ? 1 : 0) + static_cast<LONG>(g.app.sources.size()); }

}  // extern "C"
