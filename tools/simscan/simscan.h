// simscan.h - a simulated document scanner for hosts of TEVRA.DLL: the
// driver side (a DriverPipe whose entry answers like a scanner driver) and
// the host side (Acquire, one page at a time), over a model of real paper.
//
// The paper model
//   - A stack of physical sheets, each with a front and a back; a sheet may be
//     a batch separator.  Sheets keep the id they were loaded with, so every
//     side handed out says which sheet and which side it really was.
//   - The feeder: sheets in feeding order, each lying with its front or its
//     back towards the scan head.  The output tray: sheets in the order they
//     left the scanner, lying as they were scanned.  The flatbed: one sheet.
//   - One feed pulls one sheet; a double feed armed at a sheet pulls the sheet
//     below it along, and the side of the second sheet that faces the head is
//     hidden behind the first, so it is never scanned.  A double-sided source
//     (paper sources 4 and 5) scans both faces of a feed: the front face of the
//     first sheet, then the back face of the last one.
//   - Scan-ahead (TagScanAhead nonzero): as soon as a feed is finished the
//     next sheet is pulled into the paper path, unless the page count just
//     ran out.  A sheet in the path counts as paper present and is the next
//     one scanned; the operator cannot reach it, MsgResetFeeder ejects it
//     into the output tray unscanned.
//   - Batch detection (TagBatchDetect 1 to 6): once the last side of a feed
//     that held a separator sheet has been handed out, TagSeparatorFound
//     reads 1 until the library writes 0.
//
// Operator actions: Load, TurnOver (the output tray put back into the feeder
// reversed and flipped), Reload (put back as it lies), Restack (everything
// squared up again in sheet order), TakeOut, PlaceOnFlatbed.
//
// Usable from any Win32 program: no dependency beyond tevra.h and the C++
// standard library.  One Scanner per simulated device; not thread safe.
#ifndef SIMSCAN_H
#define SIMSCAN_H

#include <stdint.h>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>
#include "tevra.h"

namespace simscan {

// Driver results of the simulator (negative = failure, as drivers do).
constexpr int32_t ErrUnknownMessage = -1001;
constexpr int32_t ErrUnknownTag     = -1002;
constexpr int32_t ErrReadOnly       = -1003;
constexpr int32_t ErrNotAllowed     = -1004;   // value not in the tag's list
constexpr int32_t ErrNoChoice       = -1005;   // index past the list's end
constexpr int32_t ErrNoAnswer       = -1006;   // a read without an answer word

// Acquire results besides 0 (scanned) and an injected repeat-page code.
constexpr int32_t ScanNoPaper       = -1101;   // nothing to scan on that source
constexpr int32_t ScanNoSource      = -1102;   // the source is not a scanning one

struct Sheet {
    int id;               // the sheet's identity, kept for ever
    bool separator;       // a batch separator sheet
};

// One physical side as it left the scan head.
struct Side {
    int sheet;            // Sheet::id
    bool back;            // the back of the sheet rather than its front
    bool separator;       // the sheet is a separator
    bool operator==(const Side& o) const { return sheet == o.sheet && back == o.back && separator == o.separator; }
    bool operator!=(const Side& o) const { return !(*this == o); }
    bool operator<(const Side& o) const { return sheet != o.sheet ? sheet < o.sheet : back < o.back; }
};

// "front 3", "back 3 (separator)": for logs and test messages.
std::ostream& operator<<(std::ostream& os, const Side& s);

// Sheets first..first+count-1, with separators at the given ids.
std::vector<Sheet> Sheets(int first, int count, std::vector<int> separators = {});

// One driver call as the simulator saw it: arg is the written value of
// MsgSetTag, the index of MsgGetChoice (tag then its low 16 bits), else 0.
struct Call {
    int32_t msg, tag, arg;
};

class Scanner {
public:
    static constexpr int32_t AnyTag = 0x7FFFFFFF;
    static constexpr int Forever = -1;

    struct Config {
        int32_t capabilities = CapFeeder | CapFlatbed | CapPaperSensing;
        std::vector<int32_t> paperSources = {PaperSourceFlatbed, PaperSourceFeeder, PaperSourceDuplex};
        std::vector<int32_t> batchModes = {0, 1, 2, 3, 4, 5, 6};
        std::vector<int32_t> scanAhead = {0, 1};
        std::vector<int32_t> pageCounts = {};   // no list: any count
        int32_t paperSource = PaperSourceFeeder;
        std::string name = "TEVRA Simulated Scanner";
        // Optional tags this driver does not have (TagBatchDetect and
        // TagSeparatorFound, TagScanAhead, TagPaperSource, TagPageCount):
        // every read, write, count and choice of one fails with
        // ErrUnknownTag.  The device works as it is set at the start.
        std::vector<int32_t> lacks = {};
    };

    Scanner();
    explicit Scanner(const Config& config);
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // ---- driver side ----------------------------------------------------
    DriverPipe* Pipe() { return &pipe_; }
    // Tag values as the driver holds them (TagSeparatorFound included).
    int32_t Tag(int32_t tag) const;
    // Sets a tag behind the library's back (the operator at the device).
    void SetTag(int32_t tag, int32_t value) { tags_[tag] = value; }
    void SetChoices(int32_t tag, std::vector<int32_t> values) { choices_[tag] = std::move(values); }
    // The next `times` calls of msg (for that tag, or any) fail with rc.
    void FailNext(int32_t msg, int32_t rc, int32_t tag = AnyTag, int times = 1);
    void FailAlways(int32_t msg, int32_t rc, int32_t tag = AnyTag) { FailNext(msg, rc, tag, Forever); }
    void ClearFailures() { failures_.clear(); }
    // What a failed read (scripted, or of a tag the driver lacks) leaves in
    // its answer word, as real drivers may; without it the word is left alone.
    void SetPoison(int32_t value) { poison_ = value; poisoned_ = true; }
    const std::vector<Call>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

    // ---- host side ------------------------------------------------------
    struct Scan {
        int32_t status;   // 0, ScanNoPaper, ScanNoSource, or an injected code
        Side side;        // what the head saw (when a side was scanned)
        bool scanned;     // side is meaningful
    };
    // Scans one page from the paper source the driver is set to.
    Scan Acquire();

    // ---- operator ---------------------------------------------------------
    // Puts sheets into the feeder behind what it holds, fronts to the head.
    void Load(const std::vector<Sheet>& sheets);
    // The output tray turned over into the feeder, ahead of what it holds:
    // the last sheet out comes first, each with its other face to the head.
    void TurnOver();
    // The output tray put back into the feeder as it lies, ahead of what the
    // feeder holds: the same sides are scanned again in the same order.
    void Reload();
    // Everything in the feeder and the output tray squared up in the feeder
    // again: fronts to the head in ascending sheet order, or backs to the
    // head in descending order (a stack ready for its backs pass).
    void Restack(bool backs);
    // A sheet to feed again: it and every sheet that left after it, taken
    // from the output tray and laid back on top of the feeder as they lay.
    // False when the sheet is not in the output tray.
    bool FeedAgain(int sheetId);
    // Empties feeder and output tray (the paper path is out of reach).
    std::vector<Sheet> TakeOut();
    // Lifts what is left in the feeder only, leaving the output tray.
    std::vector<Sheet> TakeFromFeeder();
    void PlaceOnFlatbed(const Sheet& sheet, bool back = false);
    void ClearFlatbed() { flatbedLoaded_ = false; }

    // ---- the paper path, for a device model built on this one -------------
    // Draws the next feed into the paper path unless a side is already
    // waiting there; true when a side waits (the flatbed is not involved).
    bool Feed();
    // The side the next scan of the feeder would see, without drawing
    // anything in: the one waiting in the paper path, else the face of the
    // feeder's top sheet towards the head.
    bool NextSide(Side* side) const;
    size_t SheetsInPath() const { return path_.size(); }
    // The side waiting in the paper path is passed over unscanned (a device
    // that gives up on an image); the feed ends as after its last side.
    void Skip();
    // Whatever is in the paper path goes out into the output tray unscanned
    // (what MsgResetFeeder does).
    void EjectPath();
    // The sheets in the paper path laid back on top of the feeder as they
    // lay (a feed stopped before any face of it was scanned).
    void ReturnPath();
    bool FlatbedLoaded() const { return flatbedLoaded_; }

    // ---- faults -----------------------------------------------------------
    // The next feed of this sheet lying with that face to the head (its
    // front by default, its back on a turnover pass) pulls the sheet below
    // it along.  Happens once.
    void DoubleFeedAt(int sheetId, bool back = false);
    // The next scan of a side of this sheet answers status (default: the
    // repeat-page code) and keeps the sheet, so the same side comes again.
    void RepeatAt(int sheetId, int32_t status = DriverCodeRepeatPage);
    // The next `times` acquires fail with status and feed nothing.
    void FailAcquire(int32_t status, int times = 1);

    // ---- inspection -------------------------------------------------------
    size_t FeederCount() const { return feeder_.size(); }
    size_t OutputCount() const { return output_.size(); }
    bool PaperInPath() const { return !pending_.empty(); }
    std::vector<Sheet> Output() const;
    int Feeds() const { return feeds_; }

private:
    struct Lying {
        Sheet sheet;
        bool backUp;      // the back faces the scan head
    };
    struct Failure { int32_t msg, tag, rc; int times; };

    // Context is this scanner; a read's value is its answer's address.
    static LONG WINAPI Entry(LONG_PTR context, LONG msg, LONG tag, LONG_PTR value);
    int32_t Handle(int32_t msg, int32_t tagWord, LONG_PTR value);
    bool Failing(int32_t msg, int32_t tag, int32_t* rc);
    bool Lacks(int32_t tag) const;
    int32_t Fail(int32_t msg, LONG_PTR value, int32_t rc) const;
    int32_t WriteTag(int32_t tag, int32_t value);
    bool DoubleSided() const;
    bool PullFeed();
    void FinishFeed();
    Side FaceOf(const Lying& l, bool farFace) const;

    DriverPipe pipe_;
    std::map<int32_t, int32_t> tags_;
    std::map<int32_t, std::vector<int32_t>> choices_;
    std::string name_;
    std::vector<Failure> failures_;
    std::vector<Call> calls_;
    std::vector<int32_t> lacks_;
    int32_t poison_ = 0;
    bool poisoned_ = false;

    std::deque<Lying> feeder_;
    std::vector<Lying> output_;
    std::vector<Lying> path_;        // the sheets of the feed under way
    std::deque<Side> pending_;       // sides of that feed still to hand out
    Lying flatbed_{};
    bool flatbedLoaded_ = false;
    std::vector<std::pair<int, bool>> doubleFeeds_;   // sheet, face up
    std::map<int, int32_t> repeats_;
    std::deque<int32_t> acquireFailures_;
    int32_t pagesLeft_ = -1;         // pages left of the last TagPageCount; -1 all
    int feeds_ = 0;
};

}  // namespace simscan

#endif
