// manager.cpp - the TWAIN manager as a module: which one is loaded and how
// it is reached, with the quirks of the one Wine ships.
#include "adapter.h"

namespace {

bool RunningOnWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

bool LoadManager(TevraTwain* tw)
{
    // TWAIN 2's manager where it is installed, else the classic one: for a
    // 32-bit process the twain_32.dll that Windows (and Wine) keep in the
    // Windows folder; that one is 32-bit, so a 64-bit process takes the
    // 64-bit twain_32.dll 64-bit Wine keeps in the system folder.
    tw->manager = LoadLibraryA("TWAINDSM.DLL");
    bool classic = false;
    if (!tw->manager) {
        char path[MAX_PATH];
#ifdef _WIN64
        UINT n = GetSystemDirectoryA(path, sizeof path);
#else
        UINT n = GetWindowsDirectoryA(path, sizeof path);
#endif
        if (n && n < sizeof path - 16) {
            lstrcatA(path, "\\twain_32.dll");
            tw->manager = LoadLibraryA(path);
            classic = tw->manager != nullptr;
        }
    }
    if (!tw->manager) return false;
    tw->entry = reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void*>(GetProcAddress(tw->manager, "DSM_Entry")));
    if (!tw->entry) {
        FreeLibrary(tw->manager);
        tw->manager = nullptr;
        return false;
    }
    // Wine's own twain_32 takes MSG_OPENDSM's argument as the HWND itself;
    // given the standard's pointer it posts a source's events nowhere.
    tw->parentByValue = classic && RunningOnWine();
    SetState(tw, TwState::ManagerLoaded);
    return true;
}

void UnloadManager(TevraTwain* tw)
{
    if (tw->manager) FreeLibrary(tw->manager);
    tw->manager = nullptr;
    tw->entry = nullptr;
    SetState(tw, TwState::PreSession);
}

void FillAppIdentity(TW_IDENTITY* app)
{
    app->Id = 0;
    // DF_APP2: a TWAIN 2 manager answers with DF_DSM2 and its entry points.
    TwainFillIdentity(app, "1.0", DG_CONTROL | DG_IMAGE | DF_APP2, "TEVRA", "TEVRA", "TEVRATWAIN");
}

void LearnManager(TevraTwain* tw)
{
    ZeroMemory(&tw->memory, sizeof tw->memory);
    tw->twain2 = (tw->app.SupportedGroups & DF_DSM2) != 0;
    if (!tw->twain2) return;
    TW_ENTRYPOINT entry = {};
    entry.Size = sizeof entry;
    // Without all four the GlobalAlloc family serves, as under a 1.x manager.
    if (Twain(tw, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry) == TWRC_SUCCESS && entry.DSM_MemAllocate &&
        entry.DSM_MemFree && entry.DSM_MemLock && entry.DSM_MemUnlock)
        tw->memory = entry;
}

void RegisterCallback(TevraTwain* tw)
{
    tw->callback = false;
    if (!tw->twain2) return;   // a 1.x manager has no callbacks on Windows
    Listen(tw, true);
    if (!tw->slot) return;
    // DAT_CALLBACK2 carries a pointer-sized RefCon; a manager from before
    // TWAIN 2.2 knows DAT_CALLBACK only.
    TW_CALLBACK2 two = {};
    two.CallBackProc = reinterpret_cast<TW_MEMREF>(&EventCallback);
    two.RefCon = static_cast<TW_UINTPTR>(tw->slot);
    if (Twain(tw, DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, &two) == TWRC_SUCCESS) {
        tw->callback = true;
        return;
    }
    TW_CALLBACK one = {};
    one.CallBackProc = two.CallBackProc;
    one.RefCon = static_cast<TW_UINT32>(tw->slot);
    tw->callback = Twain(tw, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &one) == TWRC_SUCCESS;
}

namespace {

// The manager's memory is shared with TWAIN 2 sources only: a 1.x source
// under the same manager knows no entry points and makes its containers
// with GlobalAlloc, so the adapter answers it in kind.
bool ManagerMemory(const TevraTwain* tw)
{
    return tw->memory.Size && (tw->source.SupportedGroups & DF_DS2);
}

}  // namespace

TW_HANDLE MemAlloc(TevraTwain* tw, TW_UINT32 size)
{
    return ManagerMemory(tw) ? tw->memory.DSM_MemAllocate(size) : GlobalAlloc(GHND, size);
}

void MemFree(TevraTwain* tw, TW_HANDLE h)
{
    if (!h) return;
    if (ManagerMemory(tw)) tw->memory.DSM_MemFree(h);
    else GlobalFree(h);
}

void* MemLock(TevraTwain* tw, TW_HANDLE h)
{
    if (!h) return nullptr;
    return ManagerMemory(tw) ? tw->memory.DSM_MemLock(h) : GlobalLock(h);
}

void MemUnlock(TevraTwain* tw, TW_HANDLE h)
{
    if (!h) return;
    if (ManagerMemory(tw)) tw->memory.DSM_MemUnlock(h);
    else GlobalUnlock(h);
}

int32_t ManagerPath(const TevraTwain* tw)
{
    if (!tw->twain2) return TevraTwainPathClassic;
    return tw->callback ? TevraTwainPathCallback : TevraTwainPathWakeup;
}
