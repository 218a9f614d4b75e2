// The sheet callback before its dialog: refusals, the record's preparation
// and its driver traffic, the paper-source resolution, and the shortcut that
// starts a stack without the dialog.  Where the dialog would open, the
// driver fails the scanner-name request, so the dialog ends with -3 before
// it is shown and the log ends at that request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "fakedriver.h"
#include "host.h"
#include "pe.h"
#include "tevra.h"

using testing::ElementsAreArray;

namespace {

const int32_t kNameFailure = -4711;

// A real top-level window: the dialog needs a live owner.
class Owner {
public:
    Owner()
    {
        hwnd_ = CreateWindowA("STATIC", "owner", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                              nullptr, nullptr, nullptr, nullptr);
    }
    ~Owner() { DestroyWindow(hwnd_); }
    HWND Handle() const { return hwnd_; }
private:
    HWND hwnd_;
};

// A driver whose scanner name cannot be read: the dialog never shows.
void NoDialog(FakeDriver& driver)
{
    driver.FailAlways(MsgGetScannerName, kNameFailure);
}

TEST(SheetCallback, NoParentWindowDoesNothing)
{
    FakeDriver driver;
    Host host(driver, nullptr);
    host.Set(TevraTagStatus, 0x5A5A);
    LocalMemoryWatch watch(LocalMemoryWatch::Unlimited);
    EXPECT_EQ(StatusNoParentWindow, TevraSheetDlg(host.Job()));
    EXPECT_EQ(0, watch.Allocs());
    EXPECT_TRUE(driver.Calls().empty());
    EXPECT_EQ(0x5A5A, host.Get(TevraTagStatus));
}

// The record comes from the process heap: the first HeapAlloc of the
// library fails while this is live.
int heapCalls = 0;
LPVOID WINAPI FailingHeapAlloc(HANDLE, DWORD, SIZE_T)
{
    ++heapCalls;
    return nullptr;
}

TEST(SheetCallback, RecordCannotBeAllocated)
{
    FakeDriver driver;
    Owner owner;
    Host host(driver, owner.Handle());
    heapCalls = 0;
    {
        ImportPatch failure(TevraModule(), "kernel32.dll", "HeapAlloc",
                            reinterpret_cast<void*>(&FailingHeapAlloc));
        ASSERT_TRUE(failure.Active());
        EXPECT_EQ(StatusDriverFailure, TevraSheetDlg(host.Job()));
    }
    EXPECT_EQ(1, heapCalls);
    EXPECT_EQ(StatusDriverFailure, host.Get(TevraTagStatus));
    EXPECT_EQ(DriverCodeNoMemory, host.Get(TevraTagDriverError));
    EXPECT_TRUE(driver.Calls().empty());
}

// Counts the library's heap blocks while it is live.
struct HeapWatch {
    HeapWatch();
    ~HeapWatch() { live = nullptr; }
    static LPVOID WINAPI Alloc(HANDLE heap, DWORD flags, SIZE_T size)
    {
        ++live->allocs;
        return HeapAlloc(heap, flags, size);
    }
    static BOOL WINAPI Free(HANDLE heap, DWORD flags, LPVOID block)
    {
        ++live->frees;
        return HeapFree(heap, flags, block);
    }
    int allocs = 0, frees = 0;
    static HeapWatch* live;
    ImportPatch alloc, free;
};
HeapWatch* HeapWatch::live = nullptr;
HeapWatch::HeapWatch()
    : alloc(TevraModule(), "kernel32.dll", "HeapAlloc", reinterpret_cast<void*>(&HeapWatch::Alloc)),
      free(TevraModule(), "kernel32.dll", "HeapFree", reinterpret_cast<void*>(&HeapWatch::Free))
{
    live = this;
    EXPECT_TRUE(alloc.Active() && free.Active());
}

// Every record that was taken is given back, on each way out.
TEST(SheetCallback, RecordIsFreedOnEveryPath)
{
    FakeDriver driver;
    Owner owner;
    Host host(driver, owner.Handle());
    NoDialog(driver);
    HeapWatch watch;
    EXPECT_EQ(StatusDriverFailure, TevraSheetDlg(host.Job()));   // from the dialog
    driver.FailNext(MsgGetTag, -7, TagCapabilities);
    EXPECT_EQ(StatusDriverFailure, TevraSheetDlg(host.Job()));   // from the preparation
    host.Set(TevraTagStatus, StatusMissingPages);
    EXPECT_EQ(StatusMissingPages, TevraSheetDlg(host.Job()));    // early return
    EXPECT_EQ(3, watch.allocs);
    EXPECT_EQ(3, watch.frees);
}

TEST(SheetCallback, CapabilityReadFailureEndsPreparation)
{
    FakeDriver driver;
    Owner owner;
    Host host(driver, owner.Handle());
    driver.SetTag(TagPaperSource, PaperSourceFeeder);
    driver.SetChoices(TagPaperSource, {PaperSourceFlatbed, PaperSourceFeeder});
    driver.FailNext(MsgGetTag, -1234, TagCapabilities);
    EXPECT_EQ(StatusDriverFailure, TevraSheetDlg(host.Job()));
    EXPECT_EQ(StatusDriverFailure, host.Get(TevraTagStatus));
    EXPECT_EQ(-1234, host.Get(TevraTagDriverError));
    const DriverCall kExpected[] = {
        Get(TagPaperSource), Count(TagPaperSource),
        Choice(TagPaperSource, 1), Choice(TagPaperSource, 0),
        Get(TagCapabilities),
    };
    EXPECT_THAT(driver.Calls(), ElementsAreArray(kExpected));
}

TEST(SheetCallback, NegativeStatusIsPassedOnWithoutDialog)
{
    FakeDriver driver;
    Owner owner;
    Host host(driver, owner.Handle());
    driver.SetTag(TagCapabilities, CapFeeder | CapFlatbed);
    driver.SetTag(TagPaperSource, PaperSourceFlatbed);
    host.Set(TevraTagStatus, StatusMissingPages);
    EXPECT_EQ(StatusMissingPages, TevraSheetDlg(host.Job()));
    const DriverCall kExpected[] = {
        Get(TagPaperSource), Count(TagPaperSource), Get(TagCapabilities),
    };
    EXPECT_THAT(driver.Calls(), ElementsAreArray(kExpected));
}

// A dialog that fails while it opens reports the driver's code.
TEST(SheetCallback, DialogFailureReportsDriverCode)
{
    FakeDriver driver;
    Owner owner;
    Host host(driver, owner.Handle());
    NoDialog(driver);
    EXPECT_EQ(StatusDriverFailure, TevraSheetDlg(host.Job()));
    EXPECT_EQ(StatusDriverFailure, host.Get(TevraTagStatus));
    EXPECT_EQ(kNameFailure, host.Get(TevraTagDriverError));
}

// ---- paper-source resolution ------------------------------------------------

struct SourceCase {
    const char* name;
    int32_t source;           // the driver's TagPaperSource
    bool sourceReadFails;
    int32_t caps;
    std::vector<int32_t> allowed;
    int32_t useFeeder;
    std::vector<DriverCall> resolution;   // traffic after the capability read
    int32_t wantSource;       // the driver's TagPaperSource when the dialog opens
    int32_t wantUseFeeder;
};

const SourceCase kSourceCases[] = {
    // name              source  fails  caps                   allowed  useFeeder  traffic                                            source  useFeeder
    { "AutoToFeeder",    0,      false, CapFeeder,             {2, 3},  1, {Get(TagCapabilities), Set(TagPaperSource, 3)},  3,      1 },
    { "AutoToFlatbed",   0,      false, CapFeeder | CapFlatbed, {2, 3}, 0, {Get(TagCapabilities), Set(TagPaperSource, 2)},  2,      0 },
    { "FeederNotAllowed", 0,     false, CapFeeder,             {2},     1, {Get(TagCapabilities)},                          0,      1 },
    { "FlatbedNotAllowed", 0,    false, CapFeeder,             {3},     0, {Get(TagCapabilities)},                          0,      0 },
    { "NoFeederClearsUseFeeder", 0, false, CapFlatbed,         {2, 3},  1, {Get(TagCapabilities)},                          0,      0 },
    { "UnknownSource",   9,      false, CapFeeder,             {3},     1, {Get(TagCapabilities), Set(TagPaperSource, 3)},  3,      1 },
    // A source that cannot be read is the operator's to choose: a duplex
    // feeder is not switched to its single-sided side behind their back.
    { "ReadFailsWritesNothing", 4, true, CapFeeder,            {3, 4},  1, {Get(TagCapabilities)},                          4,      1 },
    { "Transparency",    1,      false, CapFeeder,             {1, 3},  1, {},                                              1,      1 },
    { "Flatbed",         2,      false, CapFeeder,             {2, 3},  1, {},                                              2,      1 },
    { "Source5",         5,      false, 0,                     {},      1, {},                                              5,      1 },
    { "Source6",         6,      false, 0,                     {},      1, {},                                              6,      1 },
};

class SourceResolution : public testing::TestWithParam<SourceCase> {};

TEST_P(SourceResolution, WritesTheDefiniteSource)
{
    const SourceCase& c = GetParam();
    FakeDriver driver;
    Owner owner;
    Host host(driver, owner.Handle());
    NoDialog(driver);
    driver.SetTag(TagPaperSource, c.source);
    driver.SetTag(TagCapabilities, c.caps);
    driver.SetChoices(TagPaperSource, c.allowed);
    if (c.sourceReadFails) driver.FailNext(MsgGetTag, -9, TagPaperSource);
    host.Set(TevraTagUseFeeder, c.useFeeder);

    EXPECT_EQ(StatusDriverFailure, TevraSheetDlg(host.Job()));

    std::vector<DriverCall> want = {Get(TagPaperSource), Count(TagPaperSource)};
    for (int i = static_cast<int>(c.allowed.size()) - 1; i >= 0; --i)
        want.push_back(Choice(TagPaperSource, i));
    want.push_back(Get(TagCapabilities));
    want.insert(want.end(), c.resolution.begin(), c.resolution.end());
    want.push_back(ScannerName());
    EXPECT_THAT(driver.Calls(), ElementsAreArray(want));
    EXPECT_EQ(c.wantSource, driver.Tag(TagPaperSource));
    EXPECT_EQ(c.wantUseFeeder, host.Get(TevraTagUseFeeder));
}

INSTANTIATE_TEST_SUITE_P(All, SourceResolution, testing::ValuesIn(kSourceCases),
    [](const testing::TestParamInfo<SourceCase>& i) { return std::string(i.param.name); });

// ---- shortcut ---------------------------------------------------------------

// A scanner that senses paper in its feeder, a job that allows auto start.
void ShortcutSetup(FakeDriver& driver, Host& host)
{
    driver.SetTag(TagCapabilities, CapFeeder | CapPaperSensing);
    driver.SetTag(TagPaperSource, PaperSourceFeeder);
    driver.SetChoices(TagPaperSource, {PaperSourceFeeder});
    driver.SetPaperStatus({PaperPresentBit});
    host.Set(TevraTagAutoStart, 1);
    host.Set(TevraTagPaperPresent, 1);
    host.Set(TevraTagPagesToScan, -1);
}

bool DialogOpened(const FakeDriver& driver)
{
    return !driver.CallsOf(MsgGetScannerName).empty();
}

struct ShortcutCase {
    const char* name;
    int32_t page, stop;
    int32_t autoStart, paperPresent, pagesToScan;
    int32_t paper;            // scripted paper status
    int32_t want;             // callback result
    bool dialog;              // the dialog was opened
    int32_t wantPagesToScan;
};

const ShortcutCase kShortcutCases[] = {
    // name               page  stop  auto  present  pages  paper            want  dialog  pages after
    { "FirstFront",       1,    0,    1,    1,       -1,    PaperPresentBit, 1,    false,  -1 },
    { "FirstBack",        -3,   4,    1,    1,       -1,    PaperPresentBit, 1,    false,  7 },
    { "NoPaperAtCheck",   1,    0,    1,    1,       -1,    PaperFeederEmpty, -3,  true,   -1 },
    { "NotFirstSheet",    2,    0,    1,    1,       -1,    PaperPresentBit, -3,   true,   -1 },
    { "AutoStartOff",     1,    0,    0,    1,       -1,    PaperPresentBit, -3,   true,   -1 },
    { "NoPaperLastTime",  1,    0,    1,    0,       -1,    PaperPresentBit, -3,   true,   -1 },
    { "PageCountSet",     1,    0,    1,    1,       5,     PaperPresentBit, -3,   true,   5 },
};

class Shortcut : public testing::TestWithParam<ShortcutCase> {};

TEST_P(Shortcut, StartsTheStackOnlyWhenEverythingHolds)
{
    const ShortcutCase& c = GetParam();
    FakeDriver driver;
    Owner owner;
    Host host(driver, owner.Handle());
    NoDialog(driver);
    ShortcutSetup(driver, host);
    host.Set(TevraTagPage, c.page);
    host.Set(TevraTagStop, c.stop);
    host.Set(TevraTagAutoStart, c.autoStart);
    host.Set(TevraTagPaperPresent, c.paperPresent);
    host.Set(TevraTagPagesToScan, c.pagesToScan);
    driver.SetPaperStatus({c.paper});

    EXPECT_EQ(c.want, TevraSheetDlg(host.Job()));
    EXPECT_EQ(c.dialog, DialogOpened(driver));
    EXPECT_EQ(c.wantPagesToScan, host.Get(TevraTagPagesToScan));
}

INSTANTIATE_TEST_SUITE_P(All, Shortcut, testing::ValuesIn(kShortcutCases),
    [](const testing::TestParamInfo<ShortcutCase>& i) { return std::string(i.param.name); });

TEST(SheetCallback, ShortcutCheckFailureIsADriverFailure)
{
    FakeDriver driver;
    Owner owner;
    Host host(driver, owner.Handle());
    ShortcutSetup(driver, host);
    driver.FailNext(MsgPaperStatus, -4242);
    EXPECT_EQ(StatusDriverFailure, TevraSheetDlg(host.Job()));
    EXPECT_EQ(-4242, host.Get(TevraTagDriverError));
    EXPECT_FALSE(DialogOpened(driver));
}

// Paper waits, but the source could not be read: which side the stack
// starts on is not known, so the operator is asked.
TEST(SheetCallback, ShortcutWaitsForAnUnreadSource)
{
    FakeDriver driver;
    Owner owner;
    Host host(driver, owner.Handle());
    NoDialog(driver);
    ShortcutSetup(driver, host);
    driver.FailNext(MsgGetTag, -31, TagPaperSource);
    EXPECT_EQ(StatusDriverFailure, TevraSheetDlg(host.Job()));   // from the dialog
    EXPECT_TRUE(DialogOpened(driver));
    EXPECT_TRUE(driver.CallsOf(MsgPaperStatus).empty());
    EXPECT_TRUE(driver.CallsOf(MsgSetTag).empty());
}

// Paper waits but the job already holds a problem: it goes back unseen.
TEST(SheetCallback, ShortcutPassesOnANegativeStatus)
{
    FakeDriver driver;
    Owner owner;
    Host host(driver, owner.Handle());
    ShortcutSetup(driver, host);
    host.Set(TevraTagStatus, StatusExtraPages);
    EXPECT_EQ(StatusExtraPages, TevraSheetDlg(host.Job()));
    EXPECT_EQ(-1, host.Get(TevraTagPagesToScan));
    EXPECT_FALSE(DialogOpened(driver));
}

}  // namespace
