// Whole jobs on the simulated scanner with the library's own dialogs, driven
// by a scripted operator at the sheet dialog: the turnover of a stack, the
// automatic start when paper arrives, and the automatic stop of an idle
// station.  Every side the host scanned must be filed under the sheet
// number it really was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "lacking.h"
#include "operator.h"
#include "simscan.h"
#include "tagread.h"
#include "tevra.h"
#include "../src/tevradlg.h"

namespace {

using simscan::Scanner;
using simscan::Sheets;
using simscan::Side;

// A single-sided feeder that senses paper, and a flatbed.
Scanner::Config SingleSided()
{
    Scanner::Config config;
    config.paperSources = {PaperSourceFlatbed, PaperSourceFeeder};
    return config;
}

// The host's main loop: prepare, acquire, check, finish, until the job ends.
struct Station {
    explicit Station(const Scanner::Config& config = SingleSided()) : scanner(config) {}
    Scanner scanner;
    DialogOwner owner;
    TevraJob* job = TevraCreateJob(scanner.Pipe(), owner.Handle());
    Operator op;
    std::map<int32_t, Side> filed;    // job Page -> the side the scanner gave
    std::map<std::pair<LONG, LONG>, Side> filedInBatch;   // (batch, Page) -> the side
    int sheetDialogs = 0;

    ~Station() { TevraFreeJob(job); }
    LONG_PTR Get(LONG tag) const { return ReadTag(job, tag); }
    LONG RunJob(int maxPages = 100)
    {
        TevraStartJob(job);
        for (int i = 0; i < maxPages; ++i) {
            LONG r = TevraPagePrepare(job);
            if (r != TevraScan) return r;
            LONG page = Get(TevraTagPage), batch = Get(TevraTagBatch);
            Scanner::Scan scan = scanner.Acquire();
            TevraPageCheck(job, scan.status);
            if (scan.scanned) filed[page] = scan.side;
            if (scan.scanned) filedInBatch[{batch, page}] = scan.side;
            TevraPageFinish(job);
        }
        ADD_FAILURE() << "the job did not end";
        return 0;
    }
    // A sheet-dialog step: counts the dialog, then acts inside its loop.
    void AtSheetDialog(std::function<void(HWND)> act)
    {
        op.Then([this, act](HWND dlg) {
            ++sheetDialogs;
            EXPECT_EQ("#32770", ClassOf(dlg));
            Later([act, dlg] { act(dlg); });
        });
    }
    // The fronts of sheets 1 to `sheets` are in: the operator sets aside
    // what is left of the pile, turns the stack over for its backs, last
    // sheet first, and at the dialog after them stops.
    void ThenTurnOverAndStop(int sheets)
    {
        AtSheetDialog([this, sheets](HWND dlg) {
            EXPECT_EQ("&Back of sheet " + std::to_string(sheets), ControlText(dlg, IDC_BACK));
            scanner.TakeFromFeeder();
            Click(dlg, IDC_BACK);
            scanner.TurnOver();
            Click(dlg, IDC_CONTINUE);
        });
        AtSheetDialog([sheets](HWND dlg) {
            EXPECT_EQ("&Front of sheet " + std::to_string(sheets + 1), ControlText(dlg, IDC_FRONT));
            Click(dlg, IDC_STOPSCANNING);
        });
    }
};

// Fronts as N, backs as -N.
std::map<int32_t, Side> Duplex(int sheets)
{
    std::map<int32_t, Side> want;
    for (int n = 1; n <= sheets; ++n) {
        want[n] = Side{n, false, false};
        want[-n] = Side{n, true, false};
    }
    return want;
}

TEST(SheetJob, TurnoverWithTheOperatorAtTheDialog)
{
    Station st;
    st.AtSheetDialog([&st](HWND dlg) {
        EXPECT_EQ("&Start Scanning", ControlText(dlg, IDC_CONTINUE));
        EXPECT_TRUE(Checked(dlg, IDC_FRONT));
        st.scanner.Load(Sheets(1, 3));
        Click(dlg, IDC_CONTINUE);
    });
    st.ThenTurnOverAndStop(3);
    EXPECT_EQ(TevraStop, st.RunJob());
    EXPECT_EQ(Duplex(3), st.filed);
    EXPECT_EQ(3, st.sheetDialogs);
    EXPECT_EQ(0, st.op.Unscripted());
}

// A stopping separator ends the fronts pass with the new batch begun: the
// dialog offers the new batch's first front and the back of the last sheet
// fed, in its own batch.  The operator turns the sheets fed over (the rest
// of the pile set aside, a sheet scan-ahead drew in put out unscanned), and
// then scans the rest as the next stack.
TEST(SheetJob, StoppingSeparatorOffersBothSides)
{
    Station st;
    st.scanner.SetTag(TagBatchDetect, 3);
    st.scanner.SetTag(TagScanAhead, 1);
    std::vector<simscan::Sheet> rest;
    st.AtSheetDialog([&st](HWND dlg) {
        st.scanner.Load(Sheets(1, 6, {3}));
        Click(dlg, IDC_CONTINUE);
    });
    st.AtSheetDialog([&st, &rest](HWND dlg) {
        EXPECT_EQ("&Front of sheet 1, batch 2", ControlText(dlg, IDC_FRONT));
        EXPECT_EQ("&Back of sheet 3, batch 1", ControlText(dlg, IDC_BACK));
        EXPECT_TRUE(Checked(dlg, IDC_FRONT));
        EXPECT_TRUE(Enabled(dlg, IDC_BACK));
        rest = st.scanner.TakeFromFeeder();
        st.scanner.TurnOver();
        Click(dlg, IDC_BACK);
        Click(dlg, IDC_CONTINUE);
    });
    st.AtSheetDialog([&st, &rest](HWND dlg) {
        EXPECT_EQ("&Front of sheet 1, batch 2", ControlText(dlg, IDC_FRONT));
        std::vector<simscan::Sheet> tray = st.scanner.TakeOut(), next;
        for (const simscan::Sheet& sheet : tray)
            if (sheet.id > 3) next.push_back(sheet);   // put out at the turn
        EXPECT_EQ(1u, next.size());
        next.insert(next.end(), rest.begin(), rest.end());
        st.scanner.Load(next);
        Click(dlg, IDC_CONTINUE);
    });
    st.AtSheetDialog([&st](HWND dlg) {
        EXPECT_EQ("&Back of sheet 3, batch 2", ControlText(dlg, IDC_BACK));
        st.scanner.TurnOver();
        Click(dlg, IDC_BACK);
        Click(dlg, IDC_CONTINUE);
    });
    st.AtSheetDialog([](HWND dlg) { Click(dlg, IDC_STOPSCANNING); });
    EXPECT_EQ(TevraStop, st.RunJob());
    std::map<std::pair<LONG, LONG>, Side> want;
    for (int n = 1; n <= 3; ++n) {
        want[{1, n}] = Side{n, false, n == 3};
        want[{1, -n}] = Side{n, true, n == 3};
        want[{2, n}] = Side{n + 3, false, false};
        want[{2, -n}] = Side{n + 3, true, false};
    }
    EXPECT_EQ(want, st.filedInBatch);
    EXPECT_EQ(0, st.op.Unscripted());
}

// Paper put into the feeder while the dialog waits starts the stack on the
// second poll; an idle station at the end stops by itself.
TEST(SheetJob, AutoStartAndAutoDone)
{
    Station st;
    TevraTagSet(st.job, TevraTagStartPoll, 600);   // a minute: the test ticks itself
    TevraTagSet(st.job, TevraTagAutoDone, 3000);   // five ticks
    st.AtSheetDialog([&st](HWND dlg) {
        SendMessageA(dlg, WM_TIMER, 1965, 0);      // nothing there yet
        st.scanner.Load(Sheets(1, 4));
        SendMessageA(dlg, WM_TIMER, 1965, 0);
        SendMessageA(dlg, WM_TIMER, 1965, 0);      // second hit: it starts
    });
    st.AtSheetDialog([&st](HWND dlg) {
        Click(dlg, IDC_BACK);
        st.scanner.TurnOver();
        Click(dlg, IDC_CONTINUE);
    });
    st.AtSheetDialog([](HWND dlg) {
        for (int i = 0; i < 5; ++i) SendMessageA(dlg, WM_TIMER, 1965, 0);   // idle long enough
    });
    EXPECT_EQ(TevraStop, st.RunJob());
    EXPECT_EQ(Duplex(4), st.filed);
    EXPECT_EQ(0, st.op.Unscripted());
}

// The duplex feeder's source cannot be read as the first stack is set up.
// The operator is asked to choose, chooses it, and the job scans both sides
// of each sheet; nothing switches the scanner to one side behind their back.
Scanner* unreadScanner = nullptr;
LONG WINAPI SourceReadFailsOnce(TevraJob* job)
{
    if (unreadScanner) unreadScanner->FailNext(MsgGetTag, -31, TagPaperSource);
    unreadScanner = nullptr;
    return TevraSheetDlg(job);
}

TEST(SheetJob, UnreadSourceIsTheOperatorsToChoose)
{
    Scanner::Config config;
    config.paperSource = PaperSourceDuplex;
    Station st(config);
    unreadScanner = &st.scanner;
    TevraTagSet(st.job, TevraTagSheetDlgFn,
                reinterpret_cast<LONG_PTR>(&SourceReadFailsOnce));
    st.AtSheetDialog([&st](HWND dlg) {
        EXPECT_EQ(CB_ERR, ComboSelection(dlg, IDC_PAPERSOURCE));
        st.scanner.Load(Sheets(1, 3));
        Click(dlg, IDC_CONTINUE);
    });
    st.op.Then([](HWND box) {
        EXPECT_EQ("Paper Source Problem", WindowText(box));
        Click(box, IDOK);
    });
    st.op.Then([&st](HWND dlg) { Later([&st, dlg] {
        EXPECT_EQ(PaperSourceDuplex, st.scanner.Tag(TagPaperSource)) << "switched before a choice";
        ChooseComboItem(dlg, IDC_PAPERSOURCE, 2);   // Feeder (double sided)
        Click(dlg, IDC_CONTINUE);
    }); });
    st.AtSheetDialog([](HWND dlg) { Click(dlg, IDC_STOPSCANNING); });
    EXPECT_EQ(TevraStop, st.RunJob());
    EXPECT_EQ(Duplex(3), st.filed);
    EXPECT_EQ(0, st.op.Unscripted());
}

// A driver that lacks one optional feature fails every call about it, and
// for it nothing went wrong: the operator scans a counted stack with
// scan-ahead on where the box allows it, turns it over and stops, and sees
// nothing but the sheet dialog.
class LackingFeatureAtTheDialog : public testing::TestWithParam<LackingDriver> {};

TEST_P(LackingFeatureAtTheDialog, TurnoverWithoutAReport)
{
    const LackingDriver& d = GetParam();
    Station st(Lacking(d, SingleSided()));
    SetHabits(d, st.scanner);
    st.AtSheetDialog([&st](HWND dlg) {
        st.scanner.Load(Sheets(1, 4));
        if (Enabled(dlg, IDC_SCANAHEAD) && !Checked(dlg, IDC_SCANAHEAD)) Click(dlg, IDC_SCANAHEAD);
        Click(dlg, IDC_NUMPAGES);
        Type(dlg, IDC_PAGECOUNT, "3");
        Click(dlg, IDC_CONTINUE);
    });
    st.ThenTurnOverAndStop(3);
    EXPECT_EQ(TevraStop, st.RunJob());
    EXPECT_EQ(Duplex(3), st.filed);
    EXPECT_EQ(3, st.op.Activations()) << "a message box or the error dialog came up";
    EXPECT_EQ(0, st.op.Unscripted());
}

INSTANTIATE_TEST_SUITE_P(All, LackingFeatureAtTheDialog, testing::ValuesIn(LackingDrivers()),
    [](const testing::TestParamInfo<LackingDriver>& i) { return std::string(i.param.name); });

}  // namespace
