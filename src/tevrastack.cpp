// tevrastack.cpp - the separators of a single-sided stack.
//
// The fronts pass numbers a separator as any page completion does: the next
// batch begins after it.  The operator may still turn the whole stack over:
// its backs then come last sheet first, so the batches of that stack come
// again, last batch first.  Each separator met on the fronts pass is kept,
// with the batch and the part of the stack before it, so that every back is
// filed under the batch and sheet of its own front, and a rescan covers
// every batch the stack spans.
//
// The stack is held in parts: part k < Count is the stack's sheets in the
// batch of separator k, ending with the separator; part Count (the top) is
// what the fronts pass scanned after the last separator.
#include <string.h>
#include "tevrajob.h"

namespace {

struct Part {
    int32_t batch, first, last;   // last < first: nothing scanned in it
};

bool Restarts(const SeparatorRow& row) { return (row.Flags & SeparatorRestarts) != 0; }

// The first sheet of the part after separator `count` - 1, given the Stop of
// the numbering the fronts pass stands in.
int32_t FirstAfter(const StackSeparators& t, int32_t stop)
{
    if (t.Count > 0 && !Restarts(t.Rows[t.Count - 1])) return t.Rows[t.Count - 1].Sheet + 1;
    return 1 - stop;
}

Part PartOf(const TevraJob* job, int32_t k)
{
    const StackSeparators& t = job->Separators;
    if (k < t.Count) return {t.Rows[k].Batch, t.Rows[k].First, t.Rows[k].Sheet};
    int32_t batch = t.Turned ? t.TopBatch : job->Batch;
    int32_t stop = t.Turned ? t.TopStop : job->Stop;
    int32_t next = t.Turned ? t.TopNext : job->Next;
    return {batch, FirstAfter(t, stop), next - 1};
}

// Room for one more row; the block doubles, so a stack's separators cost a
// few allocations whatever their number.
bool MakeRoom(StackSeparators& t)
{
    if (t.Count < t.Capacity) return true;
    int32_t capacity = t.Capacity ? t.Capacity * 2 : 8;
    if (capacity <= t.Capacity || capacity > 0x1000000) return false;
    void* block = LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(capacity) * sizeof(SeparatorRow));
    if (!block) return false;
    if (t.Count) memcpy(block, t.Rows, static_cast<size_t>(t.Count) * sizeof(SeparatorRow));
    if (t.Rows) LocalFree(t.Rows);
    t.Rows = static_cast<SeparatorRow*>(block);
    t.Capacity = capacity;
    return true;
}

// The numbering the fronts pass ended with.
void RestoreTop(TevraJob* job)
{
    StackSeparators& t = job->Separators;
    if (!t.Turned) return;
    job->Batch = t.TopBatch;
    job->Stop = t.TopStop;
    job->Next = t.TopNext;
    t.Left = t.Count;
}

}   // namespace

bool RecordSeparator(TevraJob* job, int32_t batch, int32_t sheet, int32_t flags)
{
    StackSeparators& t = job->Separators;
    if (!MakeRoom(t)) return false;
    t.Rows[t.Count] = {batch, sheet, FirstAfter(t, job->Stop), flags};
    t.Left = ++t.Count;
    return true;
}

void ClearSeparators(TevraJob* job)
{
    StackSeparators& t = job->Separators;
    t.Count = t.Left = t.Turned = t.StoppedAt = 0;
}

// Where the backs pass reaches the part before a separator, the job moves
// into that part's batch: a part that began the numbering again has its own
// Stop and Next, and its separator's back comes first.
void StepOverSeparators(TevraJob* job)
{
    StackSeparators& t = job->Separators;
    if (t.Count == 0 || job->Page > 0) return;
    if (!t.Turned) {
        t.Turned = 1;
        t.TopBatch = job->Batch;
        t.TopStop = job->Stop;
        t.TopNext = job->Next;
    }
    while (t.Left > 0) {
        const SeparatorRow& row = t.Rows[t.Left - 1];
        if (job->Page != (Restarts(row) ? job->Stop : -row.Sheet)) break;
        --t.Left;
        job->Batch = row.Batch;
        if (!Restarts(row)) continue;   // one numbering: the next back is its own
        job->Stop = 1 - row.First;
        job->Next = row.Sheet;
        job->Page = -row.Sheet;
    }
}

// A count of backs given at a go covers the numbering the job stood in,
// back to its Stop; the parts before the last restart below it are added,
// so that the driver's count and the missing-backs check see the whole
// turned stack.
void CountEarlierBacks(TevraJob* job, int32_t covered)
{
    const StackSeparators& t = job->Separators;
    if (job->PagesToScan < 0) return;
    bool restarted = false;
    for (int32_t k = covered - 1; k >= 0; --k) {
        restarted = restarted || Restarts(t.Rows[k]);
        if (restarted) job->PagesToScan += t.Rows[k].Sheet - t.Rows[k].First + 1;
    }
}

void EndTurnedStack(TevraJob* job)
{
    if (job->Separators.Count == 0) return;
    RestoreTop(job);
    job->Page = job->Stop;
    ClearSeparators(job);
}

bool FrontsResumeAt(TevraJob* job)
{
    StackSeparators& t = job->Separators;
    t.StoppedAt = 0;
    if (t.Count == 0 || job->Page != 1 - job->Stop) return false;
    // A new stack: the sheets before it will not be turned over with it.
    ClearSeparators(job);
    return true;
}

bool EarlierBatchBack(const TevraJob* job, int32_t* back, int32_t* batch)
{
    const StackSeparators& t = job->Separators;
    if (t.Count == 0) return false;
    if (job->Page > 0) {
        if (job->Page != job->Next || t.Left != t.Count) return false;
        Part top = PartOf(job, t.Count);
        if (top.last >= top.first) return false;   // the top's own last back
        const SeparatorRow& row = t.Rows[t.Count - 1];
        *back = -row.Sheet;
        *batch = row.Batch;
        return true;
    }
    if (t.Left == 0 || job->Page != job->Stop || !Restarts(t.Rows[t.Left - 1])) return false;
    *back = -t.Rows[t.Left - 1].Sheet;
    *batch = t.Rows[t.Left - 1].Batch;
    return true;
}

// The page-range callbacks run once per batch, with tag 27 holding it.  A
// failure leaves the batch as it was and ends the run: what was deleted
// before stays deleted, and the caller keeps the numbering.
template <class RangesOf> static bool EachBatch(TevraJob* job, int32_t from, int32_t to, RangesOf ranges)
{
    int32_t batch = job->Batch;
    int32_t step = from <= to ? 1 : -1;
    for (int32_t k = from;; k += step) {
        Part part = PartOf(job, k);
        if (job->Separators.Count == 0 || part.last >= part.first) {
            SheetRange first = {0, 0}, second = {0, 0};
            ranges(k, part, &first, &second);
            job->Batch = part.batch;
            bool ok = RescanRanges(job, first, second) != 0;
            job->Batch = batch;
            if (!ok) return false;
        }
        if (k == to) return true;
    }
}

bool RescanStack(TevraJob* job)
{
    const StackSeparators& t = job->Separators;
    bool ok = EachBatch(job, 0, t.Count, [](int32_t, Part p, SheetRange* fronts, SheetRange* backs) {
        *fronts = {p.first, p.last};
        *backs = {-p.last, -p.first};
    });
    if (!ok) return false;
    if (t.Count) {
        Part first = PartOf(job, 0);
        job->Batch = first.batch;
        job->Stop = 1 - first.first;
        job->Next = first.first;
        ClearSeparators(job);
    }
    job->Page = job->Next = 1 - job->Stop;
    return true;
}

bool RescanBacks(TevraJob* job)
{
    const StackSeparators& t = job->Separators;
    int32_t current = t.Count ? t.Left : 0;
    int32_t page = job->Page;
    bool ok = EachBatch(job, t.Count, current, [current, page](int32_t k, Part p, SheetRange*, SheetRange* backs) {
        *backs = {-p.last, k == current ? page : -p.first};
    });
    if (!ok) return false;
    RestoreTop(job);
    job->Page = 1 - job->Next;
    return true;
}

bool AppendSeparatorRow(TevraJob* job, const SeparatorRow& row)
{
    StackSeparators& t = job->Separators;
    if (!MakeRoom(t)) return false;
    t.Rows[t.Count++] = row;
    return true;
}

// A table a fronts pass can leave: each part begins where the one before
// ended (at sheet 1 where the numbering began again), a separator lies in
// its own part, and the job stands in the part the backs pass has reached.
bool SeparatorsReachable(const TevraJob& job)
{
    const StackSeparators& t = job.Separators;
    if (t.Count == 0) return true;
    if (t.Left < 0 || t.Left > t.Count || (t.StoppedAt & ~1) || (t.Turned & ~1)) return false;
    if (t.Left < t.Count && !t.Turned) return false;
    for (int32_t k = 0; k < t.Count; ++k) {
        const SeparatorRow& row = t.Rows[k];
        if ((row.Flags & ~SeparatorRestarts) || row.First < 1 || row.Sheet < row.First) return false;
        if (k > 0 && row.First != (Restarts(t.Rows[k - 1]) ? 1 : t.Rows[k - 1].Sheet + 1)) return false;
    }
    int32_t stop = t.Turned ? t.TopStop : job.Stop;
    int32_t next = t.Turned ? t.TopNext : job.Next;
    if (Restarts(t.Rows[t.Count - 1]) && stop != 0) return false;
    if (next < FirstAfter(t, stop)) return false;
    if (t.Left == t.Count) return !t.Turned || (job.Stop == t.TopStop && job.Next == t.TopNext);
    const SeparatorRow& row = t.Rows[t.Left];
    if (job.Batch != row.Batch || job.Page < -row.Sheet || job.Page > -row.First) return false;
    return !Restarts(row) || (job.Stop == 1 - row.First && job.Next == row.Sheet);
}
