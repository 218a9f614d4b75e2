// The paper check as a host and the library's own callers see it: the
// driver traffic of each step, scan-ahead held and given back, the flatbed
// moved to the feeder, the early answer, and the host's page verdict.
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "fakedriver.h"
#include "host.h"
#include "tevra.h"

using testing::ElementsAreArray;

namespace {

const LONG kSensing = CapFeeder | CapPaperSensing;

// A host and driver with a sensing feeder and the job's fields at their
// defaults; each test sets what it is about.
struct Station {
    FakeDriver driver;
    Host host{driver};
    Station(LONG caps = kSensing) { driver.SetTag(TagCapabilities, caps); }
    LONG Check(LONG preparing = 0) { return TevraCheckForPage(host.Job(), preparing); }
};

// ---- results and paper flags ------------------------------------------------

struct StatusCase {
    const char* name;
    LONG caps, status, result, present, presentEx;
};
const StatusCase kStatusCases[] = {
    // name              caps                   status  result present presentEx
    { "ZeroIsEmpty",     kSensing,              0,      1,     0,      0 },
    { "Empty",           kSensing,              1,      1,     0,      0 },
    { "Present",         kSensing,              2,      2,     1,      0 },
    { "BothBits",        kSensing,              3,      3,     1,      0 },
    { "OtherBitsPass",   kSensing,              0x12,   0x12,  1,      0 },
    { "PresentBit18",    kSensing | CapBit18,   2,      2,     1,      1 },
    { "EmptyBit18",      kSensing | CapBit18,   1,      1,     0,      0 },
};

class PaperStatusResult : public testing::TestWithParam<StatusCase> {};

TEST_P(PaperStatusResult, SetsPaperFlags)
{
    const StatusCase& c = GetParam();
    Station s(c.caps);
    s.driver.SetPaperStatus({c.status});
    s.host.Set(TevraTagPaperPresent, 7);
    s.host.Set(TevraTagPaperPresentEx, 7);
    EXPECT_EQ(c.result, s.Check());
    EXPECT_EQ(c.present, s.host.Get(TevraTagPaperPresent));
    EXPECT_EQ(c.presentEx, s.host.Get(TevraTagPaperPresentEx));
    const DriverCall kExpected[] = {
        Get(TagCapabilities), Get(TagPaperSource), Get(TagScanAhead), PaperStatus(),
    };
    EXPECT_THAT(s.driver.Calls(), ElementsAreArray(kExpected));
}

INSTANTIATE_TEST_SUITE_P(All, PaperStatusResult, testing::ValuesIn(kStatusCases),
    [](const auto& i) { return std::string(i.param.name); });

TEST(PaperCheck, CapabilityFailureEndsTheCheck)
{
    Station s;
    s.driver.FailNext(MsgGetTag, -77, TagCapabilities);
    s.host.Set(TevraTagPaperPresent, 7);
    s.host.Set(TevraTagFeederOptions, 1);
    EXPECT_EQ(-77, s.Check(1));
    EXPECT_EQ(7, s.host.Get(TevraTagPaperPresent));
    EXPECT_THAT(s.driver.Calls(), ElementsAreArray({Get(TagCapabilities)}));
    EXPECT_TRUE(s.host.errorStatuses.empty());   // the caller reports, not the check
}

TEST(PaperCheck, StatusFailureKeepsPaperFlags)
{
    Station s(kSensing | CapBit18);
    s.driver.FailNext(MsgPaperStatus, -9);
    s.host.Set(TevraTagPaperPresent, 7);
    s.host.Set(TevraTagPaperPresentEx, 8);
    EXPECT_EQ(-9, s.Check());
    EXPECT_EQ(7, s.host.Get(TevraTagPaperPresent));
    EXPECT_EQ(8, s.host.Get(TevraTagPaperPresentEx));
    EXPECT_TRUE(s.host.errorStatuses.empty());
}

// Without paper sensing nothing else is asked, not even for a last page.
TEST(PaperCheck, NoSensingAnswersZero)
{
    Station s(CapFeeder);
    s.driver.SetTag(TagScanAhead, 1);
    s.host.Set(TevraTagPagesToScan, 1);
    s.host.Set(TevraTagPaperPresent, 1);
    EXPECT_EQ(0, s.Check());
    EXPECT_EQ(0, s.host.Get(TevraTagPaperPresent));
    EXPECT_EQ(-1, s.host.Get(TevraTagScanAhead));
    EXPECT_THAT(s.driver.Calls(), ElementsAreArray({Get(TagCapabilities)}));
}

TEST(PaperCheck, NullJob)
{
    EXPECT_EQ(StatusInvalidParameter, TevraCheckForPage(nullptr, 1));
    EXPECT_EQ(StatusInvalidParameter, TevraPageCheck(nullptr, 0));
}

// ---- early answer -------------------------------------------------------------

struct EarlyCase {
    const char* name;
    LONG autoStart, caps, preparing, stackStarted;
    bool early;
};
const EarlyCase kEarlyCases[] = {
    // name                 autoStart caps                  preparing started early
    { "FirstGo",            0,        kSensing | CapBit18,  1,        0,      true  },
    { "AutoStartLevel3",    3,        kSensing | CapBit18,  1,        0,      true  },
    { "AutoStartBit2",      4,        kSensing | CapBit18,  1,        0,      false },
    { "NoBit18",            0,        kSensing,             1,        0,      false },
    { "NotPreparing",       0,        kSensing | CapBit18,  0,        0,      false },
    { "PreparingTwo",       0,        kSensing | CapBit18,  2,        0,      false },
    { "UnderWay",           0,        kSensing | CapBit18,  1,        1,      false },
    { "NoSensingStill",     0,        CapFeeder | CapBit18, 1,        0,      true  },
};

class EarlyAnswer : public testing::TestWithParam<EarlyCase> {};

TEST_P(EarlyAnswer, AsksNoMore)
{
    const EarlyCase& c = GetParam();
    Station s(c.caps);
    s.driver.SetPaperStatus({2});
    s.host.Set(TevraTagAutoStart, c.autoStart);
    s.host.Set(TevraTagStackStarted, c.stackStarted);
    s.host.Set(TevraTagPaperPresent, 7);
    LONG result = s.Check(c.preparing);
    if (c.early) {
        EXPECT_EQ(1, result);
        EXPECT_EQ(7, s.host.Get(TevraTagPaperPresent));
        EXPECT_THAT(s.driver.Calls(), ElementsAreArray({Get(TagCapabilities)}));
    } else {
        EXPECT_NE(7, s.host.Get(TevraTagPaperPresent));
        EXPECT_GT(s.driver.Calls().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(All, EarlyAnswer, testing::ValuesIn(kEarlyCases),
    [](const auto& i) { return std::string(i.param.name); });

// ---- flatbed to feeder ----------------------------------------------------------

struct SwitchCase {
    const char* name;
    LONG feederOptions, stackStarted, caps, source;
    LONG statusRc, status;   // of the paper status asked on the way
    bool readsSource, asksStatus, switches;
};
const SwitchCase kSwitchCases[] = {
    // name            opts started caps                 source rc  status reads asks  switches
    { "Switches",      1,   0,      kSensing,            2,     0,  2,     true,  true,  true  },
    { "OtherBitsToo",  3,   0,      kSensing,            2,     0,  3,     true,  true,  true  },
    { "NoPaper",       1,   0,      kSensing,            2,     0,  1,     true,  true,  false },
    { "StatusFails",   1,   0,      kSensing,            2,     -5, 2,     true,  true,  false },
    { "NotFlatbed",    1,   0,      kSensing,            3,     0,  2,     true,  false, false },
    { "Transparency",  1,   0,      kSensing,            1,     0,  2,     true,  false, false },
    { "OptionOff",     2,   0,      kSensing,            2,     0,  2,     false, false, false },
    { "UnderWay",      1,   1,      kSensing,            2,     0,  2,     false, false, false },
    { "Bit18",         1,   0,      kSensing | CapBit18, 2,     0,  2,     false, false, false },
    { "NoSensing",     1,   0,      CapFeeder,           2,     0,  2,     true,  true,  true  },
};

class FlatbedToFeeder : public testing::TestWithParam<SwitchCase> {};

TEST_P(FlatbedToFeeder, SwitchesOnlyOnSensedPaper)
{
    const SwitchCase& c = GetParam();
    Station s(c.caps);
    s.driver.SetTag(TagPaperSource, c.source);
    s.driver.SetPaperStatus({c.status});
    if (c.statusRc) s.driver.FailNext(MsgPaperStatus, c.statusRc);
    s.host.Set(TevraTagFeederOptions, c.feederOptions);
    s.host.Set(TevraTagStackStarted, c.stackStarted);
    s.Check();

    std::vector<DriverCall> expected = {Get(TagCapabilities)};
    if (c.readsSource) expected.push_back(Get(TagPaperSource));
    if (c.asksStatus) expected.push_back(PaperStatus());
    if (c.switches) expected.push_back(Set(TagPaperSource, PaperSourceFeeder));
    std::vector<DriverCall> calls = s.driver.Calls();
    calls.resize(std::min(calls.size(), expected.size()));
    EXPECT_THAT(calls, ElementsAreArray(expected));
    EXPECT_EQ(c.switches ? PaperSourceFeeder : c.source, s.driver.Tag(TagPaperSource));
}

INSTANTIATE_TEST_SUITE_P(All, FlatbedToFeeder, testing::ValuesIn(kSwitchCases),
    [](const auto& i) { return std::string(i.param.name); });

// A failed source read skips the switch; the check itself goes on.
TEST(PaperCheck, SourceReadFailureSkipsSwitch)
{
    Station s;
    s.driver.SetTag(TagPaperSource, PaperSourceFlatbed);
    s.driver.FailNext(MsgGetTag, -3, TagPaperSource);
    s.driver.SetPaperStatus({2});
    s.host.Set(TevraTagFeederOptions, 1);
    EXPECT_EQ(2, s.Check());
    const DriverCall kExpected[] = {
        Get(TagCapabilities), Get(TagPaperSource),
        Get(TagPaperSource), Get(TagScanAhead), PaperStatus(),
    };
    EXPECT_THAT(s.driver.Calls(), ElementsAreArray(kExpected));
}

// ---- scan-ahead hold ----------------------------------------------------------

struct AheadCase {
    const char* name;
    LONG pagesToScan, page, stop, source;
    LONG driverAhead, saved;
    bool written;           // a write of TagScanAhead happens
    LONG writtenValue, savedAfter;
};
const AheadCase kAheadCases[] = {
    // name                  pages page stop source ahead saved written value savedAfter
    { "LastByCount",         1,    3,   0,   3,     1,    -1,   true,   0,    1  },
    { "LastKeepsDriverValue", 1,   3,   0,   3,     9,    -1,   true,   0,    9  },
    { "LastDuplexSheet",     2,    3,   0,   4,     1,    -1,   true,   0,    1  },
    { "LastSource5Sheet",    2,    3,   0,   5,     1,    -1,   true,   0,    1  },
    { "TwoOnFeeder",         2,    3,   0,   3,     1,    -1,   false,  0,    -1 },
    { "BacksPassEnd",        -1,   0,   0,   3,     1,    -1,   true,   0,    1  },
    { "BacksPassEndLater",   5,    -5,  -5,  3,     1,    -1,   true,   0,    1  },
    { "LastAlreadyOff",      1,    3,   0,   3,     0,    6,    false,  0,    6  },
    { "LastOverwritesSaved", 1,    3,   0,   3,     2,    6,    true,   0,    2  },
    { "GivesBack",           -1,   3,   0,   3,     0,    6,    true,   6,    -1 },
    { "DriverOnAgain",       -1,   3,   0,   3,     1,    6,    false,  0,    6  },
    { "NothingSaved",        -1,   3,   0,   3,     0,    -1,   false,  0,    -1 },
    { "OnNothingSaved",      3,    3,   0,   3,     1,    -1,   false,  0,    -1 },
};

class ScanAheadHold : public testing::TestWithParam<AheadCase> {};

TEST_P(ScanAheadHold, HoldsAndGivesBack)
{
    const AheadCase& c = GetParam();
    Station s;
    s.driver.SetTag(TagPaperSource, c.source);
    s.driver.SetTag(TagScanAhead, c.driverAhead);
    s.host.Set(TevraTagPagesToScan, c.pagesToScan);
    s.host.Set(TevraTagPage, c.page);
    s.host.Set(TevraTagStop, c.stop);
    s.host.Set(TevraTagScanAhead, c.saved);
    s.Check();

    std::vector<DriverCall> expected = {Get(TagCapabilities), Get(TagPaperSource), Get(TagScanAhead)};
    if (c.written) expected.push_back(Set(TagScanAhead, c.writtenValue));
    expected.push_back(PaperStatus());
    EXPECT_THAT(s.driver.Calls(), ElementsAreArray(expected));
    EXPECT_EQ(c.savedAfter, s.host.Get(TevraTagScanAhead));
}

INSTANTIATE_TEST_SUITE_P(All, ScanAheadHold, testing::ValuesIn(kAheadCases),
    [](const auto& i) { return std::string(i.param.name); });

struct AheadFaultCase {
    const char* name;
    std::vector<LONG> seen;   // scan-ahead read by checks before middle pages
    bool lacks;         // the driver has no scan-ahead at all
    LONG saved;         // tag 26 before the failing check
    LONG pagesToScan;   // at the failing check: 1 is a last page
    bool heldOff;       // 0 written all the same
    LONG savedAfter;
    LONG givenBack;     // what a later middle page writes back, 0 nothing
};
const AheadFaultCase kAheadFaults[] = {
    // name               seen    lacks  saved pages held  saved after given back
    { "HeldOffAnyway",    {1},    false, -1,   1,    true,  1,          1 },
    { "KeepsSavedValue",  {1},    false, 6,    1,    true,  6,          6 },
    { "NothingSeen",      {},     false, -1,   1,    true,  -1,         0 },
    { "SwitchedOff",      {1, 0}, false, -1,   1,    true,  -1,         0 },
    { "MiddlePage",       {1},    false, -1,   4,    false, -1,         0 },
    { "NoScanAhead",      {},     true,  -1,   1,    false, -1,         0 },
};

// A scan-ahead the driver will not report on before a last page is held off
// all the same, or the scanner would pull in the next stack's first sheet.
// What is given back later is a value already saved, else the one last seen
// set, never the garbage a failed read leaves behind.  A driver without
// scan-ahead has none to hold.
TEST(PaperCheck, ScanAheadReadFailure)
{
    for (const AheadFaultCase& c : kAheadFaults) {
        SCOPED_TRACE(c.name);
        Station s;
        s.driver.SetPoison(7);
        if (c.lacks) s.driver.Lack(TagScanAhead);
        for (LONG ahead : c.seen) {
            s.driver.SetTag(TagScanAhead, ahead);
            s.host.Set(TevraTagPagesToScan, 4);
            s.Check();
        }
        s.driver.SetTag(TagScanAhead, 1);
        s.host.Set(TevraTagScanAhead, c.saved);
        s.host.Set(TevraTagPagesToScan, c.pagesToScan);
        s.driver.ClearCalls();
        s.driver.FailNext(MsgGetTag, -1, TagScanAhead);
        EXPECT_EQ(2, s.Check());
        std::vector<DriverCall> writes;
        if (c.heldOff) writes.push_back(Set(TagScanAhead, 0));
        EXPECT_THAT(s.driver.CallsOf(MsgSetTag), ElementsAreArray(writes));
        EXPECT_EQ(c.savedAfter, s.host.Get(TevraTagScanAhead));

        s.host.Set(TevraTagPagesToScan, 4);   // the next stack's first check
        s.driver.ClearCalls();
        s.Check();
        std::vector<DriverCall> back;
        if (c.givenBack) back.push_back(Set(TagScanAhead, c.givenBack));
        EXPECT_THAT(s.driver.CallsOf(MsgSetTag), ElementsAreArray(back));
    }
}

// A hold the driver refuses fails the check, before the paper status is
// asked: its caller reports the failure and the operator decides.  A refused
// give-back keeps the value for the next page.
TEST(PaperCheck, ScanAheadWriteRefused)
{
    Station s;
    s.driver.SetTag(TagScanAhead, 3);
    s.host.Set(TevraTagPagesToScan, 1);
    s.driver.FailNext(MsgSetTag, -52, TagScanAhead);
    EXPECT_EQ(-52, s.Check());
    EXPECT_TRUE(s.driver.CallsOf(MsgPaperStatus).empty());
    EXPECT_EQ(2, s.Check());
    EXPECT_EQ(0, s.driver.Tag(TagScanAhead));
    EXPECT_EQ(3, s.host.Get(TevraTagScanAhead));

    s.host.Set(TevraTagPagesToScan, 4);
    s.driver.FailNext(MsgSetTag, -52, TagScanAhead);
    EXPECT_EQ(2, s.Check());
    EXPECT_EQ(3, s.host.Get(TevraTagScanAhead));
    EXPECT_EQ(2, s.Check());
    EXPECT_EQ(3, s.driver.Tag(TagScanAhead));
    EXPECT_EQ(-1, s.host.Get(TevraTagScanAhead));
}

// A source the driver will not tell is the one read at the stack's last go:
// none before any go, so two pages left are then not one double-sided sheet;
// after a go on the double-sided feeder they are.
TEST(PaperCheck, SourceFailureTakesTheSourceAtGo)
{
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "after a go" : "no go yet");
        Station s;
        s.driver.SetTag(TagPaperSource, PaperSourceDuplex);
        s.driver.SetPoison(PaperSourceFeeder);
        if (prepared) {
            s.host.Set(TevraTagPagesToScan, 6);
            TevraStartJob(s.host.Job());
            ASSERT_EQ(TevraScan, TevraPagePrepare(s.host.Job()));
        }
        s.driver.SetTag(TagScanAhead, 1);
        s.driver.ClearCalls();
        s.driver.FailNext(MsgGetTag, -1, TagPaperSource);
        s.host.Set(TevraTagPagesToScan, 2);
        s.Check();
        EXPECT_EQ(prepared ? 1u : 0u, s.driver.CallsOf(MsgSetTag).size());
        EXPECT_EQ(prepared ? 1 : -1, s.host.Get(TevraTagScanAhead));
    }
}

// Held for the last page of one stack, given back before the first page of
// the next, once the driver reads 0.
TEST(PaperCheck, ScanAheadHeldThenGivenBack)
{
    Station s;
    s.driver.SetTag(TagScanAhead, 3);
    s.host.Set(TevraTagPagesToScan, 1);
    s.Check();
    EXPECT_EQ(0, s.driver.Tag(TagScanAhead));
    EXPECT_EQ(3, s.host.Get(TevraTagScanAhead));

    s.host.Set(TevraTagPagesToScan, 1);   // still the last page: stays held
    s.Check();
    EXPECT_EQ(3, s.host.Get(TevraTagScanAhead));

    s.host.Set(TevraTagPagesToScan, 4);
    s.Check();
    EXPECT_EQ(3, s.driver.Tag(TagScanAhead));
    EXPECT_EQ(-1, s.host.Get(TevraTagScanAhead));
    const DriverCall kWrites[] = {Set(TagScanAhead, 0), Set(TagScanAhead, 3)};
    EXPECT_THAT(s.driver.CallsOf(MsgSetTag), ElementsAreArray(kWrites));
}

// ---- the host's page verdict -------------------------------------------------

struct VerdictCase {
    const char* name;
    LONG status;
    bool repeat;
};
const VerdictCase kVerdictCases[] = {
    // name                status                  repeat
    { "RepeatPage",        DriverCodeRepeatPage,   true  },
    { "HighHalf",          (LONG)0xEE900001,       true  },
    { "HighHalfAllOnes",   (LONG)0xEE90FFFF,       true  },
    { "HighHalfZeroLow",   (LONG)0xEE900000,       true  },
    { "Success",           0,                      false },
    { "OtherDriverCode",   DriverCodeCancelOnly,   false },
    { "NextCode",          -4463,                  false },
    { "LowHalfOnly",       0x0000EE90,             false },
    { "Positive",          4464,                   false },
};

class PageVerdict : public testing::TestWithParam<VerdictCase> {};

// A page marked for repetition keeps its number through the next finish.
TEST_P(PageVerdict, MarksRepeatPage)
{
    const VerdictCase& c = GetParam();
    Station s;
    TevraStartJob(s.host.Job());
    s.host.Set(TevraTagPage, 3);
    EXPECT_EQ(c.status, TevraPageCheck(s.host.Job(), c.status));
    TevraPageFinish(s.host.Job());
    EXPECT_EQ(c.repeat ? 3 : 4, s.host.Get(TevraTagPage));
    EXPECT_TRUE(s.host.errorStatuses.empty());
}

INSTANTIATE_TEST_SUITE_P(All, PageVerdict, testing::ValuesIn(kVerdictCases),
    [](const auto& i) { return std::string(i.param.name); });

// A later good verdict does not unmark the page; the finish clears the mark.
TEST(PageVerdicts, MarkStaysUntilFinish)
{
    Station s;
    TevraStartJob(s.host.Job());
    s.host.Set(TevraTagPage, 3);
    TevraPageCheck(s.host.Job(), DriverCodeRepeatPage);
    TevraPageCheck(s.host.Job(), 0);
    TevraPageFinish(s.host.Job());
    EXPECT_EQ(3, s.host.Get(TevraTagPage));
    TevraPageCheck(s.host.Job(), 0);
    TevraPageFinish(s.host.Job());
    EXPECT_EQ(4, s.host.Get(TevraTagPage));
}

// ---- automatic start levels ----------------------------------------------------

struct LevelCase {
    const char* name;
    LONG autoStart;
    bool duplexOffered, bit18, allowed;
};
const LevelCase kLevelCases[] = {
    // name          autoStart duplex bit18  allowed
    { "Off",         0,        false, false, false },
    { "L1D1",        1,        false, false, true  },
    { "L1D3",        1,        true,  false, false },
    { "L3D3",        3,        true,  false, true  },
    { "L2D3",        2,        true,  false, false },
    { "L3D5",        3,        false, true,  false },
    { "L5D5",        5,        false, true,  true  },
    { "L5D7",        5,        true,  true,  false },
    { "L7D7",        7,        true,  true,  true  },
    { "L255D7",      255,      true,  true,  true  },
    { "Only256",     256,      false, false, false },
    { "LowByte257",  257,      false, false, true  },
    { "HighBitsSet", (LONG)0xFFFFFF00, false, false, false },
};

class AutoStartLevel : public testing::TestWithParam<LevelCase> {};

// The first page of a job is started without the operator only when the
// level allows it; paper waits in the feeder throughout.
TEST_P(AutoStartLevel, DecidesFirstStart)
{
    const LevelCase& c = GetParam();
    Station s(kSensing | (c.bit18 ? CapBit18 : 0));
    s.driver.SetChoices(TagPaperSource, c.duplexOffered ? std::vector<int32_t>{2, 3, 4}
                                                        : std::vector<int32_t>{2, 3});
    s.driver.SetPaperStatus({2});
    TevraStartJob(s.host.Job());
    s.host.Set(TevraTagAutoStart, c.autoStart);
    EXPECT_EQ(1, TevraPagePrepare(s.host.Job()));
    EXPECT_EQ(c.allowed ? 0 : 1, s.host.sheetCalls);
}

INSTANTIATE_TEST_SUITE_P(All, AutoStartLevel, testing::ValuesIn(kLevelCases),
    [](const auto& i) { return std::string(i.param.name); });

// The level test's own traffic: capabilities, then the paper sources from
// the last index down, stopping at the first 4; failed entries are passed.
struct OfferCase {
    const char* name;
    std::vector<int32_t> choices;
    int32_t countOverride;  // -1: the list's own size
    int32_t failIndex;      // -1: none
    std::vector<int32_t> asked;
    bool offered;
};
const OfferCase kOfferCases[] = {
    // name           choices        count     fail asked        offered
    { "LastIsDuplex", {2, 3, 4},     -1,       -1,  {2},         true  },
    { "FirstIsDuplex", {4, 3, 2},    -1,       -1,  {2, 1, 0},   true  },
    { "NoDuplex",     {2, 3},        -1,       -1,  {1, 0},      false },
    { "Empty",        {},            -1,       -1,  {},          false },
    { "FailedPassed", {4, 4, 3},     -1,       1,   {2, 1, 0},   true  },
    { "FailedDuplex", {3, 4},        -1,       1,   {1, 0},      false },
    { "HighHalfCount", {4, 3},       0x10002,  -1,  {1, 0},      true  },
    { "CountHighOnly", {4},          0x10000,  -1,  {},          false },
};

class DuplexOffer : public testing::TestWithParam<OfferCase> {};

TEST_P(DuplexOffer, SearchesFromTheEnd)
{
    const OfferCase& c = GetParam();
    Station s;
    s.driver.SetChoices(TagPaperSource, c.choices);
    if (c.countOverride >= 0) s.driver.SetChoiceCount(TagPaperSource, c.countOverride);
    s.driver.OnCall = [&](const DriverCall& call) {
        if (call.msg == MsgGetChoice && call.arg == c.failIndex) s.driver.FailNext(MsgGetChoice, -1);
    };
    s.driver.SetPaperStatus({2});
    TevraStartJob(s.host.Job());
    s.host.Set(TevraTagAutoStart, 2);   // grants level 1, not level 3
    TevraPagePrepare(s.host.Job());

    std::vector<DriverCall> expected = {Get(TagCapabilities), Count(TagPaperSource)};
    for (int32_t i : c.asked) expected.push_back(Choice(TagPaperSource, i));
    std::vector<DriverCall> calls = s.driver.Calls();
    calls.resize(std::min(calls.size(), expected.size()));
    EXPECT_THAT(calls, ElementsAreArray(expected));
    EXPECT_EQ(c.offered ? 1 : 0, s.host.sheetCalls);
}

INSTANTIATE_TEST_SUITE_P(All, DuplexOffer, testing::ValuesIn(kOfferCases),
    [](const auto& i) { return std::string(i.param.name); });

TEST(AutoStart, FailedCountIsNoDuplex)
{
    Station s;
    s.driver.SetChoices(TagPaperSource, {4});
    s.driver.FailAlways(MsgGetChoiceCount, -2);
    s.driver.SetPaperStatus({2});
    TevraStartJob(s.host.Job());
    s.host.Set(TevraTagAutoStart, 1);
    EXPECT_EQ(1, TevraPagePrepare(s.host.Job()));
    EXPECT_EQ(0, s.host.sheetCalls);          // level 1 only, granted
    EXPECT_TRUE(s.driver.CallsOf(MsgGetChoice).empty());
}

}   // namespace
