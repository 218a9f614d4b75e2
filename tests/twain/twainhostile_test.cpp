// The adapter against hosts that make mistakes and sources that misbehave.
// Host mistakes: a handle used after Close or never opened, a pipe kept past
// Close, a close from inside the adapter's own wait, an owner window that is
// gone: a status, never a crash.  Hostile sources: whole jobs over sources
// that lie about images, strips and pending counts, refuse any one triplet,
// stop answering mid-stack, or whose thread is flooded with messages; under
// Wine's heap checks no crash, every acquire within the bound, no side filed
// under another's number and none lost without a word to the operator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <map>
#include <string>
#include <tuple>
#include <vector>
#include "twainhost.h"
#include "twainproto.h"

namespace {

using simscan::Sheets;
using testing::IsEmpty;

constexpr int32_t kShortWait = 400;     // ms: every wait of the adapter
// ms an acquire may take at the most: a few of its waits, on a loaded
// machine; a call that does not keep its bounds takes the default 30 s.
constexpr DWORD kBound = 25 * kShortWait;

// ---- host mistakes ----------------------------------------------------------------

const LONG kPipeMessages[][2] = {
    // message             tag
    { MsgGetTag,           TagPaperSource },
    { MsgSetTag,           TagPaperSource },
    { MsgGetChoiceCount,   TagPaperSource },
    { MsgGetChoice,        TagPaperSource },
    { MsgPaperStatus,      1 },
    { MsgResetFeeder,      0 },
    { MsgGetScannerName,   ScannerNameTag },
};

// Every entry of a pipe whose adapter is closed fails, so that the job
// gives up (-4526 offers Cancel alone) instead of asking again.
void ExpectDeadPipe(DriverPipe* pipe)
{
    char answer[ScannerNameSize] = "";
    for (const auto& m : kPipeMessages) {
        LONG_PTR value = m[0] == MsgSetTag ? PaperSourceFeeder : reinterpret_cast<LONG_PTR>(answer);
        EXPECT_EQ(DriverCodeCancelOnly, pipe->Entry(pipe->Context, m[0], m[1], value)) << "message " << m[0];
    }
}

void ExpectRefused(TevraTwain* handle)
{
    HGLOBAL image = reinterpret_cast<HGLOBAL>(0x5A5A);
    EXPECT_EQ(TevraTwainBadArgument, TevraTwainAcquire(handle, &image));
    EXPECT_EQ(nullptr, image);
    EXPECT_EQ(nullptr, TevraTwainPipe(handle));
    EXPECT_EQ(TevraTwainBadArgument, TevraTwainClose(handle));
}

TevraTwain* OpenFeeder()
{
    SimSource()->Reset(nullptr);
    LoadStack(Sheets(1, 3));
    TevraTwain* tw = nullptr;
    EXPECT_EQ(TevraTwainOk, TevraTwainOpen(nullptr, SIMTWAIN_PRODUCT_NAME, &tw));
    if (tw) {
        PipeSet(tw, TevraTwainTagTimeout, kShortWait);
        PipeSet(tw, TagPaperSource, PaperSourceFeeder);
    }
    return tw;
}

void CloseTwice()
{
    TevraTwain* tw = OpenFeeder();
    ASSERT_NE(nullptr, tw);
    EXPECT_EQ(TevraTwainOk, TevraTwainClose(tw));
    ExpectRefused(tw);
    EXPECT_EQ(3, SimSource()->State());
}

void UsedAfterCloseMidPass()
{
    TevraTwain* tw = OpenFeeder();
    ASSERT_NE(nullptr, tw);
    DriverPipe* pipe = TevraTwainPipe(tw);
    HGLOBAL image = nullptr;
    EXPECT_EQ(0, TevraTwainAcquire(tw, &image));
    GlobalFree(image);
    EXPECT_EQ(TevraTwainOk, TevraTwainClose(tw));   // the source still holds sheet 2
    ExpectRefused(tw);
    ExpectDeadPipe(pipe);
}

LONG gDriverError, gSheets;
LONG WINAPI NoteDriverError(TevraJob* job)
{
    TevraTagGet(job, TevraTagDriverError, &gDriverError);
    return -1;
}
LONG WINAPI ScanOnce(TevraJob*) { return gSheets++ ? TevraStop : TevraScan; }

// A job that outlives its adapter: reported, and it ends.
void JobOutlivesAdapter()
{
    TevraTwain* tw = OpenFeeder();
    ASSERT_NE(nullptr, tw);
    TevraJob* job = TevraCreateJob(TevraTwainPipe(tw), nullptr);
    TevraTagSet(job, TevraTagErrorDlgFn, reinterpret_cast<LONG_PTR>(&NoteDriverError));
    TevraTagSet(job, TevraTagSheetDlgFn, reinterpret_cast<LONG_PTR>(&ScanOnce));
    EXPECT_EQ(TevraTwainOk, TevraTwainClose(tw));
    gDriverError = gSheets = 0;
    TevraStartJob(job);
    int rounds = 0;
    for (; rounds < 10 && TevraPagePrepare(job) == TevraScan; ++rounds) {
        HGLOBAL image = nullptr;
        LONG status = TevraTwainAcquire(tw, &image);
        EXPECT_EQ(TevraTwainBadArgument, status);
        TevraPageCheck(job, status);
        if (TevraPageFinish(job) != 0) break;
    }
    EXPECT_LT(rounds, 10) << "the job went on";
    EXPECT_EQ(DriverCodeCancelOnly, gDriverError);
    TevraFreeJob(job);
}

void HandlesNeverOpened()
{
    ExpectRefused(nullptr);
    ExpectRefused(reinterpret_cast<TevraTwain*>(1));
    ExpectRefused(reinterpret_cast<TevraTwain*>(0x7FFE0000));
    char junk[4096];
    memset(junk, 0xCC, sizeof junk);
    ExpectRefused(reinterpret_cast<TevraTwain*>(junk));
    void* freed = LocalAlloc(LPTR, 4096);
    LocalFree(freed);
    ExpectRefused(static_cast<TevraTwain*>(freed));
}

void OwnerWindowGone()
{
    SimSource()->Reset(nullptr);
    HWND owner = CreateWindowA("STATIC", "host", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    DestroyWindow(owner);
    TevraTwain* tw = reinterpret_cast<TevraTwain*>(0x5A5A);
    EXPECT_EQ(TevraTwainNoWindow, TevraTwainOpen(owner, SIMTWAIN_PRODUCT_NAME, &tw));
    EXPECT_EQ(nullptr, tw);
    char name[64] = "untouched";
    EXPECT_EQ(TevraTwainNoWindow, TevraTwainSelect(owner, name, sizeof name));
    EXPECT_STREQ("untouched", name);
    EXPECT_EQ(3, SimSource()->State());
}

// The host's window closes the adapter while the adapter waits for an
// image (a Stop button, a window closed by the operator).
TevraTwain* gClosing;
LRESULT CALLBACK ClosingWindow(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_APP) { EXPECT_EQ(TevraTwainOk, TevraTwainClose(gClosing)); }
    return DefWindowProcA(window, msg, wParam, lParam);
}

void ClosedInsideItsWait()
{
    TevraTwain* tw = OpenFeeder();
    ASSERT_NE(nullptr, tw);
    SimSource()->Arm(SimFaultNeverSignal, 1, 0);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ClosingWindow;
    wc.lpszClassName = "TevraTwainClosingHost";
    RegisterClassA(&wc);
    HWND host = CreateWindowA(wc.lpszClassName, "host", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, host);
    gClosing = tw;
    PostMessageA(host, WM_APP, 0, 0);
    HGLOBAL image = nullptr;
    DWORD began = GetTickCount();
    EXPECT_EQ(DriverCodeRepeatPage, TevraTwainAcquire(tw, &image));
    EXPECT_LT(GetTickCount() - began, static_cast<DWORD>(kShortWait)) << "waited on after the close";
    EXPECT_EQ(nullptr, image);
    ExpectRefused(tw);
    EXPECT_EQ(3, SimSource()->State());
    DestroyWindow(host);
}

struct MistakeCase { const char* name; void (*play)(); };
const MistakeCase kMistakes[] = {
    { "CloseTwice",             CloseTwice },
    { "UsedAfterCloseMidPass",  UsedAfterCloseMidPass },
    { "JobOutlivesAdapter",     JobOutlivesAdapter },
    { "HandlesNeverOpened",     HandlesNeverOpened },
    { "OwnerWindowGone",        OwnerWindowGone },
    { "ClosedInsideItsWait",    ClosedInsideItsWait },
};

class TwainHostMistake : public testing::TestWithParam<MistakeCase> {};

TEST_P(TwainHostMistake, AnswersWithAStatus)
{
    ASSERT_NE(nullptr, SimSource());
    GetParam().play();
}

INSTANTIATE_TEST_SUITE_P(All, TwainHostMistake, testing::ValuesIn(kMistakes),
    [](const auto& i) { return std::string(i.param.name); });

// What a host shows its operator after a failed side: the condition the
// source gave, in words.
TEST(TwainConditionText, NamesTheSourcesCondition)
{
    ASSERT_NE(nullptr, SimSource());
    TevraTwain* tw = OpenFeeder();
    ASSERT_NE(nullptr, tw);
    SimSource()->Arm(SimFaultJam, 1, 0);
    HGLOBAL image = nullptr;
    EXPECT_EQ(DriverCodeRepeatPage, TevraTwainAcquire(tw, &image));
    EXPECT_STREQ("TWCC_PAPERJAM: the paper jammed in the feeder",
                 TevraTwainConditionText(PipeGet(tw, TevraTwainTagCondition)));
    EXPECT_EQ(0, TevraTwainClose(tw));
    // name                     code
    const struct { const char* name; LONG code; } kNames[] = {
        { "TWCC_SUCCESS:",           0 },  { "TWCC_BUMMER:",      1 },  { "TWCC_SEQERROR:", 11 },
        { "TWCC_PAPERDOUBLEFEED:",   21 }, { "TWCC_CHECKDEVICEONLINE:", 23 }, { "TWCC_NOMEDIA:", 29 },
    };
    for (const auto& n : kNames)
        EXPECT_EQ(0, strncmp(n.name, TevraTwainConditionText(n.code), strlen(n.name))) << n.code;
    for (LONG unknown : {7L, 30L, -1L, 0x10000L})
        EXPECT_STREQ("a condition code the TWAIN standard does not define", TevraTwainConditionText(unknown));
}

// ---- hostile sources: whole jobs ------------------------------------------------------

struct Outcome {
    int32_t ran;
    std::vector<std::string> misfiled, missing;
    bool told;            // the operator had a report
    DWORD longest;
};

// A turnover job of sheets 1 to 4 on a single-sided feeder, through the
// path's manager, with the source scripted by arm after the adapter is open.
template <class F> Outcome RunJob(const EventPath& path, bool memory, F arm)
{
    SimTwainConfig config = SimConfig(true, true, false, true);
    UsePath(path, &config);
    Open open;
    Outcome out{};
    if (open.status != TevraTwainOk) {
        out.told = true;   // the host knows: Open said so
        return out;
    }
    PipeSet(open.tw, TevraTwainTagTimeout, kShortWait);
    if (memory) PipeSet(open.tw, TevraTwainTagTransfer, TevraTwainMemory);
    arm();
    JobPlan plan;
    plan.method = Method::Turnover;
    plan.stacks = {Sheets(1, 4)};
    TwainHost host(open.tw, plan, false);
    out.ran = host.Run(120);
    for (const std::string& p : host.Check())
        (p.compare(0, 6, "filed ") == 0 ? out.misfiled : out.missing).push_back(p);
    out.told = !host.errors.empty();
    out.longest = host.longestAcquire;
    return out;
}

void ExpectSurvived(const Outcome& o)
{
    EXPECT_THAT(o.misfiled, IsEmpty());
    EXPECT_LE(o.longest, kBound) << "an acquire past the bound";
    if (!o.told) { EXPECT_THAT(o.missing, IsEmpty()) << "sides lost and the operator told nothing"; }
}

struct HostileCase {
    const char* name;
    bool memory;
    LONG lie, value, sheet, back;
};
const HostileCase kHostile[] = {
    // name                   memory lie                      value       sheet back
    { "HeaderLies",           false, SimLieDibHeaderSize,     12,         2,    0 },
    { "WidthOverflows",       false, SimLieDibWidth,          0x7FFFFFFF, 3,    1 },
    { "BlockShort",           false, SimLieDibBlockShort,     4096,       4,    1 },
    { "ColoursOverflow",      false, SimLieDibColours,        0x40000000, 2,    1 },
    { "NoHandle",             false, SimLieNativeNoHandle,    0,          1,    0 },
    { "SuccessWithImage",     false, SimLieNativeReturn,      TWRC_SUCCESS, 2,  1 },
    { "StripYOffsetUnsaid",   true,  SimLieStripYOffset,      -1,         2,    0 },
    { "StripRowsOverflow",    true,  SimLieStripRows,         -1,         3,    1 },
    { "StripDoneEarly",       true,  SimLieStripEarlyDone,    0,          4,    0 },
    { "StripCompressed",      true,  SimLieStripCompression,  1,          3,    0 },
    { "StripColumnsPastWidth", true, SimLieStripColumns,      241,        1,    1 },
    { "StripWrittenPastBuffer", true, SimLieStripBytesWritten, -1,        4,    1 },
    { "InfoCompressed",       true,  SimLieInfoCompression,   5,          1,    1 },
    // Pending counts: none said while sheets remain, more said than there
    // are, and "not known" after the last.
    { "PendingNoneTooEarly",  false, SimLiePendingCount,      0,          2,    0 },
    { "PendingMoreThanThere", false, SimLiePendingCount,      5,          4,    0 },
    { "PendingUnknownAtEnd",  false, SimLiePendingCount,      0xFFFF,     4,    1 },
    { "PendingMoreInStrips",  true,  SimLiePendingCount,      3,          4,    1 },
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class TwainHostileSource : public testing::TestWithParam<std::tuple<EventPath, HostileCase>> {};

TEST_P(TwainHostileSource, NeverMisfilesOrLosesASideSilently)
{
    const EventPath& path = std::get<0>(GetParam());
    const HostileCase& c = std::get<1>(GetParam());
    ASSERT_NE(nullptr, SimLies());
    ExpectSurvived(RunJob(path, c.memory, [&] { SimLies()->Lie(c.lie, c.value, c.sheet, c.back); }));
}

INSTANTIATE_TEST_SUITE_P(Managers, TwainHostileSource,
    testing::Combine(testing::ValuesIn(ManagerPaths()), testing::ValuesIn(kHostile)),
    [](const auto& i) { return std::string(std::get<0>(i.param).name) + std::get<1>(i.param).name; });

// Whole jobs through each kind of manager.
class TwainHostileRefusal : public testing::TestWithParam<EventPath> {};

// Each triplet a clean job sends, refused once at each of its first three
// calls in turn: the whole job over again for every refusal.
TEST_P(TwainHostileRefusal, EveryTripletRefusedOnce)
{
    const EventPath& path = GetParam();
    ASSERT_NE(nullptr, SimLies());
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "memory" : "native");
        RunJob(path, memory, [] {});
        std::vector<std::tuple<LONG, LONG, LONG, LONG>> calls;   // dg, dat, msg, which call of it
        std::map<std::tuple<LONG, LONG, LONG>, LONG> seen;
        SimTwainCall call;
        for (LONG i = 0; SimSource()->CallAt(i, &call); ++i) {
            LONG nth = ++seen[std::make_tuple(call.Dg, call.Dat, call.Msg)];
            if (nth <= 3) calls.emplace_back(call.Dg, call.Dat, call.Msg, nth);
        }
        ASSERT_FALSE(calls.empty());
        RecordProperty(memory ? "memory_refusals" : "native_refusals", static_cast<int>(calls.size()));
        for (const auto& t : calls) {
            SCOPED_TRACE(testing::Message() << "refused: " << std::get<0>(t) << "/0x" << std::hex << std::get<1>(t)
                                            << "/0x" << std::get<2>(t) << std::dec << " call " << std::get<3>(t));
            ExpectSurvived(RunJob(path, memory, [&] {
                SimLies()->Refuse(std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t), TWCC_BUMMER);
            }));
        }
    }
}

// The device goes away after sheet 2: it never signals again and refuses
// every enable that follows.
TEST_P(TwainHostileRefusal, DeviceStopsAnsweringMidStack)
{
    ASSERT_NE(nullptr, SimLies());
    Outcome o = RunJob(GetParam(), false, [] {
        SimSource()->Arm(SimFaultNeverSignal, 3, 0);
        for (int i = 0; i < 200; ++i)
            SimLies()->Refuse(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, 2, TWCC_CHECKDEVICEONLINE);
    });
    ExpectSurvived(o);
}

// Another thread of the host posts to the adapter's thread without pause
// for the whole job.
struct Flood {
    DWORD target = GetCurrentThreadId();
    volatile LONG stop = 0;
    LONG posted = 0;
    HANDLE thread = nullptr;
    Flood() { thread = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
    ~Flood()
    {
        InterlockedExchange(&stop, 1);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE)) {}
    }
    static DWORD WINAPI Run(void* p)
    {
        auto* f = static_cast<Flood*>(p);
        while (!f->stop) {
            if (PostThreadMessageA(f->target, WM_APP, 0, 0)) ++f->posted;
            else Sleep(1);   // the queue is full: it stays so without a spin
        }
        return 0;
    }
};

TEST_P(TwainHostileRefusal, MessageFloodFromAnotherThread)
{
    ASSERT_NE(nullptr, SimLies());
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "memory" : "native");
        Flood flood;
        Outcome o = RunJob(GetParam(), memory, [] {});
        EXPECT_GT(flood.posted, 1000) << "no flood";
        // A full queue loses the source's MSG_XFERREADY: the waits run out,
        // and that must reach the operator.
        ExpectSurvived(o);
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, TwainHostileRefusal, testing::ValuesIn(ManagerPaths()),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
