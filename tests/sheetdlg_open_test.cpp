// The sheet dialog as it opens, in a real window: scanner name, labels, the
// radio and box rules, the page-count limits, both lists, scan-ahead, help,
// caption, placement, expanded at the first sheet and collapsed later.
#include <stdio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "dlgstation.h"
#include "tevra.h"
#include "../src/tevradlg.h"

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// A feeder scanner that senses paper and has a flatbed, set to its feeder,
// and a job at the first front of its first stack.
struct Station : DialogStation {
    // Gives the driver five separator modes and a scanner name before the dialog opens. Tests that
    // need other values set them after construction and before the dialog call.
    Station()
    {
        driver.SetChoices(TagBatchDetect, {0, 1, 2, 3, 4});
        driver.SetScannerName("Fake Scanner 3000");
    }
    // Opens the dialog, runs `look` on it, and stops.
    LONG Look(std::function<void(HWND)> look)
    {
        // The step is scripted before the dialog call because that call is modal and returns only
        // when the dialog ends. The click after `look` is what ends it, so a check may capture
        // locals of its test by reference. Steps that must wait for the dialog's own message loop
        // script `op` directly instead.
        op.Then([look](HWND dlg) {
            look(dlg);
            Click(dlg, IDC_STOPSCANNING);
        });
        return TevraSheetDlg(host.Job());
    }
};

RECT WindowRect(HWND window)
{
    // Screen coordinates, with right and bottom just outside the window. Two rectangles that only
    // touch therefore have equal edges, which is why the collapsed check below accepts equality.
    RECT r;
    GetWindowRect(window, &r);
    return r;
}

RECT ControlRect(HWND dlg, int id) { return WindowRect(GetDlgItem(dlg, id)); }

TEST(SheetOpen, ExpandedAtTheFirstSheet)
{
    Station st;
    st.host.Set(TevraTagTitle, Word("Capture Station"));
    EXPECT_EQ(TevraStop, st.Look([](HWND dlg) {
        EXPECT_EQ("Capture Station", WindowText(dlg));
        EXPECT_EQ("Fake Scanner 3000", ControlText(dlg, IDC_SCANNERNAME));
        EXPECT_EQ("&Start Scanning", ControlText(dlg, IDC_CONTINUE));
        EXPECT_EQ("&Front of sheet 1", ControlText(dlg, IDC_FRONT));
        // The back offered is normally one below the next front. With nothing fed yet that gives
        // sheet 0, and the label is written all the same.
        EXPECT_EQ("&Back of sheet 0", ControlText(dlg, IDC_BACK));
        EXPECT_EQ("1", ControlText(dlg, IDC_BATCHNUMBER));
        EXPECT_EQ("", ControlText(dlg, IDC_STATEREF));   // the record is not on show
        // The dialog is already expanded, so the button that expands it has nothing left to do.
        EXPECT_FALSE(Enabled(dlg, IDC_OPTIONS));
        for (int id : {IDC_PAPERSOURCELABEL, IDC_PAPERSOURCE, IDC_BATCHDETECTLABEL,
                       IDC_BATCHDETECT, IDC_SCANAHEAD})
            EXPECT_TRUE(Enabled(dlg, id)) << id;
        // The whole template shows: the options group ends inside the window.
        EXPECT_LT(ControlRect(dlg, IDC_OPTIONSGROUP).bottom, WindowRect(dlg).bottom);
    }));
    EXPECT_EQ(0, st.op.Unscripted());
}

// Once the dialog is up, the focus waits on the start button.
TEST(SheetOpen, FocusOnStartAndScreenshot)
{
    Station st;
    st.host.Set(TevraTagTitle, Word("Capture Station"));
    st.host.Set(TevraTagHelpFile, Word("capture.hlp"));
    // With a separator mode on, the side labels also name the batch, so the picture shows them at
    // their longer form.
    st.driver.SetTag(TagBatchDetect, 1);
    st.op.Then([](HWND dlg) {
        // The focus is checked from inside the dialog's message loop, once opening has finished;
        // checked directly in the step it could still be on its way.
        Later([dlg] {
            EXPECT_EQ(GetDlgItem(dlg, IDC_CONTINUE), GetFocus());
            EXPECT_TRUE(SaveScreenshot(dlg, "sheetdlg-expanded.bmp"));
            Click(dlg, IDC_STOPSCANNING);
        });
    });
    EXPECT_EQ(TevraStop, TevraSheetDlg(st.host.Job()));
}

TEST(SheetOpen, CollapsedLaterAndOptionsExpand)
{
    Station st;
    // Front 4 with next front 4 is the middle of a stack, which opens collapsed and offers to
    // continue rather than to start.
    st.Sheet(4, 4);
    st.host.Set(TevraTagTitle, Word("Capture Station"));
    st.host.Set(TevraTagHelpFile, Word("capture.hlp"));
    st.op.Then([](HWND dlg) {
        EXPECT_EQ("Continue &Scanning", ControlText(dlg, IDC_CONTINUE));
        RECT r = WindowRect(dlg);
        EXPECT_LE(r.bottom, ControlRect(dlg, IDC_OPTIONSGROUP).top);
        // The controls below the cut edge still exist, so they must be disabled, or the keyboard
        // could reach controls the operator cannot see.
        for (int id : {IDC_PAPERSOURCELABEL, IDC_PAPERSOURCE, IDC_BATCHDETECTLABEL,
                       IDC_BATCHDETECT, IDC_SCANAHEAD})
            EXPECT_FALSE(Enabled(dlg, id)) << id;
        EXPECT_TRUE(Enabled(dlg, IDC_OPTIONS));
        // The collapsed rectangle goes along by value, since it can no longer be measured after
        // the click. The inner step looks at the window in a later turn of the loop, when the
        // expansion is done.
        Later([dlg, r] {
            EXPECT_TRUE(SaveScreenshot(dlg, "sheetdlg-collapsed.bmp"));
            Click(dlg, IDC_OPTIONS);
            Later([dlg, r] {
            RECT full = WindowRect(dlg);
            // Collapsed, it ended below Options >> with the margin the group
            // has below it in full.
            int margin = full.bottom - ControlRect(dlg, IDC_OPTIONSGROUP).bottom;
            EXPECT_EQ(ControlRect(dlg, IDC_OPTIONS).bottom + margin, r.bottom);
            // Expanding moves the bottom edge alone. The margin check above relies on this: it
            // compares a button position measured now with a window edge measured before the
            // click.
            EXPECT_EQ(r.left, full.left);
            EXPECT_EQ(r.top, full.top);
            EXPECT_EQ(r.right, full.right);
            EXPECT_LT(ControlRect(dlg, IDC_OPTIONSGROUP).bottom, full.bottom);
            EXPECT_FALSE(Enabled(dlg, IDC_OPTIONS));
            for (int id : {IDC_PAPERSOURCELABEL, IDC_PAPERSOURCE, IDC_BATCHDETECTLABEL,
                           IDC_BATCHDETECT, IDC_SCANAHEAD})
                EXPECT_TRUE(Enabled(dlg, id)) << id;
            // The click left the focus on a button that then disabled itself, and a disabled
            // control takes no keys. The dialog has to hand the focus on to the start button.
            EXPECT_EQ(GetDlgItem(dlg, IDC_CONTINUE), GetFocus());
            Click(dlg, IDC_STOPSCANNING);
            });
        });
    });
    EXPECT_EQ(TevraStop, TevraSheetDlg(st.host.Job()));
}

// ---- labels -----------------------------------------------------------------

struct LabelCase {
    const char* name;
    // The job's position: a positive page is a front, a negative one the back of that sheet, and 0
    // stands before the first back. `next` is the number the next front will get.
    int32_t page, next, stop;
    int32_t batchMode;        // the driver's TagBatchDetect
    bool batchReadFails;
    const char* front;
    const char* back;
    const char* start;
};

// On a back the label takes the page's own number, so -5 offers back 5 even with next front 7. On
// a front it takes one below the next front, so 7 gives back 6. Pages 1 and 0 begin a pass and say
// Start; the others say Continue. Both labels gain the batch once the driver's mode is not 0.
const LabelCase kLabelCases[] = {
    // name            page  next  stop  mode  fails  front                           back                          button
    { "FirstSheet",    1,    1,    0,    0,    false, "&Front of sheet 1",            "&Back of sheet 0",            "&Start Scanning" },
    { "BackFive",      -5,   7,    0,    0,    false, "&Front of sheet 7",            "&Back of sheet 5",            "Continue &Scanning" },
    { "FrontSeven",    7,    7,    0,    0,    false, "&Front of sheet 7",            "&Back of sheet 6",            "Continue &Scanning" },
    { "StartOfBacks",  0,    3,    1,    0,    false, "&Front of sheet 3",            "&Back of sheet 0",            "&Start Scanning" },
    { "WithBatch",     7,    7,    0,    2,    false, "&Front of sheet 7, batch 3",   "&Back of sheet 6, batch 3",   "Continue &Scanning" },
    { "BatchReadFails", 7,   7,    0,    2,    true,  "&Front of sheet 7",            "&Back of sheet 6",            "Continue &Scanning" },
};

class SheetLabels : public testing::TestWithParam<LabelCase> {};

TEST_P(SheetLabels, NameTheNextSides)
{
    const LabelCase& c = GetParam();
    Station st;
    st.Sheet(c.page, c.next, c.stop);
    st.host.Set(TevraTagBatch, 3);
    st.driver.SetTag(TagBatchDetect, c.batchMode);
    // A failed mode read must cost no more than the batch suffix. The labels fall back to their
    // plain form and the dialog still opens.
    if (c.batchReadFails) st.driver.FailNext(MsgGetTag, -5, TagBatchDetect, 2);
    st.Look([&c](HWND dlg) {
        EXPECT_EQ(c.front, ControlText(dlg, IDC_FRONT));
        EXPECT_EQ(c.back, ControlText(dlg, IDC_BACK));
        EXPECT_EQ(c.start, ControlText(dlg, IDC_CONTINUE));
        // The batch box takes its number from the job, so it shows 3 even where the mode is 0 or
        // cannot be read.
        EXPECT_EQ("3", ControlText(dlg, IDC_BATCHNUMBER));
    });
}

// The case names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(All, SheetLabels, testing::ValuesIn(kLabelCases),
    [](const testing::TestParamInfo<LabelCase>& i) { return std::string(i.param.name); });

// A separator was the last sheet fed on a single-sided feeder (the job's
// table loaded from a page state): the new batch has nothing scanned, and
// the back offered is that sheet's, in its own batch.  At the turnover the
// fronts of the new batch stay the default; after a rescan of the backs
// (the job standing at Stop) the back is.
TEST(SheetOpen, BackOfTheLastSheetFedInItsOwnBatch)
{
    struct Case { const char* name; const char* position; bool frontChecked; };
    // The two positions differ in Page alone: 1 keeps the front as the default, 0 makes it the
    // back.
    const Case kCases[] = {
        { "AtTheTurnover",   "Tevra Page=1\nTevra Stop=0\nTevra Next=1\n", true },
        { "BacksAgain",      "Tevra Page=0\nTevra Stop=0\nTevra Next=1\n", false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        // The process id keeps test runs going on at the same time from writing to each other's
        // file.
        std::string path = std::string(dir) + "tevra_sheetopen_" + std::to_string(GetCurrentProcessId()) + ".ini";
        // One separator is on record: sheet 5 of batch 1, while the job already stands in batch 2
        // with next front 1. One below the next front would give back 0, so the back label has to
        // come from this record, both for the sheet and for the batch.
        std::string text = std::string("[Tevra Page State]\n") + c.position +
            "Tevra Batch=2\nTevra Separators=1\nTevra Separatorsleft=1\n"
            "Tevra Separator 1 Batch=1\nTevra Separator 1 Sheet=5\n"
            "Tevra Separator 1 First=1\nTevra Separator 1 Flags=1\n";
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fputs(text.c_str(), f);
        fclose(f);
        Station st;
        // A mode other than 0 is needed here, or the labels would leave out the batch numbers that
        // this test is about.
        st.driver.SetTag(TagBatchDetect, 1);
        ASSERT_EQ(0, TevraPageLoadState(st.host.Job(), path.c_str(), nullptr));
        DeleteFileA(path.c_str());
        st.Look([&c](HWND dlg) {
            EXPECT_EQ("&Front of sheet 1, batch 2", ControlText(dlg, IDC_FRONT));
            EXPECT_EQ("&Back of sheet 5, batch 1", ControlText(dlg, IDC_BACK));
            EXPECT_TRUE(Enabled(dlg, IDC_BACK));
            EXPECT_EQ(c.frontChecked, Checked(dlg, IDC_FRONT));
            EXPECT_EQ(!c.frontChecked, Checked(dlg, IDC_BACK));
        });
    }
}

TEST(SheetOpen, BackButtonHiddenWithoutBacks)
{
    Station st;
    st.Sheet(4, 4);
    st.host.Set(TevraTagBacksEnabled, 0);
    st.Look([](HWND dlg) {
        EXPECT_FALSE(Shown(dlg, IDC_BACK));
        // Hiding the button does not skip its label: the text is still set, to one below the next
        // front.
        EXPECT_EQ("&Back of sheet 3", ControlText(dlg, IDC_BACK));
    });
}

// ---- control rules ------------------------------------------------------------

struct RuleCase {
    const char* name;
    int32_t page, next, stop, front, mode;
    int32_t caps;
    int32_t source;
    std::vector<int32_t> allowed;
    // -1 asks for all sheets; a positive number is the count to offer.
    int32_t pagesToScan;      // the job's
    // on screen: enabled 103 104 112 119, checked 103 and 112, box text
    bool frontOn, backOn, allOn, boxOn, frontChecked, allChecked;
    const char* box;
};

// The two scanners differ in paper sensing alone, which the choice of all sheets depends on:
// without it the job's -1 falls back to a count of 1.
const int32_t kSensingFeeder = CapFeeder | CapFlatbed | CapPaperSensing;
const int32_t kPlainFeeder = CapFeeder | CapFlatbed;

// The box shows the job's count if there is one, so 25 gives "25", and otherwise 1. On the
// feeder's backs it shows how many are due: at page -4 sheets 4 down to 1 remain, hence "4", while
// the flatbed takes one side at a time and shows "1". Backs fix the count, so the choice of all
// sheets and the box are both off; the flatbed switches them off for fronts too.
const RuleCase kRuleCases[] = {
    // name                 page next stop front mode caps            src  allowed     P    103    104    112    119    103on  112on  box
    { "FirstFrontAll",      1,   1,   0,   0,    0,   kSensingFeeder, 3,   {2, 3},     -1,  true,  false, true,  false, true,  true,  "1" },
    { "FirstFrontCount",    1,   1,   0,   0,    0,   kSensingFeeder, 3,   {2, 3},     25,  true,  false, true,  true,  true,  false, "25" },
    { "NoSensing",          1,   1,   0,   0,    0,   kPlainFeeder,   3,   {2, 3},     -1,  true,  false, false, true,  true,  false, "1" },
    { "Flatbed",            1,   1,   0,   0,    0,   kSensingFeeder, 2,   {2, 3},     -1,  true,  false, false, false, true,  false, "1" },
    { "MidStack",           5,   5,   0,   0,    0,   kSensingFeeder, 3,   {2, 3},     -1,  true,  true,  true,  false, true,  true,  "1" },
    { "BacksOnFeeder",      -4,  2,   0,   0,    0,   kSensingFeeder, 3,   {2, 3},     -1,  false, true,  false, false, false, false, "4" },
    { "BacksOnFlatbed",     -4,  2,   0,   0,    0,   kSensingFeeder, 2,   {2, 3},     -1,  false, true,  false, false, false, false, "1" },
    { "DuplexOffered",      5,   5,   0,   0,    0,   kSensingFeeder, 3,   {2, 3, 4},  -1,  true,  false, true,  false, true,  true,  "1" },
    { "ModeOneNoBacks",     5,   5,   0,   0,    1,   kSensingFeeder, 3,   {2, 3},     -1,  true,  false, true,  false, true,  true,  "1" },
    { "FrontLimitReached",  5,   5,   0,   5,    2,   kSensingFeeder, 3,   {2, 3},     -1,  false, true,  true,  false, true,  true,  "1" },
    { "FrontLimitModeZero", 5,   5,   0,   5,    0,   kSensingFeeder, 3,   {2, 3},     -1,  true,  true,  true,  false, true,  true,  "1" },
    { "StartOfBacks",       0,   3,   1,   0,    0,   kSensingFeeder, 3,   {2, 3},     -1,  false, true,  false, false, false, false, "1" },
};

class ControlRules : public testing::TestWithParam<RuleCase> {};

TEST_P(ControlRules, SetEachControl)
{
    const RuleCase& c = GetParam();
    Station st;
    st.Sheet(c.page, c.next, c.stop);
    // The front limit counts in mode 2 and not in mode 0. With next front 5 and limit 5, mode 2
    // disables the front button, yet it stays checked: being the default and being enabled are
    // decided apart.
    st.host.Set(TevraTagFront, c.front);
    st.host.Set(TevraTagMode, c.mode);
    st.host.Set(TevraTagPagesToScan, c.pagesToScan);
    st.driver.SetTag(TagCapabilities, c.caps);
    st.driver.SetTag(TagPaperSource, c.source);
    // Source 4 among the allowed values means the feeder can scan both sides itself. The back
    // button is then off, even while the single-sided source 3 is the one in use.
    st.driver.SetChoices(TagPaperSource, c.allowed);
    st.Look([&c](HWND dlg) {
        EXPECT_EQ(c.frontOn, Enabled(dlg, IDC_FRONT));
        EXPECT_EQ(c.backOn, Enabled(dlg, IDC_BACK));
        EXPECT_EQ(c.allOn, Enabled(dlg, IDC_ALLSHEETS));
        EXPECT_EQ(c.boxOn, Enabled(dlg, IDC_PAGECOUNT));
        EXPECT_EQ(c.frontChecked, Checked(dlg, IDC_FRONT));
        // Each pair of radio buttons must have exactly one checked, so the table holds one column
        // per pair and the partner is tested as its opposite.
        EXPECT_EQ(!c.frontChecked, Checked(dlg, IDC_BACK));
        EXPECT_EQ(c.allChecked, Checked(dlg, IDC_ALLSHEETS));
        EXPECT_EQ(!c.allChecked, Checked(dlg, IDC_NUMPAGES));
        EXPECT_EQ(c.box, ControlText(dlg, IDC_PAGECOUNT));
    });
}

INSTANTIATE_TEST_SUITE_P(All, ControlRules, testing::ValuesIn(kRuleCases),
    [](const testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

// A driver limit on page counts only takes choices away.
TEST(SheetOpen, PageCountLimits)
{
    {
        SCOPED_TRACE("one count, and it is 0: no number of pages");
        Station st;
        // Count 0 goes with all sheets. When it is the sole value allowed, no number of pages can
        // be asked for.
        st.driver.SetChoices(TagPageCount, {0});
        st.driver.SetTag(TagPageCount, 0);
        st.Look([](HWND dlg) {
            EXPECT_FALSE(Enabled(dlg, IDC_NUMPAGES));
            EXPECT_TRUE(Enabled(dlg, IDC_ALLSHEETS));
        });
    }
    {
        SCOPED_TRACE("a list whose whole-index answer is not 0: no all sheets");
        Station st;
        // The list is long enough for index 65535 to exist, and that entry is the one that is not
        // 0. Losing the choice of all sheets therefore shows that the dialog went by the answer to
        // this index.
        std::vector<int32_t> counts(65536, 0);
        counts[65535] = 1;
        st.driver.SetChoices(TagPageCount, counts);
        st.Look([](HWND dlg) {
            EXPECT_FALSE(Enabled(dlg, IDC_ALLSHEETS));
            EXPECT_TRUE(Enabled(dlg, IDC_NUMPAGES));
        });
    }
    {
        SCOPED_TRACE("the count request fails: no limit");
        Station st;
        // Not knowing the limit counts as having none, so both choices stay open and the dialog
        // does not end with an error.
        st.driver.FailAlways(MsgGetChoiceCount, -3, TagPageCount);
        st.Look([](HWND dlg) {
            EXPECT_TRUE(Enabled(dlg, IDC_ALLSHEETS));
            EXPECT_TRUE(Enabled(dlg, IDC_NUMPAGES));
        });
    }
}

// ---- lists ----------------------------------------------------------------------

struct SourceListCase {
    const char* name;
    int32_t caps;
    int32_t source;
    std::vector<int32_t> allowed;
    std::vector<std::string> items;
    // A position in the list as shown, not a source value; CB_ERR means that nothing is chosen.
    int selection;
};

// The order shown is fixed and does not follow the driver's: {3, 4, 2} still puts Flatbed first,
// so source 4 lands at index 2, and transparency, source 1, comes last. The plain Feeder entry is
// called single sided only where a double sided one stands beside it. Source 5 is not among the
// allowed values but still selects Feeder.
const SourceListCase kSourceListCases[] = {
    { "FlatbedAndFeeder", kSensingFeeder, 3, {2, 3}, {"Flatbed", "Feeder"}, 1 },
    { "FlatbedChosen", kSensingFeeder, 2, {2, 3}, {"Flatbed", "Feeder"}, 0 },
    { "DuplexAllowed", kSensingFeeder, 4, {3, 4, 2},
      {"Flatbed", "Feeder (single sided)", "Feeder (double sided)"}, 2 },
    { "Transparency", kSensingFeeder, 1, {1, 2, 3}, {"Flatbed", "Feeder", "Flatbed Transparency"}, 2 },
    { "OnlyAutomatic", CapPaperSensing, 0, {3}, {"Automatic"}, CB_ERR },
    { "FeederSource5", kSensingFeeder, 5, {2, 3}, {"Flatbed", "Feeder"}, 1 },
};

class PaperSourceList : public testing::TestWithParam<SourceListCase> {};

TEST_P(PaperSourceList, ListsWhatTheScannerHas)
{
    const SourceListCase& c = GetParam();
    Station st;
    st.driver.SetTag(TagCapabilities, c.caps);
    st.driver.SetTag(TagPaperSource, c.source);
    st.driver.SetChoices(TagPaperSource, c.allowed);
    st.Look([&c](HWND dlg) {
        EXPECT_THAT(ComboItems(dlg, IDC_PAPERSOURCE), ElementsAreArray(c.items));
        EXPECT_EQ(c.selection, ComboSelection(dlg, IDC_PAPERSOURCE));
    });
}

INSTANTIATE_TEST_SUITE_P(All, PaperSourceList, testing::ValuesIn(kSourceListCases),
    [](const testing::TestParamInfo<SourceListCase>& i) { return std::string(i.param.name); });

// A failed read of an allowed value offers nothing: source 4 read into the
// answer word before must not count as duplex offered.
TEST(SheetOpen, FailedAllowedValueReadOffersNothing)
{
    Station st;
    st.Sheet(5, 5);
    st.driver.SetTag(TagPaperSource, PaperSourceDuplex);
    st.driver.SetChoices(TagPaperSource, {2, 3});
    st.driver.FailNext(MsgGetChoice, -2, TagPaperSource, 2);   // the preparation's reads
    st.Look([](HWND dlg) {
        // Had the leftover 4 been counted, this button would be off, as in the DuplexOffered rule,
        // and the list would tell a single sided feeder from a double sided one.
        EXPECT_TRUE(Enabled(dlg, IDC_BACK));
        EXPECT_THAT(ComboItems(dlg, IDC_PAPERSOURCE), ElementsAre("Flatbed", "Feeder"));
    });
}

// Each text serves two modes, this one 2 and 5, the next one 4 and 6. The text alone therefore
// cannot tell which mode an entry stands for.
const char* const kSkipContinue = "Detect and Skip Separator, Continue Scanning";
const char* const kSkipStop = "Detect and Skip Separator, Stop Scanning";

TEST(SheetOpen, BatchDetectList)
{
    {
        SCOPED_TRACE("the count request fails: None alone, chosen");
        Station st;
        // Unlike a page count that cannot be read, which leaves every choice open, an unreadable
        // mode count leaves just the entry for mode 0.
        st.driver.FailAlways(MsgGetChoiceCount, -3, TagBatchDetect);
        st.Look([](HWND dlg) {
            EXPECT_THAT(ComboItems(dlg, IDC_BATCHDETECT), ElementsAre("None"));
            EXPECT_EQ(0, ComboSelection(dlg, IDC_BATCHDETECT));
        });
    }
    {
        SCOPED_TRACE("the current mode is not allowed: nothing chosen");
        Station st;
        st.driver.SetChoices(TagBatchDetect, {0, 1});
        // Mode 3 is in force but not on offer. Leaving the list without a selection avoids showing
        // a mode the driver is not in.
        st.driver.SetTag(TagBatchDetect, 3);
        st.Look([](HWND dlg) {
            EXPECT_EQ(2u, ComboItems(dlg, IDC_BATCHDETECT).size());
            EXPECT_EQ(CB_ERR, ComboSelection(dlg, IDC_BATCHDETECT));
        });
    }
    {
        SCOPED_TRACE("modes 5 and 6 keep their own entries and are chosen by value");
        Station st;
        // Value 9 has no entry, so six values give five items. Modes 0, 2, 4, 5 and 6 take indexes
        // 0 to 4, and mode 6 must select 4; a search by text would stop at index 2, where mode 4
        // has the same words.
        st.driver.SetChoices(TagBatchDetect, {0, 2, 4, 5, 6, 9});
        st.driver.SetTag(TagBatchDetect, 6);
        st.Look([](HWND dlg) {
            EXPECT_THAT(ComboItems(dlg, IDC_BATCHDETECT),
                        ElementsAre("None", kSkipContinue, kSkipStop, kSkipContinue, kSkipStop));
            EXPECT_EQ(4, ComboSelection(dlg, IDC_BATCHDETECT));
        });
    }
}

// ---- scan-ahead, help, caption, scanner name ------------------------------------------

TEST(SheetOpen, ScanAheadBox)
{
    struct Case { const char* name; int32_t driverValue; bool readFails; int32_t jobValue;
                  std::vector<int32_t> allowed; bool checked, enabled; };
    // A job value of -1 means nothing was saved. In SavedByCheck the driver reports off but the
    // saved 3 still checks the box. If the driver's value cannot be read, the box stays clear even
    // with 3 saved. A single allowed value leaves nothing to choose, so the box shows the state
    // but is disabled.
    const Case kCases[] = {
        // name              driver  fails  job  allowed   checked  enabled
        { "DriverOn",        1,      false, -1,  {0, 1},   true,    true },
        { "SavedByCheck",    0,      false, 3,   {0, 1},   true,    true },
        { "Off",             0,      false, -1,  {0, 1},   false,   true },
        { "ReadFails",       1,      true,  3,   {0, 1},   false,   true },
        { "OneValue",        1,      false, -1,  {1},      true,    false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station st;
        st.driver.SetTag(TagScanAhead, c.driverValue);
        if (c.readFails) st.driver.FailNext(MsgGetTag, -8, TagScanAhead);
        st.driver.SetChoices(TagScanAhead, c.allowed);
        st.host.Set(TevraTagScanAhead, c.jobValue);
        st.Look([&c](HWND dlg) {
            EXPECT_EQ(c.checked, Checked(dlg, IDC_SCANAHEAD));
            EXPECT_EQ(c.enabled, Enabled(dlg, IDC_SCANAHEAD));
        });
        // The dialog uses the saved value up: it is back at -1 after each case, even when the read
        // failed, so it cannot check the box again at a later dialog.
        EXPECT_EQ(-1, st.host.Get(TevraTagScanAhead));
    }
}

TEST(SheetOpen, HelpButtonOnlyWithAHelpFile)
{
    struct Case { const char* name; const char* file; bool shown; };
    const Case kCases[] = { { "None", nullptr, false }, { "Empty", "", false },
                            { "Set", "capture.hlp", true } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station st;
        if (c.file) st.host.Set(TevraTagHelpFile, Word(c.file));
        st.Look([&c](HWND dlg) { EXPECT_EQ(c.shown, Shown(dlg, IDC_HELPBUTTON)); });
    }
}

TEST(SheetOpen, CaptionAndScannerNameAreCut)
{
    {
        SCOPED_TRACE("no title");
        Station st;
        st.Look([](HWND dlg) { EXPECT_EQ("", WindowText(dlg)); });
    }
    {
        SCOPED_TRACE("long texts");
        Station st;
        // The two texts differ in length and in letter, yet both must come out at 127 characters,
        // and neither may show up in the other's place.
        std::string title(300, 't');
        st.host.Set(TevraTagTitle, Word(title.c_str()));
        st.driver.SetScannerName(std::string(200, 'n'), false);
        st.Look([](HWND dlg) {
            EXPECT_EQ(std::string(127, 't'), WindowText(dlg));
            EXPECT_EQ(std::string(127, 'n'), ControlText(dlg, IDC_SCANNERNAME));
        });
    }
}

// ---- placement ----------------------------------------------------------------------

TEST(SheetOpen, CentredOnItsOwnerWithinTheScreen)
{
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    struct Case { const char* name; int x, y, w, h; };
    const Case kCases[] = {
        { "Centred", 200, 150, 700, 600 },
        { "OffTheTopLeft", -900, -900, 800, 800 },
        { "OffTheBottomRight", cx - 100, cy - 50, 800, 800 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Built by hand, since the owner window needs a place and size of its own. The host is
        // given the owner's handle and the driver, so it is declared after both and goes away
        // first.
        FakeDriver driver;
        DialogOwner owner(c.x, c.y, c.w, c.h);
        Host host(driver, owner.Handle());
        host.Set(TevraTagPage, 1);
        Operator op;
        op.Then([&](HWND dlg) {
            RECT d = WindowRect(dlg);
            RECT p = WindowRect(owner.Handle());
            POINT origin = {0, 0};
            // The offset is worked out from the owner's whole window but added to the corner of
            // its client area. For an owner 700 wide, a dialog 400 wide and a client area starting
            // at 208, x is 150 + 208 = 358.
            ClientToScreen(owner.Handle(), &origin);
            int w = d.right - d.left, h = d.bottom - d.top;
            int x = (p.right - p.left - w) / 2 + origin.x;
            int y = (p.bottom - p.top - h) / 2 + origin.y;
            // The left and top limits come first and the right and bottom ones last, so a dialog
            // larger than the screen would be lined up with the far edge.
            if (x < 0) x = 0;
            if (y < 0) y = 0;
            if (x + w > cx) x = cx - w;
            if (y + h > cy) y = cy - h;
            EXPECT_EQ(x, d.left);
            EXPECT_EQ(y, d.top);
            Click(dlg, IDC_STOPSCANNING);
        });
        EXPECT_EQ(TevraStop, TevraSheetDlg(host.Job()));
    }
}

// ---- failures while opening ----------------------------------------------------------

TEST(SheetOpen, DriverFailuresEndTheDialogBeforeItShows)
{
    struct Case { const char* name; int32_t msg, tag; };
    const Case kCases[] = {
        { "ScannerName", MsgGetScannerName, ScannerNameTag },
        { "Capabilities", MsgGetTag, TagCapabilities },
        { "SourceChoice", MsgGetChoice, TagPaperSource },
        { "BatchChoice", MsgGetChoice, TagBatchDetect },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station st;
        // Let the preparation's own reads through: fail from the dialog on.
        st.driver.OnCall = [&st, &c](const DriverCall& call) {
            // The request for the scanner name marks the point where the dialog starts asking.
            // Arming the failure there leaves the earlier reads of the same tag alone.
            if (call.msg == MsgGetScannerName) st.driver.FailAlways(c.msg, -77, c.tag);
        };
        // Here the name request is itself the one to fail, so the failure has to be in place
        // before that call arrives.
        if (c.msg == MsgGetScannerName) st.driver.FailAlways(c.msg, -77, c.tag);
        // No operator step is scripted, as no dialog may come up to be answered. The job keeps
        // both the library's status and the driver's own code, -77.
        EXPECT_EQ(StatusDriverFailure, TevraSheetDlg(st.host.Job()));
        EXPECT_EQ(StatusDriverFailure, st.host.Get(TevraTagStatus));
        EXPECT_EQ(-77, st.host.Get(TevraTagDriverError));
    }
}

// A dialog opened without a record never finds one: it still stops.
TEST(SheetOpen, WithoutARecord)
{
    DialogOwner owner;
    Operator op;
    op.Then([](HWND dlg) {
        // With no record there is nothing to fill the controls from, so the name still reads as it
        // does in the dialog template.
        EXPECT_EQ("Fujitsu M3096G / Kodak 9200", ControlText(dlg, IDC_SCANNERNAME));
        // A timer tick must also pass without a job behind the dialog, and leave it open for the
        // click that follows.
        SendMessageA(dlg, WM_TIMER, 1965, 0);
        Click(dlg, IDC_STOPSCANNING);
    });
    // The last argument, 0, is where the record would be passed. The template is a resource of the
    // library, so the library's module handle is needed, not the test program's.
    EXPECT_EQ(TevraStop, DialogBoxParamA(GetModuleHandleA("TEVRA.DLL"), "TEVRASHEETDLG",
                                         owner.Handle(), TevraSheetDlgProc, 0));
}

}  // namespace
