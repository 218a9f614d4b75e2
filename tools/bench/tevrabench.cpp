// tevrabench.cpp - what TEVRA.DLL costs a host per side, on a driver whose
// entry is a table lookup, so nearly all the time left is the library's.
//
// One run measures:
//   - a long turnover job (fronts, turn over, backs, next stack) through the
//     calling rhythm, against the floor: the same driver calls replayed
//     straight into the driver without the library;
//   - driver calls per side in the steady state of a feeder stack (one pass,
//     fronts only) and of a turnover stack;
//   - heap allocations per side on the page path, and the job's memory;
//   - the numbering and the page counters at the end (the 16-bit counters
//     wrap; nothing else may drift);
//   - the job lifecycle (create, both texts, reset, free) with the process's
//     private memory before and after;
//   - a turnover job through TEVRATWAIN.DLL and the simulated TWAIN source
//     with a feed time, along each path: Wine's manager, the simulated
//     TWAIN 2 manager with callbacks and with wake-ups, and Wine's manager
//     with a host busy 80% of the feed time on each side and scan-ahead on:
//     sides per minute against the source's rated speed, enables per stack
//     pass, manager calls per side.
// The last line is for scripts:
//   sides=N ratio=R calls_per_side=C allocs_per_side=H twain_ratio=T
//   twain2_ratio=T2 twain2_wake_ratio=W twain_busy_ratio=B
//   enables_per_pass=E dsm_calls_per_side=D ok=yes|no
#include <windows.h>
#include <psapi.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "benchtwain.h"
#include "simdsm.h"
#include "pe.h"
#include "tevra.h"
// The page counters have no tag; the record's layout is fixed, so the check
// at the end reads them where the library keeps them.
#include "tevrajob.h"

namespace {

// ---- the table driver -----------------------------------------------------

constexpr int32_t kFirstTag = TagCapabilities;    // lowest driver tag in use
constexpr int32_t kLastTag = TagSeparatorFound;   // highest
constexpr int32_t kNoSuchTag = -1002;

struct CallRow { LONG msg; LONG tag; LONG_PTR value; bool read; };

// Every answer comes from a table indexed by tag; the only state besides is
// the paper in the feeder.
struct TableDriver {
    int32_t values[kLastTag - kFirstTag + 1] = {};
    bool known[kLastTag - kFirstTag + 1] = {};
    int32_t sources[3] = {PaperSourceFlatbed, PaperSourceFeeder, PaperSourceDuplex};
    int sheets = 0;                       // sheets waiting in the feeder
    uint64_t calls = 0;
    std::vector<CallRow>* log = nullptr;  // recording when set

    void Define(int32_t tag, int32_t value)
    {
        values[tag - kFirstTag] = value;
        known[tag - kFirstTag] = true;
    }
    int32_t* Slot(LONG tag)
    {
        if (tag < kFirstTag || tag > kLastTag || !known[tag - kFirstTag]) return nullptr;
        return &values[tag - kFirstTag];
    }
};

LONG WINAPI TableEntry(LONG_PTR context, LONG msg, LONG tag, LONG_PTR value)
{
    auto* d = reinterpret_cast<TableDriver*>(context);
    auto* answer = reinterpret_cast<LONG*>(value);
    ++d->calls;
    if (d->log) d->log->push_back({msg, tag, value, msg != MsgSetTag && msg != MsgResetFeeder});
    switch (msg) {
    case MsgGetTag:
        if (int32_t* slot = d->Slot(tag)) { *answer = *slot; return 0; }
        return kNoSuchTag;
    case MsgSetTag:
        if (int32_t* slot = d->Slot(tag)) { *slot = static_cast<LONG>(value); return 0; }
        return kNoSuchTag;
    case MsgGetChoiceCount:
        if (tag != TagPaperSource) return kNoSuchTag;
        *answer = 3;
        return 0;
    case MsgGetChoice: {
        uint32_t index = static_cast<uint32_t>(tag) >> 16;
        if ((tag & 0xFFFF) != TagPaperSource || index >= 3) return kNoSuchTag;
        *answer = d->sources[index];
        return 0;
    }
    case MsgPaperStatus:
        *answer = d->sheets > 0 ? PaperPresentBit : PaperFeederEmpty;
        return 0;
    case MsgResetFeeder:
        return 0;
    case MsgGetScannerName:
        lstrcpynA(reinterpret_cast<char*>(value), "Table driver", ScannerNameSize);
        return 0;
    }
    return kNoSuchTag;
}

// A feeder with paper sensing, single sided, no scan-ahead, no separators.
void DefineFeeder(TableDriver& d)
{
    // tag               value
    const struct { int32_t tag, value; } kTable[] = {
        { TagCapabilities,   CapFeeder | CapPaperSensing },
        { TagScanAhead,      0 },
        { TagPaperSource,    PaperSourceFeeder },
        { TagPageCount,      0 },
        { TagBatchDetect,    0 },
        { TagSeparatorFound, 0 },
    };
    for (const auto& row : kTable) d.Define(row.tag, row.value);
}

// ---- heap watch ------------------------------------------------------------

// Counts TEVRA.DLL's allocations and releases by patching its imports.
struct HeapCounts { uint64_t allocs = 0, frees = 0, bytes = 0; };
HeapCounts gHeap;

template <class F> F Real(void* original) { return reinterpret_cast<F>(original); }
void* gOriginal[12];

enum { kLocalAlloc, kLocalReAlloc, kLocalFree, kGlobalAlloc, kGlobalFree, kHeapAlloc,
       kHeapReAlloc, kHeapFree, kMalloc, kCalloc, kRealloc, kFree };

HLOCAL WINAPI CountLocalAlloc(UINT f, SIZE_T n) { ++gHeap.allocs; gHeap.bytes += n; return Real<HLOCAL(WINAPI*)(UINT, SIZE_T)>(gOriginal[kLocalAlloc])(f, n); }
HLOCAL WINAPI CountLocalReAlloc(HLOCAL h, SIZE_T n, UINT f) { ++gHeap.allocs; gHeap.bytes += n; return Real<HLOCAL(WINAPI*)(HLOCAL, SIZE_T, UINT)>(gOriginal[kLocalReAlloc])(h, n, f); }
HLOCAL WINAPI CountLocalFree(HLOCAL h) { ++gHeap.frees; return Real<HLOCAL(WINAPI*)(HLOCAL)>(gOriginal[kLocalFree])(h); }
HGLOBAL WINAPI CountGlobalAlloc(UINT f, SIZE_T n) { ++gHeap.allocs; gHeap.bytes += n; return Real<HGLOBAL(WINAPI*)(UINT, SIZE_T)>(gOriginal[kGlobalAlloc])(f, n); }
HGLOBAL WINAPI CountGlobalFree(HGLOBAL h) { ++gHeap.frees; return Real<HGLOBAL(WINAPI*)(HGLOBAL)>(gOriginal[kGlobalFree])(h); }
LPVOID WINAPI CountHeapAlloc(HANDLE h, DWORD f, SIZE_T n) { ++gHeap.allocs; gHeap.bytes += n; return Real<LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T)>(gOriginal[kHeapAlloc])(h, f, n); }
LPVOID WINAPI CountHeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) { ++gHeap.allocs; gHeap.bytes += n; return Real<LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T)>(gOriginal[kHeapReAlloc])(h, f, p, n); }
BOOL WINAPI CountHeapFree(HANDLE h, DWORD f, LPVOID p) { ++gHeap.frees; return Real<BOOL(WINAPI*)(HANDLE, DWORD, LPVOID)>(gOriginal[kHeapFree])(h, f, p); }
void* __cdecl CountMalloc(size_t n) { ++gHeap.allocs; gHeap.bytes += n; return Real<void*(__cdecl*)(size_t)>(gOriginal[kMalloc])(n); }
void* __cdecl CountCalloc(size_t c, size_t n) { ++gHeap.allocs; gHeap.bytes += c * n; return Real<void*(__cdecl*)(size_t, size_t)>(gOriginal[kCalloc])(c, n); }
void* __cdecl CountRealloc(void* p, size_t n) { ++gHeap.allocs; gHeap.bytes += n; return Real<void*(__cdecl*)(void*, size_t)>(gOriginal[kRealloc])(p, n); }
void __cdecl CountFree(void* p) { ++gHeap.frees; Real<void(__cdecl*)(void*)>(gOriginal[kFree])(p); }

struct HookRow { int slot; const char* dll; const char* name; void* hook; };
// slot           dll             import           counting stand-in
const HookRow kHooks[] = {
    { kLocalAlloc,   "KERNEL32.dll", "LocalAlloc",   reinterpret_cast<void*>(&CountLocalAlloc) },
    { kLocalReAlloc, "KERNEL32.dll", "LocalReAlloc", reinterpret_cast<void*>(&CountLocalReAlloc) },
    { kLocalFree,    "KERNEL32.dll", "LocalFree",    reinterpret_cast<void*>(&CountLocalFree) },
    { kGlobalAlloc,  "KERNEL32.dll", "GlobalAlloc",  reinterpret_cast<void*>(&CountGlobalAlloc) },
    { kGlobalFree,   "KERNEL32.dll", "GlobalFree",   reinterpret_cast<void*>(&CountGlobalFree) },
    { kHeapAlloc,    "KERNEL32.dll", "HeapAlloc",    reinterpret_cast<void*>(&CountHeapAlloc) },
    { kHeapReAlloc,  "KERNEL32.dll", "HeapReAlloc",  reinterpret_cast<void*>(&CountHeapReAlloc) },
    { kHeapFree,     "KERNEL32.dll", "HeapFree",     reinterpret_cast<void*>(&CountHeapFree) },
    { kMalloc,       "msvcrt.dll",   "malloc",       reinterpret_cast<void*>(&CountMalloc) },
    { kCalloc,       "msvcrt.dll",   "calloc",       reinterpret_cast<void*>(&CountCalloc) },
    { kRealloc,      "msvcrt.dll",   "realloc",      reinterpret_cast<void*>(&CountRealloc) },
    { kFree,         "msvcrt.dll",   "free",         reinterpret_cast<void*>(&CountFree) },
};

// Patches live for the whole run; returns how many imports are watched.
int WatchHeap(std::vector<ImportPatch*>& patches)
{
    int watched = 0;
    for (const HookRow& row : kHooks) {
        auto* patch = new ImportPatch(TevraModule(), row.dll, row.name, row.hook);
        gOriginal[row.slot] = patch->Original();
        watched += patch->Active();
        patches.push_back(patch);
    }
    return watched;
}

// ---- the host ---------------------------------------------------------------

double Seconds()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The operator between stacks, as the scripted sheet callback plays it.
enum class Phase { Idle, Fronts, Backs };

struct Run {
    TableDriver driver;
    DriverPipe pipe{TableEntry, 0, 0};
    bool turnover = true;
    int stackSize = 50;
    int sheetsLeft = 0;          // sheets not yet loaded
    int loaded = 0;              // sheets of the current stack
    int stacks = 0;              // stacks loaded so far
    int recordStack = 0;         // record the driver calls of this stack
    Phase phase = Phase::Idle;
    std::vector<CallRow> cycle;  // the recorded calls
    int cycleSides = 0;
    int32_t expected = 1;        // the side the host must be asked for next
    int firstSheet = 1;          // first sheet of the current stack
    uint64_t sides = 0, misnumbered = 0, errors = 0;
    uint64_t midCalls[2] = {};   // calls of one mid-stack front and back
    size_t midFirst[2] = {}, midEnd[2] = {};   // where they stand in `cycle`
};
Run* gRun;

LONG WINAPI BenchSheet(TevraJob* job)
{
    Run& r = *gRun;
    if (r.phase == Phase::Fronts && r.turnover) {
        // The fronts are out: turn the stack over and ask for the last back.
        LONG page = 0;
        TevraTagGet(job, TevraTagPage, &page);
        TevraTagSet(job, TevraTagPage, 1 - page);
        r.driver.sheets = r.loaded;
        r.phase = Phase::Backs;
        r.expected = -(r.firstSheet + r.loaded - 1);
        return TevraScan;
    }
    if (r.stacks == r.recordStack) { r.driver.log = nullptr; }
    if (r.sheetsLeft == 0) return TevraStop;
    r.firstSheet += r.loaded;
    r.loaded = r.sheetsLeft < r.stackSize ? r.sheetsLeft : r.stackSize;
    r.sheetsLeft -= r.loaded;
    r.driver.sheets = r.loaded;
    r.phase = Phase::Fronts;
    r.expected = r.firstSheet;
    if (++r.stacks == r.recordStack) {
        r.cycle.clear();
        r.cycle.reserve(4096);
        r.driver.log = &r.cycle;
        r.cycleSides = r.loaded * (r.turnover ? 2 : 1);
    }
    return TevraScan;
}

LONG WINAPI BenchError(TevraJob*)
{
    ++gRun->errors;   // the table driver never fails: any report is a fault
    return StatusDialogFailed;
}

// Runs one job of `sheets` sheets through the calling rhythm; true when it
// ended as a job should (prepare answered 2).
bool RunJob(Run& r, TevraJob* job)
{
    for (;;) {
        uint64_t before = r.driver.calls;
        size_t logged = r.driver.log ? r.driver.log->size() : 0;
        LONG go = TevraPagePrepare(job);
        if (go != TevraScan) return go == TevraStop;
        LONG page = 0;
        TevraTagGet(job, TevraTagPage, &page);   // the side to file the image under
        if (page != r.expected) ++r.misnumbered;
        --r.driver.sheets;                       // the host's scan feeds one sheet
        ++r.sides;
        TevraPageCheck(job, 0);
        if (TevraPageFinish(job) < 0) return false;
        // One side in the middle of the stack, front and back: steady state.
        if (r.driver.log && r.driver.sheets == r.loaded / 2) {
            int back = r.phase == Phase::Backs;
            r.midCalls[back] = r.driver.calls - before;
            r.midFirst[back] = logged;
            r.midEnd[back] = r.driver.log->size();
        }
        r.expected += 1;
    }
}

TevraJob* NewBenchJob(Run& r)
{
    gRun = &r;
    DefineFeeder(r.driver);
    r.pipe.Context = reinterpret_cast<LONG_PTR>(&r.driver);
    TevraJob* job = TevraCreateJob(&r.pipe, nullptr);
    if (!job) return nullptr;
    TevraTagSet(job, TevraTagSheetDlgFn, reinterpret_cast<LONG_PTR>(&BenchSheet));
    TevraTagSet(job, TevraTagErrorDlgFn, reinterpret_cast<LONG_PTR>(&BenchError));
    TevraTagSet(job, TevraTagTitle, reinterpret_cast<LONG_PTR>("tevrabench"));
    TevraStartJob(job);
    return job;
}

// The floor: the recorded calls of one stack, replayed straight into the
// driver as often as the job had stacks' worth of sides.
double ReplaySeconds(Run& r, uint64_t sides, uint64_t* replayedSides)
{
    LONG answer = 0;
    DriverEntryFn volatile entry = TableEntry;
    LONG_PTR context = reinterpret_cast<LONG_PTR>(&r.driver);
    uint64_t rounds = r.cycleSides ? sides / r.cycleSides : 0;
    double start = Seconds();
    for (uint64_t i = 0; i < rounds; ++i)
        for (const CallRow& c : r.cycle)
            entry(context, c.msg, c.tag, c.read ? reinterpret_cast<LONG_PTR>(&answer) : c.value);
    double took = Seconds() - start;
    *replayedSides = rounds * r.cycleSides;
    return took;
}

// The process's private (committed) bytes.  Wine leaves PrivateUsage 0 but
// fills PagefileUsage, which Windows keeps equal to it for a process.
SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(),
        reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

struct NameRow { LONG value; const char* name; };
// message              name
const NameRow kMessages[] = {
    { MsgGetTag, "get" }, { MsgSetTag, "set" }, { MsgGetChoiceCount, "choice count" },
    { MsgGetChoice, "choice" }, { MsgPaperStatus, "paper status" },
    { MsgResetFeeder, "reset feeder" }, { MsgGetScannerName, "scanner name" },
};
// tag                  name
const NameRow kTagNames[] = {
    { TagCapabilities, "TagCapabilities" }, { TagScanAhead, "TagScanAhead" },
    { TagPaperSource, "TagPaperSource" }, { TagPageCount, "TagPageCount" },
    { TagBatchDetect, "TagBatchDetect" }, { TagSeparatorFound, "TagSeparatorFound" },
};

const char* NameOf(const NameRow* rows, size_t count, LONG value)
{
    for (size_t i = 0; i < count; ++i)
        if (rows[i].value == value) return rows[i].name;
    return "";
}

// The driver traffic of one side, as a line of message and tag names.
void PrintTraffic(const char* what, const Run& r, int back)
{
    printf("  %s:", what);
    for (size_t i = r.midFirst[back]; i < r.midEnd[back]; ++i) {
        const CallRow& c = r.cycle[i];
        printf(" %s%s%s", NameOf(kMessages, sizeof kMessages / sizeof *kMessages, c.msg),
               c.msg == MsgGetTag || c.msg == MsgSetTag ? " " : "",
               c.msg == MsgGetTag || c.msg == MsgSetTag
                   ? NameOf(kTagNames, sizeof kTagNames / sizeof *kTagNames, c.tag) : "");
        if (i + 1 < r.midEnd[back]) printf(",");
    }
    printf("\n");
}

struct Check { const char* what; int64_t got, want; };

bool PrintChecks(const char* title, const std::vector<Check>& checks)
{
    bool ok = true;
    printf("%s\n", title);
    for (const Check& c : checks) {
        bool right = c.got == c.want;
        ok = ok && right;
        printf("  %-28s %12lld  %s\n", c.what, static_cast<long long>(c.got),
               right ? "ok" : "WRONG");
        if (!right) printf("  %-28s %12lld  expected\n", "", static_cast<long long>(c.want));
    }
    return ok;
}

// ---- a turned stack with a separator on every other sheet -----------------

// Sheet i (from 1) is a separator when even; the numbering restarts after
// each, so sheet i is side 1 or 2 of batch (i + 1) / 2.  The stack is turned
// over whole; the driver reports a separator again on every other back.
struct SeparatorRun {
    TableDriver driver;
    DriverPipe pipe{TableEntry, 0, 0};
    int sheets = 1000;
    int calls = 0;                 // sheet callbacks
    uint64_t sides = 0, misnumbered = 0, errors = 0, backs = 0;
};
SeparatorRun* gSeparators;

LONG WINAPI SeparatorSheet(TevraJob* job)
{
    SeparatorRun& r = *gSeparators;
    switch (r.calls++) {
    case 0:
        r.driver.sheets = r.sheets;
        return TevraScan;
    case 1: {
        LONG page = 0, stop = 0;
        TevraTagGet(job, TevraTagPage, &page);
        TevraTagGet(job, TevraTagStop, &stop);
        TevraTagSet(job, TevraTagPage, 1 - page);
        TevraTagSet(job, TevraTagPagesToScan, stop - (1 - page));
        r.driver.sheets = r.sheets;
        return TevraScan;
    }
    default:
        return TevraStop;
    }
}

LONG WINAPI SeparatorError(TevraJob*)
{
    ++gSeparators->errors;
    return StatusDialogFailed;
}

struct SeparatorFigures {
    bool ended;
    uint64_t sides, misnumbered, errors, allocs, calls;
    LONG batch;
};

SeparatorFigures RunSeparatorStack()
{
    SeparatorRun r;
    gSeparators = &r;
    DefineFeeder(r.driver);
    r.driver.Define(TagBatchDetect, 1);
    r.pipe.Context = reinterpret_cast<LONG_PTR>(&r.driver);
    TevraJob* job = TevraCreateJob(&r.pipe, nullptr);
    SeparatorFigures f = {};
    if (!job) return f;
    TevraTagSet(job, TevraTagSheetDlgFn, reinterpret_cast<LONG_PTR>(&SeparatorSheet));
    TevraTagSet(job, TevraTagErrorDlgFn, reinterpret_cast<LONG_PTR>(&SeparatorError));
    TevraStartJob(job);
    uint64_t allocsBefore = gHeap.allocs, callsBefore = r.driver.calls;
    for (;;) {
        LONG go = TevraPagePrepare(job);
        if (go != TevraScan) {
            f.ended = go == TevraStop;
            break;
        }
        LONG page = 0, batch = 0;
        TevraTagGet(job, TevraTagPage, &page);
        TevraTagGet(job, TevraTagBatch, &batch);
        bool back = r.calls > 1;
        int sheet = back ? r.driver.sheets : r.sheets - r.driver.sheets + 1;
        LONG want = sheet % 2 ? 1 : 2;
        if (batch != (sheet + 1) / 2 || page != (back ? -want : want)) ++r.misnumbered;
        --r.driver.sheets;
        ++r.sides;
        if (sheet % 2 == 0 && (!back || sheet % 4 == 0)) r.driver.Define(TagSeparatorFound, 1);
        TevraPageCheck(job, 0);
        if (TevraPageFinish(job) < 0) break;
    }
    f.allocs = gHeap.allocs - allocsBefore;
    f.calls = r.driver.calls - callsBefore;
    TevraTagGet(job, TevraTagBatch, &f.batch);
    f.sides = r.sides;
    f.misnumbered = r.misnumbered;
    f.errors = r.errors;
    TevraFreeJob(job);
    return f;
}

int Usage(FILE* out, int code)
{
    fprintf(out,
        "usage: tevrabench [SIDES]\n"
        "Runs SIDES sides (default 1000000, at least 4) through TEVRA.DLL on a\n"
        "table-lookup driver, and as many rounds of the job lifecycle; then 300\n"
        "sides through TWAIN at the simulated source's 20 ms a side.\n");
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    long long wanted = 1000000;
    if (argc > 2) return Usage(stderr, 2);
    if (argc == 2) {
        if (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) return Usage(stdout, 0);
        char* end = nullptr;
        wanted = strtoll(argv[1], &end, 10);
        if (!end || *end || wanted < 4 || wanted > 100000000) {
            fprintf(stderr, "tevrabench: SIDES must be a number from 4 to 100000000, not '%s'\n", argv[1]);
            return Usage(stderr, 2);
        }
    }
    std::vector<ImportPatch*> patches;
    int watched = WatchHeap(patches);
    bool ok = true;

    // ---- the long turnover job ------------------------------------------
    Run turn;
    int sheets = static_cast<int>((wanted + 1) / 2);
    turn.sheetsLeft = sheets;
    turn.recordStack = sheets > 2 * turn.stackSize ? 2 : 1;
    uint64_t heapBefore = gHeap.allocs, bytesBefore = gHeap.bytes;
    TevraJob* job = NewBenchJob(turn);
    if (!job) { fprintf(stderr, "tevrabench: no job\n"); return 1; }
    uint64_t jobAllocs = gHeap.allocs - heapBefore, jobBytes = gHeap.bytes - bytesBefore;
    SIZE_T recordSize = LocalSize(job);

    uint64_t pageAllocsBefore = gHeap.allocs;
    double start = Seconds();
    bool ended = RunJob(turn, job);
    double took = Seconds() - start;
    uint64_t pageAllocs = gHeap.allocs - pageAllocsBefore;
    uint64_t jobCalls = turn.driver.calls;

    uint64_t replayed = 0;
    double floorTook = ReplaySeconds(turn, turn.sides, &replayed);
    double cost = took / static_cast<double>(turn.sides) * 1e9;
    double floorCost = replayed ? floorTook / static_cast<double>(replayed) * 1e9 : 0;
    double ratio = floorCost > 0 ? cost / floorCost : 0;

    LONG page = 0, next = 0, stop = 0, batch = 0, pages = 0, status = 0;
    TevraTagGet(job, TevraTagPage, &page);
    TevraTagGet(job, TevraTagNext, &next);
    TevraTagGet(job, TevraTagStop, &stop);
    TevraTagGet(job, TevraTagBatch, &batch);
    TevraTagGet(job, TevraTagPagesToScan, &pages);
    TevraTagGet(job, TevraTagStatus, &status);
    int64_t all = 2LL * sheets;
    ok &= PrintChecks("turnover job: numbering and counters at the end", {
        // what                         got                    want
        { "job ended by the operator",  ended,                 1 },
        { "sides delivered",            static_cast<int64_t>(turn.sides), all },
        { "sides misnumbered",          static_cast<int64_t>(turn.misnumbered), 0 },
        { "error reports",              static_cast<int64_t>(turn.errors), 0 },
        { "Page (tag 4)",               page,                  sheets + 1 },
        { "Next (tag 6)",               next,                  sheets + 1 },
        { "Stop (tag 5)",               stop,                  -sheets },
        { "Batch (tag 27)",             batch,                 1 },
        { "PagesToScan (tag 2)",        pages,                 -1 },
        { "Status (tag 9)",             status,                0 },
        { "TotalPages (16 bits)",       job->TotalPages,       all & 0xFFFF },
        { "StackPages (16 bits)",       job->StackPages,       all & 0xFFFF },
    });
    TevraFreeJob(job);

    printf("turnover job: %llu sides in %d stacks of %d sheets, %.3f s\n",
           static_cast<unsigned long long>(turn.sides), turn.stacks, turn.stackSize, took);
    printf("  library cost per side     %9.1f ns (the rhythm's calls with their driver calls)\n", cost);
    printf("  floor per side            %9.1f ns (the same driver calls replayed, %llu sides)\n",
           floorCost, static_cast<unsigned long long>(replayed));
    printf("  library's own share       %9.1f ns per side; ratio %.2f\n", cost - floorCost, ratio);
    double callsPerSide = static_cast<double>(jobCalls) / static_cast<double>(turn.sides);
    printf("  driver calls per side     %9.2f over the whole job\n", callsPerSide);
    printf("  steady turnover stack     %9.2f per side (%zu calls, %d sides); mid-stack front %llu, back %llu\n",
           static_cast<double>(turn.cycle.size()) / turn.cycleSides, turn.cycle.size(), turn.cycleSides,
           static_cast<unsigned long long>(turn.midCalls[0]), static_cast<unsigned long long>(turn.midCalls[1]));
    PrintTraffic("a mid-stack front", turn, 0);
    PrintTraffic("a mid-stack back", turn, 1);

    // ---- a feeder stack: one pass, fronts only ----------------------------
    Run feed;
    feed.turnover = false;
    int feedSheets = sheets < 20000 ? sheets : 20000;
    feed.sheetsLeft = feedSheets;
    feed.recordStack = feedSheets > 2 * feed.stackSize ? 2 : 1;
    job = NewBenchJob(feed);
    if (!job) { fprintf(stderr, "tevrabench: no job\n"); return 1; }
    bool feedEnded = RunJob(feed, job);
    TevraTagGet(job, TevraTagPage, &page);
    ok &= PrintChecks("feeder job: numbering at the end", {
        { "job ended by the operator",  feedEnded,             1 },
        { "sides delivered",            static_cast<int64_t>(feed.sides), feedSheets },
        { "sides misnumbered",          static_cast<int64_t>(feed.misnumbered), 0 },
        { "error reports",              static_cast<int64_t>(feed.errors), 0 },
        { "Page (tag 4)",               page,                  feedSheets + 1 },
    });
    TevraFreeJob(job);
    printf("  steady feeder stack       %9.2f per side (%zu calls, %d sides); mid-stack front %llu\n",
           static_cast<double>(feed.cycle.size()) / feed.cycleSides, feed.cycle.size(), feed.cycleSides,
           static_cast<unsigned long long>(feed.midCalls[0]));

    // ---- a turned stack of 1,000 sheets, a separator on every other ------------
    SeparatorFigures sep = RunSeparatorStack();
    ok &= PrintChecks("separator stack: 1000 sheets turned over whole, 500 separators", {
        { "job ended by the operator",  sep.ended,             1 },
        { "sides delivered",            static_cast<int64_t>(sep.sides), 2000 },
        { "sides misnumbered",          static_cast<int64_t>(sep.misnumbered), 0 },
        { "error reports",              static_cast<int64_t>(sep.errors), 0 },
        { "Batch (tag 27)",             sep.batch,             501 },
    });
    printf("  allocations               %9llu for the stack's 500 separators\n",
           static_cast<unsigned long long>(sep.allocs));
    printf("  driver calls per side     %9.2f\n", static_cast<double>(sep.calls) / 2000.0);

    double allocsPerSide = static_cast<double>(pageAllocs) / static_cast<double>(turn.sides);
    printf("memory: %d allocator imports of TEVRA.DLL watched\n", watched);
    printf("  page path allocations     %9llu (%.4f per side)\n",
           static_cast<unsigned long long>(pageAllocs), allocsPerSide);
    printf("  job memory                %9lu bytes record (LocalSize), %llu bytes in %llu blocks with its title\n",
           static_cast<unsigned long>(recordSize), static_cast<unsigned long long>(jobBytes),
           static_cast<unsigned long long>(jobAllocs));

    // ---- through TWAIN: adapter, each manager and simulated source ------------
    // Long stacks: a host's own work on a pass's last side overlaps no feed
    // (the next pass waits for the operator), so it bounds the busy figure
    // at 1 / (1 + busy / (sides per pass)): 0.995 with 150 sides.
    const int kTwainStacks = 3, kTwainStackSize = 150;
    const long kFeedMicros = 10000;   // the source's feed time per side
    // key                what                                                         TWAIN 2  callbacks          busy ahead
    const TwainPath kTwainPaths[] = {
        { "twain_ratio",      "Wine's twain_32.dll",                                   false, SimDsmNoCallbacks, 0.0, false },
        { "twain2_ratio",     "the TWAIN 2 manager, events by callback",               true,  SimDsmCallbacks,   0.0, false },
        { "twain2_wake_ratio", "the TWAIN 2 manager, events by WM_NULL wake-up",       true,  SimDsmNoCallbacks, 0.0, false },
        { "twain_busy_ratio", "Wine's twain_32.dll, host busy 80% of the feed time, scan-ahead", false, SimDsmNoCallbacks, 0.8, true },
    };
    const size_t kTwainPathCount = sizeof kTwainPaths / sizeof kTwainPaths[0];
    TwainFigures twainFigures[kTwainPathCount];
    for (size_t i = 0; i < kTwainPathCount; ++i) {
        const TwainPath& path = kTwainPaths[i];
        TwainFigures& twain = twainFigures[i];
        twain = RunTwainBench(kTwainStacks, kTwainStackSize, kFeedMicros, path);
        if (!twain.ran) {
            printf("twain: %s: not run: %s\n", path.what, twain.why.c_str());
            ok = false;
            continue;
        }
        std::string heading = std::string("twain: turnover job through TEVRATWAIN.DLL, ") + path.what +
                              " and TEVRASIM.DS";
        ok &= PrintChecks(heading.c_str(), {
            { "job ended by the operator",  twain.ended,           1 },
            { "sides delivered",            twain.sides,           2LL * kTwainStacks * kTwainStackSize },
            { "sides not the one asked for", twain.wrong,          0 },
            { "error reports",              twain.errors,          0 },
            { "enables, one per pass",      twain.enables,         twain.passes },
            { "triplets refused",           twain.refused,         0 },
            { "protocol violations",        twain.violations,      0 },
        });
        printf("  %lld sides in %lld passes, %.3f s; feed time %ld us a side\n",
               static_cast<long long>(twain.sides), static_cast<long long>(twain.passes), twain.seconds,
               kFeedMicros);
        printf("  sides per minute          %9.1f (the source's rated speed %.0f); %s %.3f\n",
               twain.perMinute, twain.rated, path.key, twain.Ratio());
        printf("  enables per stack pass    %9.2f\n", twain.EnablesPerPass());
        printf("  manager calls per side    %9.2f (%lld DSM_Entry calls)\n", twain.CallsPerSide(),
               static_cast<long long>(twain.managerCalls));
    }
    const TwainFigures& twain = twainFigures[0];
    std::string twainLine;
    for (size_t i = 0; i < kTwainPathCount; ++i) {
        char figure[64];
        snprintf(figure, sizeof figure, "%s=%.3f ", kTwainPaths[i].key, twainFigures[i].Ratio());
        twainLine += figure;
    }

    // ---- the job lifecycle --------------------------------------------------
    long long rounds = wanted;
    DriverPipe idle{TableEntry, 0, 0};
    auto Round = [&idle]() {
        TevraJob* j = TevraCreateJob(&idle, nullptr);
        if (!j) return false;
        TevraTagSet(j, TevraTagTitle, reinterpret_cast<LONG_PTR>("Lifecycle round title"));
        TevraTagSet(j, TevraTagHelpFile, reinterpret_cast<LONG_PTR>("C:\\help\\tevra.hlp"));
        TevraSetDefault(j);
        TevraFreeJob(j);
        return true;
    };
    for (int i = 0; i < 1000; ++i) Round();   // let the heap settle first
    SIZE_T privateBefore = PrivateBytes();
    HeapCounts heapAtStart = gHeap;
    long long done = 0;
    start = Seconds();
    while (done < rounds && Round()) ++done;
    took = Seconds() - start;
    SIZE_T privateAfter = PrivateBytes();
    int64_t growth = static_cast<int64_t>(privateAfter) - static_cast<int64_t>(privateBefore);
    // Flat means the heap grew by less than a page per ten thousand rounds'
    // worth of texts would: a leak of even one block per round is far above.
    const int64_t kFlat = 64 * 1024;
    ok &= PrintChecks("lifecycle: create, title, help file, reset, free", {
        { "rounds",                     done,                  rounds },
        { "allocations minus releases", static_cast<int64_t>((gHeap.allocs - heapAtStart.allocs) -
                                                             (gHeap.frees - heapAtStart.frees)), 0 },
        { "private memory grew >64 KB", growth > kFlat,        0 },
    });
    printf("  private memory            %9lu KB before, %lu KB after (%+lld bytes)\n",
           static_cast<unsigned long>(privateBefore / 1024), static_cast<unsigned long>(privateAfter / 1024),
           static_cast<long long>(growth));
    printf("  time per round            %9.1f us (%.3f s)\n", done ? took / done * 1e6 : 0.0, took);

    for (ImportPatch* p : patches) delete p;
    printf("sides=%llu ratio=%.2f calls_per_side=%.2f allocs_per_side=%.4g "
           "%senables_per_pass=%.2f dsm_calls_per_side=%.2f ok=%s\n",
           static_cast<unsigned long long>(turn.sides), ratio, callsPerSide, allocsPerSide,
           twainLine.c_str(), twain.EnablesPerPass(), twain.CallsPerSide(), ok ? "yes" : "no");
    return ok ? 0 : 1;
}
