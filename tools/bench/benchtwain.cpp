// benchtwain.cpp - TEVRA's calling rhythm on a TWAIN source: the host's
// prepare, acquire through the adapter, page check and finish, with a
// scripted operator who turns each stack over at once, so the time left
// is the source's feed time and what the three layers add to it.
#include "benchtwain.h"
#include <windows.h>
#include "simsource.h"
#include "tevra.h"
#include "tevratwain.h"

namespace {

struct Bench {
    const SimTwainApi* sim;
    TevraTwain* tw;
    TevraJob* job;
    int stacks, stackSize;
    int loaded = 0;              // stacks loaded so far
    int firstSheet = 1;
    bool backs = false;          // the stack is turned over
    int64_t passes = 0, errors = 0;
    bool scanAhead = false;
};
Bench* gBench;

LONG PipeRead(TevraTwain* tw, LONG tag)
{
    DriverPipe* pipe = TevraTwainPipe(tw);
    LONG value = 0;
    pipe->Entry(pipe->Context, MsgGetTag, tag, reinterpret_cast<LONG_PTR>(&value));
    return value;
}

// The sheet dialog's Continue: a pass of `count` sides (0 all).
LONG Pass(Bench& b, LONG page, LONG count)
{
    DriverPipe* pipe = TevraTwainPipe(b.tw);
    pipe->Entry(pipe->Context, MsgSetTag, TagPageCount, count >= 2 ? count : 0);
    pipe->Entry(pipe->Context, MsgSetTag, TagScanAhead, b.scanAhead);
    pipe->Entry(pipe->Context, MsgSetTag, TagPaperSource, PaperSourceFeeder);
    TevraTagSet(b.job, TevraTagPagesToScan, count ? count : -1);
    TevraTagSet(b.job, TevraTagUseFeeder, 1);
    TevraTagSet(b.job, TevraTagPage, page);
    ++b.passes;
    return TevraScan;
}

LONG WINAPI BenchSheet(TevraJob* job)
{
    Bench& b = *gBench;
    LONG page = 0, next = 0;
    TevraTagGet(job, TevraTagPage, &page);
    TevraTagGet(job, TevraTagNext, &next);
    if (!b.backs && b.loaded) {
        // Fronts are out: turn the stack over for its backs, last sheet first.
        b.sim->TurnOver();
        b.backs = true;
        return Pass(b, 1 - page, b.stackSize);
    }
    b.sim->TakeOut();
    if (b.loaded == b.stacks) return TevraStop;
    b.sim->Load(next, b.stackSize, nullptr, 0);
    b.firstSheet = next;
    ++b.loaded;
    b.backs = false;
    return Pass(b, next, 0);
}

LONG WINAPI BenchError(TevraJob*)
{
    ++gBench->errors;   // nothing in this job calls for a report
    return StatusDialogFailed;
}

// The side the job must be asked for at each prepare, as the bench knows it.
bool RightSide(const SimTwainSide& side, LONG page)
{
    return side.Sheet == (page < 0 ? -page : page) && (side.Back != 0) == (page < 0);
}

double Now(const LARGE_INTEGER& frequency)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency.QuadPart;
}

// The host's own work on a side (filing, image processing), as a spin: a
// sleep would round it to the timer's tick.
void Busy(double seconds, const LARGE_INTEGER& frequency)
{
    double until = Now(frequency) + seconds;
    while (Now(frequency) < until) {}
}

}  // namespace

TwainFigures RunTwainBench(int stacks, int stackSize, long feedMicros, const TwainPath& path)
{
    TwainFigures f;
    SimTwainApi api;
    if (!BindSimSource(&api, &f.why)) return f;
    static SimDsmApi dsm;   // loaded once, for the process: the adapter finds it from then on
    static bool dsmLoaded = false;
    if (path.twain2 && !dsmLoaded && !(dsmLoaded = BindSimManager(&dsm, &f.why))) return f;
    if (path.twain2) dsm.Reset(path.callbacks);
    SimTwainConfig config;
    api.Defaults(&config);
    config.Duplex = 0;
    config.FeedMicros = feedMicros;
    api.Reset(&config);
    Bench b{&api, nullptr, nullptr, stacks, stackSize};
    b.scanAhead = path.scanAhead;
    if (TevraTwainOpen(nullptr, SIMTWAIN_PRODUCT_NAME, &b.tw) != TevraTwainOk) {
        f.why = "the simulated source would not open through the manager";
        return f;
    }
    b.job = TevraCreateJob(TevraTwainPipe(b.tw), nullptr);
    gBench = &b;
    TevraTagSet(b.job, TevraTagSheetDlgFn, reinterpret_cast<LONG_PTR>(&BenchSheet));
    TevraTagSet(b.job, TevraTagErrorDlgFn, reinterpret_cast<LONG_PTR>(&BenchError));
    TevraStartJob(b.job);
    LONG callsBefore = PipeRead(b.tw, TevraTwainTagManagerCalls);
    LARGE_INTEGER frequency, start, stop;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (;;) {
        LONG go = TevraPagePrepare(b.job);
        if (go != TevraScan) { f.ended = go == TevraStop; break; }
        LONG page = 0;
        TevraTagGet(b.job, TevraTagPage, &page);
        HGLOBAL image = nullptr;
        LONG status = TevraTwainAcquire(b.tw, &image);
        if (status == 0) {
            SimTwainSide side = {};
            const void* bits = GlobalLock(image);
            bool read = bits && SimTwainDecodeDib(bits, GlobalSize(image), &side);
            GlobalUnlock(image);
            GlobalFree(image);
            ++f.sides;
            if (!read || !RightSide(side, page)) ++f.wrong;
            if (path.busy > 0) Busy(path.busy * feedMicros / 1e6, frequency);
        }
        TevraPageCheck(b.job, status);
        if (TevraPageFinish(b.job) < 0) break;
    }
    QueryPerformanceCounter(&stop);
    f.seconds = static_cast<double>(stop.QuadPart - start.QuadPart) / frequency.QuadPart;
    f.managerCalls = PipeRead(b.tw, TevraTwainTagManagerCalls) - callsBefore;
    f.enables = PipeRead(b.tw, TevraTwainTagEnables);
    f.refused = PipeRead(b.tw, TevraTwainTagRefused);
    f.violations = api.Violations() + (path.twain2 ? dsm.Violations() : 0);
    f.passes = b.passes;
    f.errors = b.errors;
    f.perMinute = f.seconds > 0 ? f.sides / f.seconds * 60 : 0;
    f.rated = api.Rated();
    TevraFreeJob(b.job);
    TevraTwainClose(b.tw);
    f.ran = true;
    return f;
}
