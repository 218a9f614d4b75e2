// tevrapaper.cpp - the paper check with its two end-of-stack driver settings
// (scan-ahead held off for a last page, flatbed moved over to the feeder),
// the host's verdict on a scanned page, the capability tests behind automatic
// start, and the deletion of a stack's pages through the host's page-range
// callbacks before it is rescanned.
#include "driver.h"
#include "features.h"
#include "tevrajob.h"

// ---- capability tests ------------------------------------------------------

int32_t DuplexSourceOffered(DriverPipe* driver)
{
    int32_t count = 0;
    if (DriverChoiceCount(driver, TagPaperSource, &count) < 0) return 0;
    // Only the low half is the count; drivers leave flags in the high half.
    for (int32_t index = (count & 0xFFFF) - 1; index >= 0; --index) {
        int32_t value = 0;
        if (DriverChoice(driver, TagPaperSource, index, &value) < 0) continue;
        if (value == PaperSourceDuplex) return 1;
    }
    return 0;
}

// The more a driver can do on its own, the higher the level the host must
// grant before a stack may start without the operator: 1, 3, 5 or 7.
int32_t AutoStartAllowed(TevraJob* job)
{
    int32_t caps = DriverCapabilities(job->Driver);
    int32_t level = 1;
    if (DuplexSourceOffered(job->Driver)) level += 2;
    if (caps & CapBit18) level += 4;
    uint32_t granted = static_cast<uint32_t>(job->AutoStart) & 0xFFu;
    return granted >= static_cast<uint32_t>(level) ? 1 : 0;
}

// ---- paper check -----------------------------------------------------------

// Before a stack starts, paper sensed in the feeder wins over a flatbed
// source the operator left selected.  Any failure leaves the source alone.
static void MoveFlatbedToFeeder(TevraJob* job, int32_t caps)
{
    if (!(job->FeederOptions & 1u) || job->StackStarted || (caps & CapBit18)) return;
    int32_t source = 0;
    if (ReadFeatureTag(job, TagPaperSource, &source) < 0) return;
    if (source != PaperSourceFlatbed) return;
    int32_t status = 0;
    if (DriverPaperStatus(job->Driver, &status) != 0) return;
    if (status & PaperPresentBit) DriverSet(job->Driver, TagPaperSource, PaperSourceFeeder);
}

// True when the page about to be scanned ends its stack.
static bool LastPageOfStack(const TevraJob* job, int32_t source)
{
    return job->PagesToScan == 1 ||
           (job->PagesToScan == 2 && FeedsBothSides(source)) ||   // one two-sided sheet left
           job->Page == job->Stop;                     // end of a backs pass
}

// The source of the stack under way: the driver's answer, or when it will
// not answer, the source read at the stack's last go.
static int32_t StackSource(TevraJob* job)
{
    int32_t source = 0;
    if (ReadFeatureTag(job, TagPaperSource, &source) < 0) source = job->PaperSource;
    return source;
}

// Scan-ahead on the last page of a stack would pull in the first sheet of
// the next one, so it is held off for that page, even when the driver will
// not say whether it is on.  What is kept for the give-back is the driver's
// answer, else a value already kept, else the one last seen set (by the
// sheet dialog, as far as this library saw): never a failed read's garbage.
// A write the driver refuses is the caller's failure: the next sheet would
// come in all the same.  A driver that has never shown scan-ahead has none
// to hold: its failed read is left at that.
static int32_t HoldOff(TevraJob* job, bool read, int32_t ahead)
{
    if (!read && !HasFeature(job, TagScanAhead)) return 0;
    if (read) {
        if (job->ScanAhead == -1) job->ScanAheadSeen = ahead;
        if (ahead == 0) return 0;       // already off: nothing of ours to keep
        job->ScanAhead = ahead;
    } else if (job->ScanAhead == -1 && job->ScanAheadSeen != 0) {
        job->ScanAhead = job->ScanAheadSeen;
    }
    int32_t rc = DriverWrite(job->Driver, TagScanAhead, 0);
    return rc < 0 ? rc : 0;
}

// Before a later page, a value held off is given back once the driver shows
// it still off.  A refused give-back keeps the value for the next page.
static void GiveBack(TevraJob* job, int32_t ahead)
{
    if (job->ScanAhead == -1) {
        job->ScanAheadSeen = ahead;
    } else if (ahead == 0 && DriverWrite(job->Driver, TagScanAhead, job->ScanAhead) >= 0) {
        job->ScanAheadSeen = job->ScanAhead;
        job->ScanAhead = -1;
    }
}

static int32_t HoldScanAhead(TevraJob* job)
{
    int32_t source = StackSource(job);
    int32_t ahead = 0;
    bool read = ReadFeatureTag(job, TagScanAhead, &ahead) >= 0;
    if (LastPageOfStack(job, source)) return HoldOff(job, read, ahead);
    if (read) GiveBack(job, ahead);
    return 0;
}

// A stack whose first page is also its last gets its go from the sheet
// callback without a paper check, so the hold above never runs for it; the
// scanner would then pull the next sheet in behind it and that sheet would be
// filed as the first page of the following stack.
int32_t HoldScanAheadAtGo(TevraJob* job)
{
    // The source matters only for a count of 2; other stacks cost no reads.
    bool last = job->PagesToScan == 1 || job->Page == job->Stop;
    if (!last && job->PagesToScan == 2) last = LastPageOfStack(job, StackSource(job));
    if (!last) return 0;
    int32_t ahead = 0;
    bool read = ReadFeatureTag(job, TagScanAhead, &ahead) >= 0;
    return HoldOff(job, read, ahead);
}

extern "C" LONG WINAPI TevraCheckForPage(TevraJob* job, LONG preparing)
{
    if (!job) return StatusInvalidParameter;
    int32_t caps = 0;
    int32_t rc = DriverGet(job->Driver, TagCapabilities, &caps);
    if (rc < 0) return rc;

    MoveFlatbedToFeeder(job, caps);

    // A bit-18 driver is trusted to have paper at the first go of a job;
    // auto-start bit 2 asks for a real check even then.
    if (!(job->AutoStart & 4) && (caps & CapBit18) && preparing == 1 && !job->StackStarted)
        return 1;

    if (!(caps & CapPaperSensing)) {
        job->PaperPresent = 0;
        return 0;
    }

    // A last page whose scan-ahead could not be held off is a failed check.
    rc = HoldScanAhead(job);
    if (rc < 0) return rc;

    int32_t status = 0;
    rc = DriverPaperStatus(job->Driver, &status);
    if (rc < 0) return rc;
    if (status == 0) status = PaperFeederEmpty;   // drivers that say nothing have no paper

    bool present = (status & PaperPresentBit) != 0;
    job->PaperPresentEx = present && (caps & CapBit18) ? 1 : 0;
    job->PaperPresent = present ? 1 : 0;
    return status;
}

extern "C" LONG WINAPI TevraPageCheck(TevraJob* job, LONG status)
{
    if (!job) return StatusInvalidParameter;
    // Drivers may carry the code in the high half with detail in the low.
    if (IsDriverCode(status, DriverCodeRepeatPage)) job->RepeatPage = 1;
    return status;
}

// ---- rescan coordination -----------------------------------------------------

namespace {

// Whichever page-range callback is being run, called the same way.
struct RangeCallback {
    TevraJob* job;
    ::RescanFn plain;
    ::RescanJobFn withJob;

    int32_t operator()(int32_t op, const SheetRange& range) const
    {
        return plain ? plain(op, range.First, range.Last)
                     : withJob(job, op, range.First, range.Last);
    }
};

}   // namespace

// Begins every range, deletes them in order, and closes every range that was
// begun whether or not its deletion went through: a host may hold locks or
// undo state between begin and end.  The first refusal stops further begins
// and deletions.
static bool DeleteRanges(const RangeCallback& call, const SheetRange* ranges, int count)
{
    int begun = 0;
    while (begun < count && call(RescanOpBegin, ranges[begun]) == 0) ++begun;
    bool ok = begun == count;
    for (int i = 0; ok && i < count; ++i)
        if (call(RescanOpDelete, ranges[i]) != 0) ok = false;
    for (int i = 0; i < begun; ++i)
        if (call(RescanOpEnd, ranges[i]) != 0) ok = false;
    return ok;
}

int32_t RescanRanges(TevraJob* job, SheetRange first, SheetRange second)
{
    if (!job->RescanFn && !job->RescanJobFn) return 1;

    // A range naming side 0 is empty: side 0 does not exist.
    const SheetRange given[2] = {first, second};
    SheetRange valid[2];
    int count = 0;
    for (const SheetRange& range : given)
        if (range.First != 0 && range.Last != 0) valid[count++] = range;
    if (count == 0) return 1;

    // The plain callback sees its whole sequence before the job callback
    // sees any of its own, and its failure keeps the job callback out.
    if (job->RescanFn && !DeleteRanges({job, job->RescanFn, nullptr}, valid, count))
        return 0;
    if (job->RescanJobFn && !DeleteRanges({job, nullptr, job->RescanJobFn}, valid, count))
        return 0;
    return 1;
}
