/* A host built the way a customer builds one: it includes tevra.h, links an
 * import library and ships TEVRA.DLL beside it.  It refers to every export,
 * so the link proves the import library resolves all twenty, and it checks
 * that each import is bound to the DLL's own export of that name and
 * ordinal.  Exits 0 when everything matched. */
#include <stdio.h>
#include <string.h>
#include "tevra.h"

/* Function addresses are compared as this one type, which converts to and
 * from every function type without a warning. */
typedef void (*AnyFn)(void);

typedef struct ExportRow {
    const char *name;
    int ordinal;
    AnyFn imported;     /* leads to the address the loader bound the import to */
} ExportRow;

#define ROW(fn, ord) { #fn, ord, (AnyFn)(fn) }

/* An address taken in a constant initialiser is the import library's stub,
 * "jmp [__imp_name]"; follow it to the slot the loader filled in.  The
 * 32-bit stub holds the slot's address, the x64 one its distance from the
 * end of the instruction. */
static AnyFn Bound(AnyFn fn)
{
    const unsigned char *code = (const unsigned char *)fn;
    if (code[0] == 0xFF && code[1] == 0x25) {
#ifdef _WIN64
        int distance;
        memcpy(&distance, code + 2, sizeof distance);
        return *(AnyFn const *)(code + 6 + distance);
#else
        return **(AnyFn *const *)(code + 2);
#endif
    }
    return fn;
}

int main(void)
{
    /* name                       ordinal */
    const ExportRow exports[] = {
        ROW(TevraNewJob,           2), ROW(TevraFreeJob,          3),
        ROW(TevraStartJob,         4), ROW(TevraSetDefault,       5),
        ROW(TevraTagSet,           6), ROW(TevraTagGet,           7),
        ROW(TevraPagePrepare,      8), ROW(TevraPageAbort,        9),
        ROW(TevraPageFinish,      10), ROW(TevraSheetDlg,        11),
        ROW(TevraSheetDlgProc,    12), ROW(TevraErrorDlg,        13),
        ROW(TevraErrorDlgProc,    14), ROW(TevraPageLoadState,   15),
        ROW(TevraPageSaveState,   16), ROW(TevraLoadOptions,     17),
        ROW(TevraSaveOptions,     18), ROW(TevraPageCheck,       19),
        ROW(TevraCheckForPage,    20), ROW(TevraCreateJob,       21),
    };
    HMODULE dll = GetModuleHandleA("TEVRA.DLL");
    TevraJob *job;
    char title[32];
    size_t i;
    int failures = 0;

    if (!dll) { puts("exporthost: TEVRA.DLL not loaded"); return 1; }
    for (i = 0; i < sizeof exports / sizeof exports[0]; i++) {
        const ExportRow *e = &exports[i];
        AnyFn byName = (AnyFn)GetProcAddress(dll, e->name);
        AnyFn byOrdinal = (AnyFn)GetProcAddress(dll, MAKEINTRESOURCEA(e->ordinal));
        if (!byName || Bound(e->imported) != byName || byOrdinal != byName) {
            printf("exporthost: %s (ordinal %d) bound wrongly\n", e->name, e->ordinal);
            failures++;
        }
    }

    /* And the bound functions work: a job's life through the imports. */
    job = TevraCreateJob(NULL, NULL);
    if (!job) { puts("exporthost: no job"); return 1; }
    failures += TevraTagSet(job, TevraTagTitle, (LONG_PTR)"Installed host") != 0;
    failures += TevraTagGet(job, TevraTagTitle, title) != 0 || strcmp(title, "Installed host") != 0;
    failures += TevraStartJob(job) != 0;
    failures += TevraFreeJob(job) != 0;

    printf("exporthost: %s\n", failures ? "FAILED" : "ok");
    return failures != 0;
}
