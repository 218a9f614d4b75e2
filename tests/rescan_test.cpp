// Rescan of a stack through the host's page-range callbacks: the begin,
// delete and end calls over one range (backs ran short, seen from page
// preparation) and two ranges (extra pages at the stack end, seen from page
// completion), every failure point, and the order of the two callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "fakedriver.h"
#include "host.h"
#include "tevra.h"

using testing::ElementsAreArray;

namespace {

struct Range { int32_t first, last; };

RangeCall Begin(Range r, bool job = false) { return {RescanOpBegin, r.first, r.last, job}; }
RangeCall Delete(Range r, bool job = false) { return {RescanOpDelete, r.first, r.last, job}; }
RangeCall End(Range r, bool job = false) { return {RescanOpEnd, r.first, r.last, job}; }

// Which callbacks the host installs.
enum Callbacks { Plain = 1, WithJob = 2, Both = 3 };

// A stack of fronts 1 to 3 whose backs pass has just scanned -1 with paper
// still in the feeder: the finish reports extra pages and, on Rescan, asks
// for fronts 1..3 and backs -3..-1 to go.
struct ExtraPagesStation {
    FakeDriver driver;
    Host host{driver};
    explicit ExtraPagesStation(int callbacks, int32_t next = 4)
    {
        driver.SetTag(TagCapabilities, CapFeeder | CapPaperSensing);
        driver.SetPaperStatus({2});
        host.UseRescan(callbacks & Plain, callbacks & WithJob);
        host.ErrorAnswers({TevraRetry});
        TevraStartJob(host.Job());
        host.Set(TevraTagPage, -1);
        host.Set(TevraTagStop, 0);
        host.Set(TevraTagNext, next);
        host.Set(TevraTagPagesToScan, 3);
    }
    // True when the stack was renumbered for its rescan.
    bool Finish()
    {
        EXPECT_EQ(0, TevraPageFinish(host.Job()));
        EXPECT_EQ(std::vector<int32_t>{StatusExtraPages}, host.errorStatuses);
        return host.Get(TevraTagPagesToScan) == 0;
    }
};

const Range kFronts = {1, 3};
const Range kBacks = {-3, -1};

struct TwoRangeCase {
    const char* name;
    std::vector<int32_t> answers;   // of the plain callback, in turn
    std::vector<RangeCall> calls;
    bool succeeds;
};
const TwoRangeCase kTwoRangeCases[] = {
    { "AllSucceed", {0},
      { Begin(kFronts), Begin(kBacks), Delete(kFronts), Delete(kBacks), End(kFronts), End(kBacks) },
      true },
    { "BeginFirstRefused", {1, 0},
      { Begin(kFronts) }, false },
    { "BeginSecondRefused", {0, 1, 0},
      { Begin(kFronts), Begin(kBacks), End(kFronts) }, false },
    { "DeleteFirstFails", {0, 0, 1, 0},
      { Begin(kFronts), Begin(kBacks), Delete(kFronts), End(kFronts), End(kBacks) }, false },
    { "DeleteFirstFailsEndsIgnored", {0, 0, 1, 7},
      { Begin(kFronts), Begin(kBacks), Delete(kFronts), End(kFronts), End(kBacks) }, false },
    { "DeleteSecondFails", {0, 0, 0, -1, 0},
      { Begin(kFronts), Begin(kBacks), Delete(kFronts), Delete(kBacks), End(kFronts), End(kBacks) },
      false },
    { "EndFirstFails", {0, 0, 0, 0, 1, 0},
      { Begin(kFronts), Begin(kBacks), Delete(kFronts), Delete(kBacks), End(kFronts), End(kBacks) },
      false },
    { "EndSecondFails", {0, 0, 0, 0, 0, 1},
      { Begin(kFronts), Begin(kBacks), Delete(kFronts), Delete(kBacks), End(kFronts), End(kBacks) },
      false },
};

class TwoRanges : public testing::TestWithParam<TwoRangeCase> {};

TEST_P(TwoRanges, ExactSequence)
{
    const TwoRangeCase& c = GetParam();
    ExtraPagesStation s(Plain);
    s.host.RescanAnswers(false, c.answers);
    EXPECT_EQ(c.succeeds, s.Finish());
    EXPECT_THAT(s.host.ranges, ElementsAreArray(c.calls));
    if (c.succeeds) {
        EXPECT_EQ(1, s.host.Get(TevraTagPage));   // the stack again from its first front
        EXPECT_EQ(1, s.host.Get(TevraTagNext));
        EXPECT_EQ(0, s.host.Get(TevraTagStop));
    } else {
        EXPECT_EQ(0, s.host.Get(TevraTagPage));   // left at Stop
        EXPECT_EQ(4, s.host.Get(TevraTagNext));
        EXPECT_EQ(2, s.host.Get(TevraTagPagesToScan));   // counted down, kept
    }
}

INSTANTIATE_TEST_SUITE_P(All, TwoRanges, testing::ValuesIn(kTwoRangeCases),
    [](const auto& i) { return std::string(i.param.name); });

// The same sequence reaches the job callback, with the job itself.
TEST(Rescan, JobCallbackAlone)
{
    ExtraPagesStation s(WithJob);
    s.host.RescanAnswers(true, {0, 0, 1, 0});
    EXPECT_FALSE(s.Finish());
    const RangeCall kExpected[] = {
        Begin(kFronts, true), Begin(kBacks, true), Delete(kFronts, true),
        End(kFronts, true), End(kBacks, true),
    };
    EXPECT_THAT(s.host.ranges, ElementsAreArray(kExpected));
}

struct OrderCase {
    const char* name;
    std::vector<int32_t> plain, withJob;
    size_t plainCalls, jobCalls;
    bool succeeds;
};
const OrderCase kOrderCases[] = {
    // name            plain answers  job answers  plain job  succeeds
    { "BothSucceed",   {0},           {0},         6,    6,   true  },
    { "PlainFails",    {1, 0},        {0},         1,    0,   false },
    { "PlainEndFails", {0, 0, 0, 0, 0, 1}, {0},    6,    0,   false },
    { "JobFails",      {0},           {0, 1, 0},   6,    3,   false },
};

class BothCallbacks : public testing::TestWithParam<OrderCase> {};

// The plain callback sees all its operations before the job callback sees
// any, and its failure keeps the job callback out.
TEST_P(BothCallbacks, PlainFirst)
{
    const OrderCase& c = GetParam();
    ExtraPagesStation s(Both);
    s.host.RescanAnswers(false, c.plain);
    s.host.RescanAnswers(true, c.withJob);
    EXPECT_EQ(c.succeeds, s.Finish());
    ASSERT_EQ(c.plainCalls + c.jobCalls, s.host.ranges.size());
    for (size_t i = 0; i < s.host.ranges.size(); ++i)
        EXPECT_EQ(i >= c.plainCalls, s.host.ranges[i].job) << "call " << i;
}

INSTANTIATE_TEST_SUITE_P(All, BothCallbacks, testing::ValuesIn(kOrderCases),
    [](const auto& i) { return std::string(i.param.name); });

// Rescan with nothing to delete, or nobody to ask, renumbers at once.
TEST(Rescan, NothingToAskSucceeds)
{
    {
        SCOPED_TRACE("no callbacks");
        ExtraPagesStation s(0);
        EXPECT_TRUE(s.Finish());
        EXPECT_EQ(1, s.host.Get(TevraTagPage));
    }
    {
        SCOPED_TRACE("Next 1: both ranges name side 0");
        ExtraPagesStation s(Both, 1);
        EXPECT_TRUE(s.Finish());
        EXPECT_TRUE(s.host.ranges.empty());   // 1..0 and 0..-1
    }
}

// Backs -3 scanned, -2 expected next, feeder empty with two backs still to
// come: preparation reports missing pages and, on Rescan, asks for the backs
// from -3 to the one that was to be scanned next.
struct MissingBacksStation {
    FakeDriver driver;
    Host host{driver};
    explicit MissingBacksStation(int callbacks)
    {
        driver.SetTag(TagCapabilities, CapFeeder | CapPaperSensing);
        driver.SetPaperStatus({1});
        host.UseRescan(callbacks & Plain, callbacks & WithJob);
        host.ErrorAnswers({TevraRetry});
        TevraStartJob(host.Job());
        host.Set(TevraTagStackStarted, 1);
        host.Set(TevraTagPage, -2);
        host.Set(TevraTagStop, 0);
        host.Set(TevraTagNext, 4);
        host.Set(TevraTagPagesToScan, 2);
    }
    bool Prepare()
    {
        EXPECT_EQ(TevraScan, TevraPagePrepare(host.Job()));   // via the sheet callback
        EXPECT_EQ(std::vector<int32_t>{StatusMissingPages}, host.errorStatuses);
        EXPECT_EQ(1, host.sheetCalls);
        return host.Get(TevraTagPagesToScan) == 0;
    }
};

const Range kShortBacks = {-3, -2};

struct OneRangeCase {
    const char* name;
    std::vector<int32_t> answers;
    std::vector<RangeCall> calls;
    bool succeeds;
};
const OneRangeCase kOneRangeCases[] = {
    { "AllSucceed", {0},
      { Begin(kShortBacks), Delete(kShortBacks), End(kShortBacks) }, true },
    { "BeginRefused", {1, 0},
      { Begin(kShortBacks) }, false },
    { "DeleteFails", {0, 1, 0},
      { Begin(kShortBacks), Delete(kShortBacks), End(kShortBacks) }, false },
    { "DeleteFailsEndIgnored", {0, 1, 1},
      { Begin(kShortBacks), Delete(kShortBacks), End(kShortBacks) }, false },
    { "EndFails", {0, 0, 1},
      { Begin(kShortBacks), Delete(kShortBacks), End(kShortBacks) }, false },
};

class OneRange : public testing::TestWithParam<OneRangeCase> {};

TEST_P(OneRange, ExactSequence)
{
    const OneRangeCase& c = GetParam();
    MissingBacksStation s(Plain);
    s.host.RescanAnswers(false, c.answers);
    EXPECT_EQ(c.succeeds, s.Prepare());
    EXPECT_THAT(s.host.ranges, ElementsAreArray(c.calls));
    // the backs pass starts again at the back of the stack's last sheet
    EXPECT_EQ(c.succeeds ? -3 : -2, s.host.Get(TevraTagPage));
    EXPECT_EQ(4, s.host.Get(TevraTagNext));
}

INSTANTIATE_TEST_SUITE_P(All, OneRange, testing::ValuesIn(kOneRangeCases),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Rescan, OneRangeBothCallbacksInOrder)
{
    MissingBacksStation s(Both);
    EXPECT_TRUE(s.Prepare());
    const RangeCall kExpected[] = {
        Begin(kShortBacks), Delete(kShortBacks), End(kShortBacks),
        Begin(kShortBacks, true), Delete(kShortBacks, true), End(kShortBacks, true),
    };
    EXPECT_THAT(s.host.ranges, ElementsAreArray(kExpected));
}

}   // namespace
