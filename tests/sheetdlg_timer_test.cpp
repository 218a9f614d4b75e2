// The sheet dialog's timer as time would drive it: ticks sent to the real
// window, paper arriving through the fake driver, the operator's mouse and
// keys, and the scan rates on screen.  The library's SetTimer, KillTimer
// and GetTickCount are stand-ins here, so no real tick or clock interferes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "dlgstation.h"
#include "pe.h"
#include "tevra.h"
#include "../src/tevradlg.h"

using testing::ElementsAreArray;

namespace {

const UINT_PTR kTimer = 1965;

struct TimerCall { UINT_PTR id; UINT interval; };
std::vector<TimerCall> timersSet;
std::vector<UINT_PTR> timersKilled;
DWORD clockNow = 0;

UINT_PTR WINAPI FakeSetTimer(HWND, UINT_PTR id, UINT interval, TIMERPROC)
{
    timersSet.push_back({id, interval});
    return id;
}
BOOL WINAPI FakeKillTimer(HWND, UINT_PTR id)
{
    timersKilled.push_back(id);
    return TRUE;
}
DWORD WINAPI FakeTickCount() { return clockNow; }

// The library's clock and timers, under the test's hand.
class Time {
public:
    Time()
        : set_(TevraModule(), "user32.dll", "SetTimer", reinterpret_cast<void*>(&FakeSetTimer)),
          kill_(TevraModule(), "user32.dll", "KillTimer", reinterpret_cast<void*>(&FakeKillTimer)),
          clock_(TevraModule(), "kernel32.dll", "GetTickCount", reinterpret_cast<void*>(&FakeTickCount))
    {
        EXPECT_TRUE(set_.Active() && kill_.Active() && clock_.Active());
        timersSet.clear();
        timersKilled.clear();
        clockNow = 1000;
    }
private:
    ImportPatch set_, kill_, clock_;
};

// The job in the middle of a stack; the feeder is empty until a test loads
// it.
struct Station : DialogStation {
    Time time;

    Station()
    {
        driver.SetPaperStatus({PaperFeederEmpty});
        Sheet(5, 5);
    }
    bool Stopped() const
    {
        for (const DriverCall& c : driver.CallsOf(MsgSetTag))
            if (c.tag == TagPaperSource) return true;   // Stop puts the source back
        return false;
    }
    bool Continued() const
    {
        for (const DriverCall& c : driver.CallsOf(MsgSetTag))
            if (c.tag == TagPageCount) return true;
        return false;
    }
};

void Tick(HWND dlg, int times = 1)
{
    for (int i = 0; i < times; ++i) SendMessageA(dlg, WM_TIMER, kTimer, 0);
}

// Whether a command is waiting in the dialog's queue, read at once: a check
// left for later would never run once that command has closed the dialog.
bool CommandQueued(HWND dlg, WORD id)
{
    MSG msg;
    return PeekMessageA(&msg, dlg, WM_COMMAND, WM_COMMAND, PM_NOREMOVE) && LOWORD(msg.wParam) == id;
}

// ---- timer setup and auto done ------------------------------------------------

struct AutoDoneCase {
    const char* name;
    int32_t startPoll, autoDone;
    UINT interval;
    int ticks;                // ticks until Stop is posted; 0: never
};

const AutoDoneCase kAutoDoneCases[] = {
    // name             poll  done   interval  ticks
    { "Off",            0,    0,     1000,     0 },
    { "NegativeIsOff",  0,    -10,   1000,     0 },
    { "FiveSeconds",    0,    50,    1000,     5 },
    { "RoundedUp",      3,    50,    300,      17 },
    { "OneTick",        0,    1,     1000,     1 },
};

class AutoDone : public testing::TestWithParam<AutoDoneCase> {};

TEST_P(AutoDone, StopsAfterTheIdleTicks)
{
    const AutoDoneCase& c = GetParam();
    Station st;
    st.host.Set(TevraTagStartPoll, c.startPoll);
    st.host.Set(TevraTagAutoDone, c.autoDone);
    const int before = c.ticks ? c.ticks - 1 : 50;
    st.op.Then([&st, &c, before](HWND dlg) {
        Tick(dlg, before);
        Later([&st, &c, dlg] {
            EXPECT_FALSE(st.Stopped());
            if (c.ticks) {
                Tick(dlg);
            } else {
                st.driver.SetPaperStatus({PaperPresentBit});
                Click(dlg, IDC_CONTINUE);
            }
        });
    });
    EXPECT_EQ(c.ticks ? TevraStop : TevraScan, st.Run());
    const TimerCall want = {kTimer, c.interval};
    ASSERT_EQ(1u, timersSet.size());
    EXPECT_EQ(want.id, timersSet[0].id);
    EXPECT_EQ(want.interval, timersSet[0].interval);
    EXPECT_EQ(std::vector<UINT_PTR>{kTimer}, timersKilled);
}

INSTANTIATE_TEST_SUITE_P(All, AutoDone, testing::ValuesIn(kAutoDoneCases),
    [](const testing::TestParamInfo<AutoDoneCase>& i) { return std::string(i.param.name); });

// Once due, Stop is posted again at every tick until the dialog closes.
TEST(SheetTimer, AutoDoneRepeatsAtEveryTick)
{
    Station st;
    st.host.Set(TevraTagAutoDone, 20);
    st.op.Then([](HWND dlg) {
        Tick(dlg, 4);
        int stops = 0;
        MSG msg;
        while (PeekMessageA(&msg, dlg, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            if (LOWORD(msg.wParam) == IDC_STOPSCANNING) ++stops;
        EXPECT_EQ(3, stops);
        Click(dlg, IDC_STOPSCANNING);
    });
    EXPECT_EQ(TevraStop, st.Run());
}

// The operator's mouse over the dialog restarts the delay; keys that go to
// a list do not.
TEST(SheetTimer, MouseOverTheDialogRestartsTheDelay)
{
    Station st;
    st.host.Set(TevraTagAutoDone, 30);   // three ticks
    st.op.Then([&st](HWND dlg) {
        Tick(dlg, 2);
        PostMessageA(dlg, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        Later([&st, dlg] {
            Tick(dlg, 2);
            Later([&st, dlg] {
                EXPECT_FALSE(st.Stopped());
                Click(dlg, IDC_OPTIONS);
                Later([dlg] {
                    SetFocus(GetDlgItem(dlg, IDC_PAPERSOURCE));
                    PressKey(dlg, VK_UP);   // to the flatbed, by keyboard
                    Later([dlg] { Tick(dlg); });
                });
            });
        });
    });
    EXPECT_EQ(TevraStop, st.Run());
    EXPECT_EQ(Set(TagPaperSource, PaperSourceFlatbed), st.driver.CallsOf(MsgSetTag).front());
}

// While a command runs, even inside its message box, ticks neither poll nor
// count down.
TEST(SheetTimer, TicksWaitWhileACommandRuns)
{
    Station st;
    st.driver.SetTag(TagCapabilities, CapFeeder | CapPaperSensing);
    st.host.Set(TevraTagAutoDone, 10);     // one tick
    st.host.Set(TevraTagStartPoll, 10);
    st.host.Set(TevraTagPagesToScan, 3);   // the count box in use
    HWND dialog = nullptr;
    size_t polls = 0;
    st.op.Then([&](HWND dlg) {
        dialog = dlg;
        Type(dlg, IDC_PAGECOUNT, "0");
        Click(dlg, IDC_CONTINUE);
    });
    st.op.Then([&](HWND box) {
        polls = st.driver.CallsOf(MsgPaperStatus).size();
        Tick(dialog, 3);
        EXPECT_EQ(polls, st.driver.CallsOf(MsgPaperStatus).size());
        Click(box, IDOK);
    });
    st.op.Then([&](HWND dlg) {
        Later([&, dlg] {
            EXPECT_FALSE(st.Stopped());
            Tick(dlg);
        });
    });
    EXPECT_EQ(TevraStop, st.Run());
    EXPECT_EQ(polls + 1, st.driver.CallsOf(MsgPaperStatus).size());
}

// ---- polling and auto start -----------------------------------------------------

struct AutoStartCase {
    const char* name;
    int32_t source;
    std::vector<int32_t> allowed;
    int32_t sent;             // the paper source Continue writes
};

const AutoStartCase kAutoStartCases[] = {
    // name         source  allowed    sent
    { "Flatbed",    2,      {2, 3},    3 },
    { "Duplex",     4,      {3, 4},    4 },
    { "Automatic",  0,      {},        0 },
    { "Feeder",     3,      {2, 3},    3 },
};

class AutoStart : public testing::TestWithParam<AutoStartCase> {};

TEST_P(AutoStart, StartsOnTheSecondTickWithPaper)
{
    const AutoStartCase& c = GetParam();
    Station st;
    st.driver.SetTag(TagPaperSource, c.source);
    st.driver.SetChoices(TagPaperSource, c.allowed);
    st.host.Set(TevraTagStartPoll, 5);
    st.host.Set(TevraTagPagesToScan, 4);
    st.op.Then([&st](HWND dlg) {
        st.driver.SetPaperStatus({PaperPresentBit});
        Tick(dlg);
        EXPECT_FALSE(CommandQueued(dlg, IDC_CONTINUE)) << "started on the first poll with paper";
        Later([&st, dlg] {
            EXPECT_FALSE(st.Continued());
            Tick(dlg);
            EXPECT_TRUE(CommandQueued(dlg, IDC_CONTINUE));
        });
    });
    EXPECT_EQ(TevraScan, st.Run());
    EXPECT_EQ(500u, timersSet.at(0).interval);
    const DriverCall kWrites[] = {
        Set(TagPageCount, 0), Set(TagScanAhead, 0), Set(TagPaperSource, c.sent), Set(TagBatchDetect, 0),
    };
    EXPECT_THAT(st.driver.CallsOf(MsgSetTag), ElementsAreArray(kWrites));
    EXPECT_EQ(-1, st.host.Get(TevraTagPagesToScan));
    EXPECT_EQ(1, st.host.Get(TevraTagUseFeeder));
}

INSTANTIATE_TEST_SUITE_P(All, AutoStart, testing::ValuesIn(kAutoStartCases),
    [](const testing::TestParamInfo<AutoStartCase>& i) { return std::string(i.param.name); });

// Paper arriving for the backs starts them with their count, so a back
// the feeder does not give is still reported.
TEST(SheetTimer, AutoStartKeepsTheCountOfBacks)
{
    Station st;
    st.Sheet(-3, 6);
    st.host.Set(TevraTagStartPoll, 5);
    st.op.Then([&st](HWND dlg) {
        EXPECT_EQ("3", ControlText(dlg, IDC_PAGECOUNT));
        st.driver.SetPaperStatus({PaperPresentBit});
        Tick(dlg, 2);
    });
    EXPECT_EQ(TevraScan, st.Run());
    EXPECT_EQ(3, st.host.Get(TevraTagPagesToScan));
    EXPECT_EQ(Set(TagPageCount, 3), st.Writes().front());
    EXPECT_EQ(-3, st.host.Get(TevraTagPage));
}

TEST(SheetTimer, AutoStartNeedsTwoTicksInARow)
{
    Station st;
    st.host.Set(TevraTagStartPoll, 5);
    st.op.Then([&st](HWND dlg) {
        st.driver.SetPaperStatus({PaperPresentBit, PaperFeederEmpty, PaperPresentBit, PaperPresentBit});
        for (int i = 0; i < 3; ++i) {
            Tick(dlg);
            EXPECT_FALSE(CommandQueued(dlg, IDC_CONTINUE)) << "started at tick " << i + 1;
        }
        Later([&st, dlg] {
            EXPECT_FALSE(st.Continued());
            Tick(dlg);
        });
    });
    EXPECT_EQ(TevraScan, st.Run());
}

// Where Continue would refuse the source, paper in the feeder starts
// nothing: the operator chooses the source, and the next hits start.
TEST(SheetTimer, NoAutoStartWhereContinueRefusesTheSource)
{
    struct Case { const char* name; int32_t page, next, source; bool readFails; int choice; int32_t sent; };
    const Case kCases[] = {
        // name             page  next  source  read fails  then list entry    sent
        { "UnreadSource",   5,    5,    4,      true,       2,                 4 },   // Feeder (double sided)
        { "BacksOnDuplex",  -3,   6,    4,      false,      1,                 3 },   // Feeder (single sided)
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station st;
        st.driver.SetChoices(TagPaperSource, {PaperSourceFlatbed, PaperSourceFeeder, PaperSourceDuplex});
        st.driver.SetTag(TagPaperSource, c.source);
        if (c.readFails) st.driver.FailNext(MsgGetTag, -31, TagPaperSource);
        st.host.Set(TevraTagPage, c.page);
        st.host.Set(TevraTagNext, c.next);
        st.host.Set(TevraTagStartPoll, 5);
        st.op.Then([&st, &c](HWND dlg) {
            st.driver.SetPaperStatus({PaperPresentBit});
            for (int i = 0; i < 4; ++i) {
                Tick(dlg);
                EXPECT_FALSE(CommandQueued(dlg, IDC_CONTINUE)) << "tick " << i + 1;
            }
            Click(dlg, IDC_OPTIONS);
            ChooseComboItem(dlg, IDC_PAPERSOURCE, c.choice);
            Later([dlg] {
                Tick(dlg);
                EXPECT_TRUE(CommandQueued(dlg, IDC_CONTINUE));
            });
        });
        EXPECT_EQ(TevraScan, st.Run());
        EXPECT_EQ(c.sent, st.driver.Tag(TagPaperSource));
        EXPECT_EQ(0, st.op.Unscripted());
    }
}

TEST(SheetTimer, NoPollingWithoutStartPoll)
{
    Station st;
    st.driver.SetPaperStatus({PaperPresentBit});
    st.op.Then([&st](HWND dlg) {
        Tick(dlg, 5);
        Later([&st, dlg] {
            EXPECT_TRUE(st.driver.CallsOf(MsgPaperStatus).empty());
            Click(dlg, IDC_STOPSCANNING);
        });
    });
    EXPECT_EQ(TevraStop, st.Run());
}

// A driver that pumps messages while it checks for paper lets a tick in:
// that tick polls no second time, but its countdown still moves.
TEST(SheetTimer, TickInsideAPollDoesNotPollAgain)
{
    Station st;
    st.host.Set(TevraTagStartPoll, 10);
    st.host.Set(TevraTagAutoDone, 20);   // two ticks
    HWND dialog = nullptr;
    int depth = 0;
    st.driver.OnCall = [&](const DriverCall& call) {
        if (call.msg != MsgPaperStatus || !dialog || depth) return;
        ++depth;
        Tick(dialog);
        --depth;
    };
    st.op.Then([&](HWND dlg) {
        dialog = dlg;
        Tick(dlg);
    });
    EXPECT_EQ(TevraStop, st.Run());
    EXPECT_EQ(1u, st.driver.CallsOf(MsgPaperStatus).size());
}

TEST(SheetTimer, FailedPollEndsTheDialog)
{
    Station st;
    st.host.Set(TevraTagStartPoll, 5);
    st.op.Then([&st](HWND dlg) {
        st.driver.FailNext(MsgPaperStatus, -99);
        Tick(dlg);
    });
    EXPECT_EQ(StatusDriverFailure, st.Run());
    EXPECT_EQ(StatusDriverFailure, st.host.Get(TevraTagStatus));
    EXPECT_EQ(-99, st.host.Get(TevraTagDriverError));
}

// ---- scan rates -------------------------------------------------------------------

// Runs `pages` pages of a job through the exports, the clock standing still.
void ScanPages(Host& host, int pages)
{
    host.Set(TevraTagUseFeeder, 0);   // flatbed pages: no paper checks in between
    host.Set(TevraTagPagesToScan, pages);
    TevraStartJob(host.Job());
    for (int i = 0; i < pages; ++i) {
        ASSERT_EQ(TevraScan, TevraPagePrepare(host.Job())) << "page " << i;
        TevraPageCheck(host.Job(), 0);
        TevraPageFinish(host.Job());
    }
}

TEST(SheetTimer, ScanRatesOnScreen)
{
    struct Case { const char* name; int pages; DWORD stack; const char* stackRate;
                  DWORD later; const char* overallLater; };
    const Case kCases[] = {
        // name         pages  stack ms   stack rate  +ms at tick  overall then
        { "TenAMinute", 10,    60000,     "10.00",    60000,       "5.00" },
        { "SevenPages", 7,     41000,     "10.24",    0,           "10.24" },
        { "ManyPages",  800,   3600000,   "13.33",    3600000,     "6.66" },
        { "NoTimeYet",  3,     0,         "0.00",     0,           "0.00" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station st;
        ScanPages(st.host, c.pages);
        clockNow += c.stack;
        st.op.Then([&c](HWND dlg) {
            EXPECT_EQ(c.stackRate, ControlText(dlg, IDC_STACKRATE));
            EXPECT_EQ(c.stackRate, ControlText(dlg, IDC_OVERALLRATE));
            clockNow += c.later;
            SendMessageA(dlg, WM_TIMER, 7, 0);   // any timer refreshes the overall rate
            EXPECT_EQ(c.overallLater, ControlText(dlg, IDC_OVERALLRATE));
            EXPECT_EQ(c.stackRate, ControlText(dlg, IDC_STACKRATE));
            Click(dlg, IDC_STOPSCANNING);
        });
        EXPECT_EQ(TevraStop, st.Run());
    }
}

// Page counts are 16 bits wide: after 65,536 pages the job's and the
// stack's totals start again from 0, and both rates show what is left.
TEST(SheetTimer, PageTotalsWrapAfter65536Pages)
{
    Station st;
    ScanPages(st.host, 65536 + 10);
    clockNow += 60000;
    st.op.Then([](HWND dlg) {
        EXPECT_EQ("10.00", ControlText(dlg, IDC_STACKRATE));
        EXPECT_EQ("10.00", ControlText(dlg, IDC_OVERALLRATE));
        clockNow += 60000;
        Tick(dlg);   // the overall rate is read again at every tick
        EXPECT_EQ("5.00", ControlText(dlg, IDC_OVERALLRATE));
        Click(dlg, IDC_STOPSCANNING);
    });
    EXPECT_EQ(TevraStop, st.Run());
}

}  // namespace
