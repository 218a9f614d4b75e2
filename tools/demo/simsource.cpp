// simsource.cpp - installs and binds the simulated TWAIN source, and loads
// the simulated TWAIN 2 manager.
#include "simsource.h"

namespace {

std::string Folder(const char* path)
{
    std::string p = path;
    size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

}  // namespace

bool BindSimSource(SimTwainApi* api, std::string* why)
{
    char windows[MAX_PATH], exe[MAX_PATH];
    if (!GetWindowsDirectoryA(windows, sizeof windows) || !GetModuleFileNameA(nullptr, exe, sizeof exe)) {
        *why = "no Windows folder";
        return false;
    }
    std::string installed = std::string(windows) + SIMTWAIN_WINE_DS;
    std::string folder = Folder(installed.c_str());
    // A fresh Wine prefix holds Wine's own SANE bridge under that name: the
    // one file its manager loads a source from, so ours takes its place.
    HMODULE present = GetFileAttributesA(installed.c_str()) == INVALID_FILE_ATTRIBUTES
                          ? nullptr : LoadLibraryA(installed.c_str());
    SimTwainApi probe;
    bool ours = present && SimTwainBind(present, &probe);
    if (present) FreeLibrary(present);
    if (!ours) {
        std::string built = Folder(exe) + "\\TEVRASIM.DS";
        CreateDirectoryA(folder.c_str(), nullptr);
        if (!CopyFileA(built.c_str(), installed.c_str(), FALSE)) {
            *why = "cannot install " + built + " as " + installed;
            return false;
        }
    }
    // Loaded here first, so the manager's own loads while it lists sources
    // find the state the caller scripts.
    if (!SimTwainBind(LoadLibraryA(installed.c_str()), api)) {
        *why = installed + " is not TEVRA's simulated source";
        return false;
    }
    return true;
}

bool BindSimManager(SimDsmApi* api, std::string* why)
{
    char exe[MAX_PATH];
    if (!GetModuleFileNameA(nullptr, exe, sizeof exe)) {
        *why = "no program path";
        return false;
    }
    // Never beside the program: there it would stand in for every manager.
    std::string file = Folder(exe) + "\\simdsm\\TWAINDSM.DLL";
    HMODULE dsm = LoadLibraryA(file.c_str());   // kept for the process
    if (!dsm || !SimDsmBind(dsm, api)) {
        *why = "cannot load the simulated TWAIN 2 manager " + file;
        return false;
    }
    api->Reset(SimDsmCallbacks);
    return true;
}
