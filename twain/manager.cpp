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
