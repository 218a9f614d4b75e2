// SIMSCAN.DLL through its C interface, as a host's own tests use it: the
// driver side through the pipe and the call log, scripted faults, the host
// side on the flatbed, and a null handle everywhere.  Whole jobs on it are
// the guide's examples (docs/example), which the tests run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>
#include "simscanc.h"

namespace {

// The handle must not be null: SimScanPipe answers null for a null handle, and the pipe is used
// here without a check.
LONG Send(SimScanner* s, LONG msg, LONG tag, LONG_PTR value)
{
    DriverPipe* p = SimScanPipe(s);
    return p->Entry(p->Context, msg, tag, value);
}

// The marker shows whether the driver wrote an answer; after a failed call it must still be there.
LONG Read(SimScanner* s, LONG msg, LONG tag, LONG* answer)
{
    *answer = 0x5A5A;
    return Send(s, msg, tag, reinterpret_cast<LONG_PTR>(answer));
}

// Ties the handle to the test's scope, so it is destroyed even when a failed ASSERT leaves the
// test early.
struct Scanner {
    Scanner() : s(SimScanCreate(nullptr)) {}
    ~Scanner() { SimScanDestroy(s); }
    SimScanner* s;
};

TEST(SimScanC, DriverSideThroughThePipe)
{
    SimScanConfig config;
    // Fills the whole struct first, since a local one starts with undefined values; the test then
    // changes only the fields it cares about.
    SimScanDefaultConfig(&config);
    config.PaperSource = PaperSourceFlatbed;
    config.Name = "Bench Scanner";
    SimScanner* s = SimScanCreate(&config);
    ASSERT_NE(s, nullptr);

    const LONG sources[] = {PaperSourceFeeder, PaperSourceDuplex};
    EXPECT_EQ(0, SimScanSetChoices(s, TagPaperSource, sources, 2));
    LONG v = 0;
    EXPECT_EQ(0, Read(s, MsgGetChoiceCount, TagPaperSource, &v));
    EXPECT_EQ(2, v);
    EXPECT_EQ(0, Read(s, MsgGetChoice, TagPaperSource | (1 << 16), &v));
    EXPECT_EQ(PaperSourceDuplex, v);
    // The scanner started on the flatbed, but the new list leaves that source out, so choosing it
    // again is refused.
    EXPECT_EQ(SimScanErrNotAllowed, Send(s, MsgSetTag, TagPaperSource, PaperSourceFlatbed));
    EXPECT_EQ(0, Send(s, MsgSetTag, TagPaperSource, PaperSourceDuplex));
    EXPECT_EQ(PaperSourceDuplex, SimScanGetTag(s, TagPaperSource));

    char name[ScannerNameSize];
    EXPECT_EQ(0, Send(s, MsgGetScannerName, ScannerNameTag, reinterpret_cast<LONG_PTR>(name)));
    EXPECT_STREQ("Bench Scanner", name);

    // A scripted failure, then the log of what the driver saw.
    EXPECT_EQ(0, SimScanFailNext(s, MsgPaperStatus, -4526, SimScanAnyTag, 1));
    // The script covers one call, so this read fails without touching the answer and the next one
    // succeeds.
    EXPECT_EQ(-4526, Read(s, MsgPaperStatus, 1, &v));
    EXPECT_EQ(0x5A5A, v);
    EXPECT_EQ(0, Read(s, MsgPaperStatus, 1, &v));
    EXPECT_EQ(PaperFeederEmpty, v);
    // Five calls came before the two status reads: the choice count, the choice, two tag writes
    // and the name. The refused write and the scripted failure count too, while SimScanGetTag does
    // not.
    ASSERT_EQ(7, SimScanCallCount(s));
    SimScanCall call = {};
    EXPECT_EQ(0, SimScanGetCall(s, 1, &call));
    EXPECT_EQ(MsgGetChoice, call.Msg);
    EXPECT_EQ(TagPaperSource, call.Tag);
    // The log splits the packed value again: 1 << 16 beside the tag comes back as Arg 1, and Tag
    // holds the bare tag.
    EXPECT_EQ(1, call.Arg);
    // Entries are numbered from 0, so with seven calls the last one is 6.
    EXPECT_EQ(SimScanErrNoChoice, SimScanGetCall(s, 7, &call));
    EXPECT_EQ(0, SimScanClearCalls(s));
    EXPECT_EQ(0, SimScanCallCount(s));
    SimScanDestroy(s);
}

TEST(SimScanC, FlatbedSidesAndARepeat)
{
    Scanner sc;
    SimScanSetTag(sc.s, TagPaperSource, PaperSourceFlatbed);
    SimScanImage image;
    EXPECT_EQ(SimScanNoPaper, SimScanAcquire(sc.s, &image));
    EXPECT_EQ(0, image.Scanned);

    SimScanPlaceOnFlatbed(sc.s, 7, 0, 1);
    // A status of 0 selects the usual repeat code, DriverCodeRepeatPage. The sheet stays for the
    // next scan, which succeeds.
    SimScanRepeatAt(sc.s, 7, 0);
    EXPECT_EQ(DriverCodeRepeatPage, SimScanAcquire(sc.s, &image));
    EXPECT_EQ(0, SimScanAcquire(sc.s, &image));
    EXPECT_EQ(1, image.Scanned);
    EXPECT_EQ(7, image.Sheet);
    EXPECT_EQ(1, image.Back);
    EXPECT_EQ(0, image.Separator);

    SimScanFailAcquire(sc.s, -77, 1);
    EXPECT_EQ(-77, SimScanAcquire(sc.s, &image));
    // The image still held Scanned 1 from the good scan, so a failing call has to reset it even
    // though sheet 7 is still lying there.
    EXPECT_EQ(0, image.Scanned);
}

TEST(SimScanC, NullHandleIsRefusedEverywhere)
{
    SimScanImage image;
    SimScanCall call;
    const LONG values[] = {1};
    EXPECT_EQ(nullptr, SimScanPipe(nullptr));
    // These two calls give no result to compare; coming back at all is the check.
    SimScanDestroy(nullptr);
    SimScanDefaultConfig(nullptr);
    // The counting calls are in the list as well: they return the error code in place of a count,
    // so a host must check for it before using the number.
    const std::vector<LONG> results = {
        SimScanGetTag(nullptr, TagPaperSource), SimScanSetTag(nullptr, TagPaperSource, 3),
        SimScanSetChoices(nullptr, TagScanAhead, values, 1), SimScanFailNext(nullptr, MsgGetTag, -1, 0, 1),
        SimScanClearFailures(nullptr), SimScanCallCount(nullptr), SimScanGetCall(nullptr, 0, &call),
        SimScanClearCalls(nullptr), SimScanAcquire(nullptr, &image), SimScanLoadSheets(nullptr, 1, 2),
        SimScanLoadSheet(nullptr, 1, 0), SimScanTurnOver(nullptr), SimScanReload(nullptr),
        SimScanRestack(nullptr, 0), SimScanTakeOut(nullptr), SimScanTakeFromFeeder(nullptr),
        SimScanPlaceOnFlatbed(nullptr, 1, 0, 0), SimScanClearFlatbed(nullptr),
        SimScanDoubleFeedAt(nullptr, 1, 0), SimScanRepeatAt(nullptr, 1, 0),
        SimScanFailAcquire(nullptr, -1, 1), SimScanFeederCount(nullptr), SimScanOutputCount(nullptr),
        SimScanPaperInPath(nullptr), SimScanFeeds(nullptr),
    };
    // The index in the message counts from 0 in the order of the list, so "call 5" is
    // SimScanCallCount.
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(SimScanErrBadHandle, results[i]) << "call " << i;
}

}  // namespace
