// The ABI a host links against: names, ordinals, imports, null jobs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>
#include <algorithm>
#include <string>
#include "pe.h"
#include "tagread.h"
#include "tevra.h"

namespace {

struct OrdinalRow { WORD ordinal; const char* name; };
// ordinal name
const OrdinalRow kOrdinals[] = {
    {  2, "TevraNewJob" },        {  3, "TevraFreeJob" },
    {  4, "TevraStartJob" },      {  5, "TevraSetDefault" },
    {  6, "TevraTagSet" },        {  7, "TevraTagGet" },
    {  8, "TevraPagePrepare" },   {  9, "TevraPageAbort" },
    { 10, "TevraPageFinish" },    { 11, "TevraSheetDlg" },
    { 12, "TevraSheetDlgProc" },  { 13, "TevraErrorDlg" },
    { 14, "TevraErrorDlgProc" },  { 15, "TevraPageLoadState" },
    { 16, "TevraPageSaveState" }, { 17, "TevraLoadOptions" },
    { 18, "TevraSaveOptions" },   { 19, "TevraPageCheck" },
    { 20, "TevraCheckForPage" },  { 21, "TevraCreateJob" },
};

TEST(Exports, EachOrdinalIsItsUndecoratedName)
{
    HMODULE dll = LoadLibraryA("TEVRA.DLL");
    ASSERT_NE(dll, nullptr);
    for (const OrdinalRow& row : kOrdinals) {
        SCOPED_TRACE(row.name);
        FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(row.ordinal));
        ASSERT_NE(byOrdinal, nullptr);
        EXPECT_EQ(byOrdinal, GetProcAddress(dll, row.name));
    }
    EXPECT_EQ(nullptr, GetProcAddress(dll, MAKEINTRESOURCEA(1)));
    EXPECT_EQ(nullptr, GetProcAddress(dll, "TevraTagSet@12"));
    FreeLibrary(dll);
}

TEST(Exports, NothingElseIsExported)
{
    std::vector<ExportEntry> exports = Exports(TevraModule());
    ASSERT_EQ(20u, exports.size());
    for (const ExportEntry& e : exports) {
        auto row = std::find_if(std::begin(kOrdinals), std::end(kOrdinals),
                                [&](const OrdinalRow& r) { return r.ordinal == e.ordinal; });
        ASSERT_NE(row, std::end(kOrdinals)) << "ordinal " << e.ordinal;
        EXPECT_EQ(row->name, e.name);
    }
}

TEST(Exports, ImportsOnlySystemDlls)
{
    const char* kSystem[] = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll",
                             "comctl32.dll", "version.dll", "msvcrt.dll", "shell32.dll"};
    std::vector<std::string> dlls = ImportedDlls(TevraModule());
    EXPECT_FALSE(dlls.empty());
    for (std::string dll : dlls) {
        std::transform(dll.begin(), dll.end(), dll.begin(), ::tolower);
        EXPECT_NE(std::end(kSystem), std::find(std::begin(kSystem), std::end(kSystem), dll))
            << dll << " is not a Windows system DLL";
    }
}

// The import library binds decorated references to the plain exports: this
// test links through it, so the addresses must be the DLL's own.
TEST(Exports, ImportLibraryBindsToTheDll)
{
    EXPECT_EQ(reinterpret_cast<void*>(&TevraTagSet), reinterpret_cast<void*>(GetProcAddress(TevraModule(), "TevraTagSet")));
    EXPECT_EQ(reinterpret_cast<void*>(&TevraCreateJob), reinterpret_cast<void*>(GetProcAddress(TevraModule(), "TevraCreateJob")));
}

TEST(Exports, NullJobIsRefused)
{
    LONG word = 0x5A5A;
    struct Case { const char* name; LONG result; };
    const Case kCases[] = {
        { "TevraStartJob",      TevraStartJob(nullptr) },
        { "TevraSetDefault",    TevraSetDefault(nullptr) },
        { "TevraTagSet",        TevraTagSet(nullptr, TevraTagPage, 3) },
        { "TevraTagGet",        TevraTagGet(nullptr, TevraTagPage, &word) },
        { "TevraPagePrepare",   TevraPagePrepare(nullptr) },
        { "TevraPageAbort",     TevraPageAbort(nullptr) },
        { "TevraPageFinish",    TevraPageFinish(nullptr) },
        { "TevraSheetDlg",      TevraSheetDlg(nullptr) },
        { "TevraErrorDlg",      TevraErrorDlg(nullptr) },
        { "TevraPageLoadState", TevraPageLoadState(nullptr, "x.ini", nullptr) },
        { "TevraPageSaveState", TevraPageSaveState(nullptr, "x.ini", nullptr) },
        { "TevraLoadOptions",   TevraLoadOptions(nullptr, "x.ini", nullptr) },
        { "TevraSaveOptions",   TevraSaveOptions(nullptr, "x.ini", nullptr) },
        { "TevraCheckForPage",  TevraCheckForPage(nullptr, 1) },
        { "TevraNewJob",        TevraNewJob(nullptr) },
    };
    for (const Case& c : kCases) EXPECT_EQ(StatusInvalidParameter, c.result) << c.name;
    EXPECT_EQ(0x5A5A, word);
    EXPECT_EQ(0, TevraFreeJob(nullptr));
}

// ---- what a host of each width sees -----------------------------------------

const bool kWide = sizeof(void*) == 8;

// The records and words a host shares with the library, in each width: the
// 32-bit column is the layout 32-bit hosts were built against.
struct LayoutRow { const char* what; size_t got, bytes32, bytes64; };

TEST(Abi, RecordsAndWordsHaveTheirWidthsLayout)
{
    const LayoutRow kRows[] = {
        // what                         this build                          32  64
        { "sizeof DriverPipe",          sizeof(DriverPipe),                 12, 24 },
        { "DriverPipe.Entry at",        offsetof(DriverPipe, Entry),         0,  0 },
        { "DriverPipe.Reserved at",     offsetof(DriverPipe, Reserved),      4,  8 },
        { "DriverPipe.Context at",      offsetof(DriverPipe, Context),       8, 16 },
        { "a tag's value (LONG_PTR)",   sizeof(LONG_PTR),                    4,  8 },
        { "a number (LONG)",            sizeof(LONG),                        4,  4 },
        { "a callback",                 sizeof(::SheetDlgFn),                4,  8 },
        { "a driver entry",             sizeof(DriverEntryFn),               4,  8 },
    };
    for (const LayoutRow& row : kRows)
        EXPECT_EQ(kWide ? row.bytes64 : row.bytes32, row.got) << row.what;
}

// TevraTagGet writes a whole LONG_PTR for the pointer-sized tags and one LONG
// for every number, and never a byte more; a number set through the LONG_PTR
// keeps its low 32 bits.
TEST(Abi, EachTagIsReadAndWrittenAtItsWidth)
{
    TevraJob* job = nullptr;
    ASSERT_EQ(0, TevraNewJob(&job));
    const LONG_PTR address = static_cast<LONG_PTR>(kWide ? 0x0123456789ABCDE0LL : 0x012345E0L);
    const LONG_PTR number = static_cast<LONG_PTR>(kWide ? 0x7700000001020304LL : 0x01020304L);
    for (LONG tag = 1; tag <= TevraTagBatchDetectEnabled; ++tag) {
        if (tag == TevraTagTitle || tag == TevraTagHelpFile) continue;   // texts: copied
        SCOPED_TRACE(tag);
        unsigned char cell[16];
        memset(cell, 0xA5, sizeof cell);
        if (tag == TevraTagTextBuffer) {
            ASSERT_EQ(0, TevraTagGet(job, tag, cell));
        } else {
            LONG_PTR set = PointerSizedTag(tag) ? address : tag == TevraTagRunState ? 2 : number;
            ASSERT_EQ(0, TevraTagSet(job, tag, set));
            ASSERT_EQ(0, TevraTagGet(job, tag, cell));
            LONG_PTR whole = 0;
            memcpy(&whole, cell, PointerSizedTag(tag) ? sizeof(LONG_PTR) : sizeof(LONG));
            EXPECT_EQ(PointerSizedTag(tag) ? set : static_cast<LONG>(set), whole);
        }
        size_t width = PointerSizedTag(tag) ? sizeof(LONG_PTR) : sizeof(LONG);
        for (size_t i = width; i < sizeof cell; ++i) EXPECT_EQ(0xA5, cell[i]) << "byte " << i;
    }
    // The callbacks and pipe set above are no real ones: the job lets them
    // go before it is freed.
    TevraSetDefault(job);
    TevraFreeJob(job);
}

// The driver gets its context back whole, and a read's value is the whole
// address of the answer word.
LONG_PTR seenContext;
LONG WINAPI ContextEntry(LONG_PTR context, LONG msg, LONG, LONG_PTR value)
{
    seenContext = context;
    if (msg == MsgGetTag && value) *reinterpret_cast<LONG*>(value) = 0;   // no capabilities
    return 0;
}

TEST(Abi, DriverEntryGetsPointerSizedWords)
{
    const LONG_PTR context = static_cast<LONG_PTR>(kWide ? 0x7654321012345678LL : 0x12345678L);
    DriverPipe pipe{ContextEntry, 0, context};
    TevraJob* job = TevraCreateJob(&pipe, nullptr);
    ASSERT_NE(nullptr, job);
    seenContext = 0;
    EXPECT_EQ(0, TevraCheckForPage(job, 1));
    EXPECT_EQ(context, seenContext);
    TevraFreeJob(job);
}

}  // namespace
