// Whole jobs through TEVRATWAIN.DLL and the simulated source, over every way
// its events can reach the adapter (Wine's twain_32.dll, the simulated
// TWAIN 2 manager with and without callbacks, TWAIN 2 and classic sources):
// every physical side filed once under its batch, sheet and side, every
// failure asked for again, one enable per stack pass, and no triplet in a
// state the standard does not allow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>
#include "twainhost.h"
#include "twainproto.h"

namespace {

using simscan::Sheets;
using testing::ElementsAreArray;
using testing::IsEmpty;

constexpr int32_t kShortWait = 400;   // ms: the bound for a source that never signals

class TwainFixture : public testing::Test {
protected:
    // Through Wine's manager unless a test picks another path.
    void SetUp() override
    {
        ASSERT_NE(nullptr, SimSource()) << "TEVRASIM.DS not installed as sane.ds";
        UsePath(kEventPaths[0]);
    }
};

const std::vector<EventPath> kPaths(kEventPaths, kEventPaths + kEventPathCount);

struct JobCase {
    const char* name;
    Method method;
    bool flatbed, duplex, detect;       // the source: flatbed only, duplex feeder, double-feed detection
    std::vector<int> sizes;             // stacks, sheets numbered on
    std::vector<int> separators;        // separator sheet ids
    std::vector<int32_t> counts;        // page count per stack (0 all)
    int32_t batchDetect;
    int fault, faultSheet;              // armed on the sheet's front
    bool memory;                        // memory transfer instead of native
    bool ahead;                         // the operator ticks scan-ahead
    std::vector<int32_t> outcomes;      // acquires that gave no image
    std::vector<int32_t> errors;        // reports to the error callback
    int extra;                          // enables beyond one per stack pass: a side asked again after a stop
    bool between;                       // every sheet callback finds the source back in state 4
};

using M = Method;
const JobCase kJobs[] = {
    // name                     method       flat   dplx   detect sizes    seps  counts batch fault                    at  memory ahead  outcomes                       errors              extra between
    { "TurnoverOnSingleSided",  M::Turnover, false, false, true,  {5},     {},   {},    0,    0,                       0,  false, false, {},                            {},                 0, true },
    { "TurnoverTwoStacks",      M::Turnover, false, false, true,  {3, 2},  {},   {},    0,    0,                       0,  false, false, {},                            {},                 0, true },
    { "DuplexFeeder",           M::DoubleSided, false, true, true, {3, 2}, {},   {},    0,    0,                       0,  false, false, {},                            {},                 0, true },
    { "Flatbed",                M::FrontsOnly, true, false, false, {3},    {},   {},    0,    0,                       0,  false, false, {},                            {},                 0, true },
    { "DoubleFeedFoundByBacks", M::Turnover, false, false, false, {5},     {},   {},    0,    SimFaultDoubleFeed,      2,  false, false, {},                            {StatusExtraPages}, 0, true },
    { "DoubleFeedFoundBySource", M::Turnover, false, false, true, {5},     {},   {},    0,    SimFaultDoubleFeed,      2,  false, false, {TevraTwainDoubleFeed},        {},                 1, true },
    { "SeparatorFrontsOnly",    M::FrontsOnly, false, false, true, {6},    {4},  {},    1,    0,                       0,  false, false, {},                            {},                 0, false },
    { "PageCount",              M::FrontsOnly, false, false, true, {5},    {},   {3},   0,    0,                       0,  false, false, {},                            {},                 0, true },
    { "JamMidStack",            M::Turnover, false, false, true,  {5},     {},   {},    0,    SimFaultJam,             3,  false, false, {TevraTwainJam},               {},                 1, true },
    { "JamOnLastSheet",         M::Turnover, false, false, true,  {3},     {},   {},    0,    SimFaultJam,             3,  false, false, {TevraTwainJam},               {},                 1, true },
    { "TransferFailureMidStack", M::Turnover, false, false, true, {5},     {},   {},    0,    SimFaultTransferFailure, 3,  false, false, {TevraTwainTransferFailed},    {},                 0, true },
    { "Cancel",                 M::Turnover, false, false, true,  {4},     {},   {},    0,    SimFaultCancel,          2,  false, false, {TevraTwainCancelled},         {StatusDriverFailure}, 1, true },
    { "SourceNeverSignals",     M::FrontsOnly, false, false, true, {4},    {},   {},    0,    SimFaultNeverSignal,     3,  false, false, {TevraTwainTimeout},           {StatusDriverFailure}, 2, true },
    // The source enters state 6 and its MSG_XFERREADY goes nowhere: after
    // the wait the adapter finds the transfers it holds and takes them.
    { "SignalLost",             M::FrontsOnly, false, false, true, {4},    {},   {},    0,    SimFaultLostSignal,      1,  false, false, {},                            {},                 0, true },
    // The first pass's source says MSG_XFERREADY once more as it is
    // disabled: the next pass does not take that for its own.
    { "StaleSignal",            M::FrontsOnly, false, false, true, {2, 2}, {},   {},    0,    SimFaultLateSignal,      1,  false, false, {},                            {},                 0, true },
    { "MemoryTransfer",         M::Turnover, false, false, true,  {3},     {},   {},    0,    0,                       0,  true,  false, {},                            {},                 0, true },
    { "PageCountJamOnLast",     M::FrontsOnly, false, false, true, {5},    {},   {3},   0,    SimFaultJam,             3,  false, false, {TevraTwainJam},               {},                 1, true },
    { "TurnoverScanAhead",      M::Turnover, false, false, true,  {5},     {},   {},    0,    0,                       0,  false, true,  {},                            {},                 0, true },
    { "PageCountScanAhead",     M::FrontsOnly, false, false, true, {5},    {},   {3},   0,    0,                       0,  false, true,  {},                            {},                 0, true },
    { "DuplexScanAhead",        M::DoubleSided, false, true, true, {3, 2}, {},   {},    0,    0,                       0,  false, true,  {},                            {},                 0, true },
    // A count of 1 reaches the adapter as 0, "all": one side all the same,
    // with the rest of the stack still in the tray.
    { "PageCountOne",           M::FrontsOnly, false, false, true, {5, 4}, {},  {1, 1}, 0,    0,                       0,  false, false, {},                            {},                 0, true },
    { "PageCountOneScanAhead",  M::FrontsOnly, false, false, true, {5},    {},   {1},   0,    0,                       0,  false, true,  {},                            {},                 0, true },
    { "PageCountOneThenAll",    M::Turnover, false, false, true,  {4, 3},  {},   {1},   0,    0,                       0,  false, false, {},                            {},                 0, true },
    // A separator in a turned stack: the fronts run through it, the stack is
    // turned over whole, and the backs come under their own batches.
    { "TurnoverSeparator",      M::Turnover, false, false, true,  {6},     {3},  {},    1,    0,                       0,  false, false, {},                            {},                 0, true },
    { "TurnoverSeparatorScanAhead", M::Turnover, false, false, true, {6},  {3},  {},    2,    0,                       0,  false, true,  {},                            {},                 0, true },
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

class TwainJob : public TwainFixture, public testing::WithParamInterface<std::tuple<EventPath, JobCase>> {};

TEST_P(TwainJob, FilesEveryPhysicalSideOnce)
{
    const EventPath& path = std::get<0>(GetParam());
    const JobCase& c = std::get<1>(GetParam());
    SimTwainConfig config = SimConfig(!c.flatbed, true, c.duplex, c.detect);
    UsePath(path, &config);
    Open open;
    ASSERT_EQ(TevraTwainOk, open.status);
    EXPECT_EQ(path.tag, PipeGet(open.tw, TevraTwainTagPath));
    if (c.fault) SimSource()->Arm(c.fault, c.faultSheet, 0);
    PipeSet(open.tw, TevraTwainTagTimeout, kShortWait);
    if (c.memory) { ASSERT_EQ(0, PipeSet(open.tw, TevraTwainTagTransfer, TevraTwainMemory)); }

    JobPlan plan;
    plan.method = c.method;
    plan.batchDetect = c.batchDetect;
    plan.counts = c.counts;
    plan.scanAhead = c.ahead;
    int first = 1;
    for (int size : c.sizes) {
        plan.stacks.push_back(Sheets(first, size, c.separators));
        first += size;
    }
    TwainHost host(open.tw, plan, c.flatbed);
    EXPECT_EQ(TevraStop, host.Run());
    EXPECT_THAT(host.Check(), IsEmpty());
    EXPECT_THAT(host.bad, IsEmpty());
    EXPECT_THAT(host.outcomes, ElementsAreArray(c.outcomes));
    EXPECT_THAT(host.errors, ElementsAreArray(c.errors));
    // One enable a pass at the most (a pass may run on into the next when
    // nothing changed), and one more for each stop the source made.
    EXPECT_LE(SimSource()->Enables(), host.passes + c.extra);
    EXPECT_GE(SimSource()->Enables(), 1 + c.extra);
    EXPECT_EQ(SimSource()->Enables(), PipeGet(open.tw, TevraTwainTagEnables));
    if (c.between) {
        EXPECT_THAT(host.sheetStates, testing::Each(4));
        EXPECT_THAT(host.sheetInPath, testing::Each(0)) << "a sheet drawn in that the job did not ask for";
    }
    ExpectCleanProtocol(open.tw);
}

INSTANTIATE_TEST_SUITE_P(All, TwainJob, testing::Combine(testing::ValuesIn(kPaths), testing::ValuesIn(kJobs)),
    [](const auto& i) { return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name; });

// ---- the triplets a job sends, as the source saw them ----------------------------

// The session triplets of the source's call log by name; capability,
// status, identity and event traffic is left out.
std::vector<std::string> SessionTraffic()
{
    // data argument        message          name
    const struct { LONG dat, msg; const char* name; } kNames[] = {
        { DAT_USERINTERFACE,   MSG_ENABLEDS,  "enable" },
        { DAT_USERINTERFACE,   MSG_DISABLEDS, "disable" },
        { DAT_IMAGENATIVEXFER, MSG_GET,       "transfer" },
        { DAT_IMAGEMEMXFER,    MSG_GET,       "strip" },
        { DAT_PENDINGXFERS,    MSG_ENDXFER,   "end" },
        { DAT_PENDINGXFERS,    MSG_RESET,     "reset" },
        { DAT_PENDINGXFERS,    MSG_STOPFEEDER, "stop feeder" },
        { DAT_EXTIMAGEINFO,    MSG_GET,       "patch code" },
    };
    std::vector<std::string> out;
    SimTwainCall call;
    for (LONG i = 0; SimSource()->CallAt(i, &call); ++i)
        for (const auto& n : kNames)
            if (call.Dat == n.dat && call.Msg == n.msg) out.push_back(n.name);
    return out;
}

struct TrafficCase {
    const char* name;
    int fault;                          // armed on sheet 2's front
    std::vector<int32_t> counts;        // the sheet dialog's page count (none: all sheets)
    std::vector<std::string> traffic;
};
const TrafficCase kTraffic[] = {
    // A stack of two sheets, fronts only.
    { "OnePass", 0, {},
      {"enable", "transfer", "end", "transfer", "end", "disable"} },
    // A count of 1 goes to the adapter as "all": the source stops after the
    // one side all the same, with the second sheet still in the tray.
    { "CountOne", 0, {1},
      {"enable", "transfer", "end", "disable"} },
    // Whether the source still offers the side or moved on, the pass ends
    // (pending transfers reset, source disabled) and the side is asked for
    // in a new pass, once the operator has fed it again.
    { "TransferFailure", SimFaultTransferFailure, {},
      {"enable", "transfer", "end", "transfer", "reset", "disable", "enable", "transfer", "end", "disable"} },
    { "Jam", SimFaultJam, {},
      {"enable", "transfer", "end", "transfer", "reset", "disable", "enable", "transfer", "end", "disable"} },
};

TEST_F(TwainFixture, SessionTriplets)
{
    for (const EventPath& path : kPaths)
    for (const TrafficCase& c : kTraffic) {
        SCOPED_TRACE(std::string(path.name) + " " + c.name);
        SimTwainConfig config = SimConfig(true, true, false, true);
        UsePath(path, &config);
        Open open;
        ASSERT_EQ(TevraTwainOk, open.status);
        if (c.fault) SimSource()->Arm(c.fault, 2, 0);
        JobPlan plan;
        plan.method = Method::FrontsOnly;
        plan.stacks = {Sheets(1, 2)};
        plan.counts = c.counts;
        TwainHost host(open.tw, plan, false);
        EXPECT_EQ(TevraStop, host.Run());
        EXPECT_THAT(host.Check(), IsEmpty());
        EXPECT_THAT(SessionTraffic(), ElementsAreArray(c.traffic));
        ExpectCleanProtocol(open.tw);
    }
}

// A source that refuses MSG_DISABLEDS once (not for pending transfers) is
// asked again: the state field stays the source's, and the job goes on.
TEST_F(TwainFixture, ARefusedDisableIsAskedAgain)
{
    for (const EventPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        SimTwainConfig config = SimConfig(true, true, false, true);
        UsePath(path, &config);
        Open open;
        ASSERT_EQ(TevraTwainOk, open.status);
        SimLies()->Refuse(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, 1, TWCC_BUMMER);
        JobPlan plan;
        plan.method = Method::FrontsOnly;
        plan.stacks = {Sheets(1, 2)};
        TwainHost host(open.tw, plan, false);
        EXPECT_EQ(TevraStop, host.Run());
        EXPECT_THAT(host.Check(), IsEmpty());
        EXPECT_THAT(host.sheetStates, testing::Each(4));
        EXPECT_THAT(SessionTraffic(),
                    ElementsAreArray({"enable", "transfer", "end", "transfer", "end", "disable", "disable"}));
        ExpectCleanProtocol(open.tw);
    }
}

// ---- a count of 1 around the sheet callback -----------------------------------

int gReports;      // error reports: none is expected
int gSheetCalls;   // sheet callbacks so far
LONG WINAPI GiveUp(TevraJob*) { ++gReports; return -1; }

using JobFn = LONG(WINAPI*)(TevraJob*);

// A job on the adapter along path, sheets 1 to 3 in the feeder's tray.
struct FeederJob {
    bool fresh;
    Open open;
    TevraJob* job = nullptr;
    FeederJob(JobFn sheet, const EventPath& path) : fresh(Fresh(path))
    {
        if (open.status != TevraTwainOk) return;
        LoadStack(Sheets(1, 3));
        PipeSet(open.tw, TagPaperSource, PaperSourceFeeder);
        job = TevraCreateJob(TevraTwainPipe(open.tw), nullptr);
        TevraTagSet(job, TevraTagSheetDlgFn, reinterpret_cast<LONG_PTR>(sheet));
        TevraTagSet(job, TevraTagErrorDlgFn, reinterpret_cast<LONG_PTR>(&GiveUp));
    }
    ~FeederJob() { if (job) TevraFreeJob(job); }
    static bool Fresh(const EventPath& path)
    {
        SimTwainConfig config = SimConfig(true, true, false, true);
        UsePath(path, &config);
        gReports = gSheetCalls = 0;
        return true;
    }
    // The host's rhythm until the job ends; the fronts it was given.
    std::vector<int> Run()
    {
        std::vector<int> fronts;
        TevraStartJob(job);
        while (TevraPagePrepare(job) == TevraScan && fronts.size() < 10) {
            HGLOBAL image = nullptr;
            simscan::Side side{};
            LONG status = TevraTwainAcquire(open.tw, &image);
            if (image && DecodeSide(image, &side)) fronts.push_back(side.sheet);
            if (image) GlobalFree(image);
            TevraPageCheck(job, status);
            TevraPageFinish(job);
        }
        return fronts;
    }
};

// What the sheet callback found: the TWAIN state and sides drawn in.
struct AtSheet {
    TevraTwain* tw = nullptr;
    int32_t state = 0, inPath = -1;
};
AtSheet gAtSheet;

LONG WINAPI StopAtSheet(TevraJob*)
{
    gAtSheet.state = PipeGet(gAtSheet.tw, TevraTwainTagState);
    gAtSheet.inPath = SimSource()->PaperInPath();
    return TevraStop;
}

// A count of 1 the host gives the job before it starts: the first stack
// starts without the sheet callback, and TEVRA's paper check holds
// scan-ahead off for that page.  One side, and the sheet callback finds the
// source closed for settings with the rest of the stack in the tray.
TEST_F(TwainFixture, CountOneGivenBeforeTheJob)
{
    for (const EventPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        FeederJob f(&StopAtSheet, path);
        ASSERT_EQ(TevraTwainOk, f.open.status);
        gAtSheet = AtSheet{f.open.tw};
        PipeSet(f.open.tw, TagScanAhead, 1);
        TevraTagSet(f.job, TevraTagPagesToScan, 1);
        EXPECT_THAT(f.Run(), ElementsAreArray({1}));
        EXPECT_EQ(4, gAtSheet.state);
        EXPECT_EQ(0, gAtSheet.inPath);
        EXPECT_EQ(2, SimSource()->FeederCount());
        EXPECT_EQ(0, gReports);
        ExpectCleanProtocol(f.open.tw);
    }
}

// The sheet dialog's Continue as the driver sees it: the count, scan-ahead,
// the paper source, then the paper check.
void PlayContinue(TevraJob* job, int32_t pagesToScan)
{
    DriverPipe* pipe = nullptr;
    TevraTagGet(job, TevraTagDriver, &pipe);
    pipe->Entry(pipe->Context, MsgSetTag, TagPageCount, pagesToScan >= 2 ? pagesToScan : 0);
    pipe->Entry(pipe->Context, MsgSetTag, TagScanAhead, 1);
    pipe->Entry(pipe->Context, MsgSetTag, TagPaperSource, PaperSourceFeeder);
    TevraTagSet(job, TevraTagPagesToScan, pagesToScan);
    TevraCheckForPage(job, 0);
}

// The operator types 1, Continue goes no further (the check holds
// scan-ahead off for that one page), then picks all sheets after all.
LONG WINAPI SecondThoughts(TevraJob* job)
{
    if (gSheetCalls++) return TevraStop;
    PlayContinue(job, 1);
    PlayContinue(job, -1);
    return TevraScan;
}

TEST_F(TwainFixture, AHoldDoesNotOutliveTheOperatorsNextWord)
{
    for (const EventPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        FeederJob f(&SecondThoughts, path);
        ASSERT_EQ(TevraTwainOk, f.open.status);
        EXPECT_THAT(f.Run(), ElementsAreArray({1, 2, 3}));
        EXPECT_EQ(1, SimSource()->Enables()) << "all sheets in one pass";
        EXPECT_EQ(0, gReports);
        ExpectCleanProtocol(f.open.tw);
    }
}

// Starts a feeder pass and takes its first side; the source then holds the
// next one.
simscan::Side ScanOne(TevraTwain* tw)
{
    PipeSet(tw, TagPaperSource, PaperSourceFeeder);
    HGLOBAL image = nullptr;
    simscan::Side side{};
    EXPECT_EQ(0, TevraTwainAcquire(tw, &image));
    if (image) {
        EXPECT_TRUE(DecodeSide(image, &side));
        GlobalFree(image);
    }
    return side;
}

// TEVRA's reset of the feeder mid-pass: what the source holds goes out and
// the source is closed for settings again.
TEST_F(TwainFixture, ResetFeederEndsTheSession)
{
    for (const EventPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        UsePath(path);
        LoadStack(Sheets(1, 3));
        Open open;
        ASSERT_EQ(TevraTwainOk, open.status);
        EXPECT_EQ((simscan::Side{1, false, false}), ScanOne(open.tw));
        DriverPipe* pipe = TevraTwainPipe(open.tw);
        EXPECT_EQ(0, pipe->Entry(pipe->Context, MsgResetFeeder, 0, 0));
        EXPECT_EQ(4, PipeGet(open.tw, TevraTwainTagState));
        EXPECT_THAT(SessionTraffic(), ElementsAreArray({"enable", "transfer", "end", "reset", "disable"}));
        ExpectCleanProtocol(open.tw);
    }
}

// ---- waits under a flood of messages ---------------------------------------------

// A host window that posts itself a message each time it handles one: the
// thread is never without a message to retrieve.
LRESULT CALLBACK Flood(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_APP) {
        PostMessageA(w, WM_APP, 0, 0);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

TEST_F(TwainFixture, AWaitEndsAtItsBoundUnderAFlood)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Flood;
    wc.lpszClassName = "TevraTestFlood";
    RegisterClassA(&wc);
    for (const EventPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        UsePath(path);
        LoadStack(Sheets(1, 2));
        SimSource()->Arm(SimFaultNeverSignal, 1, 0);
        Open open;
        ASSERT_EQ(TevraTwainOk, open.status);
        PipeSet(open.tw, TevraTwainTagTimeout, 300);
        PipeSet(open.tw, TagPaperSource, PaperSourceFeeder);
        HWND flood = CreateWindowA("TevraTestFlood", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        PostMessageA(flood, WM_APP, 0, 0);
        DWORD start = GetTickCount();
        HGLOBAL image = nullptr;
        EXPECT_EQ(DriverCodeRepeatPage, TevraTwainAcquire(open.tw, &image));
        EXPECT_LT(GetTickCount() - start, 3000u) << "the wait ran on past its bound";
        EXPECT_EQ(TevraTwainTimeout, PipeGet(open.tw, TevraTwainTagOutcome));
        EXPECT_EQ(4, PipeGet(open.tw, TevraTwainTagState));
        DestroyWindow(flood);
        ExpectCleanProtocol(open.tw);
    }
}

// ---- open and close ----------------------------------------------------------------

// The simulated manager stays loaded for the test's sake: for it, open is
// what counts.
bool ManagerLoaded()
{
    if (SimManager()) return SimManager()->Open() != 0;
    return GetModuleHandleA("twain_32.dll") || GetModuleHandleA("TWAINDSM.DLL");
}

TEST_F(TwainFixture, OpenStatuses)
{
    SimSource()->Reset(nullptr);
    struct { const char* name; const char* source; LONG want; } kCases[] = {
        // name            source                      status
        { "NamedSource",   SIMTWAIN_PRODUCT_NAME,      TevraTwainOk },
        { "NoSuchSource",  "No Such Scanner",          TevraTwainNoSource },
        // A product name is the one the operator reads, in any case.
        { "NameInOtherCase", "tevra SIMULATED scanner", TevraTwainOk },
        { "DefaultSource", nullptr,                    TevraTwainOk },   // Wine lists sane.ds first
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TevraTwain* tw = reinterpret_cast<TevraTwain*>(0x5A5A);
        EXPECT_EQ(c.want, TevraTwainOpen(nullptr, c.source, &tw));
        EXPECT_EQ(c.want == TevraTwainOk, tw != nullptr);
        if (tw) {
            char name[ScannerNameSize] = "";
            DriverPipe* pipe = TevraTwainPipe(tw);
            pipe->Entry(pipe->Context, MsgGetScannerName, ScannerNameTag, reinterpret_cast<LONG_PTR>(name));
            EXPECT_STREQ(SIMTWAIN_PRODUCT_NAME, name);
            EXPECT_EQ(0, TevraTwainClose(tw));
        }
        EXPECT_FALSE(ManagerLoaded()) << "the manager was left loaded";
        EXPECT_EQ(3, SimSource()->State()) << "the source was left open";
    }
    EXPECT_EQ(TevraTwainBadArgument, TevraTwainOpen(nullptr, nullptr, nullptr));
    EXPECT_EQ(TevraTwainBadArgument, TevraTwainClose(nullptr));
    HGLOBAL image = reinterpret_cast<HGLOBAL>(0x5A5A);
    EXPECT_EQ(TevraTwainBadArgument, TevraTwainAcquire(nullptr, &image));
    EXPECT_EQ(nullptr, image);
}

// Run by CTest a second time with the manager disabled (twain_32=d).
TEST(TwainOpen, NoManager)
{
    if (!getenv("TEVRA_TWAIN_NO_MANAGER")) GTEST_SKIP() << "the manager is there";
    TevraTwain* tw = reinterpret_cast<TevraTwain*>(0x5A5A);
    EXPECT_EQ(TevraTwainNoManager, TevraTwainOpen(nullptr, SIMTWAIN_PRODUCT_NAME, &tw));
    EXPECT_EQ(nullptr, tw);
    char name[64] = "untouched";
    EXPECT_EQ(TevraTwainNoManager, TevraTwainSelect(nullptr, name, sizeof name));
    EXPECT_STREQ("untouched", name);
}

// ---- the manager's Select Source dialog, answered by an operator --------------

struct SelectCase {
    const char* name;
    const char* pick;     // the entry to choose; null: Cancel
    LONG size;
    LONG want;
    const char* got;      // the name copied out
};
const SelectCase* gSelect;
HWND gSelectDialog;
HHOOK gSelectHook;

// Chooses on the dialog once it is up; the watchdog ends a dialog that the
// moves did not end, so a failure never waits for CTest's timeout.
LRESULT CALLBACK SelectOperator(int code, WPARAM w, LPARAM l)
{
    char caption[64] = "";
    if (code == HCBT_ACTIVATE && GetWindowTextA(reinterpret_cast<HWND>(w), caption, sizeof caption) &&
        !strcmp(caption, "Select Source") && !gSelectDialog) {
        HWND dlg = gSelectDialog = reinterpret_cast<HWND>(w);
        HWND list = FindWindowExA(dlg, nullptr, "ListBox", nullptr);
        if (gSelect->pick) {
            LRESULT at = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(gSelect->pick));
            PostMessageA(list, LB_SETCURSEL, at, 0);
        }
        PostMessageA(dlg, WM_COMMAND, gSelect->pick ? IDOK : IDCANCEL, 0);
    }
    return CallNextHookEx(gSelectHook, code, w, l);
}

VOID CALLBACK SelectWatchdog(HWND, UINT, UINT_PTR, DWORD)
{
    if (gSelectDialog && IsWindow(gSelectDialog)) {
        ADD_FAILURE() << "the Select Source dialog did not close";
        EndDialog(gSelectDialog, IDCANCEL);
    }
}

TEST_F(TwainFixture, SelectSourceDialog)
{
    SimSource()->Reset(nullptr);
    const SelectCase kCases[] = {
        // name        pick                    size  status                      name copied
        { "Cancel",    nullptr,                64,   TevraTwainSelectCancelled, "untouched" },
        { "Choose",    SIMTWAIN_PRODUCT_NAME,  64,   TevraTwainOk,              SIMTWAIN_PRODUCT_NAME },
        { "CutToSize", SIMTWAIN_PRODUCT_NAME,  6,    TevraTwainOk,              "TEVRA" },
    };
    for (const SelectCase& c : kCases) {
        SCOPED_TRACE(c.name);
        gSelect = &c;
        gSelectDialog = nullptr;
        char name[64] = "untouched";
        gSelectHook = SetWindowsHookExA(WH_CBT, SelectOperator, nullptr, GetCurrentThreadId());
        UINT_PTR watchdog = SetTimer(nullptr, 0, 5000, SelectWatchdog);
        EXPECT_EQ(c.want, TevraTwainSelect(nullptr, name, c.size));
        KillTimer(nullptr, watchdog);
        UnhookWindowsHookEx(gSelectHook);
        EXPECT_NE(nullptr, gSelectDialog) << "no Select Source dialog";
        EXPECT_STREQ(c.got, name);
        EXPECT_FALSE(ManagerLoaded());
    }
    EXPECT_EQ(TevraTwainBadArgument, TevraTwainSelect(nullptr, nullptr, 64));
}

// Closing in the middle of a pass (the source holding the next side) and
// opening again in the same process: the second session scans on.
TEST_F(TwainFixture, ClosesMidPassAndReopens)
{
    for (const EventPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        UsePath(path);
        LoadStack(Sheets(1, 4));
        {
            Open open;
            ASSERT_EQ(TevraTwainOk, open.status);
            EXPECT_EQ((simscan::Side{1, false, false}), ScanOne(open.tw));
            EXPECT_EQ(6, PipeGet(open.tw, TevraTwainTagState));
            ExpectCleanProtocol(open.tw);
        }
        EXPECT_EQ(3, SimSource()->State());
        EXPECT_FALSE(ManagerLoaded());

        // Opened again, this time with the host's own window as the owner.
        SimSource()->TakeOut();
        HWND owner = CreateWindowA("STATIC", "host", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, owner);
        Open again(SIMTWAIN_PRODUCT_NAME, owner);
        ASSERT_EQ(TevraTwainOk, again.status);
        JobPlan plan;
        plan.method = Method::Turnover;
        plan.stacks = {Sheets(1, 3)};
        {
            TwainHost host(again.tw, plan, false);
            EXPECT_EQ(TevraStop, host.Run());
            EXPECT_THAT(host.Check(), IsEmpty());
        }
        ExpectCleanProtocol(again.tw);
        TevraTwainClose(again.tw);   // before its owner goes
        again.tw = nullptr;
        DestroyWindow(owner);
    }
}

// The pipe as the sheet dialog sees it between stacks, in state 4.
TEST_F(TwainFixture, PipeMapsTheSourcesCapabilities)
{
    struct { const char* name; bool feeder, flatbed, duplex; int32_t caps; std::vector<int32_t> sources; } kCases[] = {
        // name            feeder flatbed duplex capabilities                          paper sources
        { "DuplexAndGlass", true,  true,  true,  CapFeeder | CapFlatbed | CapPaperSensing, {2, 3, 4} },
        { "SimplexFeeder",  true,  false, false, CapFeeder | CapPaperSensing,              {3} },
        { "FlatbedOnly",    false, true,  false, CapFlatbed,                               {2} },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SimTwainConfig config = SimConfig(c.feeder, c.flatbed, c.duplex, true);
        SimSource()->Reset(&config);
        Open open;
        ASSERT_EQ(TevraTwainOk, open.status);
        DriverPipe* pipe = TevraTwainPipe(open.tw);
        EXPECT_EQ(c.caps, PipeGet(open.tw, TagCapabilities));
        LONG count = -1, value = -1;
        ASSERT_EQ(0, pipe->Entry(pipe->Context, MsgGetChoiceCount, TagPaperSource, reinterpret_cast<LONG_PTR>(&count)));
        std::vector<int32_t> sources;
        for (LONG i = 0; i < count; ++i) {
            EXPECT_EQ(0, pipe->Entry(pipe->Context, MsgGetChoice, (i << 16) | TagPaperSource, reinterpret_cast<LONG_PTR>(&value)));
            sources.push_back(value);
        }
        EXPECT_THAT(sources, ElementsAreArray(c.sources));
        if (!c.duplex) { EXPECT_EQ(TevraTwainErrNotAllowed, PipeSet(open.tw, TagPaperSource, PaperSourceDuplex)); }
        char name[ScannerNameSize];
        EXPECT_EQ(0, pipe->Entry(pipe->Context, MsgGetScannerName, ScannerNameTag, reinterpret_cast<LONG_PTR>(name)));
        EXPECT_STREQ(SIMTWAIN_PRODUCT_NAME, name);
        EXPECT_EQ(TevraTwainErrUnknownTag, PipeGet(open.tw, 4242));
        LONG paper = 0;
        LoadStack(Sheets(1, 1));
        EXPECT_EQ(0, pipe->Entry(pipe->Context, MsgPaperStatus, 1, reinterpret_cast<LONG_PTR>(&paper)));
        EXPECT_EQ(c.feeder ? PaperPresentBit : 0, paper);
        ExpectCleanProtocol(open.tw);
    }
}

// ---- after a failure: what the operator hears ----------------------------------

struct ReportCase {
    const char* name;
    int fault, sheet;                // armed on the sheet's front
    std::vector<int32_t> outcomes;
    std::vector<int32_t> codes;      // tag 8 of each report
    std::vector<int32_t> conditions; // the source's condition at each report
};
const ReportCase kReports[] = {
    // name            fault                  at outcomes                   codes                         conditions
    { "Jam",           SimFaultJam,           2, {TevraTwainJam},           {},                           {} },
    { "Cancel",        SimFaultCancel,        2, {TevraTwainCancelled},     {TevraTwainErrCancelled},     {TWCC_SUCCESS} },
    { "CloseRequest",  SimFaultCloseRequest,  2, {},                        {TevraTwainErrClosedBySource}, {TWCC_SUCCESS} },
    // The condition is the source's own, read from it: the manager's says
    // nothing of why the device would not start.
    { "EnableRefused", SimFaultEnableRefused, 1, {TevraTwainEnableFailed},  {TevraTwainErrEnableRefused}, {TWCC_CHECKDEVICEONLINE} },
};

TEST_F(TwainFixture, AFailureIsToldBeforeTheSideIsAskedForAgain)
{
    for (const ReportCase& c : kReports) {
        SCOPED_TRACE(c.name);
        SimSource()->Reset(nullptr);
        Open open;
        ASSERT_EQ(TevraTwainOk, open.status);
        SimSource()->Arm(c.fault, c.sheet, 0);
        JobPlan plan;
        plan.method = Method::FrontsOnly;
        plan.stacks = {Sheets(1, 3)};
        TwainHost host(open.tw, plan, false);
        EXPECT_EQ(TevraStop, host.Run());
        EXPECT_THAT(host.Check(), IsEmpty());
        EXPECT_THAT(host.outcomes, ElementsAreArray(c.outcomes));
        EXPECT_THAT(host.driverErrors, ElementsAreArray(c.codes));
        EXPECT_THAT(host.conditions, ElementsAreArray(c.conditions));
        ExpectCleanProtocol(open.tw);
    }
}

// A side that keeps failing ends in a report, not in -4464s without end.
TEST_F(TwainFixture, ASideFailingAgainAndAgainIsReported)
{
    SimSource()->Reset(nullptr);
    Open open;
    ASSERT_EQ(TevraTwainOk, open.status);
    for (int i = 0; i < 3; ++i) SimSource()->Arm(SimFaultTransferFailure, 2, 0);
    JobPlan plan;
    plan.method = Method::FrontsOnly;
    plan.stacks = {Sheets(1, 3)};
    TwainHost host(open.tw, plan, false);
    EXPECT_EQ(TevraStop, host.Run());
    EXPECT_THAT(host.Check(), IsEmpty());
    EXPECT_THAT(host.outcomes, testing::Each(TevraTwainTransferFailed));
    EXPECT_THAT(host.driverErrors, ElementsAreArray({TevraTwainErrSideFailed}));
    ExpectCleanProtocol(open.tw);
}

// The back of a duplex sheet cannot be asked for again alone: fed again,
// the sheet gives its front first.  Reported at every paper check until the
// operator stops (or sets the stack up again), and nothing is filed under
// another side's number.
TEST_F(TwainFixture, AFailedDuplexBackIsReportedNotAskedForAgain)
{
    for (LONG habit : {SimKeepFailedSide, SimDropFailedSide}) {
        SCOPED_TRACE(habit);
        SimTwainConfig config = SimConfig(true, true, true, true);
        config.Habits.FailedSide = habit;
        SimSource()->Reset(&config);
        Open open;
        ASSERT_EQ(TevraTwainOk, open.status);
        SimSource()->Arm(SimFaultJam, 2, 1);
        JobPlan plan;
        plan.method = Method::DoubleSided;
        plan.stacks = {Sheets(1, 3)};
        TwainHost host(open.tw, plan, false);
        EXPECT_EQ(StatusDialogFailed, host.Run()) << "the operator gave up";
        EXPECT_THAT(host.driverErrors, testing::Each(TevraTwainErrBackLost));
        // The back and what follows it are missing, nothing is misfiled.
        EXPECT_THAT(host.Check(), ElementsAreArray({"missing batch 1 page -3: back 3", "missing batch 1 page -2: back 2",
                                                    "missing batch 1 page 3: front 3"}));
        // A feeder reset (TEVRA's, or the operator's new setup) lets the
        // adapter scan again.
        DriverPipe* pipe = TevraTwainPipe(open.tw);
        pipe->Entry(pipe->Context, MsgResetFeeder, 0, 0);
        LONG paper = 0;
        EXPECT_EQ(0, pipe->Entry(pipe->Context, MsgPaperStatus, 1, reinterpret_cast<LONG_PTR>(&paper)));
        ExpectCleanProtocol(open.tw);
    }
}

// Acquire never answers 0 without an image, whatever the tray holds.
TEST_F(TwainFixture, AnEmptyTrayGivesNoImageAndNoSuccess)
{
    const char* const kProfiles[] = {"as-built", "no-feeder-loaded", "blind-paper-sensor"};
    SimTwainConfig config;
    char name[64];
    for (LONG i = 0; SimSource()->Profile(i, &config, name, sizeof name); ++i) {
        if (std::find(std::begin(kProfiles), std::end(kProfiles), std::string(name)) == std::end(kProfiles)) continue;
        SCOPED_TRACE(name);
        SimSource()->Reset(&config);
        Open open;
        ASSERT_EQ(TevraTwainOk, open.status);
        PipeSet(open.tw, TevraTwainTagTimeout, kShortWait);
        PipeSet(open.tw, TagPaperSource, PaperSourceFeeder);
        HGLOBAL image = reinterpret_cast<HGLOBAL>(0x5A5A);
        EXPECT_EQ(DriverCodeRepeatPage, TevraTwainAcquire(open.tw, &image));
        EXPECT_EQ(nullptr, image);
        EXPECT_EQ(4, PipeGet(open.tw, TevraTwainTagState));
        ExpectCleanProtocol(open.tw);
    }
}

// TEVRA's hold for a stack's last page while a pass for all sheets is still
// enabled, with a sheet drawn in ahead: that sheet is scanned, no further
// one is fed, and nothing is reset out unscanned.
TEST_F(TwainFixture, ALastPageHoldStopsTheFeederOfAnEnabledPass)
{
    struct { const char* profile; std::vector<std::string> traffic; LONG left; } kCases[] = {
        // profile         session triplets                                                          sheets left
        { "as-built",       {"enable", "transfer", "end", "stop feeder", "transfer", "end", "disable"}, 2 },
        // Without MSG_STOPFEEDER the pass runs on: the next sheet is drawn in.
        { "no-stop-feeder", {"enable", "transfer", "end", "stop feeder", "transfer", "end"},            1 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.profile);
        SimTwainConfig config;
        char name[64];
        LONG i = 0;
        while (SimSource()->Profile(i, &config, name, sizeof name) && std::string(name) != c.profile) ++i;
        config.Duplex = 0;
        SimSource()->Reset(&config);
        LoadStack(Sheets(1, 4));
        Open open;
        ASSERT_EQ(TevraTwainOk, open.status);
        PipeSet(open.tw, TagScanAhead, 1);
        EXPECT_EQ((simscan::Side{1, false, false}), ScanOne(open.tw));
        ASSERT_EQ(1, SimSource()->PaperInPath()) << "scan-ahead drew the next sheet in";
        // The paper check's hold: scan-ahead read, then switched off.
        PipeGet(open.tw, TagScanAhead);
        PipeSet(open.tw, TagScanAhead, 0);
        EXPECT_EQ((simscan::Side{2, false, false}), ScanOne(open.tw));
        EXPECT_THAT(SessionTraffic(), ElementsAreArray(c.traffic));
        EXPECT_EQ(c.left, SimSource()->FeederCount());
        ExpectCleanProtocol(open.tw);
    }
}

// A source that needs its own interface is enabled with it, and says so.
TEST_F(TwainFixture, ASourceThatNeedsItsInterfaceIsEnabledWithIt)
{
    struct { const char* profile; int32_t shown; } kCases[] = {
        { "as-built", 0 }, { "own-interface-only", 1 }, { "enable-needs-interface", 1 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.profile);
        SimTwainConfig config;
        char name[64];
        LONG i = 0;
        while (SimSource()->Profile(i, &config, name, sizeof name) && std::string(name) != c.profile) ++i;
        SimSource()->Reset(&config);
        LoadStack(Sheets(1, 2));
        Open open;
        ASSERT_EQ(TevraTwainOk, open.status);
        EXPECT_EQ((simscan::Side{1, false, false}), ScanOne(open.tw));
        EXPECT_EQ(c.shown, PipeGet(open.tw, TevraTwainTagInterface));
        ExpectCleanProtocol(open.tw);
    }
}

// Every list the pipe offers ends where its count says.
TEST_F(TwainFixture, AChoicePastTheListsEndIsRefused)
{
    for (bool patchCodes : {true, false}) {
        SCOPED_TRACE(patchCodes ? "patch codes" : "no patch codes");
        SimTwainConfig config = SimConfig(true, true, true, true);
        config.PatchCodes = patchCodes;
        SimSource()->Reset(&config);
        Open open;
        ASSERT_EQ(TevraTwainOk, open.status);
        DriverPipe* pipe = TevraTwainPipe(open.tw);
        for (int32_t tag : {TagPaperSource, TagScanAhead, TagBatchDetect, TevraTwainTagTransfer}) {
            SCOPED_TRACE(tag);
            LONG count = -1, value = -1;
            ASSERT_EQ(0, pipe->Entry(pipe->Context, MsgGetChoiceCount, tag, reinterpret_cast<LONG_PTR>(&count)));
            ASSERT_GT(count, 0);
            EXPECT_EQ(0, pipe->Entry(pipe->Context, MsgGetChoice, ((count - 1) << 16) | tag, reinterpret_cast<LONG_PTR>(&value)));
            EXPECT_EQ(TevraTwainErrNoChoice,
                      pipe->Entry(pipe->Context, MsgGetChoice, (count << 16) | tag, reinterpret_cast<LONG_PTR>(&value)));
        }
        // Without patch codes: "none" alone, and never a separator.
        LONG modes = 0;
        pipe->Entry(pipe->Context, MsgGetChoiceCount, TagBatchDetect, reinterpret_cast<LONG_PTR>(&modes));
        EXPECT_EQ(patchCodes ? 7 : 1, modes);
        EXPECT_EQ(0, PipeGet(open.tw, TagSeparatorFound));
    }
}

}  // namespace
