// tevratwain.cpp - the exports: open a source through the manager, hand
// out its pipe, acquire one side, close from any state; and the manager's
// own Select Source dialog.
#include "adapter.h"

namespace {

constexpr DWORD kDefaultTimeout = 30000;   // a lamp warming up, a slow first feed
constexpr char kWindowClass[] = "TevraTwainOwner";

HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

// A hidden window to own the session when the host gave none: the
// manager posts the source's events to it.
HWND MakeOwnWindow()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = ThisModule();
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);   // fails harmlessly when already registered
    return CreateWindowA(kWindowClass, "TEVRA TWAIN", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

void Release(TevraTwain* tw)
{
    DropHandle(tw);
    CloseAll(tw);
    Listen(tw, false);
    UnloadManager(tw);
    if (tw->ownWindow) DestroyWindow(tw->ownWindow);
    LocalFree(tw);
}

// A session up to state 3: window, manager loaded and opened.
LONG Begin(HWND owner, TevraTwain** out)
{
    *out = nullptr;
    auto* tw = static_cast<TevraTwain*>(LocalAlloc(LPTR, sizeof(TevraTwain)));
    if (!tw) return TevraTwainNoMemory;
    tw->state = TwState::PreSession;
    tw->timeout = kDefaultTimeout;
    if (!AdoptHandle(tw)) {
        LocalFree(tw);
        return TevraTwainNoMemory;
    }
    tw->thread = GetCurrentThreadId();
    FillAppIdentity(&tw->app);
    // A window that is gone would take the source's events with it.
    if (owner && !IsWindow(owner)) { Release(tw); return TevraTwainNoWindow; }
    tw->parent = owner;
    if (!tw->parent) tw->parent = tw->ownWindow = MakeOwnWindow();
    if (!tw->parent) { Release(tw); return TevraTwainNoWindow; }
    if (!LoadManager(tw)) { Release(tw); return TevraTwainNoManager; }
    if (Twain(tw, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &tw->parent) != TWRC_SUCCESS) {
        Release(tw);
        return TevraTwainManagerRefused;
    }
    LearnManager(tw);
    *out = tw;
    return TevraTwainOk;
}

LONG FindSource(TevraTwain* tw, LPCSTR name)
{
    if (!name) {
        ZeroMemory(&tw->source, sizeof tw->source);
        return Twain(tw, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &tw->source) == TWRC_SUCCESS
                   ? TevraTwainOk : TevraTwainNoSource;
    }
    TW_IDENTITY id = {};
    for (TW_UINT16 rc = Twain(tw, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = Twain(tw, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
        if (!lstrcmpiA(id.ProductName, name)) {
            tw->source = id;
            return TevraTwainOk;
        }
    }
    return TevraTwainNoSource;
}

}  // namespace

InUse::InUse(TevraTwain* tw) : tw_(tw) { ++tw_->inUse; }

InUse::~InUse()
{
    if (--tw_->inUse == 0 && tw_->closing) Release(tw_);
}

extern "C" {

LONG WINAPI TevraTwainOpen(HWND owner, LPCSTR source, TevraTwain** out)
{
    if (!out) return TevraTwainBadArgument;
    *out = nullptr;
    TevraTwain* tw = nullptr;
    LONG status = Begin(owner, &tw);
    if (status != TevraTwainOk) return status;
    status = FindSource(tw, source);
    if (status == TevraTwainOk &&
        Twain(tw, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &tw->source) != TWRC_SUCCESS)
        status = TevraTwainSourceRefused;
    if (status == TevraTwainOk) RegisterCallback(tw);
    if (status != TevraTwainOk) {
        Release(tw);
        return status;
    }
    LearnAbilities(tw);
    // A source whose images cannot be delivered says so now, not after a
    // stack has run through it.
    if (!ImageFormatOk(tw, !tw->can.native)) {
        Release(tw);
        return TevraTwainNoFormat;
    }
    InitialSettings(tw);
    *out = tw;
    return TevraTwainOk;
}

LONG WINAPI TevraTwainSelect(HWND owner, LPSTR source, LONG size)
{
    if (!source || size < 1) return TevraTwainBadArgument;
    TevraTwain* tw = nullptr;
    LONG status = Begin(owner, &tw);
    if (status != TevraTwainOk) return status;
    TW_IDENTITY chosen = {};
    TW_UINT16 rc = Twain(tw, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen);
    if (rc == TWRC_SUCCESS) {
        lstrcpynA(source, chosen.ProductName, size);
        status = TevraTwainOk;
    } else {
        status = rc == TWRC_CANCEL ? TevraTwainSelectCancelled : TevraTwainSelectFailed;
    }
    Release(tw);
    return status;
}

DriverPipe* WINAPI TevraTwainPipe(TevraTwain* handle)
{
    TevraTwain* tw = LiveHandle(handle);
    return tw ? tw->pipe : nullptr;
}

LONG WINAPI TevraTwainAcquire(TevraTwain* handle, HGLOBAL* image)
{
    if (image) *image = nullptr;
    TevraTwain* tw = LiveHandle(handle);
    if (!tw) return TevraTwainBadArgument;
    if (!image) return DriverCodeRepeatPage;
    InUse use(tw);
    HGLOBAL dib = nullptr;
    tw->outcome = AcquireSide(tw, &dib);
    if (tw->outcome != TevraTwainScanned) {
        if (dib) GlobalFree(dib);
        return DriverCodeRepeatPage;
    }
    *image = dib;
    return 0;
}

LONG WINAPI TevraTwainClose(TevraTwain* handle)
{
    TevraTwain* tw = LiveHandle(handle);
    if (!tw) return TevraTwainBadArgument;
    if (tw->inUse) {
        // Closed from inside one of its own calls: refused from now on,
        // released when that call returns.
        DropHandle(tw);
        tw->closing = true;
        return TevraTwainOk;
    }
    Release(tw);
    return TevraTwainOk;
}

}  // extern "C"
