// pe.h - reading a loaded module's import and export tables: the tests check
// TEVRA.DLL's ABI with it and swap its imports for failing stand-ins.
#ifndef PE_H
#define PE_H

#include <windows.h>
#include <string>
#include <vector>

HMODULE TevraModule();   // TEVRA.DLL as this process loaded it

std::vector<std::string> ImportedDlls(HMODULE module);

struct ExportEntry { WORD ordinal; std::string name; };   // name empty: by ordinal only
std::vector<ExportEntry> Exports(HMODULE module);

// Replaces module's import of dll!function for the life of the object.
class ImportPatch {
public:
    ImportPatch(HMODULE module, const char* dll, const char* function, void* replacement);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    bool Active() const { return slot_ != nullptr; }
    void* Original() const { return original_; }

private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

// Watches TEVRA.DLL's local memory: counts its LocalAlloc and LocalFree
// calls, and makes LocalAlloc fail once `allowed` calls have succeeded.
class LocalMemoryWatch {
public:
    static constexpr int Unlimited = 1 << 30;
    explicit LocalMemoryWatch(int allowed = 0);
    int Allocs() const;
    int Frees() const;
private:
    ImportPatch alloc_, free_;
};

#endif
