// The simulated scanner on its own: the paper model through Acquire and the
// operator's moves, and the driver messages through its DriverPipe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "simscan.h"

namespace {

using simscan::Scanner;
using simscan::Side;
using testing::ElementsAreArray;

// Expected sides of a plain sheet: the separator flag is false, so a side of a separator sheet
// never equals F or B and has to be spelled out in full, as in Side{2, false, true}.
Side F(int sheet) { return {sheet, false, false}; }
Side B(int sheet) { return {sheet, true, false}; }

int32_t Send(Scanner& s, int32_t msg, int32_t tag, LONG_PTR value)
{
    DriverPipe* p = s.Pipe();
    return p->Entry(p->Context, msg, tag, value);
}

// Puts a marker into the answer before the call, so a driver that leaves the answer alone (0x5A5A
// stays) can be told from one that answers 0. Whatever the caller had in the variable is lost.
int32_t Read(Scanner& s, int32_t msg, int32_t tag, int32_t* answer)
{
    *answer = 0x5A5A;
    return Send(s, msg, tag, reinterpret_cast<LONG_PTR>(answer));
}

int32_t GetTag(Scanner& s, int32_t tag)
{
    int32_t v = 0;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. After a failed read the test goes on with whatever the variable holds.
    EXPECT_EQ(0, Read(s, MsgGetTag, tag, &v)) << "tag " << tag;
    return v;
}

int32_t Paper(Scanner& s)
{
    int32_t v = 0;
    EXPECT_EQ(0, Read(s, MsgPaperStatus, 1, &v));
    return v;
}

// Scans until the source has nothing left; every scan must succeed.
std::vector<Side> ScanAll(Scanner& s, int limit = 50)
{
    std::vector<Side> out;
    // The limit turns a source that never runs empty into a test failure instead of a hang. A
    // flatbed is such a source: it gives the same sheet on every scan, so this helper suits only
    // the feeder sources.
    for (int i = 0; i < limit; ++i) {
        Scanner::Scan scan = s.Acquire();
        if (scan.status == simscan::ScanNoPaper) return out;
        EXPECT_EQ(0, scan.status);
        EXPECT_TRUE(scan.scanned);
        out.push_back(scan.side);
    }
    ADD_FAILURE() << "the source never ran empty";
    return out;
}

TEST(SimFeeding, OneSheetPerPageThenEmpty)
{
    Scanner s;
    s.Load(simscan::Sheets(1, 3));
    EXPECT_THAT(ScanAll(s), ElementsAreArray({F(1), F(2), F(3)}));
    EXPECT_EQ(0u, s.FeederCount());
    EXPECT_EQ(3u, s.OutputCount());
    EXPECT_EQ(3, s.Feeds());
}

TEST(SimFeeding, TurnOverGivesBacksLastSheetFirst)
{
    Scanner s;
    s.Load(simscan::Sheets(5, 4));
    ScanAll(s);
    s.TurnOver();
    // The tray holds 5 to 8 in feeding order. Turned over as one stack, the last sheet fed comes
    // out on top with its back up, so the backs run 8, 7, 6, 5.
    EXPECT_THAT(ScanAll(s), ElementsAreArray({B(8), B(7), B(6), B(5)}));
    s.TurnOver();   // turned twice: fronts again, in the first order
    EXPECT_THAT(ScanAll(s), ElementsAreArray({F(5), F(6), F(7), F(8)}));
}

TEST(SimFeeding, ReloadAndRestack)
{
    Scanner s;
    s.Load(simscan::Sheets(1, 3));
    ScanAll(s);
    s.TurnOver();
    // One back is scanned here, which leaves sheet 3 in the tray and 2 and 1 in the feeder: the
    // state in which an operator reloads after a misread.
    ASSERT_EQ(B(3), s.Acquire().side);
    s.Reload();   // back of 3 in the tray goes first, ahead of 2 and 1
    EXPECT_THAT(ScanAll(s), ElementsAreArray({B(3), B(2), B(1)}));
    // Restack's argument picks the side that faces the scanner: true gives backs, last sheet
    // first, and false gives fronts in the first order, although the pass before it ran on the
    // backs.
    s.Restack(true);
    EXPECT_THAT(ScanAll(s), ElementsAreArray({B(3), B(2), B(1)}));
    s.Restack(false);
    EXPECT_THAT(ScanAll(s), ElementsAreArray({F(1), F(2), F(3)}));
    EXPECT_EQ(3u, s.TakeOut().size());
    EXPECT_EQ(0u, s.OutputCount());
}

TEST(SimFeeding, DoubleSidedSource)
{
    Scanner s;
    s.SetTag(TagPaperSource, PaperSourceDuplex);
    s.Load(simscan::Sheets(1, 2));
    EXPECT_THAT(ScanAll(s), ElementsAreArray({F(1), B(1), F(2), B(2)}));
    // Feeds counts sheets pulled, not sides: four sides came from two feeds.
    EXPECT_EQ(2, s.Feeds());
}

TEST(SimFeeding, FlatbedScansTheSheetLyingThere)
{
    Scanner s;
    s.SetTag(TagPaperSource, PaperSourceFlatbed);
    s.Load(simscan::Sheets(1, 2));   // the feeder is not used
    EXPECT_EQ(simscan::ScanNoPaper, s.Acquire().status);
    s.PlaceOnFlatbed({9, false}, true);
    EXPECT_EQ(B(9), s.Acquire().side);
    // The second scan gives the same side again, because scanning does not take the sheet off the
    // flatbed.
    EXPECT_EQ(B(9), s.Acquire().side);
    EXPECT_EQ(2u, s.FeederCount());
    // Sheet 9 still lies on the flatbed at this point, so getting sheet 1 shows a choice between
    // two sources that both have paper.
    s.SetTag(TagPaperSource, PaperSourceAuto);   // paper in the feeder wins
    EXPECT_EQ(F(1), s.Acquire().side);
}

// Two sheets pulled as one: the face of the second that lies against the
// first is never seen, on the feed it happens in.
struct DoubleFeedCase {
    const char* name;
    int32_t source;
    // Number of the sheet whose feed pulls the next one along. At the last sheet there is nothing
    // to pull, so no side is lost.
    int at;
    std::vector<Side> fronts;      // first pass
    std::vector<Side> backs;       // after the turnover (single sided only)
};
// In the Fronts row the feed of 2 takes 3 along and the front of 3 lies against 2, so F(3) is
// missing. In the Duplex row sheets 1 and 2 pass as one: the outer faces F(1) and B(2) are seen,
// B(1) and F(2) are not.
const DoubleFeedCase kDoubleFeeds[] = {
    // name         source              at  first pass                      after turnover
    { "Fronts",     PaperSourceFeeder,  2,  {F(1), F(2), F(4)},             {B(4), B(3), B(2), B(1)} },
    { "LastSheet",  PaperSourceFeeder,  4,  {F(1), F(2), F(3), F(4)},       {B(4), B(3), B(2), B(1)} },
    { "Duplex",     PaperSourceDuplex,  1,  {F(1), B(2), F(3), B(3), F(4), B(4)}, {} },
};
class SimDoubleFeed : public testing::TestWithParam<DoubleFeedCase> {};

TEST_P(SimDoubleFeed, HidesOneFace)
{
    const DoubleFeedCase& c = GetParam();
    Scanner s;
    s.SetTag(TagPaperSource, c.source);
    s.Load(simscan::Sheets(1, 4));
    s.DoubleFeedAt(c.at);
    EXPECT_THAT(ScanAll(s), ElementsAreArray(c.fronts));
    // Both sheets of a double feed reach the tray, so the stack stays complete and only a side is
    // lost.
    EXPECT_EQ(4u, s.OutputCount());
    if (c.backs.empty()) return;
    s.TurnOver();
    EXPECT_THAT(ScanAll(s), ElementsAreArray(c.backs));   // a double feed happens once
}

// The case name becomes part of the test name, so a new row needs a name of its own made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(All, SimDoubleFeed, testing::ValuesIn(kDoubleFeeds),
    [](const auto& i) { return std::string(i.param.name); });

TEST(SimFeeding, DoubleFeedOnTheBacks)
{
    Scanner s;
    s.Load(simscan::Sheets(1, 4));
    s.DoubleFeedAt(3, true);   // back of 3 pulls 2 along: back of 2 is hidden
    // Sheet 3 is fed in this pass too. Getting all four fronts shows that the scripted fault waits
    // for the feed with the back up.
    EXPECT_EQ(4u, ScanAll(s).size());   // not on the fronts
    s.TurnOver();
    EXPECT_THAT(ScanAll(s), ElementsAreArray({B(4), B(3), B(1)}));
}

TEST(SimFeeding, RepeatKeepsTheSheet)
{
    Scanner s;
    s.Load(simscan::Sheets(1, 3));
    s.RepeatAt(2);
    s.RepeatAt(3, static_cast<int32_t>(0xEE900007));
    EXPECT_EQ(F(1), s.Acquire().side);
    // A repeat reports the side it saw together with the bad status and keeps the sheet for the
    // next scan. Sheet 2 therefore appears twice, first refused and then good, and sheet 3 does
    // the same with the status given for it.
    Scanner::Scan bad = s.Acquire();
    EXPECT_EQ(DriverCodeRepeatPage, bad.status);
    EXPECT_EQ(F(2), bad.side);
    EXPECT_EQ(F(2), s.Acquire().side);
    EXPECT_EQ(static_cast<int32_t>(0xEE900007), s.Acquire().status);
    EXPECT_THAT(ScanAll(s), ElementsAreArray({F(3)}));
}

TEST(SimFeeding, AcquireFailuresFeedNothing)
{
    Scanner s;
    s.Load(simscan::Sheets(1, 1));
    s.FailAcquire(-77, 2);
    EXPECT_EQ(-77, s.Acquire().status);
    EXPECT_FALSE(s.Acquire().scanned);
    EXPECT_EQ(1u, s.FeederCount());
    // The two failures took nothing from the feeder, so the first good scan still gets sheet 1.
    EXPECT_EQ(F(1), s.Acquire().side);
    // SetTag on the scanner itself stores a source that is not in the choice list; MsgSetTag
    // through the pipe would refuse it with ErrNotAllowed.
    s.SetTag(TagPaperSource, 9);
    EXPECT_EQ(simscan::ScanNoSource, s.Acquire().status);
}

TEST(SimPaperStatus, Bits)
{
    Scanner s;
    EXPECT_EQ(PaperFeederEmpty, Paper(s));
    s.Load(simscan::Sheets(1, 1));
    EXPECT_EQ(PaperPresentBit, Paper(s));
    s.Acquire();
    EXPECT_EQ(PaperFeederEmpty, Paper(s));

    s.SetTag(TagPaperSource, PaperSourceDuplex);   // between the two faces
    s.Load(simscan::Sheets(2, 1));
    s.Acquire();
    EXPECT_EQ(0u, s.FeederCount());
    // The feeder is empty but the back of sheet 2 is still to come, so the status must say paper
    // is present. Reading it as empty here would lose that back.
    EXPECT_EQ(PaperPresentBit, Paper(s));
    s.Acquire();
    EXPECT_EQ(PaperFeederEmpty, Paper(s));
}

TEST(SimPaperStatus, WithoutSensingSaysNothing)
{
    Scanner::Config config;
    config.capabilities = CapFeeder;
    Scanner s(config);
    s.Load(simscan::Sheets(1, 1));
    // The call succeeds with neither bit set, although a sheet is loaded. An answer of 0 therefore
    // means unknown, not empty.
    EXPECT_EQ(0, Paper(s));
    EXPECT_EQ(CapFeeder, GetTag(s, TagCapabilities));
}

TEST(SimScanAhead, PullsTheNextSheetIntoThePath)
{
    Scanner s;
    s.Load(simscan::Sheets(1, 2));
    EXPECT_EQ(0, Send(s, MsgSetTag, TagScanAhead, 1));
    EXPECT_EQ(F(1), s.Acquire().side);
    EXPECT_EQ(0u, s.FeederCount());
    EXPECT_TRUE(s.PaperInPath());
    EXPECT_EQ(PaperPresentBit, Paper(s));
    EXPECT_TRUE(s.TakeOut().size() == 1u);   // only sheet 1, from the tray
    EXPECT_EQ(F(2), s.Acquire().side);
}

TEST(SimScanAhead, ResetFeederEjectsUnscanned)
{
    Scanner s;
    s.Load(simscan::Sheets(1, 2));
    Send(s, MsgSetTag, TagScanAhead, 1);
    s.Acquire();
    EXPECT_EQ(0, Send(s, MsgResetFeeder, 0, 0));
    EXPECT_FALSE(s.PaperInPath());
    EXPECT_EQ(PaperFeederEmpty, Paper(s));
    // Sheet 2 was pulled in but never scanned, and the reset sends it to the tray behind sheet 1.
    // Its side is not delivered unless the paper is loaded again.
    EXPECT_EQ(2u, s.OutputCount());
    EXPECT_EQ(simscan::ScanNoPaper, s.Acquire().status);
}

TEST(SimScanAhead, StopsWhenThePageCountRunsOut)
{
    Scanner s;
    s.Load(simscan::Sheets(1, 4));
    Send(s, MsgSetTag, TagScanAhead, 1);
    Send(s, MsgSetTag, TagPageCount, 2);
    s.Acquire();
    EXPECT_TRUE(s.PaperInPath());   // one page of the count left
    s.Acquire();
    EXPECT_FALSE(s.PaperInPath());
    // The count of 2 is used up by sheets 1 and 2, so 3 and 4 stay in the feeder. Pulling 3 ahead
    // would take a sheet that the count does not cover.
    EXPECT_EQ(2u, s.FeederCount());
    Send(s, MsgSetTag, TagPageCount, 0);   // all: ahead again
    s.Acquire();
    EXPECT_TRUE(s.PaperInPath());
}

TEST(SimSeparator, ReportedAfterTheSheetAndHeldUntilAcknowledged)
{
    Scanner s;
    s.Load(simscan::Sheets(1, 4, {2, 4}));
    EXPECT_EQ(0, Send(s, MsgSetTag, TagBatchDetect, 3));
    s.Acquire();
    EXPECT_EQ(0, GetTag(s, TagSeparatorFound));
    EXPECT_EQ((Side{2, false, true}), s.Acquire().side);
    EXPECT_EQ(1, GetTag(s, TagSeparatorFound));
    // Sheet 3 is no separator. The tag still reads 1 after it because the report of sheet 2 stands
    // until the host writes 0, and only then can sheet 4 be noticed as a new one.
    s.Acquire();
    EXPECT_EQ(1, GetTag(s, TagSeparatorFound));   // not acknowledged yet
    EXPECT_EQ(0, Send(s, MsgSetTag, TagSeparatorFound, 0));
    EXPECT_EQ(0, GetTag(s, TagSeparatorFound));
    s.Acquire();
    EXPECT_EQ(1, GetTag(s, TagSeparatorFound));
}

TEST(SimSeparator, NotDetectedWithDetectionOff)
{
    Scanner s;
    s.Load(simscan::Sheets(1, 1, {1}));
    // The side tells what the paper is and the tag what the scanner reports, so the two differ
    // while detection is off.
    EXPECT_TRUE(s.Acquire().side.separator);
    EXPECT_EQ(0, GetTag(s, TagSeparatorFound));
}

TEST(SimSeparator, DoubleSidedReportsOnceAfterBothFaces)
{
    Scanner s;
    s.SetTag(TagPaperSource, PaperSourceDuplex);
    Send(s, MsgSetTag, TagBatchDetect, 1);
    s.Load(simscan::Sheets(1, 1, {1}));
    s.Acquire();
    // The front of the separator has been scanned, but the report waits for its back. A host that
    // asks between the faces gets 0.
    EXPECT_EQ(0, GetTag(s, TagSeparatorFound));
    EXPECT_EQ((Side{1, true, true}), s.Acquire().side);
    EXPECT_EQ(1, GetTag(s, TagSeparatorFound));
}

TEST(SimDriver, FailuresInjectedPerMessageAndTag)
{
    Scanner s;
    int32_t v = 0;
    // The script matches message and tag together: reading TagCapabilities uses up neither of the
    // two failures, and the third read of TagPaperSource succeeds.
    s.FailNext(MsgGetTag, -4526, TagPaperSource, 2);
    EXPECT_EQ(0, Read(s, MsgGetTag, TagCapabilities, &v));
    EXPECT_EQ(-4526, Read(s, MsgGetTag, TagPaperSource, &v));
    EXPECT_EQ(0x5A5A, v);   // the answer is left alone
    EXPECT_EQ(-4526, Read(s, MsgGetTag, TagPaperSource, &v));
    EXPECT_EQ(0, Read(s, MsgGetTag, TagPaperSource, &v));
    EXPECT_EQ(PaperSourceFeeder, v);

    s.FailAlways(MsgPaperStatus, -9);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(-9, Read(s, MsgPaperStatus, 1, &v));
    s.FailNext(MsgResetFeeder, -8);
    EXPECT_EQ(-8, Send(s, MsgResetFeeder, 0, 0));
    s.FailNext(MsgSetTag, -7, TagScanAhead);
    EXPECT_EQ(-7, Send(s, MsgSetTag, TagScanAhead, 1));
    EXPECT_EQ(0, s.Tag(TagScanAhead));   // a failed write changes nothing
    s.ClearFailures();
    EXPECT_EQ(0, Read(s, MsgPaperStatus, 1, &v));
    // Failed calls are logged as well: four tag reads, three failing status reads, the reset, the
    // tag write and the last status read make ten. Tag() does not go through the pipe and adds
    // nothing.
    EXPECT_EQ(10u, s.Calls().size());
}

TEST(SimDriver, TagsAndChoiceLists)
{
    Scanner s;
    int32_t v = 0;
    ASSERT_EQ(0, Read(s, MsgGetChoiceCount, TagPaperSource, &v));
    ASSERT_EQ(3, v);
    std::vector<int32_t> sources;
    for (int32_t i = 0; i < 3; ++i) {
        // The tag sits in the low 16 bits and the zero-based choice index above it, so with three
        // choices the indexes 0 to 2 are valid and 3 is refused.
        ASSERT_EQ(0, Read(s, MsgGetChoice, TagPaperSource | (i << 16), &v));
        sources.push_back(v);
    }
    EXPECT_THAT(sources, ElementsAreArray({2, 3, 4}));
    EXPECT_EQ(simscan::ErrNoChoice, Read(s, MsgGetChoice, TagPaperSource | (3 << 16), &v));
    EXPECT_EQ(simscan::ErrNoChoice, Read(s, MsgGetChoice, TagPageCount | (0xFFFF << 16), &v));
    ASSERT_EQ(0, Read(s, MsgGetChoiceCount, TagBatchDetect, &v));
    EXPECT_EQ(7, v);

    EXPECT_EQ(simscan::ErrNotAllowed, Send(s, MsgSetTag, TagPaperSource, 5));
    EXPECT_EQ(0, Send(s, MsgSetTag, TagPaperSource, 2));
    EXPECT_EQ(2, GetTag(s, TagPaperSource));
    EXPECT_EQ(simscan::ErrReadOnly, Send(s, MsgSetTag, TagCapabilities, 0));
    EXPECT_EQ(simscan::ErrUnknownTag, Read(s, MsgGetTag, 1234, &v));
    EXPECT_EQ(simscan::ErrUnknownMessage, Read(s, 999, 0, &v));
    // The value is where the answer goes, so 0 is a null pointer here, and the driver has to
    // refuse it instead of writing through it.
    EXPECT_EQ(simscan::ErrNoAnswer, Send(s, MsgGetTag, TagPaperSource, 0));

    s.SetChoices(TagPaperSource, {3});
    ASSERT_EQ(0, Read(s, MsgGetChoiceCount, TagPaperSource, &v));
    EXPECT_EQ(1, v);
}

TEST(SimDriver, ScannerNameIsTerminatedWithinTheBuffer)
{
    Scanner::Config config;
    config.name = std::string(200, 'n');
    Scanner s(config);
    // The 8 spare bytes lie behind the size the driver may fill, and the 0xCC pattern makes a
    // write into them visible.
    char buffer[ScannerNameSize + 8];
    memset(buffer, 0xCC, sizeof buffer);
    ASSERT_EQ(0, Send(s, MsgGetScannerName, ScannerNameTag, reinterpret_cast<LONG_PTR>(buffer)));
    EXPECT_EQ(ScannerNameSize - 1, strlen(buffer));
    // The cast matters where char is signed: the byte then reads as -52 and would not equal the
    // int 0xCC, which is 204.
    EXPECT_EQ(static_cast<char>(0xCC), buffer[ScannerNameSize]);

    Scanner plain;
    // The buffer still holds the long name, so the exact match shows that a short name brings its
    // own terminator.
    ASSERT_EQ(0, Send(plain, MsgGetScannerName, ScannerNameTag, reinterpret_cast<LONG_PTR>(buffer)));
    EXPECT_STREQ("TEVRA Simulated Scanner", buffer);
}

}  // namespace
