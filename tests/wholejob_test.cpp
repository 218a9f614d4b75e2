// Whole jobs on the simulated scanner, through the host's calling rhythm and
// an operator at the sheet callback: every physical side must end up filed
// once, under its own sheet number, side and batch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "simhost.h"
#include "simscan.h"

namespace {

using simscan::Scanner;
using simscan::Sheets;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Stacks of the given sizes, sheets numbered on from 1.
std::vector<std::vector<simscan::Sheet>> Stacks(const std::vector<int>& sizes, const std::vector<int>& separators = {})
{
    std::vector<std::vector<simscan::Sheet>> out;
    int first = 1;
    for (int size : sizes) {
        out.push_back(Sheets(first, size, separators));
        first += size;
    }
    return out;
}

std::vector<PageKey> Keys(std::vector<int32_t> pages, int32_t batch = 1)
{
    std::vector<PageKey> out;
    for (int32_t p : pages) out.push_back({batch, p});
    return out;
}

TEST(WholeJob, WorkedModeThreeExample)
{
    Scanner scanner;
    JobPlan plan;
    plan.mode = 3;
    plan.front = 4;
    plan.stacks = {Sheets(1, 3)};
    SimHost host(scanner, plan);
    SimHost::Outcome out = host.Run();
    EXPECT_EQ(TevraStop, out.last);
    EXPECT_THAT(host.asked, ElementsAreArray(Keys({1, 2, 3, -3, -2, -1})));
    EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
    EXPECT_EQ(2, host.sheetCalls);   // the stack, then its turnover
    EXPECT_EQ(7, out.prepares);
    EXPECT_EQ(4, host.Get(TevraTagPage));
    EXPECT_EQ(-3, host.Get(TevraTagStop));
    EXPECT_EQ(4, host.Get(TevraTagNext));
    EXPECT_THAT(host.errors, IsEmpty());
}

struct StackCase {
    const char* name;
    std::vector<int> sizes;   // one stack each, sheets numbered on
    int32_t mode;
    bool scanAhead;
};
const StackCase kTurnovers[] = {
    // name                 stacks          mode  scan-ahead
    { "OneSheet",           {1},            0,    false },
    { "TwoSheets",          {2},            0,    false },
    { "FiveSheets",         {5},            0,    true },
    { "TwelveSheets",       {12},           0,    false },
    { "ThreeStacks",        {3, 1, 4},      0,    false },
    { "ThreeStacksAhead",   {3, 1, 4},      0,    true },
    { "ModeTwoEndsAfterBacks", {4},         2,    false },
};
class Turnover : public testing::TestWithParam<StackCase> {};

TEST_P(Turnover, FilesEverySideOnce)
{
    const StackCase& c = GetParam();
    JobPlan plan;
    plan.mode = c.mode;
    plan.scanAhead = c.scanAhead;
    plan.stacks = Stacks(c.sizes);
    int sheets = 0;
    for (int size : c.sizes) sheets += size;
    Scanner scanner;
    SimHost host(scanner, plan);
    SimHost::Outcome out = host.Run();
    EXPECT_EQ(TevraStop, out.last);
    EXPECT_FALSE(out.runaway);
    EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
    EXPECT_EQ(2 * sheets, host.scans);
    EXPECT_THAT(host.errors, IsEmpty());
    EXPECT_EQ(0u, scanner.FeederCount());
}

INSTANTIATE_TEST_SUITE_P(All, Turnover, testing::ValuesIn(kTurnovers),
    [](const auto& i) { return std::string(i.param.name); });

TEST(WholeJob, DoubleSidedSource)
{
    Scanner scanner;
    JobPlan plan;
    plan.method = Method::DoubleSided;
    plan.stacks = {Sheets(1, 3), Sheets(4, 2)};
    SimHost host(scanner, plan);
    EXPECT_EQ(TevraStop, host.Run().last);
    EXPECT_THAT(host.asked, ElementsAreArray(Keys({1, -1, 2, -2, 3, -3, 4, -4, 5, -5})));
    EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
    EXPECT_EQ(3, host.sheetCalls);
}

struct DoubleFeedCase {
    const char* name;
    int sheets;
    int at;
    bool onBack;
    bool scanAhead;
    int32_t status;                    // what the library reports
    std::vector<Deletion> deletions;   // what the host is asked to delete
};
const DoubleFeedCase kDoubleFeeds[] = {
    // name            sheets at back  ahead  status              deletions
    { "Fronts",        4,     2, false, false, StatusExtraPages,   {{1, 1, 3}, {1, -3, -1}} },
    { "FrontsAhead",   4,     2, false, true,  StatusExtraPages,   {{1, 1, 3}, {1, -3, -1}} },
    { "FirstFront",    2,     1, false, false, StatusExtraPages,   {{1, 1, 1}, {1, -1, -1}} },
    { "Backs",         4,     3, true,  false, StatusMissingPages, {{1, -4, -1}} },
    { "BacksAhead",    4,     3, true,  true,  StatusMissingPages, {{1, -4, -1}} },
    { "LastTwoBacks",  3,     2, true,  false, StatusMissingPages, {{1, -3, -1}} },
};
class DoubleFeed : public testing::TestWithParam<DoubleFeedCase> {};

// Fronts: the pass looks one sheet short, so after the backs a sheet is
// left in the feeder (extra pages) and the whole stack goes again.  Backs:
// the feeder runs empty before the last back (missing pages) and the backs
// go again.
TEST_P(DoubleFeed, FoundAndRescanned)
{
    const DoubleFeedCase& c = GetParam();
    Scanner scanner;
    JobPlan plan;
    plan.scanAhead = c.scanAhead;
    plan.stacks = {Sheets(1, c.sheets)};
    scanner.DoubleFeedAt(c.at, c.onBack);
    SimHost host(scanner, plan);
    EXPECT_EQ(TevraStop, host.Run().last);
    EXPECT_THAT(host.errors, ElementsAreArray({c.status}));
    EXPECT_THAT(host.deletions, ElementsAreArray(c.deletions));
    EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(All, DoubleFeed, testing::ValuesIn(kDoubleFeeds),
    [](const auto& i) { return std::string(i.param.name); });

// The single-sided feeder will not tell its paper source at the stack's go
// nor when the first side is finished, and what its failed reads leave in
// the answer word is the double-sided feeder's number.  The operator is
// told once and lets it pass: the side is numbered single sided, and so is
// every side after it.
TEST(WholeJob, UnreadSourceIgnoredIsSingleSided)
{
    Scanner scanner;
    scanner.SetPoison(PaperSourceDuplex);
    scanner.FailNext(MsgGetTag, -31, TagPaperSource, 2);
    JobPlan plan;
    plan.stacks = {Sheets(1, 3)};
    SimHost host(scanner, plan);
    host.answer = [](int32_t status) { return status == StatusDriverFailure ? TevraContinue : TevraRetry; };
    EXPECT_EQ(TevraStop, host.Run().last);
    EXPECT_THAT(host.errors, ElementsAreArray({StatusDriverFailure}));
    EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
    EXPECT_THAT(host.asked, ElementsAreArray(Keys({1, 2, 3, -3, -2, -1})));
}

// Stacks scanned on a page count, the rest of each pile set aside, with
// scan-ahead on: the sheet after a stack's last page must not be pulled in,
// or it would come out as the first page of the next stack.
TEST(WholeJob, PageCountStacksWithScanAhead)
{
    for (Method method : {Method::FrontsOnly, Method::Turnover}) {
        SCOPED_TRACE(method == Method::Turnover ? "turnover" : "fronts");
        Scanner scanner;
        JobPlan plan;
        plan.method = method;
        plan.scanAhead = true;
        plan.stacks = {Sheets(1, 5), Sheets(11, 4), Sheets(21, 3)};
        plan.counts = {3, 2, 2};
        SimHost host(scanner, plan);
        EXPECT_EQ(TevraStop, host.Run().last);
        EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
        EXPECT_THAT(host.errors, IsEmpty());
        EXPECT_FALSE(scanner.PaperInPath());
    }
}

// A one-page stack (count 1) of a larger pile, then a second stack.
std::vector<std::string> OnePageStack(bool scanAhead)
{
    Scanner scanner;
    JobPlan plan;
    plan.method = Method::FrontsOnly;
    plan.scanAhead = scanAhead;
    plan.stacks = {Sheets(1, 3), Sheets(11, 2)};
    plan.counts = {1, 0};
    SimHost host(scanner, plan);
    EXPECT_EQ(TevraStop, host.Run().last);
    return host.Check(SimHost::Expected(plan));
}

TEST(WholeJob, OnePageStackWithoutScanAhead)
{
    EXPECT_THAT(OnePageStack(false), IsEmpty());
}

// A stack of one page (count 1, sent to the driver as 0, "all") starts
// straight from the sheet callback with no paper check, while the sheet
// dialog has just switched scan-ahead on.  Unless the go holds scan-ahead off
// for this last page, the scanner pulls in sheet 2 and it comes out as the
// first page of the next stack, filed in place of sheet 11.
TEST(WholeJob, OnePageStackWithScanAhead)
{
    EXPECT_THAT(OnePageStack(true), IsEmpty());
}

TEST(WholeJob, DoubleFeedInACountedStack)
{
    Scanner scanner;
    JobPlan plan;
    plan.stacks = {Sheets(1, 6)};
    plan.counts = {3};
    scanner.DoubleFeedAt(3);   // pulls sheet 4, which the count leaves out
    SimHost host(scanner, plan);
    EXPECT_EQ(TevraStop, host.Run().last);
    EXPECT_THAT(host.errors, ElementsAreArray({StatusExtraPages}));
    EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
}

TEST(WholeJob, DoubleFeedInASecondStack)
{
    Scanner scanner;
    JobPlan plan;
    plan.plainRescan = true;   // both page-range callbacks delete
    plan.stacks = {Sheets(1, 2), Sheets(3, 3)};
    scanner.DoubleFeedAt(4);
    SimHost host(scanner, plan);
    EXPECT_EQ(TevraStop, host.Run().last);
    EXPECT_THAT(host.errors, ElementsAreArray({StatusExtraPages}));
    // The second stack runs from sheet 3: its fronts 3..4, its backs -4..-3.
    const Deletion want[] = {{1, 3, 4}, {1, -4, -3}, {1, 3, 4}, {1, -4, -3}};
    EXPECT_THAT(host.deletions, ElementsAreArray(want));
    EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
}

// A separator sheet in the middle of a stack, in every detection mode, with
// the numbering restarting or running on.  Modes 3, 4 and 6 stop the stack,
// so the operator is asked once more and goes on.  On a single-sided feeder
// every mode stops there: the library cannot tell a stack that will be
// turned over from one scanned for its fronts only.
struct SeparatorCase {
    int32_t mode;
    bool stops;
};
const SeparatorCase kSeparatorModes[] = {
    // mode  stops the stack
    { 0,     false },
    { 1,     false },
    { 2,     false },
    { 3,     true },
    { 4,     true },
    { 5,     false },
    { 6,     true },
};

TEST(WholeJob, SeparatorsInEachMode)
{
    for (Method method : {Method::FrontsOnly, Method::DoubleSided}) {
        for (int32_t options : {0, 1}) {
            for (const SeparatorCase& c : kSeparatorModes) {
                SCOPED_TRACE(testing::Message() << "mode " << c.mode << " options " << options
                             << (method == Method::DoubleSided ? " double sided" : " fronts"));
                Scanner scanner;
                JobPlan plan;
                plan.method = method;
                plan.batchDetect = c.mode;
                plan.batchOptions = options;
                plan.stacks = {Sheets(1, 6, {3})};
                SimHost host(scanner, plan);
                EXPECT_EQ(TevraStop, host.Run().last);
                EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
                EXPECT_EQ(c.mode ? 2 : 1, host.Get(TevraTagBatch));
                bool stops = c.stops || (method == Method::FrontsOnly && c.mode != 0);
                EXPECT_EQ(stops ? 3 : 2, host.sheetCalls);
                EXPECT_EQ(0, scanner.Tag(TagSeparatorFound)) << "acknowledged";
            }
        }
    }
}

TEST(WholeJob, SeparatorNotHandledWhenDetectionIsOff)
{
    Scanner scanner;
    JobPlan plan;
    plan.method = Method::FrontsOnly;
    plan.batchDetect = 1;
    plan.stacks = {Sheets(1, 4, {2})};
    SimHost host(scanner, plan);
    host.Set(TevraTagBatchDetectEnabled, 0);
    EXPECT_EQ(TevraStop, host.Run().last);
    EXPECT_THAT(host.Check(SimHost::Expected(plan, 0)), IsEmpty());
    EXPECT_EQ(1, host.Get(TevraTagBatch));
    EXPECT_EQ(1, scanner.Tag(TagSeparatorFound)) << "left for the host";
}

TEST(WholeJob, RepeatedPagesComeAgainUnderTheirNumber)
{
    Scanner scanner;
    JobPlan plan;
    plan.stacks = {Sheets(1, 4)};
    scanner.RepeatAt(2);                                        // -4464
    scanner.RepeatAt(4, static_cast<int32_t>(0xEE900003));      // high 16 bits
    SimHost host(scanner, plan);
    EXPECT_EQ(TevraStop, host.Run().last);
    EXPECT_THAT(host.asked, ElementsAreArray(Keys({1, 2, 2, 3, 4, 4, -4, -3, -2, -1})));
    EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
    EXPECT_THAT(host.errors, IsEmpty());
}

TEST(WholeJob, PaperCheckFailureRetried)
{
    Scanner scanner;
    JobPlan plan;
    plan.stacks = {Sheets(1, 3)};
    scanner.FailNext(MsgPaperStatus, -4526, Scanner::AnyTag, 2);
    SimHost host(scanner, plan);
    EXPECT_EQ(TevraStop, host.Run().last);
    EXPECT_THAT(host.errors, ElementsAreArray({StatusDriverFailure, StatusDriverFailure}));
    EXPECT_EQ(-4526, host.Get(TevraTagDriverError));
    EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
}

TEST(WholeJob, GivingUpStopsAtOnce)
{
    Scanner scanner;
    JobPlan plan;
    plan.stacks = {Sheets(1, 4)};
    scanner.DoubleFeedAt(2);
    SimHost host(scanner, plan);
    host.answer = [](int32_t status) { return status; };   // Cancel
    SimHost::Outcome out = host.Run();
    EXPECT_EQ(StatusExtraPages, out.last);
    EXPECT_THAT(host.errors, ElementsAreArray({StatusExtraPages}));
    EXPECT_THAT(host.deletions, IsEmpty());
    EXPECT_EQ(6, out.prepares);   // 3 fronts and 3 backs; the report ends the last finish
}

}  // namespace

namespace {

// A separator in a stack scanned by turnover on a single-sided feeder.  The
// fronts pass ends at it; the operator takes it out, turns the sheets before
// it over for their backs and then scans the sheets after it as a stack of
// their own, which starts the new batch.  An operator who leaves the
// separator in the turned stack costs nothing in the middle (its back is
// asked for again); left in at the bottom it shows as extra pages, and the
// rescan that follows comes out right.  So does the rescan after a double
// feed on the fronts pass of a stack a separator opens, whether the operator
// leaves the separator out for it or feeds it again with the pile.  Never a
// loop, never a side filed wrong without a report.
struct TurnoverSeparatorCase {
    const char* name;
    int32_t detect;                  // the separator mode
    std::vector<int> sizes;          // stacks, sheets numbered on
    std::vector<int> separators;     // sheet ids
    bool leftIn, scanAhead;
    int32_t mode, front;             // the job's
    std::vector<int32_t> reports;
    int doubleFeedAt = 0;            // sheet id, on its front; 0 none
    bool refed = false;              // the separator goes back with the pile for a rescan
};
const TurnoverSeparatorCase kTurnoverSeparators[] = {
    // name               detect stacks  separators left  ahead  mode front reports
    { "Mode1",            1,     {6},    {3},       false, false, 0,   0,    {} },
    { "Mode2",            2,     {6},    {3},       false, false, 0,   0,    {} },
    { "Mode3",            3,     {6},    {3},       false, false, 0,   0,    {} },
    { "Mode4",            4,     {6},    {3},       false, false, 0,   0,    {} },
    { "Mode5",            5,     {6},    {3},       false, false, 0,   0,    {} },
    { "Mode6",            6,     {6},    {3},       false, false, 0,   0,    {} },
    { "Mode1LeftIn",      1,     {6},    {3},       true,  false, 0,   0,    {} },
    { "Mode2LeftIn",      2,     {6},    {3},       true,  false, 0,   0,    {} },
    { "Mode3LeftIn",      3,     {6},    {3},       true,  false, 0,   0,    {} },
    { "Mode4LeftIn",      4,     {6},    {3},       true,  false, 0,   0,    {} },
    { "Mode5LeftIn",      5,     {6},    {3},       true,  false, 0,   0,    {} },
    { "Mode6LeftIn",      6,     {6},    {3},       true,  false, 0,   0,    {} },
    { "ScanAhead",        1,     {6},    {3},       false, true,  0,   0,    {} },
    { "ScanAheadLeftIn",  3,     {6},    {3},       true,  true,  0,   0,    {} },
    { "LastSheet",        1,     {6},    {6},       false, false, 0,   0,    {} },
    { "LastSheetLeftIn",  4,     {6},    {6},       true,  false, 0,   0,    {} },
    { "FirstSheet",       1,     {6},    {1},       false, false, 0,   0,    {} },
    { "FirstSheetStops",  3,     {6},    {1},       false, false, 0,   0,    {} },
    { "FirstSheetLeftIn", 1,     {6},    {1},       true,  false, 0,   0,    {StatusExtraPages} },
    { "TwoInOneStack",    1,     {9},    {3, 6},    false, true,  0,   0,    {} },
    { "SecondStack",      3,     {3, 5}, {6},       true,  false, 0,   0,    {} },
    { "JobModeTwo",       1,     {6},    {3},       false, false, 2,   0,    {} },
    { "JobModeThree",     3,     {6},    {3},       true,  false, 3,   7,    {} },
    // A double feed on the fronts of a stack a separator opened.
    //                                                                          feed  refed
    { "RescanTakenOut",   1,     {6},    {1},       false, false, 0,   0,    {StatusExtraPages}, 3, false },
    { "RescanFedAgain",   1,     {6},    {1},       false, false, 0,   0,    {StatusExtraPages}, 3, true },
    { "RescanSecondStack", 1,    {2, 5}, {3},       false, false, 0,   0,    {StatusExtraPages}, 5, false },
    { "RescanSecondStackFedAgain", 1, {2, 5}, {3},  false, false, 0,   0,    {StatusExtraPages}, 5, true },
    { "RescanStops",      3,     {6},    {1},       false, true,  0,   0,    {StatusExtraPages}, 4, false },
    { "RescanFedAgainStops", 4,  {6},    {1},       false, true,  0,   0,    {StatusExtraPages}, 4, true },
    { "RescanFedAgainSkips", 2,  {6},    {1},       false, false, 0,   0,    {StatusExtraPages}, 2, true },
};
class TurnoverSeparator : public testing::TestWithParam<TurnoverSeparatorCase> {};

TEST_P(TurnoverSeparator, EverySideFiledOnce)
{
    const TurnoverSeparatorCase& c = GetParam();
    for (int32_t options : {0, 1}) {
        SCOPED_TRACE(options ? "numbering runs on" : "numbering restarts");
        JobPlan plan;
        plan.batchDetect = c.detect;
        plan.batchOptions = options;
        plan.separatorLeftIn = c.leftIn;
        plan.scanAhead = c.scanAhead;
        plan.mode = c.mode;
        plan.front = c.front;
        plan.separatorRefed = c.refed;
        plan.stacks = Stacks(c.sizes, c.separators);
        Scanner scanner;
        if (c.doubleFeedAt) scanner.DoubleFeedAt(c.doubleFeedAt);
        SimHost host(scanner, plan);
        SimHost::Outcome out = host.Run(200);
        EXPECT_FALSE(out.runaway);
        EXPECT_EQ(TevraStop, out.last);
        EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
        EXPECT_THAT(host.errors, ElementsAreArray(c.reports));
        EXPECT_EQ(1 + static_cast<int32_t>(c.separators.size()), host.Get(TevraTagBatch));
        EXPECT_EQ(0, scanner.Tag(TagSeparatorFound)) << "acknowledged";
    }
}

INSTANTIATE_TEST_SUITE_P(All, TurnoverSeparator, testing::ValuesIn(kTurnoverSeparators),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
