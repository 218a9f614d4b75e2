// The ABI a host links against: names, ordinals, imports, null jobs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include "pe.h"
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

}  // namespace
