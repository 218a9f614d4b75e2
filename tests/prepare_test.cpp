// Page preparation through the host's eyes: the end of a pass by mode, when
// the sheet callback runs, the answers of the sheet and error callbacks,
// the paper check and its failures, the missing-backs report, the go with
// its page count, and the worked mode 3 job.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "fakedriver.h"
#include "host.h"
#include "tevra.h"

using testing::ElementsAreArray;

namespace {

const LONG kSensing = CapFeeder | CapPaperSensing;

// A running job on a sensing feeder with paper waiting; the driver reads
// back paper source 3 (feeder).
struct Station {
    FakeDriver driver;
    Host host{driver};
    explicit Station(LONG caps = kSensing)
    {
        driver.SetTag(TagCapabilities, caps);
        driver.SetTag(TagPaperSource, PaperSourceFeeder);
        driver.SetPaperStatus({2});
        TevraStartJob(host.Job());
    }
    // The job is under way: its first stack has had the go.
    Station& UnderWay()
    {
        host.Set(TevraTagStackStarted, 1);
        return *this;
    }
    LONG Prepare() { return TevraPagePrepare(host.Job()); }
};

TEST(PagePrepare, NullJob)
{
    EXPECT_EQ(StatusInvalidParameter, TevraPagePrepare(nullptr));
}

TEST(PagePrepare, StoppedJobIsNotRunning)
{
    for (LONG state : {0, 2}) {
        SCOPED_TRACE(state);
        Station s;
        s.host.Set(TevraTagRunState, state);
        s.host.Set(TevraTagStatus, 0x5A5A);
        EXPECT_EQ(StatusNotRunning, s.Prepare());
        EXPECT_EQ(StatusNotRunning, s.Prepare());
        EXPECT_TRUE(s.driver.Calls().empty());
        EXPECT_EQ(0, s.host.sheetCalls);
        EXPECT_EQ(0x5A5A, s.host.Get(TevraTagStatus));   // no report
    }
}

// ---- end of a pass -----------------------------------------------------------

struct PassCase {
    const char* name;
    LONG mode, page, stop, front;
    LONG result;
    int sheetCalls;
    LONG pageAfter;
};
const PassCase kPassCases[] = {
    // name                 mode page stop front result sheet pageAfter
    { "FrontsOnlyEnd",      1,   4,   0,   4,    2,     0,    4  },
    { "FrontsOnlyGoesOn",   1,   3,   0,   4,    1,     0,    3  },
    { "FrontsOnlyBackAtFront", 1, -4, 0,  -4,    2,     0,    -4 },
    { "AfterBacksEnd",      2,   0,   0,   9,    2,     0,    0  },
    { "AfterBacksLater",    2,   -5,  -5,  9,    2,     0,    -5 },
    { "AfterBacksGoesOn",   2,   -3,  0,   9,    1,     0,    -3 },
    { "TurnoverTurns",      3,   4,   0,   4,    1,     1,    -3 },
    { "TurnoverLaterStack", 3,   9,   -5,  9,    1,     1,    -8 },
    { "TurnoverNothingScanned", 3, 4, -3,  4,    2,     0,    4  },
    { "TurnoverBeforeFront", 3,  3,   0,   4,    1,     0,    3  },
    { "NoAutomaticEnd",     0,   4,   4,   4,    1,     0,    4  },
    { "UnknownMode",        7,   4,   4,   4,    1,     0,    4  },
};

class EndOfPass : public testing::TestWithParam<PassCase> {};

TEST_P(EndOfPass, ByMode)
{
    const PassCase& c = GetParam();
    Station s;
    s.UnderWay();
    s.host.Set(TevraTagMode, c.mode);
    s.host.Set(TevraTagPage, c.page);
    s.host.Set(TevraTagStop, c.stop);
    s.host.Set(TevraTagFront, c.front);
    EXPECT_EQ(c.result, s.Prepare());
    EXPECT_EQ(c.sheetCalls, s.host.sheetCalls);
    EXPECT_EQ(c.pageAfter, s.host.Get(TevraTagPage));
    if (c.result == TevraStop) {
        // The end asks nothing, resets the job's pass state, keeps RunState,
        // and answers the same again.
        EXPECT_TRUE(s.driver.Calls().empty());
        EXPECT_EQ(0, s.host.Get(TevraTagStackStarted));
        EXPECT_EQ(-1, s.host.Get(TevraTagPagesToScan));
        EXPECT_EQ(1, s.host.Get(TevraTagRunState));
        EXPECT_EQ(TevraStop, s.Prepare());
    }
}

INSTANTIATE_TEST_SUITE_P(All, EndOfPass, testing::ValuesIn(kPassCases),
    [](const auto& i) { return std::string(i.param.name); });

// ---- the sheet callback's answers ------------------------------------------------

struct SheetCase {
    const char* name;
    std::vector<int32_t> sheet, error;
    LONG result;
    int sheetCalls;
    std::vector<int32_t> reported;
    LONG runState;
};
const SheetCase kSheetCases[] = {
    // name             sheet answers  error answers  result sheets reported     runState
    { "Scan",           {1},           {5},           1,     1,     {},          1 },
    { "Stop",           {2},           {5},           2,     1,     {},          0 },
    { "ZeroIsAStatus",  {0, 1},        {5},           1,     2,     {0},         1 },
    { "RetryAsksAgain", {-3, 7, 1},    {4, 5},        1,     3,     {-3, 7},     1 },
    { "GiveUp",         {-1},          {-1},          -1,    1,     {-1},        1 },
    { "GiveUpOwnCode",  {-8, 1},       {-42},         -42,   1,     {-8},        1 },
    { "StatusThenStop", {-6, 2},       {4},           2,     2,     {-6},        0 },
};

class SheetAnswer : public testing::TestWithParam<SheetCase> {};

TEST_P(SheetAnswer, DecidesPrepare)
{
    const SheetCase& c = GetParam();
    Station s;   // first page of the job: the operator sets up the stack
    s.host.SheetAnswers(c.sheet);
    s.host.ErrorAnswers(c.error);
    EXPECT_EQ(c.result, s.Prepare());
    EXPECT_EQ(c.sheetCalls, s.host.sheetCalls);
    EXPECT_EQ(c.reported, s.host.errorStatuses);
    EXPECT_EQ(c.runState, s.host.Get(TevraTagRunState));
    EXPECT_EQ(c.result == TevraScan ? 1 : 0, s.host.Get(TevraTagStackStarted));
    if (c.result == TevraStop) {
        EXPECT_EQ(-1, s.host.Get(TevraTagPagesToScan));
    }
}

INSTANTIATE_TEST_SUITE_P(All, SheetAnswer, testing::ValuesIn(kSheetCases),
    [](const auto& i) { return std::string(i.param.name); });

// After the operator's go the page count is written and the paper source is
// read for the finish to number by.
TEST(PagePrepare, SheetGoTraffic)
{
    Station s;
    s.host.OnSheet = [](TevraJob* job) { TevraTagSet(job, TevraTagPagesToScan, 5); };
    EXPECT_EQ(TevraScan, s.Prepare());
    const DriverCall kExpected[] = {
        Get(TagCapabilities), Count(TagPaperSource),   // may it start by itself?
        Set(TagPageCount, 5), Get(TagPaperSource),
    };
    EXPECT_THAT(s.driver.Calls(), ElementsAreArray(kExpected));
}

// A stack of a single page gets its go without a paper check, so the go
// itself holds scan-ahead off: the scanner must not pull in the next sheet.
TEST(PagePrepare, SheetGoHoldsScanAheadForASinglePage)
{
    Station s;
    s.driver.SetTag(TagScanAhead, 1);
    s.host.OnSheet = [](TevraJob* job) { TevraTagSet(job, TevraTagPagesToScan, 1); };
    EXPECT_EQ(TevraScan, s.Prepare());
    const DriverCall kExpected[] = {
        Get(TagCapabilities), Count(TagPaperSource),
        Set(TagPageCount, 0), Get(TagScanAhead), Set(TagScanAhead, 0), Get(TagPaperSource),
    };
    EXPECT_THAT(s.driver.Calls(), ElementsAreArray(kExpected));
    EXPECT_EQ(1, s.host.Get(TevraTagScanAhead));   // given back before a later page
}

// A hold the driver refuses at that go is a driver failure: Retry holds
// again, Ignore scans as told, a negative answer gives up.
TEST(PagePrepare, SheetGoHoldRefused)
{
    struct Case { const char* name; int32_t answer; LONG result; size_t holds; };   // holds: writes of 0 sent
    const Case kCases[] = {
        // name       answer result    holds
        { "Retry",    4,     TevraScan, 2 },   // the refused write, then the held one
        { "Ignore",   5,     TevraScan, 1 },
        { "GiveUp",   -3,    -3,        1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.driver.SetTag(TagScanAhead, 1);
        s.driver.FailNext(MsgSetTag, -61, TagScanAhead);
        s.host.OnSheet = [](TevraJob* job) { TevraTagSet(job, TevraTagPagesToScan, 1); };
        s.host.ErrorAnswers({c.answer});
        EXPECT_EQ(c.result, s.Prepare());
        EXPECT_EQ(std::vector<int32_t>{StatusDriverFailure}, s.host.errorStatuses);
        EXPECT_EQ(-61, s.host.Get(TevraTagDriverError));
        const std::vector<DriverCall> writes = s.driver.CallsOf(MsgSetTag);
        EXPECT_EQ(c.holds, static_cast<size_t>(std::count(writes.begin(), writes.end(), Set(TagScanAhead, 0))));
    }
}

// The operator may change the paper source at the sheet callback: when the
// go cannot read it, the source of the stack before is not taken for it, and
// the finish asks again.
TEST(PagePrepare, SourceUnreadAtSheetGoIsNotTheOldOne)
{
    Station s;
    s.driver.SetTag(TagPaperSource, PaperSourceDuplex);
    s.host.OnSheet = [&s](TevraJob* job) { TevraTagSet(job, TevraTagPagesToScan, 5); };
    ASSERT_EQ(TevraScan, s.Prepare());   // a double-sided stack
    ASSERT_EQ(0, TevraPageFinish(s.host.Job()));
    ASSERT_EQ(-1, s.host.Get(TevraTagPage));

    s.host.Set(TevraTagPage, 2);
    s.host.Set(TevraTagPagesToScan, 0);  // the next stack, through the operator
    s.host.OnSheet = [&s](TevraJob* job) {
        s.driver.SetTag(TagPaperSource, PaperSourceFeeder);   // now single sided
        s.driver.FailNext(MsgGetTag, -1, TagPaperSource);      // the go's read
        TevraTagSet(job, TevraTagPagesToScan, 5);
    };
    ASSERT_EQ(TevraScan, s.Prepare());
    EXPECT_EQ(0, TevraPageFinish(s.host.Job()));
    EXPECT_EQ(3, s.host.Get(TevraTagPage));
}

// ---- page count rule -------------------------------------------------------------

struct CountCase { LONG pagesToScan, written; };
const CountCase kCountCases[] = {
    // pagesToScan written
    { -1,         0 },
    { 1,          0 },   // a single page is sent as "all"
    { 2,          2 },
    { 3,          3 },
    { 250,        250 },
};

TEST(PagePrepare, PageCountRuleAtSheetGo)
{
    for (const CountCase& c : kCountCases) {
        SCOPED_TRACE(c.pagesToScan);
        Station s;
        LONG count = c.pagesToScan;
        s.host.OnSheet = [count](TevraJob* job) { TevraTagSet(job, TevraTagPagesToScan, count); };
        EXPECT_EQ(TevraScan, s.Prepare());
        EXPECT_THAT(s.driver.CallsOf(MsgSetTag), ElementsAreArray({Set(TagPageCount, c.written)}));
    }
}

TEST(PagePrepare, PageCountRuleAtGo)
{
    for (const CountCase& c : kCountCases) {
        SCOPED_TRACE(c.pagesToScan);
        Station s;
        s.UnderWay();
        s.host.Set(TevraTagPagesToScan, c.pagesToScan);
        EXPECT_EQ(TevraScan, s.Prepare());
        EXPECT_EQ(0, s.host.sheetCalls);
        EXPECT_THAT(s.driver.CallsOf(MsgSetTag), ElementsAreArray({Set(TagPageCount, c.written)}));
        EXPECT_EQ(c.pagesToScan, s.host.Get(TevraTagPagesToScan));
    }
}

// ---- paper waiting -----------------------------------------------------------------

// A job under way with paper waiting goes without the operator, and says so
// to the driver in this order.
TEST(PagePrepare, GoTraffic)
{
    Station s;
    s.UnderWay();
    EXPECT_EQ(TevraScan, s.Prepare());
    EXPECT_EQ(0, s.host.sheetCalls);
    const DriverCall kExpected[] = {
        Get(TagCapabilities), Get(TagPaperSource), Get(TagScanAhead), PaperStatus(),
        // no auto-start level asked: a stack under way cannot be held back by it
        Set(TagPageCount, 0), Get(TagPaperSource),
    };
    EXPECT_THAT(s.driver.Calls(), ElementsAreArray(kExpected));
}

struct WhenCase {
    const char* name;
    LONG caps, paper;
    LONG useFeeder, stackStarted, pagesToScan, autoStart, page, stop;
    bool sheet;   // the sheet callback runs first
    LONG pagesAfter;
};
const WhenCase kWhenCases[] = {
    // name                  caps          paper feeder started pages auto page stop sheet pagesAfter
    { "FirstStackAsks",      kSensing,     2,    1,     0,      -1,   0,   1,   0,   true,  -1 },
    { "FirstStackAutoStart", kSensing,     2,    1,     0,      -1,   1,   1,   0,   false, -1 },
    { "AutoStartNotAtFront", kSensing,     2,    1,     0,      -1,   1,   3,   0,   true,  -1 },
    { "AutoStartFrontLater", kSensing,     2,    1,     0,      -1,   1,   6,   -5,  false, -1 },
    { "HostCountGoes",       kSensing,     2,    1,     0,      3,    0,   3,   0,   false, 3  },
    { "HostCountAutoMidStack", kSensing,   2,    1,     0,      3,    1,   3,   0,   true,  3  },
    { "HostCountAutoAtFront", kSensing,    2,    1,     0,      3,    1,   1,   0,   false, 3  },
    { "UnderWayGoes",        kSensing,     2,    1,     1,      -1,   0,   3,   0,   false, -1 },
    { "CountUsedUp",         kSensing,     2,    1,     1,      0,    0,   3,   0,   true,  0  },
    { "FeederEmptyAll",      kSensing,     1,    1,     1,      -1,   0,   3,   0,   true,  -1 },
    { "ZeroStatusIsEmpty",   kSensing,     0,    1,     1,      -1,   0,   3,   0,   true,  -1 },
    { "BothBitsIsEmpty",     kSensing,     3,    1,     1,      -1,   0,   3,   0,   true,  -1 },
    { "EmptyOnFrontsCount",  kSensing,     1,    1,     1,      3,    0,   3,   0,   true,  3  },
    { "NoSensingAll",        CapFeeder,    2,    1,     1,      -1,   0,   3,   0,   true,  -1 },
    { "NoSensingCount",      CapFeeder,    2,    1,     1,      3,    0,   3,   0,   false, 3  },
    { "OtherBitsOnlyAll",    kSensing,     4,    1,     1,      -1,   0,   3,   0,   true,  -1 },
    { "OtherBitsOnlyCount",  kSensing,     4,    1,     1,      3,    0,   3,   0,   false, 3  },
    { "FlatbedAll",          kSensing,     2,    0,     1,      -1,   0,   3,   0,   true,  0  },
    { "FlatbedFirstPage",    kSensing,     2,    0,     0,      -1,   0,   1,   0,   true,  -1 },
    { "FlatbedCount",        kSensing,     1,    0,     1,      2,    0,   3,   0,   false, 2  },
};

class WhenSheetRuns : public testing::TestWithParam<WhenCase> {};

TEST_P(WhenSheetRuns, Decides)
{
    const WhenCase& c = GetParam();
    Station s(c.caps);
    s.driver.SetPaperStatus({c.paper});
    s.host.Set(TevraTagUseFeeder, c.useFeeder);
    s.host.Set(TevraTagStackStarted, c.stackStarted);
    s.host.Set(TevraTagPagesToScan, c.pagesToScan);
    s.host.Set(TevraTagAutoStart, c.autoStart);
    s.host.Set(TevraTagPage, c.page);
    s.host.Set(TevraTagStop, c.stop);
    LONG pagesSeen = 99;
    s.host.OnSheet = [&](TevraJob*) { pagesSeen = s.host.Get(TevraTagPagesToScan); };
    EXPECT_EQ(TevraScan, s.Prepare());
    EXPECT_EQ(c.sheet ? 1 : 0, s.host.sheetCalls);
    EXPECT_EQ(c.pagesAfter, c.sheet ? pagesSeen : s.host.Get(TevraTagPagesToScan));
    EXPECT_EQ(1, s.host.Get(TevraTagStackStarted));
    EXPECT_TRUE(s.host.errorStatuses.empty());
}

INSTANTIATE_TEST_SUITE_P(All, WhenSheetRuns, testing::ValuesIn(kWhenCases),
    [](const auto& i) { return std::string(i.param.name); });

// The flatbed is never asked for paper.
TEST(PagePrepare, FlatbedAsksNoPaper)
{
    Station s;
    s.UnderWay();
    s.host.Set(TevraTagUseFeeder, 0);
    s.host.Set(TevraTagPagesToScan, 4);
    EXPECT_EQ(TevraScan, s.Prepare());
    const DriverCall kExpected[] = {Set(TagPageCount, 4), Get(TagPaperSource)};
    EXPECT_THAT(s.driver.Calls(), ElementsAreArray(kExpected));
}

// ---- paper check failures ------------------------------------------------------------

struct FailureCase {
    const char* name;
    int failures;                  // paper checks that fail in a row
    std::vector<int32_t> error;    // answers
    LONG result;
    int reports;
};
const FailureCase kFailureCases[] = {
    // name            failures error answers  result reports
    { "RetryOnce",     1,       {4},           1,     1 },
    { "IgnoreRetries", 2,       {5},           1,     2 },
    { "ZeroRetries",   1,       {0},           1,     1 },
    { "GiveUp",        3,       {4, -3},       -3,    2 },
};

class PaperCheckFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(PaperCheckFailure, ReportedUntilGoodOrGivenUp)
{
    const FailureCase& c = GetParam();
    Station s;
    s.UnderWay();
    s.driver.FailNext(MsgPaperStatus, -4500, FakeDriver::AnyTag, c.failures);
    s.host.ErrorAnswers(c.error);
    EXPECT_EQ(c.result, s.Prepare());
    EXPECT_EQ(std::vector<int32_t>(c.reports, StatusDriverFailure), s.host.errorStatuses);
    EXPECT_EQ(-4500, s.host.Get(TevraTagDriverError));
    EXPECT_EQ(0, s.host.sheetCalls);
}

INSTANTIATE_TEST_SUITE_P(All, PaperCheckFailure, testing::ValuesIn(kFailureCases),
    [](const auto& i) { return std::string(i.param.name); });

// An error callback that used up the count sends the operator to the stack
// after the go's page count is written.
TEST(PagePrepare, CountUsedUpDuringFailureGoesToSheet)
{
    Station s;
    s.UnderWay();
    s.host.Set(TevraTagPagesToScan, 3);
    s.driver.FailNext(MsgGetTag, -1, TagCapabilities);
    s.host.ErrorAnswers({4});
    s.host.OnError = [](TevraJob* job) { TevraTagSet(job, TevraTagPagesToScan, 0); };
    EXPECT_EQ(TevraScan, s.Prepare());
    EXPECT_EQ(1, s.host.sheetCalls);
    const DriverCall kWrites[] = {Set(TagPageCount, 0), Set(TagPageCount, 0)};
    EXPECT_THAT(s.driver.CallsOf(MsgSetTag), ElementsAreArray(kWrites));
}

// ---- backs ran short -------------------------------------------------------------------

struct ShortCase {
    const char* name;
    LONG errorAnswer;
    LONG result;
    int sheetCalls;
};
const ShortCase kShortCases[] = {
    // name        answer result sheets
    { "Continue",  5,     1,     1 },
    { "GiveUp",    -5,    -5,    0 },
    { "Other",     0,     0,     0 },
    { "OtherPassedOn", 1,  1,     0 },
};

class MissingBacks : public testing::TestWithParam<ShortCase> {};

TEST_P(MissingBacks, Reported)
{
    const ShortCase& c = GetParam();
    Station s;
    s.UnderWay();
    s.driver.SetPaperStatus({1});
    s.host.Set(TevraTagPage, -2);
    s.host.Set(TevraTagNext, 4);
    s.host.Set(TevraTagPagesToScan, 2);
    s.host.ErrorAnswers({c.errorAnswer});
    EXPECT_EQ(c.result, s.Prepare());
    EXPECT_EQ(std::vector<int32_t>{StatusMissingPages}, s.host.errorStatuses);
    EXPECT_EQ(c.sheetCalls, s.host.sheetCalls);
    EXPECT_EQ(-2, s.host.Get(TevraTagPage));
    EXPECT_EQ(2, s.host.Get(TevraTagPagesToScan));
}

INSTANTIATE_TEST_SUITE_P(All, MissingBacks, testing::ValuesIn(kShortCases),
    [](const auto& i) { return std::string(i.param.name); });

// ---- the worked mode 3 job -----------------------------------------------------------------

// Mode 3, Front 4, one stack of three sheets from sheet 1: fronts, a
// turnover through the sheet callback, backs from the last sheet, the
// stack end, and the job end.
TEST(PagePrepare, Mode3WorkedExample)
{
    Station s;
    s.host.Set(TevraTagMode, 3);
    s.host.Set(TevraTagFront, 4);
    // paper for fronts 2 and 3 and backs -2 and -1; the stack end finds the feeder empty
    s.driver.SetPaperStatus({2, 2, 2, 2, 1});

    struct Round { LONG prepare, side; int sheets; LONG page, next, stop; };
    const Round kRounds[] = {
        // prepare side sheets  after finish: page next stop
        { 1,       1,   1,                    2,   2,   0  },   // the operator sets up the stack
        { 1,       2,   1,                    3,   3,   0  },
        { 1,       3,   1,                    4,   4,   0  },
        { 1,       -3,  2,                    -2,  4,   0  },   // turned over
        { 1,       -2,  2,                    -1,  4,   0  },
        { 1,       -1,  2,                    4,   4,   -3 },   // stack complete
    };
    for (const Round& r : kRounds) {
        SCOPED_TRACE(r.side);
        ASSERT_EQ(r.prepare, s.Prepare());
        EXPECT_EQ(r.side, s.host.Get(TevraTagPage));
        EXPECT_EQ(r.sheets, s.host.sheetCalls);
        EXPECT_EQ(0, TevraPageCheck(s.host.Job(), 0));
        ASSERT_EQ(0, TevraPageFinish(s.host.Job()));
        EXPECT_EQ(r.page, s.host.Get(TevraTagPage));
        EXPECT_EQ(r.next, s.host.Get(TevraTagNext));
        EXPECT_EQ(r.stop, s.host.Get(TevraTagStop));
    }
    EXPECT_EQ(TevraStop, s.Prepare());
    EXPECT_EQ(2, s.host.sheetCalls);
    EXPECT_TRUE(s.host.errorStatuses.empty());
    EXPECT_EQ(5u, s.driver.CallsOf(MsgPaperStatus).size());
}

}   // namespace
