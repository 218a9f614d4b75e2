// pe.cpp - import and export tables of a loaded module.
#include "pe.h"
#include <string.h>

// Walks the PE headers of a module already mapped into this process to list its imported DLLs and
// its exports, and to redirect single import slots. Every lookup starts from a data directory
// entry and turns its relative addresses into pointers; a zero directory address yields an empty
// list or an inactive patch. A patch saves the slot's old pointer when constructed and puts it
// back when destroyed. The memory watch builds on two such patches, whose replacement functions
// share file-level counters and saved pointers, so watches must not overlap.
HMODULE TevraModule()
{
    return GetModuleHandleA("TEVRA.DLL");
}

// An HMODULE is the image's load address, so adding an RVA gives a usable pointer in the mapped
// image; file offsets would not work here.
template <class T> static T* At(HMODULE module, DWORD rva)
{
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

static IMAGE_DATA_DIRECTORY Directory(HMODULE module, int index)
{
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
    auto* nt = At<IMAGE_NT_HEADERS>(module, dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[index];
}

std::vector<std::string> ImportedDlls(HMODULE module)
{
    std::vector<std::string> out;
    IMAGE_DATA_DIRECTORY dir = Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (!dir.VirtualAddress) return out;
    // The descriptor array has no count; an entry with a zero Name ends it.
    for (auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); d->Name; ++d)
        out.push_back(At<char>(module, d->Name));
    return out;
}

std::vector<ExportEntry> Exports(HMODULE module)
{
    std::vector<ExportEntry> out;
    IMAGE_DATA_DIRECTORY dir = Directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (!dir.VirtualAddress) return out;
    auto* ex = At<IMAGE_EXPORT_DIRECTORY>(module, dir.VirtualAddress);
    auto* functions = At<DWORD>(module, ex->AddressOfFunctions);
    auto* names = At<DWORD>(module, ex->AddressOfNames);
    auto* ordinals = At<WORD>(module, ex->AddressOfNameOrdinals);
    for (DWORD i = 0; i < ex->NumberOfFunctions; ++i) {
        // A zero address marks an unused ordinal within the range, not an export.
        if (!functions[i]) continue;
        ExportEntry e{static_cast<WORD>(ex->Base + i), ""};
        // The name ordinals are indexes without Base added: with Base 1, index 2 is ordinal 3, yet
        // the table holds 2. An export with no match keeps its empty name.
        for (DWORD n = 0; n < ex->NumberOfNames; ++n)
            if (ordinals[n] == i) e.name = At<char>(module, names[n]);
        out.push_back(e);
    }
    return out;
}

ImportPatch::ImportPatch(HMODULE module, const char* dll, const char* function, void* replacement)
{
    IMAGE_DATA_DIRECTORY dir = Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (!dir.VirtualAddress) return;
    for (auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); d->Name; ++d) {
        if (lstrcmpiA(At<char>(module, d->Name), dll) != 0) continue;
        // Loading overwrites FirstThunk with function addresses, so names come from the parallel
        // original table while the slot to patch is in FirstThunk.
        auto* names = At<IMAGE_THUNK_DATA>(module, d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk);
        auto* slots = At<IMAGE_THUNK_DATA>(module, d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name record to follow.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = At<IMAGE_IMPORT_BY_NAME>(module, names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<char*>(byName->Name), function) != 0) continue;
            slot_ = reinterpret_cast<void**>(&slots->u1.Function);
            DWORD old;
            VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
            original_ = *slot_;
            *slot_ = replacement;
            VirtualProtect(slot_, sizeof *slot_, old, &old);
            return;
        }
    }
}

ImportPatch::~ImportPatch()
{
    if (!slot_) return;
    DWORD old;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    *slot_ = original_;
    VirtualProtect(slot_, sizeof *slot_, old, &old);
}

static int gAllocAllowed, gAllocCalls, gFreeCalls;
static void* gRealLocalAlloc;
static void* gRealLocalFree;

static HLOCAL WINAPI WatchedLocalAlloc(UINT flags, SIZE_T bytes)
{
    ++gAllocCalls;
    // With 2 allowed, calls one and two pass through and the third gets null; refused calls are
    // counted too.
    if (gAllocAllowed-- > 0)
        return reinterpret_cast<HLOCAL(WINAPI*)(UINT, SIZE_T)>(gRealLocalAlloc)(flags, bytes);
    return nullptr;
}

static HLOCAL WINAPI WatchedLocalFree(HLOCAL block)
{
    ++gFreeCalls;
    return reinterpret_cast<HLOCAL(WINAPI*)(HLOCAL)>(gRealLocalFree)(block);
}

LocalMemoryWatch::LocalMemoryWatch(int allowed)
    : alloc_(TevraModule(), "KERNEL32.dll", "LocalAlloc", reinterpret_cast<void*>(&WatchedLocalAlloc)),
      free_(TevraModule(), "KERNEL32.dll", "LocalFree", reinterpret_cast<void*>(&WatchedLocalFree))
{
    gAllocAllowed = allowed;
    gAllocCalls = gFreeCalls = 0;
    gRealLocalAlloc = alloc_.Original();
    gRealLocalFree = free_.Original();
}

int LocalMemoryWatch::Allocs() const { return gAllocCalls; }
int LocalMemoryWatch::Frees() const { return gFreeCalls; }
