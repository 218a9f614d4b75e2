// support.cpp - the support layer on plain Win32: string loading, the (empty)
// translation catalogue, the dialog runner, memory blocks, number and
// driver-error texts, and the fallback text for a string that will not load.
#include "support.h"
#include "tevrajob.h"

int LoadResText(HINSTANCE module, UINT id, char* dest, int size)
{
    if (!dest || size <= 0) return 0;
    dest[0] = '\0';
    // LoadStringA cuts a long string without saying so; a cut text would be
    // shown as if whole, so measure the resource's own text first.  With a
    // zero length LoadStringW hands back a pointer into the resource.
    const WCHAR* raw = nullptr;
    int rawLength = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&raw), 0);
    if (rawLength <= 0 || !raw) return 0;
    int needed = WideCharToMultiByte(CP_ACP, 0, raw, rawLength, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || needed >= size) return 0;
    return LoadStringA(module, id, dest, size) == needed;
}

TextHandle LookupText(const char* builtin, int32_t* size)
{
    // No translation catalogue ships with the library: the built-in English
    // text is always the one to use.
    if (size) *size = builtin ? lstrlenA(builtin) + 1 : 1;
    return nullptr;
}

char* CopyText(char* dest, TextHandle text, int32_t size)
{
    if (!dest || size <= 0) return dest;
    lstrcpynA(dest, text ? static_cast<const char*>(text) : "", size);
    return dest;
}

INT_PTR ShowDialog(HINSTANCE module, const char* templateName, HWND owner,
                   DLGPROC proc, LPARAM init)
{
    // DialogBoxParamA answers 0, not -1, for a dead owner, and 0 is also a
    // value a dialog may end with: callers could not tell a dialog that never
    // opened from one that did.
    if (owner && !IsWindow(owner)) return -1;
    return DialogBoxParamA(module, templateName, owner, proc, init);
}

void PrepareDialog(HWND)
{
    // The templates already carry everything the dialogs need: no fonts or
    // translations to apply here.
}

void LoadVersionText(HINSTANCE module, int negatedId, char* dest, int size)
{
    if (!dest || size <= 0) return;
    // Another module may have no such string; the About box then shows an
    // empty line rather than a failure text.
    if (!LoadResText(module, static_cast<UINT>(-negatedId), dest, size)) dest[0] = '\0';
}

// The sheet dialog's state lives on the process heap, apart from the job's
// local memory, so each allocator's traffic can be watched on its own.
void* AllocBlock(uint32_t size, int32_t)
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size ? size : 1);
}

void FreeBlock(void* block)
{
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

bool WritableMemory(const void* block, size_t size)
{
    if (!block) return false;
    const DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                            PAGE_EXECUTE_WRITECOPY;
    // Region by region: a block may straddle two allocations.
    uintptr_t at = reinterpret_cast<uintptr_t>(block);
    uintptr_t end = at + size;
    if (end < at) return false;
    while (at < end) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) != sizeof info)
            return false;
        if (info.State != MEM_COMMIT || !(info.Protect & kWritable) || (info.Protect & PAGE_GUARD))
            return false;
        uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (next <= at) return false;
        at = next;
    }
    return true;
}

char* FormatNumber(char* dest, int32_t value, int minDigits)
{
    // Any 32-bit value has at most ten digits; padding is held to that, so
    // twelve bytes are always enough room.
    if (minDigits > 10) minDigits = 10;
    char digits[10];
    int count = 0;
    // Unsigned arithmetic, so -2147483648 needs no special case.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    while (count < minDigits) digits[count++] = '0';
    char* out = dest;
    if (value < 0) *out++ = '-';
    while (count) *out++ = digits[--count];
    *out = '\0';
    return out;
}

// Hexadecimal as well as decimal: drivers put codes in the high 16 bits,
// which only the hexadecimal form shows plainly.
void FormatDriverError(int32_t, DriverPipe*, int32_t code, char* dest, int size)
{
    if (!dest || size <= 0) return;
    char text[48];
    lstrcpyA(text, "Driver error ");
    char* end = FormatNumber(text + lstrlenA(text), code, 0);
    lstrcpyA(end, " (0x");
    end += 4;
    for (int shift = 28; shift >= 0; shift -= 4)
        *end++ = "0123456789ABCDEF"[(static_cast<uint32_t>(code) >> shift) & 0xF];
    lstrcpyA(end, ")");
    lstrcpynA(dest, text, size);
}

char* LoadFailureText(char* buffer, int size, UINT id)
{
    if (!buffer || size <= 0) return buffer;
    static const char kBuiltin[] = "Tevra: Failed to load string %d from resource.";
    char pattern[256];
    int32_t length = 0;
    TextHandle translation = LookupText(kBuiltin, &length);
    int room = length > 0 && length < static_cast<int32_t>(sizeof pattern) ? length : sizeof pattern;
    if (translation) CopyText(pattern, translation, room);
    else lstrcpynA(pattern, kBuiltin, room);
    return FillStringId(buffer, size, pattern, id);
}

char* FillStringId(char* buffer, int size, const char* pattern, UINT id)
{
    if (!buffer || size <= 0) return buffer;
    // The id replaces the first "%d" only.  The text is never used as a printf
    // format: a translation with other '%' directives would read arguments
    // that are not there.
    char number[12];
    FormatNumber(number, static_cast<int32_t>(id), 0);
    int out = 0;
    bool substituted = false;
    for (const char* p = pattern ? pattern : ""; *p && out < size - 1; ++p) {
        if (!substituted && p[0] == '%' && p[1] == 'd') {
            for (const char* n = number; *n && out < size - 1; ++n) buffer[out++] = *n;
            substituted = true;
            ++p;
            continue;
        }
        buffer[out++] = *p;
    }
    buffer[out] = '\0';
    return buffer;
}

char* LoadText(UINT id, char* buffer, int size)
{
    if (!LoadResText(ModuleInstance, id, buffer, size)) LoadFailureText(buffer, size, id);
    return buffer;
}
