// A host's mistakes and an attacker's values at the exports: null out
// arguments, jobs without a driver pipe, hostile tags and numbers, callbacks
// and driver calls that come back into the library for the same job, and two
// jobs driven from two threads at once.  None may crash the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <functional>
#include <string>
#include <vector>
#include "fakedriver.h"
#include "host.h"
#include "simhost.h"
#include "simscan.h"
#include "tevra.h"

namespace {

using simscan::Scanner;
using simscan::Sheets;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

// ---- null out -------------------------------------------------------------

// Numeric, text, text-area and unknown tags alike: refused before anything is
// written or reported.
TEST(HostMistake, TagGetIntoNullIsRefused)
{
    FakeDriver driver;
    Host host(driver);
    host.Set(TevraTagStatus, 0x5A5A);
    host.Set(TevraTagTitle, Word("title"));
    const LONG kTags[] = {TevraTagRunState, TevraTagPage, TevraTagDriver, TevraTagTitle,
                          TevraTagTextBuffer, TevraTagHelpFile, TevraTagClientValue, 0, 34, -1};
    for (LONG tag : kTags) EXPECT_EQ(StatusInvalidParameter, TevraTagGet(host.Job(), tag, nullptr)) << "tag " << tag;
    EXPECT_TRUE(host.errorStatuses.empty());
    EXPECT_EQ(0x5A5A, host.Get(TevraTagStatus));
}

// A job whose error callback was cleared gives up with the status itself.
TEST(HostMistake, ClearedErrorCallbackGivesUpWithTheStatus)
{
    FakeDriver driver;
    Host host(driver);
    host.Set(TevraTagErrorDlgFn, 0);
    LONG out = 0x5A5A;
    EXPECT_EQ(StatusUnknownTag, TevraTagGet(host.Job(), 99, &out));
    EXPECT_EQ(0, out);
    EXPECT_EQ(StatusUnknownTag, host.Get(TevraTagStatus));
}

// A job whose sheet callback was cleared reports it once and gives up,
// whatever the error callback answers.
TEST(HostMistake, ClearedSheetCallbackGivesUpOnce)
{
    FakeDriver driver;
    Host host(driver);           // its error callback would go on for ever
    host.Set(TevraTagSheetDlgFn, 0);
    TevraStartJob(host.Job());
    EXPECT_EQ(StatusInvalidParameter, TevraPagePrepare(host.Job()));
    EXPECT_THAT(host.errorStatuses, ElementsAre(StatusInvalidParameter));
}

// ---- no driver pipe ---------------------------------------------------------

// Every way a job comes to be without a pipe: made by TevraNewJob and never
// given tag 7, reset by TevraSetDefault, or handed a pipe without an entry.
enum class NoPipe { NewJob, SetDefault, NullEntry };

struct NoPipeJob {
    explicit NoPipeJob(NoPipe way)
    {
        switch (way) {
        case NoPipe::NewJob:
            EXPECT_EQ(0, TevraNewJob(&job));
            break;
        case NoPipe::SetDefault:
            job = TevraCreateJob(driver.Pipe(), Host::FakeWindow());
            TevraStartJob(job);
            TevraSetDefault(job);
            break;
        case NoPipe::NullEntry:
            job = TevraCreateJob(&empty, Host::FakeWindow());
            break;
        }
        host.Install(job);
        TevraTagSet(job, TevraTagParentWindow, Word(Host::FakeWindow()));
        TevraStartJob(job);
    }
    ~NoPipeJob() { TevraFreeJob(job); }
    LONG_PTR Get(LONG tag) const { return ReadTag(job, tag); }

    FakeDriver driver;     // the pipe of the reset job, never called again
    Host host{driver};     // its callbacks record what job reports
    DriverPipe empty{nullptr, 0, 0};
    TevraJob* job = nullptr;
};

// Each export that reaches the driver, set up as a host would have it.
struct NoPipeCall {
    const char* name;
    std::function<void(NoPipeJob&)> setUp;
    std::function<LONG(TevraJob*)> call;
    LONG want;
    bool reported;   // the error callback hears of it (-3, the no-pipe code)
};

const NoPipeCall kNoPipeCalls[] = {
    { "CheckForPage", [](NoPipeJob&) {},
      [](TevraJob* j) { return TevraCheckForPage(j, 0); }, DriverCodeNoPipe, false },
    { "CheckForPagePreparing", [](NoPipeJob&) {},
      [](TevraJob* j) { return TevraCheckForPage(j, 1); }, DriverCodeNoPipe, false },
    // The default sheet callback fails before any window opens.
    { "SheetDlg", [](NoPipeJob&) {},
      [](TevraJob* j) { return TevraSheetDlg(j); }, StatusDriverFailure, false },
    // Ignore brings the sheet callback back, and it fails again.
    { "PrepareFirstPage",
      [](NoPipeJob& n) {
          TevraTagSet(n.job, TevraTagSheetDlgFn, Word(&TevraSheetDlg));
          n.host.ErrorAnswers({TevraContinue, StatusDriverFailure});
      },
      [](TevraJob* j) { return TevraPagePrepare(j); }, StatusDriverFailure, true },
    { "PrepareUnderWay",
      [](NoPipeJob& n) {
          TevraTagSet(n.job, TevraTagStackStarted, 1);
          n.host.ErrorAnswers({StatusDriverFailure});
      },
      [](TevraJob* j) { return TevraPagePrepare(j); }, StatusDriverFailure, true },
    // A host's sheet callback gives the go, and the go's writes fail unseen
    // as failed writes do; the side's finish cannot do without the driver.
    { "FirstSideWithHostSheet", [](NoPipeJob& n) { n.host.ErrorAnswers({StatusDriverFailure}); },
      [](TevraJob* j) {
          LONG prepared = TevraPagePrepare(j);
          return prepared == TevraScan ? TevraPageFinish(j) : prepared;
      }, StatusDriverFailure, true },
    // The last back of a stack from sheet 1: the stack end checks the feeder.
    { "FinishStackEnd",
      [](NoPipeJob& n) {
          TevraTagSet(n.job, TevraTagPage, -1);
          TevraTagSet(n.job, TevraTagNext, 2);
          TevraTagSet(n.job, TevraTagStackStarted, 1);
          n.host.ErrorAnswers({StatusDriverFailure});
      },
      [](TevraJob* j) { return TevraPageFinish(j); }, StatusDriverFailure, true },
};

class NoPipeExport : public testing::TestWithParam<std::tuple<NoPipe, NoPipeCall>> {};

TEST_P(NoPipeExport, FailsAsAFailedDriverCall)
{
    const NoPipeCall& c = std::get<1>(GetParam());
    NoPipeJob n(std::get<0>(GetParam()));
    ASSERT_NE(n.job, nullptr);
    c.setUp(n);
    EXPECT_EQ(c.want, c.call(n.job));
    if (c.reported) {
        EXPECT_THAT(n.host.errorStatuses, Not(IsEmpty()));
        EXPECT_THAT(n.host.errorStatuses, Each(StatusDriverFailure));
    } else {
        EXPECT_THAT(n.host.errorStatuses, IsEmpty());
    }
    if (c.want == StatusDriverFailure) {
        EXPECT_EQ(DriverCodeNoPipe, n.Get(TevraTagDriverError));
    }
    EXPECT_TRUE(n.driver.Calls().empty());
}

std::string NoPipeName(const testing::TestParamInfo<std::tuple<NoPipe, NoPipeCall>>& i)
{
    static const char* const kWays[] = {"NewJob", "SetDefault", "NullEntry"};
    return std::string(kWays[static_cast<int>(std::get<0>(i.param))]) + std::get<1>(i.param).name;
}

INSTANTIATE_TEST_SUITE_P(All, NoPipeExport,
    testing::Combine(testing::Values(NoPipe::NewJob, NoPipe::SetDefault, NoPipe::NullEntry),
                     testing::ValuesIn(kNoPipeCalls)),
    NoPipeName);

// ---- hostile values -----------------------------------------------------------

// Tag numbers far outside the table, some whose low 16 bits name a real tag:
// reported as unknown, nothing stored.
TEST(HostileValues, TagNumbers)
{
    FakeDriver driver;
    Host host(driver);
    host.Set(TevraTagPage, 7);
    host.ErrorAnswers({-77});
    const LONG kTags[] = {INT_MIN, -1, 0, 34, 0x10004, 0x10011, (LONG)0xFFFF0004, INT_MAX};
    for (LONG tag : kTags) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(-77, TevraTagSet(host.Job(), tag, 99));
        LONG out = 0x5A5A;
        EXPECT_EQ(-77, TevraTagGet(host.Job(), tag, &out));
        EXPECT_EQ(0, out);
    }
    EXPECT_EQ(7, host.Get(TevraTagPage));
    EXPECT_EQ(2u * (sizeof kTags / sizeof kTags[0]), host.errorStatuses.size());
    EXPECT_THAT(host.errorStatuses, Each(StatusUnknownTag));
}

// A text of a megabyte is copied whole, in and out.
TEST(HostileValues, HugeText)
{
    FakeDriver driver;
    Host host(driver);
    std::string big(1 << 20, 'T');
    ASSERT_EQ(0, TevraTagSet(host.Job(), TevraTagTitle, Word(big.c_str())));
    std::vector<char> out(big.size() + 1, '\xCC');
    ASSERT_EQ(0, TevraTagGet(host.Job(), TevraTagTitle, out.data()));
    EXPECT_EQ(big, std::string(out.data()));
}

TEST(HostileValues, PageStatusAndPreparingFlag)
{
    FakeDriver driver;
    Host host(driver);
    for (LONG status : {INT_MIN, INT_MAX, -1, 0x7FFFEE90})
        EXPECT_EQ(status, TevraPageCheck(host.Job(), status));
    // Only 1 means "preparing": a bit-18 driver is trusted without a check
    // then, and asked for its paper status for any other word.
    driver.SetTag(TagCapabilities, CapFeeder | CapPaperSensing | CapBit18);
    driver.SetPaperStatus({PaperPresentBit});
    EXPECT_EQ(1, TevraCheckForPage(host.Job(), 1));
    for (LONG preparing : {INT_MIN, -1, 0, 2, INT_MAX})
        EXPECT_EQ(PaperPresentBit, TevraCheckForPage(host.Job(), preparing)) << preparing;
}

// Numbering fields a host set to the extremes: pages keep coming and going
// with the answers the calls may give, and nothing breaks.
struct NumberSet { const char* name; LONG page, stop, next, pagesToScan, mode, front; };
const NumberSet kNumberSets[] = {
    // name          page      stop      next      to scan   mode      front
    { "Extremes",    INT_MAX,  INT_MIN,  INT_MIN,  INT_MIN,  INT_MAX,  INT_MIN },
    { "Reversed",    INT_MIN,  INT_MAX,  INT_MAX,  INT_MAX,  3,        INT_MAX },
    { "EdgeOfWrap",  -INT_MAX, 1,        INT_MAX,  -2,       2,        INT_MIN + 1 },
    { "Zeros",       0,        0,        0,        0,        1,        0 },
    { "AroundZero",  -1,       1,        -1,       1,        3,        -1 },
};

class HostileNumbers : public testing::TestWithParam<NumberSet> {};

TEST_P(HostileNumbers, PagesGoOn)
{
    const NumberSet& c = GetParam();
    for (bool duplex : {false, true}) {
        SCOPED_TRACE(duplex ? "double sided" : "single sided");
        FakeDriver driver;
        driver.SetTag(TagCapabilities, CapFeeder | CapPaperSensing);
        driver.SetTag(TagPaperSource, duplex ? PaperSourceDuplex : PaperSourceFeeder);
        driver.SetPaperStatus({PaperPresentBit, PaperPresentBit, PaperFeederEmpty});
        Host host(driver);
        host.Set(TevraTagPage, c.page);
        host.Set(TevraTagStop, c.stop);
        host.Set(TevraTagNext, c.next);
        host.Set(TevraTagPagesToScan, c.pagesToScan);
        host.Set(TevraTagMode, c.mode);
        host.Set(TevraTagFront, c.front);
        host.Set(TevraTagRescanJobFn, 0);
        TevraStartJob(host.Job());
        for (int round = 0; round < 12; ++round) {
            LONG prepared = TevraPagePrepare(host.Job());
            ASSERT_THAT(prepared, testing::AnyOf(TevraScan, TevraStop)) << "round " << round;
            if (prepared == TevraStop) TevraStartJob(host.Job());
            TevraPageCheck(host.Job(), 0);
            EXPECT_EQ(0, TevraPageFinish(host.Job())) << "round " << round;
        }
        EXPECT_THAT(host.errorStatuses, Each(testing::AnyOf(StatusExtraPages, StatusMissingPages)));
    }
}

INSTANTIATE_TEST_SUITE_P(All, HostileNumbers, testing::ValuesIn(kNumberSets),
    [](const auto& i) { return std::string(i.param.name); });

// ---- re-entry ---------------------------------------------------------------

// What a host's callback, or a driver between two of its answers, may do with
// the job it serves before it goes on: read every tag, write its own value
// and the title, and abort the page.
void ComeBackIn(TevraJob* job)
{
    for (LONG tag = 1; tag <= 33; ++tag) {
        char text[64];
        LONG_PTR word = 0;   // room for a tag of either width
        EXPECT_EQ(0, TevraTagGet(job, tag, tag == TevraTagTitle || tag == TevraTagHelpFile
                                               ? static_cast<void*>(text) : &word)) << tag;
    }
    LONG_PTR visits = ReadTag(job, TevraTagClientValue);
    EXPECT_EQ(0, TevraTagSet(job, TevraTagClientValue, visits + 1));
    EXPECT_EQ(0, TevraTagSet(job, TevraTagTitle, Word(visits % 2 ? "odd visit" : "even")));
    EXPECT_EQ(0, TevraPageAbort(job));
}

// The callbacks and the pipe of a whole job, wrapped as a host would chain
// its own code in front of them.  One job at a time.
struct Reentrant {
    static TevraJob* job;
    static ::SheetDlgFn sheet;
    static ::ErrorDlgFn error;
    static ::RescanJobFn rescan;
    static DriverPipe* inner;

    static LONG WINAPI Sheet(TevraJob* j)
    {
        ComeBackIn(j);
        EXPECT_GE(TevraCheckForPage(j, 0), 0);   // as the sheet dialog polls
        return sheet(j);
    }
    static LONG WINAPI Error(TevraJob* j) { ComeBackIn(j); return error(j); }
    static LONG WINAPI Rescan(TevraJob* j, LONG op, LONG first, LONG last)
    {
        ComeBackIn(j);
        return rescan(j, op, first, last);
    }
    static LONG WINAPI Entry(LONG_PTR, LONG msg, LONG tag, LONG_PTR value)
    {
        ComeBackIn(job);
        return inner->Entry(inner->Context, msg, tag, value);
    }
};
TevraJob* Reentrant::job;
::SheetDlgFn Reentrant::sheet;
::ErrorDlgFn Reentrant::error;
::RescanJobFn Reentrant::rescan;
DriverPipe* Reentrant::inner;

// A turnover job with a double feed (so the error and page-range callbacks
// run too) and a second stack, with every callback and every driver call
// coming back in: each side is still filed where it belongs.
TEST(Reentry, CallbacksAndDriverCallsComeBackIn)
{
    Scanner scanner;
    JobPlan plan;
    plan.stacks = {Sheets(1, 4), Sheets(5, 3)};
    scanner.DoubleFeedAt(2);
    SimHost host(scanner, plan);
    TevraJob* job = host.Job();
    Reentrant::job = job;
    Reentrant::sheet = reinterpret_cast<::SheetDlgFn>(host.Pointer(TevraTagSheetDlgFn));
    Reentrant::error = reinterpret_cast<::ErrorDlgFn>(host.Pointer(TevraTagErrorDlgFn));
    Reentrant::rescan = reinterpret_cast<::RescanJobFn>(host.Pointer(TevraTagRescanJobFn));
    Reentrant::inner = scanner.Pipe();
    DriverPipe pipe{&Reentrant::Entry, 0, 0};
    host.Set(TevraTagSheetDlgFn, Word(&Reentrant::Sheet));
    host.Set(TevraTagErrorDlgFn, Word(&Reentrant::Error));
    host.Set(TevraTagRescanJobFn, Word(&Reentrant::Rescan));
    host.Set(TevraTagDriver, Word(&pipe));

    EXPECT_EQ(TevraStop, host.Run().last);
    EXPECT_THAT(host.errors, ElementsAre(StatusExtraPages));
    EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
    host.Set(TevraTagDriver, Word(scanner.Pipe()));
}

// An error callback that itself asks for an unknown tag is not asked again
// from inside itself: the inner call gets the status as its answer.
TEST(Reentry, ReportFromInsideTheErrorCallback)
{
    FakeDriver driver;
    Host host(driver);
    std::vector<LONG> inner;
    host.OnError = [&](TevraJob* job) {
        LONG word = 0x5A5A;
        inner.push_back(TevraTagGet(job, 99, &word));
        inner.push_back(word);
        inner.push_back(TevraTagSet(job, TevraTagTextBuffer, 1));
    };
    host.ErrorAnswers({-77});
    LONG out;
    EXPECT_EQ(-77, TevraTagGet(host.Job(), 0, &out));
    EXPECT_THAT(inner, ElementsAre(StatusUnknownTag, 0, StatusUnknownTag));
    EXPECT_THAT(host.errorStatuses, ElementsAre(StatusUnknownTag));
    // Once the callback has answered, the next report asks it again.
    EXPECT_EQ(-77, TevraTagGet(host.Job(), 0, &out));
    EXPECT_EQ(2u, host.errorStatuses.size());
}

// A sheet callback that aborts the page and then stops: the stop wins.
TEST(Reentry, AbortInsideTheSheetCallback)
{
    FakeDriver driver;
    Host host(driver);
    host.OnSheet = [](TevraJob* job) { TevraPageAbort(job); };
    host.SheetAnswers({TevraStop});
    TevraStartJob(host.Job());
    EXPECT_EQ(TevraStop, TevraPagePrepare(host.Job()));
    EXPECT_EQ(0, host.Get(TevraTagRunState));
    EXPECT_EQ(StatusNotRunning, TevraPagePrepare(host.Job()));
}

// A host that takes the pipe away from inside a driver call: the calls after
// it fail as calls of a job without a pipe do.
TEST(Reentry, PipeTakenAwayInsideADriverCall)
{
    FakeDriver driver;
    Host host(driver);
    driver.SetTag(TagCapabilities, CapFeeder | CapPaperSensing);
    driver.OnCall = [&](const DriverCall& call) {
        if (call.msg == MsgGetTag && call.tag == TagCapabilities) TevraTagSet(host.Job(), TevraTagDriver, 0);
    };
    host.Set(TevraTagStackStarted, 1);
    host.ErrorAnswers({StatusDriverFailure});
    TevraStartJob(host.Job());
    EXPECT_EQ(StatusDriverFailure, TevraPagePrepare(host.Job()));
    EXPECT_EQ(DriverCodeNoPipe, host.Get(TevraTagDriverError));
    EXPECT_THAT(host.errorStatuses, Each(StatusDriverFailure));
}

// ---- two threads --------------------------------------------------------------

// One host on a thread of its own, with its own job and scanner.  Its
// callbacks find it through the job's client value, so the two hosts share
// nothing.  No GoogleTest assertion runs on the thread: what went wrong is
// written down for the main thread to look at.
class ThreadHost {
public:
    ThreadHost(int32_t source, int sheets, const char* name)
        : scanner_(Config(source)), sheets_(sheets), duplex_(source == PaperSourceDuplex)
    {
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        ini_ = std::string(dir) + "tevra-thread-" + name + "-" + std::to_string(GetCurrentProcessId()) + ".ini";
    }
    ~ThreadHost() { DeleteFileA(ini_.c_str()); }

    static DWORD WINAPI Main(LPVOID self)
    {
        static_cast<ThreadHost*>(self)->Run();
        return 0;
    }

    HANDLE go = nullptr;              // both threads start together
    std::vector<std::string> faults;
    int filed = 0;

private:
    static Scanner::Config Config(int32_t source)
    {
        Scanner::Config config;
        config.paperSource = source;
        return config;
    }
    static ThreadHost* Of(TevraJob* job)
    {
        return reinterpret_cast<ThreadHost*>(ReadTag(job, TevraTagClientValue));
    }
    // One stack, loaded at the first call; the empty feeder afterwards ends the job.
    static LONG WINAPI Sheet(TevraJob* job)
    {
        ThreadHost* h = Of(job);
        if (h->loaded_) return TevraStop;
        h->scanner_.Load(Sheets(1, h->sheets_));
        h->loaded_ = true;
        return TevraScan;
    }
    static LONG WINAPI Error(TevraJob* job)
    {
        LONG status = 0;
        TevraTagGet(job, TevraTagStatus, &status);
        Of(job)->faults.push_back("reported " + std::to_string(status));
        return -1;
    }

    void Fault(const std::string& what) { faults.push_back(what); }

    void Run()
    {
        WaitForSingleObject(go, 10000);
        TevraJob* job = TevraCreateJob(scanner_.Pipe(), Host::FakeWindow());
        TevraTagSet(job, TevraTagClientValue, Word(this));
        TevraTagSet(job, TevraTagSheetDlgFn, Word(&ThreadHost::Sheet));
        TevraTagSet(job, TevraTagErrorDlgFn, Word(&ThreadHost::Error));
        TevraStartJob(job);
        Scan(job);
        SaveAndLoad(job);
        TevraFreeJob(job);
    }

    void Scan(TevraJob* job)
    {
        const int sides = duplex_ ? 2 * sheets_ : sheets_;
        for (int prepares = 0; prepares <= sides; ++prepares) {
            LONG r = TevraPagePrepare(job);
            if (r == TevraStop) break;
            if (r != TevraScan) return Fault("prepare answered " + std::to_string(r));
            LONG page = 0;
            TevraTagGet(job, TevraTagPage, &page);
            Scanner::Scan scan = scanner_.Acquire();
            TevraPageCheck(job, scan.status);
            simscan::Side want{page < 0 ? -page : page, page < 0, false};
            if (!scan.scanned || scan.status != 0 || scan.side != want)
                Fault("side " + std::to_string(page) + " came as sheet " + std::to_string(scan.side.sheet));
            else
                ++filed;
            // A text copy for every side: both threads allocate all the time.
            std::string title = "side " + std::to_string(page);
            TevraTagSet(job, TevraTagTitle, Word(title.c_str()));
            if (TevraPageFinish(job) != 0) return Fault("finish failed");
        }
        if (filed != sides) Fault("filed " + std::to_string(filed) + " of " + std::to_string(sides));
    }

    void SaveAndLoad(TevraJob* job)
    {
        if (TevraPageSaveState(job, ini_.c_str(), nullptr) != 0) return Fault("save failed");
        TevraJob* fresh = TevraCreateJob(nullptr, nullptr);
        LONG a = 0, b = 0;
        if (TevraPageLoadState(fresh, ini_.c_str(), nullptr) != 0) Fault("load failed");
        TevraTagGet(job, TevraTagNext, &a);
        TevraTagGet(fresh, TevraTagNext, &b);
        if (a != b) Fault("loaded Next " + std::to_string(b) + " for " + std::to_string(a));
        TevraFreeJob(fresh);
    }

    Scanner scanner_;
    int sheets_;
    bool duplex_;
    bool loaded_ = false;
    std::string ini_;
};

TEST(Threads, TwoJobsAtOnce)
{
    ThreadHost duplex(PaperSourceDuplex, 150, "duplex");
    ThreadHost simplex(PaperSourceFeeder, 300, "simplex");
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    duplex.go = simplex.go = go;
    HANDLE threads[] = {CreateThread(nullptr, 0, &ThreadHost::Main, &duplex, 0, nullptr),
                        CreateThread(nullptr, 0, &ThreadHost::Main, &simplex, 0, nullptr)};
    ASSERT_NE(threads[0], nullptr);
    ASSERT_NE(threads[1], nullptr);
    SetEvent(go);
    // A bound on a hang, not a measure of speed.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, threads, TRUE, 60000));
    for (HANDLE t : threads) CloseHandle(t);
    CloseHandle(go);
    EXPECT_THAT(duplex.faults, IsEmpty());
    EXPECT_THAT(simplex.faults, IsEmpty());
    EXPECT_EQ(300, duplex.filed);
    EXPECT_EQ(300, simplex.filed);
}

}  // namespace
