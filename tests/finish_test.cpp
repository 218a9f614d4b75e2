// Page completion through the host's eyes: single- and double-sided
// numbering, the count of pages still to scan, batch separators in every
// mode, and the stack end with its extra-pages report.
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

// A running job on a sensing feeder whose driver reads back `source`; the
// feeder is empty unless a test says otherwise.
struct Station {
    FakeDriver driver;
    Host host{driver};
    explicit Station(LONG source = PaperSourceFeeder)
    {
        driver.SetTag(TagCapabilities, kSensing);
        driver.SetTag(TagPaperSource, source);
        driver.SetPaperStatus({1});
        TevraStartJob(host.Job());
    }
    void Position(LONG page, LONG stop, LONG next, LONG pagesToScan = -1)
    {
        host.Set(TevraTagPage, page);
        host.Set(TevraTagStop, stop);
        host.Set(TevraTagNext, next);
        host.Set(TevraTagPagesToScan, pagesToScan);
    }
    LONG Finish() { return TevraPageFinish(host.Job()); }
    LONG Page() const { return host.Get(TevraTagPage); }
    LONG Stop() const { return host.Get(TevraTagStop); }
    LONG Next() const { return host.Get(TevraTagNext); }
    LONG Pages() const { return host.Get(TevraTagPagesToScan); }
};

TEST(PageFinish, NullJob)
{
    EXPECT_EQ(StatusInvalidParameter, TevraPageFinish(nullptr));
}

TEST(PageFinish, MarksJobRunning)
{
    Station s;
    s.host.Set(TevraTagRunState, 0);
    s.Position(2, 0, 2);
    EXPECT_EQ(0, s.Finish());
    EXPECT_EQ(1, s.host.Get(TevraTagRunState));
}

// ---- numbering ---------------------------------------------------------------

struct SideCase {
    const char* name;
    LONG source, backsEnabled;
    LONG page, stop, next, pages;
    LONG pageAfter, stopAfter, nextAfter, pagesAfter;
};
const SideCase kSideCases[] = {
    // name                source backs page stop next pages  page stop next pages
    { "FrontToFront",      3,     1,    5,   0,   5,   -1,    6,   0,   6,   -1 },
    { "CountsDown",        3,     1,    5,   0,   5,   3,     6,   0,   6,   2  },
    { "CountUsedUp",       3,     1,    5,   0,   5,   1,     6,   0,   6,   0  },
    { "ZeroStaysZero",     3,     1,    5,   0,   5,   0,     6,   0,   6,   0  },
    { "BackToLowerSheet",  3,     1,    -3,  0,   4,   -1,    -2,  0,   4,   -1 },
    { "BackCountsDown",    3,     1,    -3,  0,   4,   2,     -2,  0,   4,   1  },
    { "StackEnd",          3,     1,    -1,  0,   4,   -1,    4,   -3,  4,   -1 },
    { "LaterStackEnd",     3,     1,    -6,  -5,  9,   -1,    9,   -8,  9,   -1 },
    { "DuplexFront",       4,     1,    1,   0,   1,   -1,    -1,  0,   1,   -1 },
    { "DuplexBack",        4,     1,    -1,  0,   1,   -1,    2,   0,   2,   -1 },
    { "DuplexBackLater",   4,     1,    -6,  -5,  6,   -1,    7,   -6,  7,   -1 },
    { "DuplexFrontLater",  4,     1,    7,   -6,  7,   4,     -7,  -6,  7,   3  },
    { "Source5IsDuplex",   5,     1,    -2,  0,   2,   -1,    3,   0,   3,   -1 },
    { "Source6IsSingle",   6,     1,    2,   0,   2,   -1,    3,   0,   3,   -1 },
    { "BacksDisabled",     4,     0,    2,   0,   2,   -1,    3,   0,   3,   -1 },
    { "AutoIsSingle",      0,     1,    2,   0,   2,   -1,    3,   0,   3,   -1 },
};

class Numbering : public testing::TestWithParam<SideCase> {};

TEST_P(Numbering, MovesOneSide)
{
    const SideCase& c = GetParam();
    Station s(c.source);
    s.host.Set(TevraTagBacksEnabled, c.backsEnabled);
    s.Position(c.page, c.stop, c.next, c.pages);
    EXPECT_EQ(0, s.Finish());
    EXPECT_EQ(c.pageAfter, s.Page());
    EXPECT_EQ(c.stopAfter, s.Stop());
    EXPECT_EQ(c.nextAfter, s.Next());
    EXPECT_EQ(c.pagesAfter, s.Pages());
    EXPECT_TRUE(s.host.errorStatuses.empty());
}

INSTANTIATE_TEST_SUITE_P(All, Numbering, testing::ValuesIn(kSideCases),
    [](const auto& i) { return std::string(i.param.name); });

// A double-sided feeder numbers front and back of each sheet in turn, with
// no stack end in between.
TEST(PageFinish, DuplexRun)
{
    Station s(PaperSourceDuplex);
    const LONG kSides[] = {1, -1, 2, -2, 3};
    for (size_t i = 0; i + 1 < sizeof kSides / sizeof kSides[0]; ++i) {
        ASSERT_EQ(kSides[i], s.Page());
        EXPECT_EQ(0, s.Finish());
        EXPECT_EQ(0, s.Stop());
    }
    EXPECT_EQ(3, s.Page());
    EXPECT_EQ(3, s.Next());
    EXPECT_TRUE(s.driver.CallsOf(MsgPaperStatus).empty());
}

// The side is numbered by the source read at the page's go, not by what the
// driver says now, and the driver is not asked again.
TEST(PageFinish, NumbersBySourceAtGo)
{
    Station s(PaperSourceDuplex);
    s.host.Set(TevraTagStackStarted, 1);
    s.driver.SetPaperStatus({2});
    ASSERT_EQ(TevraScan, TevraPagePrepare(s.host.Job()));
    s.driver.SetTag(TagPaperSource, PaperSourceFeeder);
    s.driver.FailAlways(MsgGetTag, -1, TagPaperSource);   // would make it single sided
    s.driver.ClearCalls();
    EXPECT_EQ(0, s.Finish());
    EXPECT_EQ(-1, s.Page());
    const DriverCall kExpected[] = {Get(TagBatchDetect), Get(TagSeparatorFound)};
    EXPECT_THAT(s.driver.Calls(), ElementsAreArray(kExpected));
    EXPECT_TRUE(s.host.errorStatuses.empty());
}

struct SourceReadCase {
    const char* name;
    int failures;                  // failed reads of TagPaperSource, -1 every one
    bool listed;                   // the driver lists its paper sources
    int listFailures;              // failed requests for the list's count
    bool lacks;                    // the driver has no paper source at all
    std::vector<int32_t> answers;  // the operator's, to each report
    LONG result, pageAfter;
    int reads, reports;
};
const SourceReadCase kSourceReadCases[] = {
    // name          fails listed list fails lacks  answers  result page reads reports
    { "Read",        0,    true,  0,         false, {5},     0,     -1,  1,    0 },
    { "Retried",     2,    true,  0,         false, {4},     0,     -1,  3,    2 },
    { "Ignored",     1,    true,  0,         false, {5},     0,     2,   1,    1 },   // single sided, as told
    { "GivenUp",     1,    true,  0,         false, {-3},    -3,    1,   1,    1 },   // the side stays as it was
    // Where no read has shown a source yet, the list shows it, asked again
    // when it does not answer, or a read made again does.
    { "ListLate",    -1,   true,  2,         false, {5},     0,     2,   3,    1 },
    { "ReadLate",    2,    false, 0,         false, {4},     0,     -1,  4,    1 },
    // A driver without a paper source has no choice of one: single sided.
    { "NoSource",    0,    false, 0,         true,  {-3},    0,     2,   4,    0 },
};

// With no source known from a go, the finish reads it; a failed read is
// reported as a driver failure rather than guessed, where the driver has a
// paper source.  The garbage a failed read leaves is the double-sided
// source: taken for the answer, it would number the side double sided.
TEST(PageFinish, SourceReadFailures)
{
    for (const SourceReadCase& c : kSourceReadCases) {
        SCOPED_TRACE(c.name);
        Station s(PaperSourceDuplex);
        s.driver.SetPoison(PaperSourceDuplex);
        if (c.listed) s.driver.SetChoices(TagPaperSource, {PaperSourceFeeder, PaperSourceDuplex});
        if (c.lacks) s.driver.Lack(TagPaperSource, -31);
        s.Position(1, 0, 1);
        s.host.ErrorAnswers(c.answers);
        if (c.failures) s.driver.FailNext(MsgGetTag, -31, TagPaperSource, c.failures);
        if (c.listFailures) s.driver.FailNext(MsgGetChoiceCount, -32, TagPaperSource, c.listFailures);
        EXPECT_EQ(c.result, s.Finish());
        EXPECT_EQ(c.pageAfter, s.Page());
        EXPECT_EQ(c.reads, static_cast<int>(std::count(s.driver.Calls().begin(), s.driver.Calls().end(),
                                                       Get(TagPaperSource))));
        EXPECT_EQ(std::vector<int32_t>(c.reports, StatusDriverFailure), s.host.errorStatuses);
        if (c.reports) EXPECT_EQ(-31, s.host.Get(TevraTagDriverError));
    }
}

// ---- separators ----------------------------------------------------------------

struct SeparatorCase {
    const char* name;
    LONG detect, enabled, options, found;
    bool acknowledged;
    LONG batch, page, stop, next, pages;
};
// Each starts at the front of sheet 5 of batch 1, the first of its stack on
// a single-sided feeder, four pages to scan.
const SeparatorCase kSeparatorCases[] = {
    // name                 detect     on opts found ack    batch page stop next pages
    { "ScanContinue",       1,         1, 0,   1,    true,  2,    1,   0,   1,   4 },
    { "SkipContinue",       2,         1, 0,   1,    true,  2,    1,   0,   1,   3 },
    { "ScanStop",           3,         1, 0,   1,    true,  2,    1,   0,   1,   0 },
    { "SkipStop",           4,         1, 0,   1,    true,  2,    1,   0,   1,   0 },
    { "SkipContinue5",      5,         1, 0,   1,    true,  2,    1,   0,   1,   4 },
    { "SkipStop6",          6,         1, 0,   1,    true,  2,    1,   0,   1,   0 },
    { "None",               0,         1, 0,   1,    true,  1,    6,   -4,  6,   3 },
    { "UnknownMode",        7,         1, 0,   1,    true,  1,    6,   -4,  6,   3 },
    { "LowHalfIsMode",      0x10003,   1, 0,   1,    true,  2,    1,   0,   1,   0 },
    { "HighHalfOnly",       0x10000,   1, 0,   1,    true,  1,    6,   -4,  6,   3 },
    { "AnyNonzeroFlag",     1,         1, 0,   -7,   true,  2,    1,   0,   1,   4 },
    { "KeepNumberingScan",  1,         1, 1,   1,    true,  2,    6,   -4,  6,   3 },
    { "KeepNumberingSkip",  2,         1, 1,   1,    true,  2,    6,   -4,  6,   3 },
    { "KeepNumberingStop",  3,         1, 1,   1,    true,  2,    6,   -4,  6,   0 },
    { "KeepNumberingOtherBits", 1,     1, 3,   1,    true,  2,    6,   -4,  6,   3 },
    { "DetectionOff",       3,         0, 0,   1,    false, 1,    6,   -4,  6,   3 },
    { "NoSeparator",        3,         1, 0,   0,    false, 1,    6,   -4,  6,   3 },
};

class Separator : public testing::TestWithParam<SeparatorCase> {};

TEST_P(Separator, ByMode)
{
    const SeparatorCase& c = GetParam();
    Station s;
    s.driver.SetTag(TagBatchDetect, c.detect);
    s.driver.SetTag(TagSeparatorFound, c.found);
    s.host.Set(TevraTagBatchDetectEnabled, c.enabled);
    s.host.Set(TevraTagBatchOptions, c.options);
    s.Position(5, -4, 5, 4);
    EXPECT_EQ(0, s.Finish());
    EXPECT_EQ(c.batch, s.host.Get(TevraTagBatch));
    EXPECT_EQ(c.page, s.Page());
    EXPECT_EQ(c.next, s.Next());
    EXPECT_EQ(c.stop, s.Stop());
    EXPECT_EQ(c.pages, s.Pages());
    std::vector<DriverCall> acks;
    if (c.acknowledged) acks.push_back(Set(TagSeparatorFound, 0));
    EXPECT_THAT(s.driver.CallsOf(MsgSetTag), ElementsAreArray(acks));
    const DriverCall kReads[] = {Get(TagBatchDetect), Get(TagSeparatorFound)};
    ASSERT_GE(s.driver.Calls().size(), 2u);
    EXPECT_EQ(kReads[0], s.driver.Calls()[0]);
    EXPECT_EQ(kReads[1], s.driver.Calls()[1]);
}

INSTANTIATE_TEST_SUITE_P(All, Separator, testing::ValuesIn(kSeparatorCases),
    [](const auto& i) { return std::string(i.param.name); });

struct SeparatorFaultCase {
    const char* name;
    int32_t msg, tag;              // the call that fails once (or twice)
    int failures;
    LONG found, enabled;
    std::vector<int32_t> answers;
    LONG result;
    int reports, acks;             // driver failures reported, acknowledgements sent
    LONG batch, page, pages;
};
// Each starts at the front of sheet 5, the stack's first, four pages to
// scan; the driver reports mode 3 (stop scanning).
const SeparatorFaultCase kSeparatorFaults[] = {
    // name                 msg         tag                fails found on answers result rep acks batch page pages
    { "FlagRetried",        MsgGetTag,  TagSeparatorFound, 1,    1,    1, {4},    0,     1,  1,   2,    1,   0 },
    { "FlagIgnored",        MsgGetTag,  TagSeparatorFound, 1,    1,    1, {5},    0,     1,  0,   1,    6,   3 },
    { "FlagGivenUp",        MsgGetTag,  TagSeparatorFound, 1,    1,    1, {-3},   -3,    1,  0,   1,    5,   4 },
    { "ModeRetried",        MsgGetTag,  TagBatchDetect,    2,    1,    1, {4},    0,     2,  1,   2,    1,   0 },
    { "ModeIgnored",        MsgGetTag,  TagBatchDetect,    1,    1,    1, {5},    0,     1,  0,   1,    6,   3 },
    { "ModeUnneeded",       MsgGetTag,  TagBatchDetect,    1,    0,    1, {-3},   0,     0,  0,   1,    6,   3 },
    { "DetectionOff",       MsgGetTag,  TagSeparatorFound, 1,    1,    0, {-3},   0,     0,  0,   1,    6,   3 },
    { "AckRetried",         MsgSetTag,  TagSeparatorFound, 1,    1,    1, {4},    0,     1,  2,   2,    1,   0 },
    { "AckIgnored",         MsgSetTag,  TagSeparatorFound, 1,    1,    1, {5},    0,     1,  1,   2,    1,   0 },
    { "AckGivenUp",         MsgSetTag,  TagSeparatorFound, 1,    1,    1, {-3},   -3,    1,  1,   2,    1,   0 },
};

// A separator the driver cannot report on is the operator's to decide, as a
// driver failure: Retry asks again, Ignore goes on as if there were none, a
// negative answer gives up and is returned.  An acknowledgement the driver
// refuses is asked for again the same way, or the same separator would open
// a second batch after the next page.
TEST(PageFinish, SeparatorDriverFailures)
{
    for (const SeparatorFaultCase& c : kSeparatorFaults) {
        SCOPED_TRACE(c.name);
        Station s;
        s.driver.SetTag(TagBatchDetect, 3);
        s.driver.SetTag(TagSeparatorFound, c.found);
        s.host.Set(TevraTagBatchDetectEnabled, c.enabled);
        s.host.ErrorAnswers(c.answers);
        s.driver.FailNext(c.msg, -41, c.tag, c.failures);
        s.Position(5, -4, 5, 4);
        EXPECT_EQ(c.result, s.Finish());
        EXPECT_EQ(std::vector<int32_t>(c.reports, StatusDriverFailure), s.host.errorStatuses);
        if (c.reports) EXPECT_EQ(-41, s.host.Get(TevraTagDriverError));
        EXPECT_EQ(std::vector<DriverCall>(c.acks, Set(TagSeparatorFound, 0)), s.driver.CallsOf(MsgSetTag));
        EXPECT_EQ(c.batch, s.host.Get(TevraTagBatch));
        EXPECT_EQ(c.page, s.Page());
        EXPECT_EQ(c.pages, s.Pages());
        // A failed mode read still asks for the separator flag.
        const DriverCall kReads[] = {Get(TagBatchDetect), Get(TagSeparatorFound)};
        ASSERT_GE(s.driver.Calls().size(), 2u);
        EXPECT_EQ(kReads[0], s.driver.Calls()[0]);
        EXPECT_EQ(kReads[1], s.driver.Calls()[1]);
    }
}

// A separator on a single-sided fronts pass is numbered as on any feeder,
// acknowledged, and nothing is put out of the feeder.  Turned over whole,
// the stack's backs come last batch first: each under its own front's batch
// and sheet, the separator's back under its front's number.
TEST(PageFinish, SeparatorOnASingleSidedStack)
{
    using PageKey = std::pair<LONG, LONG>;
    struct Case {
        const char* name;
        LONG options, detect;
        LONG page, stop, next, pages;                 // after the separator's finish
        std::vector<PageKey> backs;                   // (batch, page) of each back
    };
    const std::vector<PageKey> kRestarts = {{2, -2}, {2, -1}, {1, -5}, {1, -4}, {1, -3}, {1, -2}, {1, -1}};
    const std::vector<PageKey> kRunsOn = {{2, -7}, {2, -6}, {1, -5}, {1, -4}, {1, -3}, {1, -2}, {1, -1}};
    const Case kCases[] = {
        // name             bit 0 mode page stop next pages  backs
        { "Continues",      0,    1,   1,   0,   1,   -1,    kRestarts },
        { "SkipCounts",     0,    2,   1,   0,   1,   -1,    kRestarts },
        { "Stops",          0,    3,   1,   0,   1,   0,     kRestarts },
        { "RunsOn",         1,    1,   6,   0,   6,   -1,    kRunsOn },
        { "RunsOnStops",    1,    4,   6,   0,   6,   0,     kRunsOn },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.driver.SetTag(TagBatchDetect, c.detect);
        s.driver.SetTag(TagSeparatorFound, 1);
        s.host.Set(TevraTagBatchOptions, c.options);
        s.Position(5, 0, 5);   // the fifth front of a stack from sheet 1
        EXPECT_EQ(0, s.Finish());
        EXPECT_EQ(2, s.host.Get(TevraTagBatch));
        EXPECT_EQ(c.page, s.Page());
        EXPECT_EQ(c.stop, s.Stop());
        EXPECT_EQ(c.next, s.Next());
        EXPECT_EQ(c.pages, s.Pages());
        EXPECT_THAT(s.driver.CallsOf(MsgSetTag), ElementsAreArray({Set(TagSeparatorFound, 0)}));
        EXPECT_TRUE(s.driver.CallsOf(MsgResetFeeder).empty());

        // Two fronts more, then the stack turned over: the back of the last.
        s.host.Set(TevraTagPagesToScan, -1);
        ASSERT_EQ(0, s.Finish());
        ASSERT_EQ(0, s.Finish());
        s.host.Set(TevraTagPage, 1 - s.Page());
        s.host.Set(TevraTagPagesToScan, static_cast<LONG>(c.backs.size()));   // as a go counts them
        for (const PageKey& back : c.backs) {
            ASSERT_EQ(back, PageKey(s.host.Get(TevraTagBatch), s.Page()));
            // Reported again as it passes or not, its back opens nothing.
            s.driver.SetTag(TagSeparatorFound, back == PageKey{1, -5} ? 1 : 0);
            ASSERT_EQ(0, s.Finish());
        }
        // Back where the fronts ended, the next stack after them.
        EXPECT_EQ(2, s.host.Get(TevraTagBatch));
        EXPECT_EQ(c.page + 2, s.Page());
        EXPECT_EQ(c.page + 2, s.Next());
        EXPECT_EQ(-1 - c.page, s.Stop());
        EXPECT_EQ(0, s.Pages());
        EXPECT_EQ(0, s.driver.Tag(TagSeparatorFound));
    }
}

// A separator as the last sheet fed leaves the new batch empty: turning the
// stack over (tag 4 set to 1 - Page, as a host's sheet callback does) starts
// with the separator's back, in its own batch, at the go.
TEST(PageFinish, TurnoverAfterASeparatorAsLastSheet)
{
    for (LONG options : {0, 1}) {
        SCOPED_TRACE(options ? "runs on" : "restarts");
        Station s;
        s.driver.SetTag(TagBatchDetect, 1);
        s.driver.SetTag(TagSeparatorFound, 1);
        s.host.Set(TevraTagBatchOptions, options);
        s.Position(3, 0, 3);
        ASSERT_EQ(0, s.Finish());
        LONG page = s.Page();
        s.host.SheetAnswers({1});
        s.host.OnSheet = [&s, page](TevraJob*) {
            s.host.Set(TevraTagPage, 1 - page);
            s.host.Set(TevraTagPagesToScan, s.Stop() - (1 - page));
        };
        s.driver.SetPaperStatus({0});
        ASSERT_EQ(TevraScan, TevraPagePrepare(s.host.Job()));
        EXPECT_EQ(1, s.host.Get(TevraTagBatch));
        EXPECT_EQ(-3, s.Page());
        EXPECT_EQ(3, s.Pages());
    }
}

// Where a stopping separator ended the fronts, the go onto the backs puts
// out a sheet scan-ahead drew in behind it, once; a refusal is reported as
// any driver failure and Retry asks again.  A go on with fronts puts nothing
// out: the sheet drawn in is the new batch's first.
TEST(PageFinish, FeederResetAtTheTurnAfterAStop)
{
    struct Case { const char* name; bool backs; int failures; std::vector<int32_t> reports; size_t resets; };
    const Case kCases[] = {
        // name            backs  fails reports                     resets
        { "Backs",         true,  0,    {},                         1 },
        { "BacksRefused",  true,  1,    {StatusDriverFailure},      2 },
        { "Fronts",        false, 0,    {},                         0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.driver.SetTag(TagBatchDetect, 3);
        s.driver.SetTag(TagSeparatorFound, 1);
        s.Position(3, 0, 3);
        ASSERT_EQ(0, s.Finish());
        ASSERT_EQ(0, s.Pages());
        s.host.ErrorAnswers({4});
        s.host.OnSheet = [&c, &s](TevraJob*) {
            if (c.backs) s.host.Set(TevraTagPage, 0);   // 1 - Page: the last sheet fed
        };
        if (c.failures) s.driver.FailNext(MsgResetFeeder, -71, FakeDriver::AnyTag, c.failures);
        s.driver.SetPaperStatus({PaperPresentBit});
        ASSERT_EQ(TevraScan, TevraPagePrepare(s.host.Job()));
        EXPECT_EQ(c.reports, s.host.errorStatuses);
        EXPECT_EQ(c.resets, s.driver.CallsOf(MsgResetFeeder).size());
        EXPECT_EQ(c.backs ? 1 : 2, s.host.Get(TevraTagBatch));
        EXPECT_EQ(c.backs ? -3 : 1, s.Page());
        // Once only.
        s.driver.ClearCalls();
        ASSERT_EQ(TevraScan, TevraPagePrepare(s.host.Job()));
        EXPECT_TRUE(s.driver.CallsOf(MsgResetFeeder).empty());
    }
}

// A separator page that takes no part in the numbering is not counted, and
// also clears a pending repeat.
TEST(PageFinish, SeparatorClearsRepeat)
{
    Station s;
    s.driver.SetTag(TagBatchDetect, 1);
    s.driver.SetTag(TagSeparatorFound, 1);
    s.Position(5, -4, 5, 4);
    TevraPageCheck(s.host.Job(), DriverCodeRepeatPage);
    EXPECT_EQ(0, s.Finish());
    EXPECT_EQ(1, s.Page());
    s.driver.SetTag(TagSeparatorFound, 0);
    EXPECT_EQ(0, s.Finish());
    EXPECT_EQ(2, s.Page());   // the repeat mark went with the separator page
}

// ---- stack end ------------------------------------------------------------------

struct StackEndCase {
    const char* name;
    LONG useFeeder, mode;
    LONG paper;          // status the stack-end check sees
    LONG capsRc;         // nonzero: the check's capability read fails
    std::vector<int32_t> answers;
    LONG result;
    std::vector<int32_t> reported;
    bool reset;          // MsgResetFeeder sent
    LONG page, stop, next, pages;
    size_t checks;       // paper status requests
};
// Each finishes back -1 of a stack of sheets 1 to 3 (Next 4, Stop 0).  A
// failed check is asked again on Retry, passed over on Ignore.
const StackEndCase kStackEndCases[] = {
    // name               feeder mode paper capsRc answers result reported  reset  page stop next pages checks
    { "FeederEmpty",      1,     0,   1,    0,     {5},    0,   {},       false, 4,   -3,  4,   -1,   1 },
    { "ZeroStatusEmpty",  1,     0,   0,    0,     {5},    0,   {},       false, 4,   -3,  4,   -1,   1 },
    { "ExtraContinue",    1,     0,   2,    0,     {5},    0,   {-4},     true,  4,   -3,  4,   -1,   1 },
    { "ExtraBothBits",    1,     0,   3,    0,     {5},    0,   {-4},     true,  4,   -3,  4,   -1,   1 },
    { "ExtraRescan",      1,     0,   2,    0,     {4},    0,   {-4},     true,  1,   0,   1,   0,    1 },
    { "ExtraGiveUp",      1,     0,   2,    0,     {-4},   -4,  {-4},     true,  0,   0,   4,   -1,   1 },
    { "ExtraOtherAnswer", 1,     0,   2,    0,     {1},    1,   {-4},     true,  0,   0,   4,   -1,   1 },
    { "CheckFailsRetried", 1,    0,   1,    -9,    {4},    0,   {-3},     false, 4,   -3,  4,   -1,   1 },
    { "RetryFindsPaper",  1,     0,   2,    -9,    {4, 5}, 0,   {-3, -4}, true,  4,   -3,  4,   -1,   1 },
    { "CheckFailsIgnore", 1,     0,   2,    -9,    {5},    0,   {-3},     false, 4,   -3,  4,   -1,   0 },
    { "CheckFailsGiveUp", 1,     0,   1,    -9,    {-3},   -3,  {-3},     false, 0,   0,   4,   -1,   0 },
    { "Flatbed",          0,     0,   2,    0,     {5},    0,   {},       false, 4,   -3,  4,   -1,   0 },
    { "Mode2StaysAtStop", 1,     2,   1,    0,     {5},    0,   {},       false, 0,   0,   4,   -1,   1 },
    { "Mode2Rescan",      1,     2,   2,    0,     {4},    0,   {-4},     true,  1,   0,   1,   0,    1 },
    { "Mode2Continue",    1,     2,   2,    0,     {5},    0,   {-4},     true,  0,   0,   4,   -1,   1 },
};

class StackEnd : public testing::TestWithParam<StackEndCase> {};

TEST_P(StackEnd, ChecksForExtraPages)
{
    const StackEndCase& c = GetParam();
    Station s;
    s.driver.SetPaperStatus({c.paper});
    if (c.capsRc) s.driver.FailNext(MsgGetTag, c.capsRc, TagCapabilities);
    s.host.Set(TevraTagUseFeeder, c.useFeeder);
    s.host.Set(TevraTagMode, c.mode);
    s.host.ErrorAnswers(c.answers);
    s.Position(-1, 0, 4);
    EXPECT_EQ(c.result, s.Finish());
    EXPECT_EQ(c.reported, s.host.errorStatuses);
    EXPECT_EQ(c.capsRc, s.host.Get(TevraTagDriverError));
    EXPECT_EQ(c.reset ? 1u : 0u, s.driver.CallsOf(MsgResetFeeder).size());
    EXPECT_EQ(c.page, s.Page());
    EXPECT_EQ(c.stop, s.Stop());
    EXPECT_EQ(c.next, s.Next());
    EXPECT_EQ(c.pages, s.Pages());
    EXPECT_EQ(c.checks, s.driver.CallsOf(MsgPaperStatus).size());
}

INSTANTIATE_TEST_SUITE_P(All, StackEnd, testing::ValuesIn(kStackEndCases),
    [](const auto& i) { return std::string(i.param.name); });

// The driver hears, in order: the separator reads, the source read (no go
// has read it here), the paper check (the end of a backs pass is a last page), then the feeder reset
// after the operator has answered.
TEST(PageFinish, ExtraPagesTraffic)
{
    Station s;
    s.driver.SetPaperStatus({2});
    s.driver.SetTag(TagScanAhead, 1);
    s.Position(-1, 0, 4);
    size_t callsAtReport = 0;
    s.host.OnError = [&](TevraJob*) { callsAtReport = s.driver.Calls().size(); };
    EXPECT_EQ(0, s.Finish());
    const DriverCall kExpected[] = {
        Get(TagBatchDetect), Get(TagSeparatorFound), Get(TagPaperSource),
        Get(TagCapabilities), Get(TagPaperSource), Get(TagScanAhead), Set(TagScanAhead, 0),
        PaperStatus(), ResetFeeder(),
    };
    EXPECT_THAT(s.driver.Calls(), ElementsAreArray(kExpected));
    EXPECT_EQ(8u, callsAtReport);   // the reset follows the answer
    EXPECT_EQ(1, s.host.Get(TevraTagScanAhead));
}

// A rescan of a later stack deletes its own fronts and backs and starts it
// again at its first front.
TEST(PageFinish, ExtraPagesRescanLaterStack)
{
    Station s;
    s.driver.SetPaperStatus({2});
    s.host.UseRescan(true, false);
    s.host.ErrorAnswers({4});
    s.Position(-6, -5, 9, 2);
    EXPECT_EQ(0, s.Finish());
    const RangeCall kExpected[] = {
        {RescanOpBegin, 6, 8, false}, {RescanOpBegin, -8, -6, false},
        {RescanOpDelete, 6, 8, false}, {RescanOpDelete, -8, -6, false},
        {RescanOpEnd, 6, 8, false}, {RescanOpEnd, -8, -6, false},
    };
    EXPECT_THAT(s.host.ranges, ElementsAreArray(kExpected));
    EXPECT_EQ(6, s.Page());
    EXPECT_EQ(6, s.Next());
    EXPECT_EQ(-5, s.Stop());
    EXPECT_EQ(0, s.Pages());
}

// In mode 2 the next preparation ends the job at Stop; after a rescan it
// goes on with the stack's fronts through the operator.
TEST(PageFinish, Mode2EndsAfterBacks)
{
    {
        SCOPED_TRACE("complete");
        Station s;
        s.host.Set(TevraTagMode, 2);
        s.Position(-1, 0, 4);
        EXPECT_EQ(0, s.Finish());
        EXPECT_EQ(TevraStop, TevraPagePrepare(s.host.Job()));
    }
    {
        SCOPED_TRACE("rescanned");
        Station s;
        s.host.Set(TevraTagMode, 2);
        s.driver.SetPaperStatus({2});
        s.host.ErrorAnswers({4});
        s.Position(-1, 0, 4);
        EXPECT_EQ(0, s.Finish());
        EXPECT_EQ(TevraScan, TevraPagePrepare(s.host.Job()));
        EXPECT_EQ(1, s.host.sheetCalls);
        EXPECT_EQ(1, s.Page());
    }
}

}   // namespace
