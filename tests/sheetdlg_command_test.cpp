// The sheet dialog's commands, driven as an operator would: the page-count
// checks and their message boxes, the driver writes and the commit of
// Continue, the paper checks with their OK and Cancel paths, Stop, the side
// and page-count radios, paper-source changes, Help, Options and About.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "fakedriver.h"
#include "host.h"
#include "operator.h"
#include "pe.h"
#include "tevra.h"
#include "../src/tevradlg.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

// A feeder scanner with a flatbed, set to its feeder, the job in the middle
// of a stack of fronts.  Paper sensing is the test's choice.
struct Station {
    FakeDriver driver;
    DialogOwner owner;
    Host host{driver, owner.Handle()};
    Operator op;

    explicit Station(bool sensing = true)
    {
        driver.SetTag(TagCapabilities, CapFeeder | CapFlatbed | (sensing ? CapPaperSensing : 0));
        driver.SetTag(TagPaperSource, PaperSourceFeeder);
        driver.SetChoices(TagPaperSource, {PaperSourceFeeder});
        driver.SetChoices(TagBatchDetect, {0, 1, 2, 3, 4, 5, 6});
        driver.SetChoices(TagScanAhead, {0, 1});
        driver.SetPaperStatus({PaperPresentBit});
        Sheet(5, 5);
    }
    void Sheet(int32_t page, int32_t next, int32_t stop = 0)
    {
        host.Set(TevraTagPage, page);
        host.Set(TevraTagNext, next);
        host.Set(TevraTagStop, stop);
    }
    LONG Run() { return TevraSheetDlg(host.Job()); }
    std::vector<DriverCall> Writes() const { return driver.CallsOf(MsgSetTag); }
    size_t PaperChecks() const { return driver.CallsOf(MsgPaperStatus).size(); }
};

// The text of a message box (its static controls).
std::string BoxText(HWND box)
{
    std::string text;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == "Static") text += WindowText(child);
    return text;
}

// A message box step: checks caption and text, answers with `button`.
Operator::Step Answer(const char* caption, const char* text, int button)
{
    return [caption, text, button](HWND box) {
        EXPECT_EQ(caption, WindowText(box));
        EXPECT_THAT(BoxText(box), HasSubstr(text));
        Click(box, button);
    };
}

// ---- page count -----------------------------------------------------------

const char* const kNotANumber = "You must enter a number in the sheet count box before continuing.";
const char* const kRange = "The number of pages must be between 1 and 9999.";
const char* const kEven = "Page count must be an even number when scanning in duplex mode.";

struct CountCase {
    const char* name;
    const char* typed;
    int32_t source;
    const char* message;      // null: accepted
    int32_t pagesToScan;      // the job's, when accepted
    int32_t driverCount;      // TagPageCount written, when accepted
};

const CountCase kCountCases[] = {
    // name           typed     source  message      job   driver
    { "Empty",        "",       3,      kNotANumber, 0,    0 },
    { "Letters",      "ten",    3,      kNotANumber, 0,    0 },
    { "Zero",         "0",      3,      kRange,      0,    0 },
    { "Negative",     "-5",     3,      kRange,      0,    0 },
    { "TooMany",      "10000",  3,      kRange,      0,    0 },
    { "Most",         "9999",   3,      nullptr,     9999, 9999 },
    { "One",          "1",      3,      nullptr,     1,    0 },
    { "OddDuplex",    "3",      4,      kEven,       0,    0 },
    { "EvenDuplex",   "4",      4,      nullptr,     4,    4 },
};

class PageCountCheck : public testing::TestWithParam<CountCase> {};

TEST_P(PageCountCheck, StopsContinueUntilTheCountIsValid)
{
    const CountCase& c = GetParam();
    Station st(false);   // no sensing: the count box is the operator's
    st.driver.SetTag(TagPaperSource, c.source);
    st.driver.SetChoices(TagPaperSource, {PaperSourceFeeder, PaperSourceDuplex});
    st.host.Set(TevraTagPagesToScan, 0x5A5A);
    st.op.Then([&c](HWND dlg) {
        EXPECT_TRUE(Enabled(dlg, IDC_PAGECOUNT));
        Type(dlg, IDC_PAGECOUNT, c.typed);
        Click(dlg, IDC_CONTINUE);
    });
    if (c.message) {
        st.op.Then(Answer("Page Count Error", c.message, IDOK));
        st.op.Then([](HWND dlg) {
            Later([dlg] {
                EXPECT_EQ(GetDlgItem(dlg, IDC_PAGECOUNT), GetFocus());
                EXPECT_TRUE(Enabled(dlg, IDC_CONTINUE));
                Click(dlg, IDC_STOPSCANNING);
            });
        });
        EXPECT_EQ(TevraStop, st.Run());
        EXPECT_EQ(0x5A5A, st.host.Get(TevraTagPagesToScan));
        EXPECT_TRUE(st.driver.CallsOf(MsgPaperStatus).empty());
    } else {
        EXPECT_EQ(TevraScan, st.Run());
        EXPECT_EQ(c.pagesToScan, st.host.Get(TevraTagPagesToScan));
        EXPECT_EQ(Set(TagPageCount, c.driverCount), st.Writes().front());
    }
    EXPECT_EQ(0, st.op.Unscripted());
}

INSTANTIATE_TEST_SUITE_P(All, PageCountCheck, testing::ValuesIn(kCountCases),
    [](const testing::TestParamInfo<CountCase>& i) { return std::string(i.param.name); });

// ---- Continue: writes and commit ---------------------------------------------

TEST(SheetContinue, WritesTheChoicesAndCommits)
{
    Station st;
    st.op.Then([](HWND dlg) {
        EXPECT_TRUE(Checked(dlg, IDC_ALLSHEETS));
        Click(dlg, IDC_OPTIONS);
        Later([dlg] {
            Click(dlg, IDC_SCANAHEAD);
            // Value 5 has the text of value 2: the entry still means 5.
            ChooseComboItem(dlg, IDC_BATCHDETECT, 5);
            Click(dlg, IDC_CONTINUE);
        });
    });
    st.host.Set(TevraTagUseFeeder, 0);
    EXPECT_EQ(TevraScan, st.Run());
    const DriverCall kWrites[] = {
        Set(TagPageCount, 0), Set(TagScanAhead, 1), Set(TagPaperSource, PaperSourceFeeder),
        Set(TagBatchDetect, 5),
    };
    EXPECT_THAT(st.Writes(), ElementsAreArray(kWrites));
    EXPECT_EQ(-1, st.host.Get(TevraTagPagesToScan));
    EXPECT_EQ(5, st.host.Get(TevraTagPage));
    EXPECT_EQ(1, st.host.Get(TevraTagUseFeeder));
}

TEST(SheetContinue, BackOfSheetStartsTheBacks)
{
    Station st;
    st.op.Then([](HWND dlg) {
        Click(dlg, IDC_BACK);
        Later([dlg] {
            EXPECT_EQ("4", ControlText(dlg, IDC_PAGECOUNT));
            EXPECT_FALSE(Enabled(dlg, IDC_ALLSHEETS));
            EXPECT_FALSE(Enabled(dlg, IDC_PAGECOUNT));
            EXPECT_TRUE(Checked(dlg, IDC_NUMPAGES));
            Click(dlg, IDC_CONTINUE);
        });
    });
    EXPECT_EQ(TevraScan, st.Run());
    EXPECT_EQ(-4, st.host.Get(TevraTagPage));   // the back of sheet 4
    EXPECT_EQ(4, st.host.Get(TevraTagPagesToScan));
}

TEST(SheetContinue, FrontAgainChoosesAllSheetsOnASensingFeeder)
{
    Station st;
    st.op.Then([](HWND dlg) {
        Click(dlg, IDC_NUMPAGES);
        Click(dlg, IDC_BACK);
        Click(dlg, IDC_FRONT);
        Later([dlg] {
            EXPECT_TRUE(Checked(dlg, IDC_ALLSHEETS));
            EXPECT_FALSE(Enabled(dlg, IDC_PAGECOUNT));
            Click(dlg, IDC_CONTINUE);
        });
    });
    EXPECT_EQ(TevraScan, st.Run());
    EXPECT_EQ(-1, st.host.Get(TevraTagPagesToScan));
    EXPECT_EQ(5, st.host.Get(TevraTagPage));
}

// On the flatbed the front radio leaves the page count as shown: one page.
TEST(SheetContinue, FrontOnTheFlatbedKeepsTheCount)
{
    Station st;
    st.driver.SetTag(TagPaperSource, PaperSourceFlatbed);
    st.driver.SetChoices(TagPaperSource, {PaperSourceFlatbed, PaperSourceFeeder});
    st.driver.SetPaperStatus({PaperFeederEmpty});
    st.op.Then([](HWND dlg) {
        Click(dlg, IDC_FRONT);
        Later([dlg] {
            EXPECT_TRUE(Checked(dlg, IDC_NUMPAGES));
            Click(dlg, IDC_CONTINUE);
        });
    });
    EXPECT_EQ(TevraScan, st.Run());
    EXPECT_EQ(1, st.host.Get(TevraTagPagesToScan));
    EXPECT_EQ(0, st.host.Get(TevraTagUseFeeder));
}

// ---- Continue: paper checks -----------------------------------------------------

const char* const kRemove = "Remove pages in feeder to scan from the flatbed.";
const char* const kAdd = "Add pages to the feeder and select 'OK' to begin scanning.";

TEST(SheetContinue, FlatbedWaitsUntilTheFeederIsEmpty)
{
    Station st;
    st.driver.SetTag(TagPaperSource, PaperSourceFlatbed);   // value 2 not listed
    st.driver.SetPaperStatus({PaperPresentBit, PaperFeederEmpty});
    st.op.Then([](HWND dlg) { Click(dlg, IDC_CONTINUE); });
    st.op.Then(Answer("Paper Source Problem", kRemove, IDOK));
    st.op.Then([](HWND) {});   // back in the dialog, which then closes
    EXPECT_EQ(TevraScan, st.Run());
    EXPECT_EQ(3u, st.PaperChecks());   // paper, empty, and the last check
    EXPECT_EQ(0, st.op.Unscripted());
}

TEST(SheetContinue, FlatbedCancelGoesBackToTheSettings)
{
    Station st;
    st.driver.SetTag(TagPaperSource, PaperSourceFlatbed);
    st.op.Then([](HWND dlg) { Click(dlg, IDC_CONTINUE); });
    st.op.Then(Answer("Paper Source Problem", kRemove, IDCANCEL));
    st.op.Then([](HWND dlg) {
        Later([dlg] {
            EXPECT_FALSE(Enabled(dlg, IDC_OPTIONS));
            EXPECT_TRUE(Enabled(dlg, IDC_PAPERSOURCE));
            EXPECT_EQ(GetDlgItem(dlg, IDC_PAPERSOURCE), GetFocus());
            EXPECT_TRUE(Enabled(dlg, IDC_CONTINUE));
            Click(dlg, IDC_STOPSCANNING);
        });
    });
    EXPECT_EQ(TevraStop, st.Run());
    EXPECT_EQ(0, st.op.Unscripted());
}

TEST(SheetContinue, ListedFlatbedMakesOneCheck)
{
    Station st;
    st.driver.SetTag(TagPaperSource, PaperSourceFlatbed);
    st.driver.SetChoices(TagPaperSource, {PaperSourceFlatbed, PaperSourceFeeder});
    st.op.Then([](HWND dlg) { Click(dlg, IDC_CONTINUE); });
    EXPECT_EQ(TevraScan, st.Run());
    EXPECT_EQ(1u, st.PaperChecks());
}

TEST(SheetContinue, SensingFeederWaitsForPaper)
{
    Station st;
    st.driver.SetPaperStatus({PaperFeederEmpty, PaperPresentBit});
    st.op.Then([](HWND dlg) { Click(dlg, IDC_CONTINUE); });
    st.op.Then(Answer("Paper Source Problem", kAdd, IDOK));
    st.op.Then([](HWND) {});
    EXPECT_EQ(TevraScan, st.Run());
    EXPECT_EQ(2u, st.PaperChecks());
}

TEST(SheetContinue, SensingFeederCancel)
{
    Station st;
    st.driver.SetPaperStatus({PaperFeederEmpty});
    st.op.Then([](HWND dlg) { Click(dlg, IDC_CONTINUE); });
    st.op.Then(Answer("Paper Source Problem", kAdd, IDCANCEL));
    st.op.Then([](HWND dlg) {
        Later([dlg] {
            EXPECT_EQ(GetDlgItem(dlg, IDC_PAPERSOURCE), GetFocus());
            Click(dlg, IDC_STOPSCANNING);
        });
    });
    EXPECT_EQ(TevraStop, st.Run());
}

TEST(SheetContinue, FailedPaperCheckEndsTheDialog)
{
    struct Case { const char* name; bool sensing; int32_t source; };
    const Case kCases[] = { { "Flatbed", true, PaperSourceFlatbed },
                            { "SensingFeeder", true, PaperSourceFeeder },
                            { "PlainFeeder", false, PaperSourceFeeder } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station st(c.sensing);
        st.driver.SetTag(TagPaperSource, c.source);
        st.op.Then([&st](HWND dlg) {
            st.driver.FailAlways(MsgGetTag, -4321, TagCapabilities);
            Click(dlg, IDC_CONTINUE);
        });
        EXPECT_EQ(StatusDriverFailure, st.Run());
        EXPECT_EQ(StatusDriverFailure, st.host.Get(TevraTagStatus));
        EXPECT_EQ(-4321, st.host.Get(TevraTagDriverError));
        EXPECT_EQ(5, st.host.Get(TevraTagPage));   // nothing committed
    }
}

// ---- Stop ---------------------------------------------------------------------

TEST(SheetStop, PutsBackTheSourceItStartedWith)
{
    struct Case { const char* name; std::function<void(HWND)> stop; };
    const Case kCases[] = {
        { "Button", [](HWND dlg) { Click(dlg, IDC_STOPSCANNING); } },
        { "Escape", [](HWND dlg) { PressKey(dlg, VK_ESCAPE); } },
        { "Close", [](HWND dlg) { CloseCommand(dlg); } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station st;
        st.driver.SetTag(TagPaperSource, PaperSourceAuto);   // resolved to the feeder
        st.driver.SetChoices(TagPaperSource, {PaperSourceFlatbed, PaperSourceFeeder});
        st.op.Then([&c](HWND dlg) {
            Click(dlg, IDC_OPTIONS);
            ChooseComboItem(dlg, IDC_PAPERSOURCE, 0);
            ChooseComboItem(dlg, IDC_PAPERSOURCE, 1);
            ChooseComboItem(dlg, IDC_PAPERSOURCE, 0);
            Later([&c, dlg] { c.stop(dlg); });
        });
        EXPECT_EQ(TevraStop, st.Run());
        const DriverCall kWrites[] = {
            Set(TagPaperSource, 3),   // the resolution
            Set(TagPaperSource, 2), Set(TagPaperSource, 3), Set(TagPaperSource, 2),
            Set(TagPaperSource, 0),
        };
        EXPECT_THAT(st.Writes(), ElementsAreArray(kWrites));
        EXPECT_EQ(PaperSourceAuto, st.driver.Tag(TagPaperSource));
    }
}

// ---- paper-source changes --------------------------------------------------------

TEST(SheetPaperSource, BatchDetectionChoiceComesBackPerKindOfSource)
{
    Station st;
    st.driver.SetChoices(TagPaperSource, {PaperSourceFlatbed, PaperSourceFeeder});
    st.driver.SetTag(TagBatchDetect, 1);
    st.op.Then([](HWND dlg) {
        Click(dlg, IDC_OPTIONS);
        ChooseComboItem(dlg, IDC_BATCHDETECT, 4);
        ChooseComboItem(dlg, IDC_PAPERSOURCE, 0);   // Flatbed
        Later([dlg] {
            EXPECT_EQ(1, ComboSelection(dlg, IDC_BATCHDETECT));   // the driver's mode
            EXPECT_FALSE(Enabled(dlg, IDC_ALLSHEETS));
            EXPECT_FALSE(Enabled(dlg, IDC_PAGECOUNT));
            EXPECT_TRUE(Checked(dlg, IDC_NUMPAGES));
            EXPECT_EQ("1", ControlText(dlg, IDC_PAGECOUNT));
            ChooseComboItem(dlg, IDC_BATCHDETECT, 6);
            ChooseComboItem(dlg, IDC_PAPERSOURCE, 1);   // Feeder
            Later([dlg] {
                EXPECT_EQ(4, ComboSelection(dlg, IDC_BATCHDETECT));
                EXPECT_TRUE(Checked(dlg, IDC_ALLSHEETS));
                EXPECT_TRUE(Enabled(dlg, IDC_ALLSHEETS));
                ChooseComboItem(dlg, IDC_PAPERSOURCE, 0);
                Later([dlg] {
                    EXPECT_EQ(6, ComboSelection(dlg, IDC_BATCHDETECT));
                    Click(dlg, IDC_STOPSCANNING);
                });
            });
        });
    });
    EXPECT_EQ(TevraStop, st.Run());
}

// List texts map back to driver values: both feeder texts send 3, and a
// text no row knows sends 0 and counts as a feeder.
TEST(SheetPaperSource, TextsMapToValues)
{
    Station st;
    st.driver.SetChoices(TagPaperSource, {PaperSourceFeeder, PaperSourceDuplex, PaperSourceTransparency});
    st.op.Then([](HWND dlg) {
        Click(dlg, IDC_OPTIONS);
        HWND list = GetDlgItem(dlg, IDC_PAPERSOURCE);
        EXPECT_THAT(ComboItems(dlg, IDC_PAPERSOURCE),
                    ElementsAre("Flatbed", "Feeder (single sided)", "Flatbed Transparency",
                                "Feeder (double sided)"));
        for (int i = 0; i < 4; ++i) ChooseComboItem(dlg, IDC_PAPERSOURCE, i);
        Later([dlg, list] {
            // A text some other hand put into the list.
            SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Scanner Tray"));
            ChooseComboItem(dlg, IDC_PAPERSOURCE, 4);
            Later([dlg] {
                EXPECT_TRUE(Enabled(dlg, IDC_ALLSHEETS));   // counted as a feeder
                Click(dlg, IDC_STOPSCANNING);
            });
        });
    });
    EXPECT_EQ(TevraStop, st.Run());
    const DriverCall kWrites[] = {
        Set(TagPaperSource, 2), Set(TagPaperSource, 3), Set(TagPaperSource, 1),
        Set(TagPaperSource, 4), Set(TagPaperSource, 0), Set(TagPaperSource, 3),
    };
    EXPECT_THAT(st.Writes(), ElementsAreArray(kWrites));
}

// ---- Help, About ---------------------------------------------------------------------

struct HelpCall { HWND owner; std::string file; UINT command; ULONG_PTR data; };
std::vector<HelpCall> helpCalls;
BOOL WINAPI FakeWinHelp(HWND owner, LPCSTR file, UINT command, ULONG_PTR data)
{
    helpCalls.push_back({owner, file ? file : "(null)", command, data});
    return TRUE;
}

TEST(SheetHelp, OpensTheWholeHelpFileAtTheContext)
{
    helpCalls.clear();
    ImportPatch help(TevraModule(), "user32.dll", "WinHelpA", reinterpret_cast<void*>(&FakeWinHelp));
    ASSERT_TRUE(help.Active());
    Station st;
    std::string file = "C:\\help\\" + std::string(190, 'h') + ".hlp";
    st.host.Set(TevraTagHelpFile, Word(file.c_str()));
    st.host.Set(TevraTagHelpContext, 4711);
    st.op.Then([](HWND dlg) {
        Click(dlg, IDC_HELPBUTTON);
        Later([dlg] { Click(dlg, IDC_STOPSCANNING); });
    });
    EXPECT_EQ(TevraStop, st.Run());
    ASSERT_EQ(1u, helpCalls.size());
    EXPECT_EQ(st.owner.Handle(), helpCalls[0].owner);
    EXPECT_EQ(file, helpCalls[0].file);
    EXPECT_EQ(static_cast<UINT>(HELP_CONTEXT), helpCalls[0].command);
    EXPECT_EQ(4711u, helpCalls[0].data);
}

TEST(SheetAbout, SystemMenuItemShowsTheVersionLines)
{
    Station st;
    char version[128] = "";
    LoadStringA(TevraModule(), 128, version, sizeof version);
    char notice[128] = "";
    LoadStringA(TevraModule(), 130, notice, sizeof notice);
    st.op.Then([](HWND dlg) {
        HMENU menu = GetSystemMenu(dlg, FALSE);
        char item[64] = "";
        EXPECT_GT(GetMenuStringA(menu, IDM_ABOUT, item, sizeof item, MF_BYCOMMAND), 0);
        EXPECT_STREQ("About...", item);
        PostMessageA(dlg, WM_SYSCOMMAND, IDM_ABOUT, 0);
    });
    st.op.Then([&](HWND box) {
        EXPECT_EQ("About", WindowText(box));
        // Without the HALMOND module the middle line is empty.
        EXPECT_EQ(std::string(version) + "\n\n" + notice, BoxText(box));
        Click(box, IDOK);
    });
    st.op.Then([](HWND dlg) { Later([dlg] { Click(dlg, IDC_STOPSCANNING); }); });
    EXPECT_EQ(TevraStop, st.Run());
    EXPECT_EQ(0, st.op.Unscripted());
}

}  // namespace
