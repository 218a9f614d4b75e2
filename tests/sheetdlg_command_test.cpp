// The sheet dialog's commands, driven as an operator would: the page-count
// checks and their message boxes, the driver writes and the commit of
// Continue, the paper checks with their OK and Cancel paths, Stop, the side
// and page-count radios, paper-source changes, Help, Options and About.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "dlgstation.h"
#include "pe.h"
#include "tevra.h"
#include "../src/tevradlg.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

// A feeder scanner with a flatbed, set to its feeder, the job in the middle
// of a stack of fronts.  Paper sensing is the test's choice.
struct Station : DialogStation {
    // Puts paper in the feeder and places the job on page 5, so that four fronts are already
    // behind it. Tests that need another position, source or paper status set it again before Run.
    explicit Station(bool sensing = true)
    {
        // Written only for the case without sensing: the value names the feeder and the flatbed
        // and nothing else. With sensing the capabilities set up by the base stay as they are.
        if (!sensing) driver.SetTag(TagCapabilities, CapFeeder | CapFlatbed);
        driver.SetChoices(TagPaperSource, {PaperSourceFeeder});
        // The modes are numbered from 0 without gaps, so a list position in the batch-detection
        // box is also the driver's value: entry 5 is written as 5.
        driver.SetChoices(TagBatchDetect, {0, 1, 2, 3, 4, 5, 6});
        // The list holds the answers that successive paper checks receive. Tests that need the
        // status to change between two checks give more than one.
        driver.SetPaperStatus({PaperPresentBit});
        Sheet(5, 5);
    }
};

// The text of a message box (its static controls).
std::string BoxText(HWND box)
{
    // The texts are joined in window order with nothing between them, so callers look for a part
    // of the result unless they know the whole box.
    std::string text;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == "Static") text += WindowText(child);
    return text;
}

// A message box step: checks caption and text, answers with `button`.
Operator::Step Answer(const char* caption, const char* text, int button)
{
    // The lambda keeps the two pointers, not copies of the texts, and runs only later, inside Run.
    // Callers must pass strings that live that long, such as literals or the constants below.
    return [caption, text, button](HWND box) {
        EXPECT_EQ(caption, WindowText(box));
        EXPECT_THAT(BoxText(box), HasSubstr(text));
        Click(box, button);
    };
}

// ---- page count -----------------------------------------------------------

const char* const kNotANumber = "You must enter a number in the sheet count box before continuing.";
const char* const kRange = "The number of pages must be between 1 and 9999.";
// Applies to an even or odd number that is already in range; a lone 1 is accepted on source 3.
const char* const kEven = "Page count must be an even number when scanning in duplex mode.";

// One row per typed count. A row either has a message, and then the last two fields are not looked
// at, or has none, and then both are compared after the scan starts.
struct CountCase {
    const char* name;
    const char* typed;
    int32_t source;
    const char* message;      // null: accepted
    int32_t pagesToScan;      // the job's, when accepted
    // Differs from pagesToScan for a single page: typing 1 gives the job 1 but writes 0 to the
    // driver, while 4 gives 4 to both.
    int32_t driverCount;      // TagPageCount written, when accepted
};

// Covers both ends of the range, with 0 and 10000 just outside and 1 and 9999 just inside. "-5"
// gets the range message, so it is read as a number and not refused as text. The duplex rows use
// source 4, where 3 is refused and 4 accepted.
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

// Refused rows go through the message box, back to the dialog and out by Stop. Accepted rows leave
// the dialog at once with TevraScan.
TEST_P(PageCountCheck, StopsContinueUntilTheCountIsValid)
{
    const CountCase& c = GetParam();
    Station st(false);   // no sensing: the count box is the operator's
    st.driver.SetTag(TagPaperSource, c.source);
    // Source 4 has to be among the driver's choices for the duplex rows; the station itself offers
    // only the feeder.
    st.driver.SetChoices(TagPaperSource, {PaperSourceFeeder, PaperSourceDuplex});
    // A marker no row can produce. If it is still there after a refusal, Continue did not touch
    // the job's count.
    st.host.Set(TevraTagPagesToScan, 0x5A5A);
    st.op.Then([&c](HWND dlg) {
        EXPECT_TRUE(Enabled(dlg, IDC_PAGECOUNT));
        Type(dlg, IDC_PAGECOUNT, c.typed);
        Click(dlg, IDC_CONTINUE);
    });
    if (c.message) {
        st.op.Then(Answer("Page Count Error", c.message, IDOK));
        st.op.Then([](HWND dlg) {
            // The focus and the button are looked at in a deferred call, not in the step itself,
            // because Continue is still finishing its own handling when the box closes.
            Later([dlg] {
                EXPECT_EQ(GetDlgItem(dlg, IDC_PAGECOUNT), GetFocus());
                EXPECT_TRUE(Enabled(dlg, IDC_CONTINUE));
                // A refused count leaves the dialog open, so the script has to end it or Run would
                // not return.
                Click(dlg, IDC_STOPSCANNING);
            });
        });
        EXPECT_EQ(TevraStop, st.Run());
        EXPECT_EQ(0x5A5A, st.host.Get(TevraTagPagesToScan));
        // No paper status was asked for, which fixes the order: the count is checked before the
        // paper is.
        EXPECT_TRUE(st.driver.CallsOf(MsgPaperStatus).empty());
    } else {
        EXPECT_EQ(TevraScan, st.Run());
        EXPECT_EQ(c.pagesToScan, st.host.Get(TevraTagPagesToScan));
        // The page count is the first thing Continue writes, so it is enough to look at the front
        // of the list.
        EXPECT_EQ(Set(TagPageCount, c.driverCount), st.Writes().front());
    }
    // Counts windows that came up without a step to answer them; zero proves that no further
    // message box appeared.
    EXPECT_EQ(0, st.op.Unscripted());
}

// The row's name becomes part of the test's name, so GoogleTest needs each one to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(All, PageCountCheck, testing::ValuesIn(kCountCases),
    [](const testing::TestParamInfo<CountCase>& i) { return std::string(i.param.name); });

// ---- Continue: writes and commit ---------------------------------------------

TEST(SheetContinue, WritesTheChoicesAndCommits)
{
    Station st;
    st.op.Then([](HWND dlg) {
        // On a sensing feeder the dialog starts with all sheets chosen, which is why this test
        // expects a driver count of 0 and a job count of -1.
        EXPECT_TRUE(Checked(dlg, IDC_ALLSHEETS));
        Click(dlg, IDC_OPTIONS);
        // Deferred so that the options opened by the click above are in place before their
        // controls are used.
        Later([dlg] {
            Click(dlg, IDC_SCANAHEAD);
            // Value 5 has the text of value 2: the entry still means 5.
            ChooseComboItem(dlg, IDC_BATCHDETECT, 5);
            Click(dlg, IDC_CONTINUE);
        });
    });
    // Starts from the opposite value, so the 1 found at the end must have been written by
    // Continue.
    st.host.Set(TevraTagUseFeeder, 0);
    EXPECT_EQ(TevraScan, st.Run());
    const DriverCall kWrites[] = {
        Set(TagPageCount, 0), Set(TagScanAhead, 1), Set(TagPaperSource, PaperSourceFeeder),
        Set(TagBatchDetect, 5),
    };
    // The comparison includes order and length: page count, scan-ahead, paper source, batch
    // detection, and no other write.
    EXPECT_THAT(st.Writes(), ElementsAreArray(kWrites));
    // -1 is the job's value for all sheets, paired with the 0 sent to the driver as page count.
    EXPECT_EQ(-1, st.host.Get(TevraTagPagesToScan));
    EXPECT_EQ(5, st.host.Get(TevraTagPage));
    EXPECT_EQ(1, st.host.Get(TevraTagUseFeeder));
}

// With the job on page 5, four fronts have been scanned, so turning the stack over leaves four
// backs. The count is fixed at 4 and both ways of changing it are locked, and the job's Page goes
// to -4, negative for a back.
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
        // Moves away from all sheets first, so that finding it chosen again can only come from the
        // click on the front radio.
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
    // Going to the back and returning leaves no trace in the position: the job is still on page 5.
    EXPECT_EQ(5, st.host.Get(TevraTagPage));
}

// On the flatbed the front radio leaves the page count as shown: one page.
TEST(SheetContinue, FrontOnTheFlatbedKeepsTheCount)
{
    Station st;
    st.driver.SetTag(TagPaperSource, PaperSourceFlatbed);
    // The flatbed is among the driver's choices here, so the paper check cannot put up the box
    // that asks for the feeder to be emptied.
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
    // The commit records the kind of source as well: 0 for the flatbed, where the feeder gives 1.
    EXPECT_EQ(0, st.host.Get(TevraTagUseFeeder));
}

// ---- Continue: paper checks -----------------------------------------------------

const char* const kRemove = "Remove pages in feeder to scan from the flatbed.";
const char* const kAdd = "Add pages to the feeder and select 'OK' to begin scanning.";

// If the flatbed is set but the driver does not list it, paper in the feeder stops Continue. OK
// checks again, and only an empty feeder lets the scan start.
TEST(SheetContinue, FlatbedWaitsUntilTheFeederIsEmpty)
{
    Station st;
    st.driver.SetTag(TagPaperSource, PaperSourceFlatbed);   // value 2 not listed
    // The answers are used in order: the first check finds paper and brings up the box, the check
    // after OK finds the feeder empty.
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
    // The station's own paper status, paper present, is kept, so the check fails and the box comes
    // up.
    st.driver.SetTag(TagPaperSource, PaperSourceFlatbed);
    st.op.Then([](HWND dlg) { Click(dlg, IDC_CONTINUE); });
    st.op.Then(Answer("Paper Source Problem", kRemove, IDCANCEL));
    st.op.Then([](HWND dlg) {
        Later([dlg] {
            // The Options button is disabled once the options are open, so this shows that Cancel
            // opened them to give access to the paper source.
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

// Paper is in the feeder here too, as in the Cancel test, but a flatbed that the driver lists
// needs no empty feeder: one check, no box, and the scan starts.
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
    // The reverse of the flatbed case: empty at first, then filled, so a single OK is enough and
    // two checks are made.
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
    // The feeder stays empty, so only Cancel can lead out of the box; it returns to the
    // paper-source list as it does for the flatbed.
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

// A driver error during the check is not put to the operator. Run returns StatusDriverFailure, the
// job gets the same status together with the driver's own code, and the position stays where it
// was.
TEST(SheetContinue, FailedPaperCheckEndsTheDialog)
{
    // The three rows take the check through its different kinds of source: the flatbed, a feeder
    // that senses paper and one that does not.
    struct Case { const char* name; bool sensing; int32_t source; };
    const Case kCases[] = { { "Flatbed", true, PaperSourceFlatbed },
                            { "SensingFeeder", true, PaperSourceFeeder },
                            { "PlainFeeder", false, PaperSourceFeeder } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station st(c.sensing);
        st.driver.SetTag(TagPaperSource, c.source);
        st.op.Then([&st](HWND dlg) {
            // Set from inside the step, when the dialog is already up. Set any earlier, it would
            // also fail the reads made while the dialog opens, and Continue would not be reached.
            st.driver.FailAlways(MsgGetTag, -4321, TagCapabilities);
            Click(dlg, IDC_CONTINUE);
        });
        EXPECT_EQ(StatusDriverFailure, st.Run());
        EXPECT_EQ(StatusDriverFailure, st.host.Get(TevraTagStatus));
        EXPECT_EQ(-4321, st.host.Get(TevraTagDriverError));
        EXPECT_EQ(5, st.host.Get(TevraTagPage));   // nothing committed
    }
}

// ---- no position leaves only Stop ------------------------------------------------

const char* const kUnread = "The scanner did not report which paper source it is set to.";
const char* const kOneSide = "The backs of a turned-over stack are scanned one side at a time.";

// Positions in which Continue cannot scan what the dialog holds.  Each says
// why and sends the operator to the paper-source list, where one choice
// lets Continue through; nothing reaches the driver before it does.
struct RefusalCase {
    const char* name;
    // Passed to Sheet in this order. Backs run from page up towards stop without reaching it: -3
    // with stop 0 leaves -3, -2 and -1, which is three.
    int32_t page, next, stop;
    int32_t source;
    // Makes the first read of the paper source fail, so the dialog opens without knowing the
    // source although the driver holds one.
    bool sourceReadFails;
    std::vector<int32_t> allowed;
    const char* message;
    // Given as text and looked up in the list, so the rows do not depend on the order of its
    // entries.
    const char* choice;       // the list entry the operator then picks
    int32_t sent;             // TagPaperSource that Continue writes
    int32_t pagesToScan;      // the job's afterwards
    // The underscore only keeps this apart from the starting page above. In each row both are
    // equal, since settling the source does not move the job.
    int32_t page_;            // the job's Page afterwards
};

// Rows with fronts end with -1, all sheets; rows with backs end with 3, the number of backs left.
// The two one-side rows differ only in the source set at first, 4 or 5.
const RefusalCase kRefusalCases[] = {
    // name                   page  next  stop  src  fails  allowed      message   choice                    sent  pages  page
    // Mid backs on the double-sided feeder, three backs left: the count is
    // the library's and cannot be made even.
    { "MidBacksOnDuplex",     -3,   6,    0,    4,   false, {3, 4},      kOneSide, "Feeder (single sided)",  3,    3,     -3 },
    { "MidBacksOnSource5",    -3,   6,    0,    5,   false, {3, 4},      kOneSide, "Feeder (single sided)",  3,    3,     -3 },
    { "UnreadSource",         5,    5,    0,    4,   true,  {3, 4},      kUnread,  "Feeder (double sided)",  4,    -1,    5 },
    { "UnreadSourceBacks",    -3,   6,    0,    3,   true,  {3, 4},      kUnread,  "Feeder (single sided)",  3,    3,     -3 },
};

class ContinueRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ContinueRefusal, SendsTheOperatorToTheSourceAndLetsThemThrough)
{
    const RefusalCase& c = GetParam();
    Station st;
    // Replaces the position that the station's constructor set.
    st.Sheet(c.page, c.next, c.stop);
    st.driver.SetTag(TagPaperSource, c.source);
    st.driver.SetChoices(TagPaperSource, c.allowed);
    // One read fails and later ones work again, so the retry after the operator's choice is not
    // disturbed.
    if (c.sourceReadFails) st.driver.FailNext(MsgGetTag, -31, TagPaperSource);
    // The row's name goes into the file name, so each case keeps its own picture. The step below
    // holds a copy of the string.
    const std::string shot = std::string(TEVRA_BUILD_DIR "/sheetdlg-refusal-") + c.name;
    st.op.Then([](HWND dlg) { Click(dlg, IDC_CONTINUE); });
    st.op.Then(Answer("Paper Source Problem", c.message, IDOK));
    st.op.Then([&st, &c, shot](HWND dlg) {
        Later([&st, &c, shot, dlg] {
            EXPECT_TRUE(SaveScreenshot(dlg, shot + ".bmp"));
            EXPECT_TRUE(st.Writes().empty()) << "written before the source was settled";
            EXPECT_FALSE(Enabled(dlg, IDC_OPTIONS));   // the options are shown
            EXPECT_EQ(GetDlgItem(dlg, IDC_PAPERSOURCE), GetFocus());
            EXPECT_TRUE(Enabled(dlg, IDC_CONTINUE));
            std::vector<std::string> items = ComboItems(dlg, IDC_PAPERSOURCE);
            // Turns the text into a list position. When the text is absent, find gives the end,
            // the position equals the size, and the assertion below reports it.
            int at = static_cast<int>(std::find(items.begin(), items.end(), c.choice) - items.begin());
            ASSERT_LT(at, static_cast<int>(items.size())) << c.choice << " not listed";
            ChooseComboItem(dlg, IDC_PAPERSOURCE, at);
            Click(dlg, IDC_CONTINUE);
        });
    });
    EXPECT_EQ(TevraScan, st.Run());
    // Picking a list entry writes the source at once, so here it comes before the page count that
    // otherwise opens Continue's writes.
    EXPECT_EQ(Set(TagPaperSource, c.sent), st.Writes().front()) << "the operator's choice";
    EXPECT_EQ(c.sent, st.driver.Tag(TagPaperSource));
    EXPECT_EQ(c.pagesToScan, st.host.Get(TevraTagPagesToScan));
    EXPECT_EQ(c.page_, st.host.Get(TevraTagPage));
    EXPECT_EQ(0, st.op.Unscripted());
}

INSTANTIATE_TEST_SUITE_P(All, ContinueRefusal, testing::ValuesIn(kRefusalCases),
    [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// The library's own count of backs is not the operator's to mend: far more
// than the box would take still goes through.
TEST(SheetContinue, BacksCountIsNotCheckedLikeATypedOne)
{
    Station st;
    // From -10004 up to but not including -4 makes 10000, one more than a typed count may be.
    st.Sheet(-10004, 10005, -4);   // 10000 backs left
    st.op.Then([](HWND dlg) {
        // The operator cannot edit the number, which is why the range message would leave no way
        // forward.
        EXPECT_FALSE(Enabled(dlg, IDC_PAGECOUNT));
        Click(dlg, IDC_CONTINUE);
    });
    EXPECT_EQ(TevraScan, st.Run());
    EXPECT_EQ(10000, st.host.Get(TevraTagPagesToScan));
    EXPECT_EQ(0, st.op.Unscripted());
}

// Unread, the list shows no source; Stop then writes none back, and a
// source the operator chose meanwhile stays the driver's.
TEST(SheetStop, UnreadSourceIsNotPutBack)
{
    // In choose, -1 leaves the list alone and any other value is the position to pick; after is
    // the source the driver must hold at the end.
    struct Case { const char* name; int choose; std::vector<DriverCall> writes; int32_t after; };
    const Case kCases[] = {
        // name          choose  writes                          driver after
        { "Untouched",   -1,     {},                             PaperSourceDuplex },
        { "Chosen",      1,      {Set(TagPaperSource, 3)},       PaperSourceFeeder },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station st;
        st.driver.SetTag(TagPaperSource, PaperSourceDuplex);
        st.driver.SetChoices(TagPaperSource, {PaperSourceFeeder, PaperSourceDuplex});
        // Only the dialog's first read fails; the driver still holds the duplex source, and the
        // last check of the test reads it back.
        st.driver.FailNext(MsgGetTag, -31, TagPaperSource);
        st.op.Then([&c](HWND dlg) {
            Click(dlg, IDC_OPTIONS);
            Later([&c, dlg] {
                // CB_ERR is the combo box's answer when nothing is selected.
                EXPECT_EQ(CB_ERR, ComboSelection(dlg, IDC_PAPERSOURCE));
                if (c.choose >= 0) ChooseComboItem(dlg, IDC_PAPERSOURCE, c.choose);
                // A second deferral, so that Stop arrives after the dialog has dealt with the
                // choice.
                Later([dlg] { Click(dlg, IDC_STOPSCANNING); });
            });
        });
        EXPECT_EQ(TevraStop, st.Run());
        // In the untouched case the list is empty, so a single write of any kind would fail it.
        EXPECT_THAT(st.Writes(), ElementsAreArray(c.writes));
        EXPECT_EQ(c.after, st.driver.Tag(TagPaperSource));
    }
}

// A Stop that lands while Continue waits on its message box ends the
// dialog; the operator's OK afterwards commits nothing.
TEST(SheetContinue, StopInsideItsMessageBoxWins)
{
    Station st;
    // The second answer reports paper, so without the Stop the operator's OK would let the scan
    // begin. That makes the outcome depend on Stop alone.
    st.driver.SetPaperStatus({PaperFeederEmpty, PaperPresentBit});
    // Filled by the first step, because the second one receives only the message box and still has
    // to reach the dialog behind it.
    HWND dialog = nullptr;
    st.op.Then([&dialog](HWND dlg) {
        dialog = dlg;
        Click(dlg, IDC_CONTINUE);
    });
    st.op.Then([&dialog](HWND box) {
        // Posted to the dialog itself and ahead of the deferred OK, so Stop is handled by the
        // message box's own loop while Continue is still waiting.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_STOPSCANNING, BN_CLICKED), 0);
        Later([box] { Click(box, IDOK); });
    });
    EXPECT_EQ(TevraStop, st.Run());
    // The job is still on its old page: Continue returned from the box into a dialog that had
    // ended and committed nothing.
    EXPECT_EQ(5, st.host.Get(TevraTagPage));
    EXPECT_EQ(1u, st.PaperChecks()) << "no check after the dialog ended";
    EXPECT_EQ(Set(TagPaperSource, PaperSourceFeeder), st.Writes().back()) << "Stop's write-back last";
}

// ---- Stop ---------------------------------------------------------------------

TEST(SheetStop, PutsBackTheSourceItStartedWith)
{
    // The button, the Escape key and the window's close command must all take the same way out,
    // with the same writes.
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
            // Positions 0 and 1 are the flatbed and the feeder. Several changes in a row show that
            // Stop goes back to the source found at the start, not to the one before the last
            // change.
            ChooseComboItem(dlg, IDC_PAPERSOURCE, 0);
            ChooseComboItem(dlg, IDC_PAPERSOURCE, 1);
            ChooseComboItem(dlg, IDC_PAPERSOURCE, 0);
            Later([&c, dlg] { c.stop(dlg); });
        });
        EXPECT_EQ(TevraStop, st.Run());
        // One write resolves automatic to the feeder, three follow the list changes, and the last
        // restores 0, the automatic setting itself and not the 3 it was resolved to.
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
    // Differs from the choices made below, 4 and 6, so each value seen in the list can be traced
    // to where it came from.
    st.driver.SetTag(TagBatchDetect, 1);
    st.op.Then([](HWND dlg) {
        Click(dlg, IDC_OPTIONS);
        // Made while the feeder is the source, so it belongs to the feeder. The flatbed must not
        // take it over.
        ChooseComboItem(dlg, IDC_BATCHDETECT, 4);
        ChooseComboItem(dlg, IDC_PAPERSOURCE, 0);   // Flatbed
        Later([dlg] {
            EXPECT_EQ(1, ComboSelection(dlg, IDC_BATCHDETECT));   // the driver's mode
            // On the flatbed the count is fixed at one page and both ways of changing it are
            // locked.
            EXPECT_FALSE(Enabled(dlg, IDC_ALLSHEETS));
            EXPECT_FALSE(Enabled(dlg, IDC_PAGECOUNT));
            EXPECT_TRUE(Checked(dlg, IDC_NUMPAGES));
            EXPECT_EQ("1", ControlText(dlg, IDC_PAGECOUNT));
            ChooseComboItem(dlg, IDC_BATCHDETECT, 6);
            ChooseComboItem(dlg, IDC_PAPERSOURCE, 1);   // Feeder
            Later([dlg] {
                // The feeder's 4 returns although 6 was chosen in between, and the page count goes
                // back to all sheets as well.
                EXPECT_EQ(4, ComboSelection(dlg, IDC_BATCHDETECT));
                EXPECT_TRUE(Checked(dlg, IDC_ALLSHEETS));
                EXPECT_TRUE(Enabled(dlg, IDC_ALLSHEETS));
                ChooseComboItem(dlg, IDC_PAPERSOURCE, 0);
                Later([dlg] {
                    // The flatbed now has a choice of its own, so its 6 returns and not the
                    // driver's 1 shown on the first visit.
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
        // The list keeps its own order, not that of the driver's choices, and has Flatbed although
        // the driver was given only 3, 4 and 1.
        EXPECT_THAT(ComboItems(dlg, IDC_PAPERSOURCE),
                    ElementsAre("Flatbed", "Feeder (single sided)", "Flatbed Transparency",
                                "Feeder (double sided)"));
        // Each pick writes straight away, so one pass over the four entries gives four writes in
        // list order.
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
    // By list position the texts give 2, 3, 1 and 4, so the double-sided feeder has its own value.
    // The unknown text gives 0, and the final 3 is Stop putting back the source from the start.
    const DriverCall kWrites[] = {
        Set(TagPaperSource, 2), Set(TagPaperSource, 3), Set(TagPaperSource, 1),
        Set(TagPaperSource, 4), Set(TagPaperSource, 0), Set(TagPaperSource, 3),
    };
    EXPECT_THAT(st.Writes(), ElementsAreArray(kWrites));
}

// ---- Help, About ---------------------------------------------------------------------

struct HelpCall { HWND owner; std::string file; UINT command; ULONG_PTR data; };
// Kept outside the tests because the replacement is a plain function, called through an import
// table, and cannot carry a capture. Each test that reads it has to clear it first.
std::vector<HelpCall> helpCalls;
// Must keep the calling convention and parameters of WinHelpA, since the library calls it as if it
// were that function.
BOOL WINAPI FakeWinHelp(HWND owner, LPCSTR file, UINT command, ULONG_PTR data)
{
    // A null name is recorded as a text, because a std::string cannot be built from a null
    // pointer.
    helpCalls.push_back({owner, file ? file : "(null)", command, data});
    return TRUE;
}

TEST(SheetHelp, OpensTheWholeHelpFileAtTheContext)
{
    helpCalls.clear();
    ImportPatch help(TevraModule(), "user32.dll", "WinHelpA", reinterpret_cast<void*>(&FakeWinHelp));
    // An assertion that ends the test, so the Help button is not pressed while the real WinHelp
    // would answer it.
    ASSERT_TRUE(help.Active());
    Station st;
    // 8 characters of folder, 190 of name and 4 of extension make 202, long enough to show a path
    // cut short on the way. The string is a local of the test, so it lives until after Run.
    std::string file = "C:\\help\\" + std::string(190, 'h') + ".hlp";
    st.host.Set(TevraTagHelpFile, Word(file.c_str()));
    st.host.Set(TevraTagHelpContext, 4711);
    st.op.Then([](HWND dlg) {
        Click(dlg, IDC_HELPBUTTON);
        Later([dlg] { Click(dlg, IDC_STOPSCANNING); });
    });
    EXPECT_EQ(TevraStop, st.Run());
    ASSERT_EQ(1u, helpCalls.size());
    // Help is opened for the window that owns the dialog, not for the dialog itself.
    EXPECT_EQ(st.owner.Handle(), helpCalls[0].owner);
    EXPECT_EQ(file, helpCalls[0].file);
    EXPECT_EQ(static_cast<UINT>(HELP_CONTEXT), helpCalls[0].command);
    EXPECT_EQ(4711u, helpCalls[0].data);
}

// HTML Help, reached the way the library reaches it: hhctrl.ocx loaded on
// demand and HtmlHelpA looked up in it.  Both calls are swapped in TEVRA.DLL's
// import table; the stand-in module is a handle only this test hands out.
HMODULE const kFakeHhctrl = reinterpret_cast<HMODULE>(0x7E570000);
// Three logs, one for each stage of reaching HTML Help: loading the library, looking up the entry,
// and the call. They show at which stage an attempt ended.
std::vector<std::string> librariesLoaded;
std::vector<std::string> entriesLooked;
struct HtmlHelpCall { HWND caller; std::string file; UINT command; DWORD_PTR data; };
std::vector<HtmlHelpCall> htmlHelpCalls;

HWND WINAPI FakeHtmlHelp(HWND caller, LPCSTR file, UINT command, DWORD_PTR data)
{
    htmlHelpCalls.push_back({caller, file ? file : "(null)", command, data});
    return nullptr;
}
HMODULE WINAPI FakeLoadLibrary(LPCSTR name)
{
    librariesLoaded.push_back(name ? name : "(null)");
    // Other libraries are really loaded, so the rest of the module keeps working. The call here
    // does not come back to this function, since only TEVRA.DLL's imports are swapped.
    return name && lstrcmpiA(name, "hhctrl.ocx") == 0 ? kFakeHhctrl : LoadLibraryA(name);
}
FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name)
{
    // GetProcAddress also takes an ordinal in place of a name, a value of at most 0xFFFF. It must
    // not be read as a string, so this is settled before strcmp.
    bool named = reinterpret_cast<UINT_PTR>(name) > 0xFFFF;
    // Also takes in the real hhctrl.ocx if the process already has it loaded, so a lookup in that
    // module leads to the recorder too and opens no help window.
    if (module == kFakeHhctrl || (module && module == GetModuleHandleA("hhctrl.ocx"))) {
        entriesLooked.push_back(named ? name : "(ordinal)");
        return named && strcmp(name, "HtmlHelpA") == 0 ? reinterpret_cast<FARPROC>(&FakeHtmlHelp) : nullptr;
    }
    return GetProcAddress(module, name);
}

// Swaps all three calls together. The members are initialised before the constructor's body runs,
// so the patches are in place when it checks them. Create it before the dialog runs.
struct HelpViewers {
    ImportPatch winHelp{TevraModule(), "user32.dll", "WinHelpA", reinterpret_cast<void*>(&FakeWinHelp)};
    ImportPatch load{TevraModule(), "kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(&FakeLoadLibrary)};
    ImportPatch entry{TevraModule(), "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&FakeGetProcAddress)};
    HelpViewers()
    {
        EXPECT_TRUE(winHelp.Active() && load.Active() && entry.Active());
        // Emptied on each construction, because the cases run in a loop and the counts below are
        // per case.
        helpCalls.clear();
        librariesLoaded.clear();
        entriesLooked.clear();
        htmlHelpCalls.clear();
    }
};

// The HTML Help commands for showing a topic and for opening at a context number; the second takes
// the number as its data.
const UINT kHhDisplayTopic = 0x0000, kHhHelpContext = 0x000F;

// A compiled help file opens with HTML Help, at its context or, for context
// 0, at its default topic; any other name keeps WinHelp.
TEST(SheetHelp, CompiledHelpOpensWithHtmlHelp)
{
    struct Case { const char* name; const char* file; int32_t context;
                  bool html; UINT command; DWORD_PTR data; };
    // The choice rests on the ending alone: ".chm" in either case counts, but not inside a longer
    // name such as scan.chm.hlp, nor without its dot. Context 0 changes the command as well as the
    // data.
    const Case kCases[] = {
        // name              file                        context  html   command          data
        { "Context",         "C:\\help\\scan.chm",       4711,    true,  kHhHelpContext,  4711 },
        { "NoContext",       "C:\\help\\scan.chm",       0,       true,  kHhDisplayTopic, 0 },
        { "UpperCase",       "C:\\HELP\\SCAN.CHM",       12,      true,  kHhHelpContext,  12 },
        { "WinHelpFile",     "C:\\help\\scan.hlp",       12,      false, HELP_CONTEXT,    12 },
        { "ChmNotAtTheEnd",  "C:\\help\\scan.chm.hlp",   12,      false, HELP_CONTEXT,    12 },
        { "NoDot",           "C:\\help\\scanchm",        12,      false, HELP_CONTEXT,    12 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HelpViewers viewers;
        Station st;
        st.host.Set(TevraTagHelpFile, Word(c.file));
        st.host.Set(TevraTagHelpContext, c.context);
        st.op.Then([](HWND dlg) {
            Click(dlg, IDC_HELPBUTTON);
            Later([dlg] { Click(dlg, IDC_STOPSCANNING); });
        });
        EXPECT_EQ(TevraStop, st.Run());
        if (c.html) {
            EXPECT_TRUE(helpCalls.empty()) << "WinHelp called for a compiled help file";
            // This also holds for an empty list, so it only rules out other libraries. That help
            // was opened is proved by the single recorded call below.
            EXPECT_THAT(librariesLoaded, testing::Each(testing::StrCaseEq("hhctrl.ocx")));
            EXPECT_THAT(entriesLooked, ElementsAre("HtmlHelpA"));
            ASSERT_EQ(1u, htmlHelpCalls.size());
            EXPECT_EQ(st.owner.Handle(), htmlHelpCalls[0].caller);
            EXPECT_EQ(c.file, htmlHelpCalls[0].file);
            EXPECT_EQ(c.command, htmlHelpCalls[0].command);
            EXPECT_EQ(c.data, htmlHelpCalls[0].data);
        } else {
            // A WinHelp file must not even cause the HTML Help library to be loaded.
            EXPECT_TRUE(librariesLoaded.empty()) << "HTML Help loaded for " << c.file;
            EXPECT_TRUE(htmlHelpCalls.empty());
            ASSERT_EQ(1u, helpCalls.size());
            EXPECT_EQ(c.file, helpCalls[0].file);
            EXPECT_EQ(c.command, helpCalls[0].command);
            EXPECT_EQ(c.data, helpCalls[0].data);
        }
    }
}

// Without HTML Help on the system the button does nothing, and the dialog
// goes on.
HMODULE WINAPI NoLibrary(LPCSTR name)
{
    librariesLoaded.push_back(name ? name : "(null)");
    return nullptr;
}

TEST(SheetHelp, MissingHtmlHelpOpensNothing)
{
    HelpViewers viewers;
    // Patches an entry that HelpViewers has already patched, so it must come second to be the one
    // in force.
    ImportPatch noLibrary(TevraModule(), "kernel32.dll", "LoadLibraryA",
                          reinterpret_cast<void*>(&NoLibrary));
    Station st;
    st.host.Set(TevraTagHelpFile, Word("C:\\help\\scan.chm"));
    st.op.Then([](HWND dlg) {
        Click(dlg, IDC_HELPBUTTON);
        Later([dlg] { Click(dlg, IDC_STOPSCANNING); });
    });
    EXPECT_EQ(TevraStop, st.Run());
    // Exactly one attempt, then nothing further: no entry is looked up in a library that did not
    // load, and WinHelp is not tried in its place.
    EXPECT_THAT(librariesLoaded, ElementsAre("hhctrl.ocx"));
    EXPECT_TRUE(entriesLooked.empty());
    EXPECT_TRUE(helpCalls.empty());
}

TEST(SheetAbout, SystemMenuItemShowsTheVersionLines)
{
    Station st;
    char version[128] = "";
    // The expected texts come from the module's own string resources, so a changed version or
    // notice does not break the test.
    LoadStringA(TevraModule(), 128, version, sizeof version);
    char notice[128] = "";
    LoadStringA(TevraModule(), 130, notice, sizeof notice);
    st.op.Then([](HWND dlg) {
        HMENU menu = GetSystemMenu(dlg, FALSE);
        char item[64] = "";
        EXPECT_GT(GetMenuStringA(menu, IDM_ABOUT, item, sizeof item, MF_BYCOMMAND), 0);
        EXPECT_STREQ("About...", item);
        // Posted, so this step returns before the box comes up. Sent, the call would not return
        // until the box had been closed.
        PostMessageA(dlg, WM_SYSCOMMAND, IDM_ABOUT, 0);
    });
    // Captures the two buffers by reference, which holds because Run is called in the same scope.
    st.op.Then([&](HWND box) {
        EXPECT_EQ("About", WindowText(box));
        // Without the HALMOND module the middle line is empty.
        EXPECT_EQ(std::string(version) + "\n\n" + notice, BoxText(box));
        Click(box, IDOK);
    });
    // Closing About brings the operator back to the dialog, which is still open and has to be
    // stopped.
    st.op.Then([](HWND dlg) { Later([dlg] { Click(dlg, IDC_STOPSCANNING); }); });
    EXPECT_EQ(TevraStop, st.Run());
    EXPECT_EQ(0, st.op.Unscripted());
}

}  // namespace
