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

// A separator sheet in the middle of a stack that is not turned over, in
// every detection mode, numbering restarting or running on, scan-ahead on or
// off.  Modes 3, 4 and 6 stop the stack with the new batch begun, so the
// operator is asked once more and goes on; the continue modes never stop
// the feeder, and no mode puts a sheet out.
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
              for (bool scanAhead : {false, true}) {
                SCOPED_TRACE(testing::Message() << "mode " << c.mode << " options " << options
                             << (method == Method::DoubleSided ? " double sided" : " fronts")
                             << (scanAhead ? " scan-ahead" : ""));
                Scanner scanner;
                JobPlan plan;
                plan.scanAhead = scanAhead;
                plan.method = method;
                plan.batchDetect = c.mode;
                plan.batchOptions = options;
                plan.stacks = {Sheets(1, 6, {3})};
                SimHost host(scanner, plan);
                EXPECT_EQ(TevraStop, host.Run().last);
                EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
                EXPECT_EQ(c.mode ? 2 : 1, host.Get(TevraTagBatch));
                // A stack not turned over stops only in a stopping mode, and
                // nothing is put out of the feeder.
                EXPECT_EQ(c.stops ? 3 : 2, host.sheetCalls);
                EXPECT_EQ(0, scanner.Tag(TagSeparatorFound)) << "acknowledged";
                for (const simscan::Call& call : scanner.Calls()) EXPECT_NE(MsgResetFeeder, call.msg);
              }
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

// Separators in a stack scanned by turnover on a single-sided feeder.  The
// operator turns the whole stack over, separators and all; where a stopping
// separator ended the fronts, the sheets fed so far are the stack and those
// still in the feeder the next one.  Every back must be filed under the
// batch and sheet of its own front, in every separator mode, numbering
// restarting or running on, scan-ahead on or off; a double feed on either
// pass is reported and rescanned under the same batches, or ignored (told);
// and a job stopped at any sheet callback and resumed from its page state
// files every side as the live job does.
struct TurnoverSeparatorCase {
    const char* name;
    std::vector<int> sizes;          // stacks, sheets numbered on
    std::vector<int> separators;     // sheet ids
    int doubleFeedAt = 0;            // sheet id; 0 none
    bool onBack = false;             // the double feed is on the backs pass
    bool ignore = false;             // the operator answers Ignore to its report
    int32_t mode = 0, front = 0;     // the job's
};
const TurnoverSeparatorCase kTurnoverSeparators[] = {
    // name              stacks   separators       feed  back   ignore mode front
    { "First",           {6},     {1} },
    { "Middle",          {6},     {3} },
    { "Last",            {6},     {6} },
    { "Two",             {8},     {2, 6} },
    { "TwoInARow",       {8},     {4, 5} },
    { "Many",            {9},     {1, 3, 5, 7, 9} },
    { "OnlySeparators",  {3},     {1, 2, 3} },
    { "SecondStack",     {3, 5},  {6} },
    { "FeedOnFronts",    {6},     {3},             2,    false, false },
    { "FeedAtSeparator", {6},     {3},             3,    false, false },
    { "FeedOnBacks",     {7},     {2, 5},          4,    true,  false },
    { "FeedFrontsIgnored", {6},   {4},             2,    false, true },
    { "FeedBacksIgnored",  {6},   {2},             4,    true,  true },
    { "FeedOpensStack",  {6},     {1},             4,    false, false },
    { "JobModeTwo",      {6},     {3},             0,    false, false, 2 },
    { "JobModeThree",    {6},     {3},             0,    false, false, 3,   7 },
};

struct TurnoverRun {
    JobPlan plan;
    const TurnoverSeparatorCase* c;
};

std::string StateFile()
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + "tevra_wholejob_" + std::to_string(GetCurrentProcessId()) + ".ini";
}

// One run of the row, stopped and resumed at sheet callback `stopAt` (0:
// never).  Returns the number of sheet callbacks made.
int RunTurnover(const TurnoverRun& r, int stopAt)
{
    const TurnoverSeparatorCase& c = *r.c;
    Scanner scanner;
    if (c.doubleFeedAt) scanner.DoubleFeedAt(c.doubleFeedAt, c.onBack);
    SimHost host(scanner, r.plan);
    host.answer = [&c](int32_t status) {
        if (c.ignore && (status == StatusExtraPages || status == StatusMissingPages)) return TevraContinue;
        return status == StatusExtraPages || status == StatusMissingPages ? TevraRetry : -1;
    };
    host.stopAtSheetCall = stopAt;
    host.stateFile = StateFile();
    SimHost::Outcome out = host.Run(300);
    if (host.stopped) {
        EXPECT_EQ(TevraStop, out.last);
        out = host.Resume(300);
    }
    DeleteFileA(host.stateFile.c_str());
    EXPECT_FALSE(out.runaway);
    EXPECT_EQ(TevraStop, out.last);
    // A double feed let pass leaves its stack misnumbered: the report said so.
    // Mode 2 ends the job after the first backs pass, also where a stopping
    // separator ended that stack's fronts.
    bool stops = r.plan.batchDetect == 3 || r.plan.batchDetect == 4 || r.plan.batchDetect == 6;
    bool whole = !(c.mode == 2 && stops);
    if (!c.ignore) {
        EXPECT_THAT(host.Check(SimHost::Expected(r.plan), whole), IsEmpty());
    }
    std::vector<int32_t> reports;
    if (c.doubleFeedAt) reports.push_back(c.onBack ? StatusMissingPages : StatusExtraPages);
    EXPECT_THAT(host.errors, ElementsAreArray(reports));
    if (!c.ignore && whole) {
        EXPECT_EQ(1 + static_cast<int32_t>(c.separators.size()), host.Get(TevraTagBatch));
    }
    EXPECT_EQ(0, scanner.Tag(TagSeparatorFound)) << "acknowledged";
    // Only a stopping separator that ends the fronts, or a report of extra
    // pages, puts a sheet out.
    size_t resets = 0;
    for (const simscan::Call& call : scanner.Calls()) resets += call.msg == MsgResetFeeder;
    if (!stops && !(c.doubleFeedAt && !c.onBack)) {
        EXPECT_EQ(0u, resets);
    }
    return host.sheetCalls;
}

class TurnoverSeparator : public testing::TestWithParam<TurnoverSeparatorCase> {};

TEST_P(TurnoverSeparator, EverySideFiledOnce)
{
    const TurnoverSeparatorCase& c = GetParam();
    for (int32_t detect = 1; detect <= 6; ++detect) {
        for (int32_t options : {0, 1}) {
            for (bool scanAhead : {false, true}) {
                TurnoverRun r{JobPlan{}, &c};
                r.plan.batchDetect = detect;
                r.plan.batchOptions = options;
                r.plan.scanAhead = scanAhead;
                r.plan.mode = c.mode;
                r.plan.front = c.front;
                r.plan.stacks = Stacks(c.sizes, c.separators);
                std::string trace = testing::PrintToString(detect) + (options ? " runs on" : " restarts") +
                                    (scanAhead ? " scan-ahead" : "");
                SCOPED_TRACE(trace);
                int calls = RunTurnover(r, 0);
                for (int at = 1; at <= calls; ++at) {
                    SCOPED_TRACE(testing::Message() << "resumed at sheet callback " << at);
                    RunTurnover(r, at);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, TurnoverSeparator, testing::ValuesIn(kTurnoverSeparators),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A rescan of a stack a separator opened, after the job's batch has moved
// on (the host set tag 27 in between, or loaded a page state of its own):
// the separator met at the rescan's first front is a separator like any
// other and opens the batch after the job's, never a batch it opened
// before.  The sides before the separator are filed in the batch the host
// chose, those after it in the next.
TEST(WholeJob, RescanAfterTheBatchMovedOpensANewBatch)
{
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "page state loaded" : "tag 27 set");
        JobPlan plan;
        plan.batchDetect = 1;
        plan.stacks = Stacks({2, 5}, {3});
        Scanner scanner;
        scanner.DoubleFeedAt(5);
        SimHost host(scanner, plan);
        host.stateFile = StateFile();
        bool moved = false;
        host.beforePrepare = [&](int) {
            // The extra pages were reported and the rescan agreed to.
            if (moved || host.errors.empty()) return;
            moved = true;
            if (!loaded) {
                host.Set(TevraTagBatch, 7);
                return;
            }
            ASSERT_EQ(0, TevraPageSaveState(host.Job(), host.stateFile.c_str(), nullptr));
            ASSERT_TRUE(WritePrivateProfileStringA("Tevra Page State", "Tevra Batch", "7", host.stateFile.c_str()));
            ASSERT_EQ(0, TevraPageLoadState(host.Job(), host.stateFile.c_str(), nullptr));
        };
        SimHost::Outcome out = host.Run(200);
        DeleteFileA(host.stateFile.c_str());
        EXPECT_EQ(TevraStop, out.last);
        EXPECT_THAT(host.errors, ElementsAreArray({StatusExtraPages}));
        EXPECT_EQ(8, host.Get(TevraTagBatch));
        for (int sheet = 4; sheet <= 7; ++sheet) {
            auto front = host.Filed().find({8, sheet - 3});
            auto back = host.Filed().find({8, 3 - sheet});
            ASSERT_NE(front, host.Filed().end()) << "sheet " << sheet;
            ASSERT_NE(back, host.Filed().end()) << "sheet " << sheet;
            EXPECT_EQ((simscan::Side{sheet, false, false}), front->second);
            EXPECT_EQ((simscan::Side{sheet, true, false}), back->second);
        }
        EXPECT_EQ((simscan::Side{3, false, true}), host.Filed().at({7, 3}));
    }
}

// The rescan of a turned stack that spans batches deletes every side of it
// through the page-range callbacks, once per batch with tag 27 holding that
// batch, and scans it again under the same batch numbers.
TEST(WholeJob, RescanOfAStackSpanningBatches)
{
    JobPlan plan;
    plan.batchDetect = 1;
    plan.stacks = Stacks({7}, {3, 5});
    Scanner scanner;
    scanner.DoubleFeedAt(6);
    SimHost host(scanner, plan);
    EXPECT_EQ(TevraStop, host.Run(200).last);
    EXPECT_THAT(host.errors, ElementsAreArray({StatusExtraPages}));
    // Batch 1: sheets 1, 2 and the separator (3); batch 2: sheet 4 and the
    // separator (5); batch 3: sheets 6 and 7, the double feed hiding 7.
    const Deletion want[] = {{1, 1, 3}, {1, -3, -1}, {2, 1, 2}, {2, -2, -1}, {3, 1, 1}, {3, -1, -1}};
    EXPECT_THAT(host.deletions, ElementsAreArray(want));
    EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
    EXPECT_EQ(3, host.Get(TevraTagBatch));
}

}  // namespace

namespace {

// A pipe that fails one call of the traffic, by its index from 0, with a
// garbage answer word for a read, and passes every other call through.
struct OneFault {
    DriverPipe* inner;
    int failAt;
    int calls = 0;
    DriverPipe pipe{&OneFault::Entry, 0, 0};
    OneFault(DriverPipe* in, int at) : inner(in), failAt(at)
    {
        pipe.Context = reinterpret_cast<LONG_PTR>(this);
    }
    static LONG WINAPI Entry(LONG_PTR context, LONG msg, LONG tag, LONG_PTR value)
    {
        OneFault* f = reinterpret_cast<OneFault*>(context);
        if (f->calls++ != f->failAt) return f->inner->Entry(f->inner->Context, msg, tag, value);
        if (msg != MsgSetTag && msg != MsgResetFeeder && value)
            *reinterpret_cast<LONG*>(value) = 0x5A5A5A5A;
        return -77;
    }
};

// Every single driver call of a turned stack with separators failing in
// turn: answered Retry, the job files every side as without the fault;
// answered Ignore, nothing is filed wrong unless the operator was told
// first.  Never a loop, never a crash.
TEST(WholeJob, AnySingleFailedCallOnATurnedStackWithSeparators)
{
    struct Plan { int32_t detect, options; bool scanAhead; std::vector<int> sizes, separators; };
    const Plan kPlans[] = {
        // detect options ahead  stacks  separators
        { 1,     0,      false,  {6},    {3} },
        { 3,     0,      true,   {6},    {3} },
        { 2,     1,      false,  {7},    {2, 5} },
        { 4,     0,      true,   {5},    {1, 5} },
    };
    for (const Plan& p : kPlans) {
        JobPlan plan;
        plan.batchDetect = p.detect;
        plan.batchOptions = p.options;
        plan.scanAhead = p.scanAhead;
        plan.stacks = Stacks(p.sizes, p.separators);
        int total = 0;
        {
            Scanner scanner;
            OneFault none(scanner.Pipe(), -1);
            SimHost host(scanner, plan, &none.pipe);
            ASSERT_EQ(TevraStop, host.Run(300).last);
            ASSERT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
            total = none.calls;
            ASSERT_GT(total, 40);
        }
        for (int32_t answer : {TevraRetry, TevraContinue}) {
            for (int at = 0; at < total; ++at) {
                SCOPED_TRACE(testing::Message() << "mode " << p.detect << " options " << p.options
                             << (answer == TevraRetry ? " retried" : " ignored") << ", call " << at << " fails");
                Scanner scanner;
                OneFault fault(scanner.Pipe(), at);
                SimHost host(scanner, plan, &fault.pipe);
                host.answer = [answer](int32_t status) {
                    if (status == StatusDriverFailure) return answer;
                    return status == StatusExtraPages || status == StatusMissingPages ? TevraRetry : -1;
                };
                host.maxReports = host.maxSheetCalls = 50;
                SimHost::Outcome out = host.Run(300);
                ASSERT_FALSE(out.runaway);
                std::map<PageKey, simscan::Side> expected = SimHost::Expected(plan);
                if (answer == TevraRetry) {
                    EXPECT_EQ(TevraStop, out.last);
                    EXPECT_THAT(host.Check(expected), IsEmpty());
                } else {
                    EXPECT_THAT(host.CheckTold(expected, false), IsEmpty());
                }
            }
        }
    }
}

}  // namespace
