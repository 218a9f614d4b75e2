// tevrapage.cpp - page preparation and completion: when a job ends, when the
// operator must set up a stack, and how the sheet numbering moves on.
//
// Numbering: Page +N is the front of sheet N, -N its back.  A stack begins
// with Page = Next and Stop = 1 - Next.  Fronts run upwards; after the stack
// is turned over its backs come last sheet first, -L up to -F, and the stack
// is complete when Page reaches Stop.
#include "driver.h"
#include "features.h"
#include "tevrajob.h"

// ---- preparation ---------------------------------------------------------

namespace {

// Where a preparation step sends the page next.
enum class Route { Continue, SheetLoop, Go, JobEnd, Answer };

struct Decision {
    Route route;
    int32_t answer;   // for Route::Answer
};

constexpr Decision kContinue{Route::Continue, 0};
constexpr Decision kSheetLoop{Route::SheetLoop, 0};
constexpr Decision kGo{Route::Go, 0};
constexpr Decision kJobEnd{Route::JobEnd, 0};
Decision Answer(int32_t value) { return {Route::Answer, value}; }

}   // namespace

// Runs a driver step until it succeeds or the operator lets it be: Retry
// tries again, a negative answer gives up (returned), any other answer goes
// on without it (1 returned).  0: the step succeeded.
template <class Step> static int32_t RetryDriver(TevraJob* job, Step step)
{
    for (;;) {
        int32_t rc = step();
        if (rc >= 0) return 0;
        int32_t reply = ReportDriverFailure(job, rc);
        if (reply < 0) return reply;
        if (reply != TevraRetry) return 1;
    }
}

// True when nothing of the current stack has been scanned yet.
static bool AtFirstFront(const TevraJob* job)
{
    return job->Page == 1 - job->Stop;
}

static void StampStart(TevraJob* job)
{
    if (job->TimingStarted) return;
    job->TimingStarted = 1;
    job->JobStartTick = job->StackStartTick = GetTickCount();
}

// A page state of the version that split single-sided stacks at separators
// may hold a batch waiting for the backs pass of the sheets before its
// separator: it begins once they are done, or at once when the operator goes
// on with fronts.
static void StartPendingBatch(TevraJob* job)
{
    if (!job->PendingBatchStart) return;
    ++job->Batch;
    job->Page = job->Next = job->PendingBatchStart;
    job->Stop = 1 - job->Next;
    job->PendingBatchStart = 0;
}

// A count of 1 goes to the driver as 0 (all): for such a last page the paper
// check holds scan-ahead off instead, so no further sheet is drawn in.
static void WritePageCount(TevraJob* job)
{
    DriverSet(job->Driver, TagPageCount, job->PagesToScan >= 2 ? job->PagesToScan : 0);
}

// Completion numbers the page by the source in use at its go.  After the
// sheet callback the source may be another than before, so a failed read
// there leaves none known and completion asks again.
static void ReadPaperSource(TevraJob* job, bool mayHaveChanged)
{
    int32_t source = 0;
    if (ReadFeatureTag(job, TagPaperSource, &source) >= 0)
        job->PaperSource = source;
    else if (mayHaveChanged)
        job->PaperSource = -1;
}

// The operator went on with fronts: a batch waiting for a backs pass that
// will not come begins now.
static void StartFronts(TevraJob* job)
{
    if (job->Page > 0) StartPendingBatch(job);
}

// The go after the sheet callback.  Fronts at a stack's first front leave
// the separators before behind.  Backs of a stack that held separators
// start from the back of the last sheet fed, in its own batch; where a
// stopping separator ended the fronts, a sheet scan-ahead drew in behind it
// belongs to the sheets still in the tray and goes out unscanned.
static int32_t StartOperatorStack(TevraJob* job)
{
    if (job->Page > 0) {
        FrontsResumeAt(job);
        return 0;
    }
    int32_t covered = job->Separators.Left;
    StepOverSeparators(job);
    CountEarlierBacks(job, covered);
    if (!job->Separators.StoppedAt) return 0;
    job->Separators.StoppedAt = 0;
    // Only scan-ahead draws a sheet in: on a driver without it a reset it
    // cannot do leaves nothing behind.
    int32_t rc = RetryDriver(job, [job] {
        int32_t reset = DriverResetFeeder(job->Driver);
        return reset < 0 && !HasFeature(job, TagScanAhead) ? 0 : reset;
    });
    return rc < 0 ? rc : 0;
}

// RunState stays as it is, so a mode's end answers 2 again on the next call.
static int32_t JobEnd(TevraJob* job)
{
    job->StackStarted = 0;
    job->TimingStarted = 0;
    job->PagesToScan = -1;
    return TevraStop;
}

static int32_t SheetLoop(TevraJob* job)
{
    // Tag 10 takes any word.  With no sheet callback no stack can ever be set
    // up: say so once and give up, rather than call address 0.
    if (!job->SheetDlgFn) {
        Report(job, StatusInvalidParameter);
        return StatusInvalidParameter;
    }
    for (;;) {
        int32_t answer = job->SheetDlgFn(job);
        if (answer == TevraScan) {
            int32_t rc = StartOperatorStack(job);
            if (rc < 0) return rc;
            StartFronts(job);
            job->StackStarted = 1;
            WritePageCount(job);
            if (job->UseFeeder) {
                int32_t held = RetryDriver(job, [job] { return HoldScanAheadAtGo(job); });
                if (held < 0) return held;
            }
            ReadPaperSource(job, true);
            return TevraScan;
        }
        if (answer == TevraStop) {
            job->RunState = 0;
            return JobEnd(job);
        }
        int32_t reply = Report(job, answer);   // the callback's own status
        if (reply < 0) return reply;
    }
}

static int32_t GoStep(TevraJob* job)
{
    job->StackStarted = 1;
    WritePageCount(job);
    // An error callback answering a failed paper check may have used up the
    // count; the operator then sets up the next stack first.
    if (job->PagesToScan == 0) return SheetLoop(job);
    StartFronts(job);
    StepOverSeparators(job);   // a host that turned the stack outside the sheet callback
    ReadPaperSource(job, false);
    return TevraScan;
}

// Modes 1 and 3 end the fronts at sheet Front; mode 2 ends after a backs pass.
// Mode 3 turns a stack with fronts scanned over to its backs.
static Decision EndOfPass(TevraJob* job)
{
    switch (job->Mode) {
    case 1:
        return job->Page == job->Front ? kJobEnd : kContinue;
    case 2:
        return job->Page == job->Stop ? kJobEnd : kContinue;
    case 3:
        if (job->Page != job->Front) return kContinue;
        // A separator as the last sheet fed leaves the new batch empty; the
        // stack still has backs.
        if (AtFirstFront(job) && job->Separators.Count == 0) return kJobEnd;
        job->Page = 1 - job->Page;   // back of the last front scanned
        return kSheetLoop;
    default:
        return kContinue;
    }
}

// Pages to scan -1 means "all sheets in the stack": the operator sets up the
// first stack unless automatic start is allowed, and on the flatbed every
// page goes through the operator.
static Decision CheckPageCount(TevraJob* job)
{
    if (job->PagesToScan < 0) {
        if (!job->StackStarted && !AutoStartAllowed(job)) return kSheetLoop;
        if (!job->UseFeeder) job->PagesToScan = 0;
    }
    return job->PagesToScan == 0 ? kSheetLoop : kContinue;
}

// Asks until the check succeeds or the operator gives up.
static Decision CheckPaper(TevraJob* job, int32_t* paper)
{
    int32_t rc = TevraCheckForPage(job, 1);
    while (rc < 0) {
        int32_t reply = ReportDriverFailure(job, rc);
        if (reply < 0) return Answer(reply);
        rc = TevraCheckForPage(job, 1);
    }
    *paper = rc;
    return kContinue;
}

// With "all sheets" the driver must be able to tell whether paper waits.
// A job starts by itself only at the first front of a stack.
static Decision CheckAutoStart(TevraJob* job, int32_t paper)
{
    if (job->PagesToScan < 0) {
        if (!(paper & (PaperFeederEmpty | PaperPresentBit))) return kSheetLoop;
        if (!job->StackStarted && !AutoStartAllowed(job)) return kSheetLoop;
    }
    // Cheap tests first: a stack under way never asks the driver again.
    if (!job->StackStarted && !AtFirstFront(job) && AutoStartAllowed(job)) return kSheetLoop;
    return kContinue;
}

// The feeder ran empty while backs were still expected: a double feed on the
// backs pass.  On Rescan the backs scanned so far go, in every batch the
// pass has reached, and the pass restarts at the back of the stack's last
// sheet.
static Decision ReportMissingBacks(TevraJob* job)
{
    int32_t reply = Report(job, StatusMissingPages);
    if (reply == TevraRetry) {
        if (RescanBacks(job)) job->PagesToScan = 0;
        return kSheetLoop;
    }
    if (reply == TevraContinue) return kSheetLoop;
    return Answer(reply);
}

static Decision CheckFeeder(TevraJob* job, int32_t paper)
{
    if (!(paper & PaperFeederEmpty)) return kGo;
    if (job->PagesToScan <= 0 || job->Page >= 0) return kSheetLoop;
    return ReportMissingBacks(job);
}

static Decision DecidePage(TevraJob* job)
{
    Decision d = EndOfPass(job);
    if (d.route != Route::Continue) return d;
    d = CheckPageCount(job);
    if (d.route != Route::Continue) return d;
    if (!job->UseFeeder) return kGo;   // the flatbed has no paper check

    int32_t paper = 0;
    d = CheckPaper(job, &paper);
    if (d.route != Route::Continue) return d;
    d = CheckAutoStart(job, paper);
    if (d.route != Route::Continue) return d;
    return CheckFeeder(job, paper);
}

extern "C" LONG WINAPI TevraPagePrepare(TevraJob* job)
{
    if (!job) return StatusInvalidParameter;
    StampStart(job);
    if (job->RunState != 1) return StatusNotRunning;

    Decision d = DecidePage(job);
    switch (d.route) {
    case Route::SheetLoop: return SheetLoop(job);
    case Route::Go:        return GoStep(job);
    case Route::JobEnd:    return JobEnd(job);
    case Route::Answer:    return d.answer;
    case Route::Continue:  break;   // the last check always decides
    }
    return GoStep(job);
}

// ---- completion ------------------------------------------------------------

namespace {

struct SeparatorMode {
    int32_t mode;
    bool handled;      // counted as a batch start at all
    int32_t answer;    // 1: the page takes no part in the numbering
    bool stopsStack;   // the operator sets up the next stack first
};

}   // namespace

// mode handled answer stops  (text shown for it)
static const SeparatorMode kSeparatorModes[] = {
    { 0, false, 0, false },  // "None": the report is only acknowledged
    { 1, true,  1, false },  // "Detect and Scan Separator, Continue Scanning"
    { 2, true,  0, false },  // "Detect and Skip Separator, Continue Scanning"
    { 3, true,  1, true  },  // "Detect and Scan Separator, Stop Scanning"
    { 4, true,  1, true  },  // "Detect and Skip Separator, Stop Scanning"
    { 5, true,  1, false },  // "Detect and Skip Separator, Continue Scanning"
    { 6, true,  1, true  },  // "Detect and Skip Separator, Stop Scanning"
};

// Unknown modes behave as "None".
static const SeparatorMode& FindSeparatorMode(int32_t mode)
{
    for (const SeparatorMode& row : kSeparatorModes)
        if (row.mode == mode) return row;
    return kSeparatorModes[0];
}

// A separator the driver cannot report on is the operator's to decide:
// Retry asks again, a negative answer gives up (returned), anything else
// goes on as if none had been found.  With separator handling off the report
// is the host's and its failure harms nothing here.  A driver that has never
// shown batch detection fails these reads because it has none: no separator.
static int32_t ReadSeparator(TevraJob* job, int32_t* mode, int32_t* found)
{
    *mode = *found = 0;
    int32_t rc = RetryDriver(job, [job, mode, found] {
        // Both are asked for even when the first read fails: the driver sees
        // the same pair of reads after every page.
        int32_t detect = 0, flag = 0;
        int32_t detectRead = ReadFeatureTag(job, TagBatchDetect, &detect);
        int32_t flagRead = ReadFeatureTag(job, TagSeparatorFound, &flag);
        if (!job->BatchDetectEnabled) return 0;
        if (flagRead < 0) return HasFeature(job, TagSeparatorFound) ? flagRead : 0;
        // The mode matters only once a separator is known to be there.
        if (flag != 0 && detectRead < 0) return detectRead;
        *mode = detect & 0xFFFF;
        *found = flag;
        return 0;
    });
    return rc < 0 ? rc : 0;
}

// Unacknowledged, the driver would report the same separator again after
// the next page, and it would open a second batch.
static int32_t AcknowledgeSeparator(TevraJob* job)
{
    int32_t rc = RetryDriver(job, [job] { return DriverWrite(job->Driver, TagSeparatorFound, 0); });
    return rc < 0 ? rc : 0;
}

namespace {

// The page just finished as its numbering sees it, settled once per finish.
struct FinishedSide {
    TevraJob* job;
    bool settled;
    bool doubleSided;
    int32_t Settle();
};

// What a separator did to the page just scanned.
struct SeparatorResult {
    int32_t answer;       // 1: the page takes no part in the numbering
    bool renumbered;      // the numbering already stands on the next side
};

}   // namespace

// A side is numbered by the source read at its go.  Only when no go has read
// one (a host that finishes without preparing, or a failed read at the first
// go) is it read here, and a failure then is reported: a guess would misfile
// every back.  Retry reads again; a negative answer gives up (returned);
// anything else numbers the side single sided, as the operator was told.
// A driver that has never shown a paper source has no choice of one: its
// sides are single sided, and nothing is reported.
int32_t FinishedSide::Settle()
{
    if (settled) return 0;
    if (job->PaperSource == -1) {
        int32_t rc = RetryDriver(job, [this] {
            int32_t source = 0;
            int32_t read = ReadFeatureTag(job, TagPaperSource, &source);
            if (read >= 0) job->PaperSource = source;
            return read >= 0 || HasFeature(job, TagPaperSource) ? read : 0;
        });
        if (rc < 0) return rc;
    }
    doubleSided = FeedsBothSides(job->PaperSource) && job->BacksEnabled != 0;
    settled = true;
    return 0;
}

// The new batch starts with the page after the separator, as on any feeder.
// A single-sided stack keeps the separator, so that a turnover of the whole
// stack files each back under its own front's batch.  Answers false when
// there was no room to keep it.
static bool OpenBatch(TevraJob* job, const SeparatorMode& row, bool singleSided, SeparatorResult* result)
{
    int32_t sheet = job->Page, batch = job->Batch;
    ++job->Batch;
    result->answer = row.answer;
    bool restarts = !(job->BatchOptions & 1u);
    if (!restarts) {
        result->answer = 0;   // numbering runs on across batches
    }
    bool kept = !singleSided || !job->UseFeeder ||
                RecordSeparator(job, batch, sheet, restarts ? SeparatorRestarts : 0);
    if (restarts) {
        job->Page = 1;
        job->Stop = 0;
        job->Next = 1;
        result->renumbered = true;
    }
    if (row.stopsStack) {
        job->PagesToScan = 0;
        if (singleSided) job->Separators.StoppedAt = 1;
    }
    return kept;
}

// Handles a separator the driver found at the page just scanned.  Returns 0,
// or the error callback's negative answer to a failed driver call.  On a
// single-sided backs pass the separators are known from the fronts: a
// separator reported again on its back opens nothing.
static int32_t SeparatorCheck(TevraJob* job, FinishedSide& side, SeparatorResult* result)
{
    int32_t mode = 0, found = 0;
    int32_t rc = ReadSeparator(job, &mode, &found);
    if (rc < 0 || found == 0) return rc;

    const SeparatorMode& row = FindSeparatorMode(mode);
    bool kept = true;
    if (row.handled) {
        if ((rc = side.Settle()) < 0) return rc;
        if (side.doubleSided || job->Page > 0) kept = OpenBatch(job, row, !side.doubleSided, result);
    }
    if ((rc = AcknowledgeSeparator(job)) < 0) return rc;
    if (kept) return 0;
    // Without it a turnover of this stack would file backs under the wrong
    // batch: the operator hears of it before the next page.
    int32_t reply = Report(job, StatusNoMemory);
    return reply < 0 ? reply : 0;
}

// Double sided: N, -N, N + 1.  A stack that did not begin at sheet 1 keeps
// Stop at the last back finished.  Single sided: one side on, a front to the
// next front, a turnover back to the back of the sheet numbered one lower.
static void MoveOneSide(TevraJob* job, bool doubleSided)
{
    if (!doubleSided) {
        ++job->Page;
        return;
    }
    job->Page = -job->Page;
    if (job->Page > 0) {
        if (job->Stop != 0) job->Stop = -job->Page;
        ++job->Page;
    }
}

namespace {

// What the stack-end check leaves to do.
struct StackEnd {
    bool nextStack;   // go on to the next stack
    int32_t result;   // TevraPageFinish's result otherwise
};

}   // namespace

// The backs pass has reached Stop.  Paper still in the feeder means a double
// feed on the fronts pass; on Rescan the whole stack goes, in every batch it
// spans, and is scanned again from its first front under the same batches.
static StackEnd CheckStackEnd(TevraJob* job)
{
    if (!job->UseFeeder) return {true, 0};

    // Retry checks again; Ignore goes on as if no paper were found.
    int32_t paper = 0;
    int32_t rc = RetryDriver(job, [job, &paper] { return paper = TevraCheckForPage(job, 0); });
    if (rc < 0) return {false, rc};
    if (rc > 0 || !(paper & PaperPresentBit)) return {true, 0};

    int32_t reply = Report(job, StatusExtraPages);
    DriverResetFeeder(job->Driver);   // whatever the operator chose; its failure is not noticed
    if (reply == TevraContinue) return {true, 0};
    if (reply != TevraRetry) return {false, reply};

    // Pages the host could not delete stay, and so does the numbering.
    if (!RescanStack(job)) return {false, 0};
    job->PendingBatchStart = 0;   // the fronts pass will meet its separator again
    job->PagesToScan = 0;
    return {true, 0};
}

// Mode 2 stays at Stop, so the next preparation ends the job, unless a
// batch waits (from an older page state).  A stack that held separators
// goes on where its fronts pass ended.
static void StartNextStack(TevraJob* job)
{
    EndTurnedStack(job);
    if (job->PendingBatchStart) {
        StartPendingBatch(job);
        return;
    }
    if (job->Mode == 2) return;
    job->Page = job->Next;
    job->Stop = 1 - job->Next;
}

extern "C" LONG WINAPI TevraPageFinish(TevraJob* job)
{
    if (!job) return StatusInvalidParameter;
    ++job->TotalPages;    // both wrap at 65536
    ++job->StackPages;
    job->RunState = 1;

    // A negative answer to a failed driver call gives up here: the numbering stays
    // on the side just scanned, and the host hears the answer.
    FinishedSide side{job, false, false};
    SeparatorResult separator{0, false};
    int32_t rc = SeparatorCheck(job, side, &separator);
    bool repeat = job->RepeatPage != 0;
    job->RepeatPage = 0;
    if (rc < 0) return rc;
    if (separator.answer == 1 || repeat) return 0;   // asked for again under its number

    if ((rc = side.Settle()) < 0) return rc;
    if (!separator.renumbered) MoveOneSide(job, side.doubleSided);
    if (job->PagesToScan > 0) --job->PagesToScan;
    if (!side.doubleSided) StepOverSeparators(job);

    if (job->Page > 0) {
        job->Next = job->Page;
        return 0;
    }
    if (job->Page != job->Stop) return 0;

    StackEnd end = CheckStackEnd(job);
    if (!end.nextStack) return end.result;
    StartNextStack(job);
    return 0;
}
