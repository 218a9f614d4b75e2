// twainhost.cpp - the TWAIN whole-job host: calling rhythm, operator and
// the bookkeeping of what it filed.
#include "twainhost.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <sstream>

// Plays a complete scan job against the simulated TWAIN source and keeps a record that can be
// compared with the plan. Run drives the job library through prepare, acquire, check and finish,
// while the library calls back into Sheet, Error and Range. Those callbacks are static and find
// their host through live_, so one host can be active at a time. Operate moves the simulated paper
// according to phase_, and Continue passes the next pass's settings to driver and job. UsePath has
// to run before the adapter is opened, and the adapter must be open before a host is built on its
// pipe.
TwainHost* TwainHost::live_ = nullptr;

const SimTwainApi* SimSource()
{
    static SimTwainApi api;
    static bool bound = false;
    // A failed bind leaves bound false, so that call answers null and the next one tries again.
    // Tests check for null before they use the source.
    if (!bound) {
        char path[MAX_PATH];
        GetWindowsDirectoryA(path, sizeof path);
        lstrcatA(path, SIMTWAIN_WINE_DS);
        bound = SimTwainBind(LoadLibraryA(path), &api) != 0;   // kept loaded for the process
    }
    return bound ? &api : nullptr;
}

// path                   TWAIN 2 manager  callbacks taken     source signals       the adapter says
const EventPath kEventPaths[] = {
    { "Wine",                 false, SimDsmNoCallbacks, SimEventsDs2,        TevraTwainPathClassic },
    { "WineClassicSource",    false, SimDsmNoCallbacks, SimEventsClassic,    TevraTwainPathClassic },
    { "Callback",             true,  SimDsmCallbacks,   SimEventsDs2,        TevraTwainPathCallback },
    { "CallbackOtherThread",  true,  SimDsmCallbacks,   SimEventsDs2Thread,  TevraTwainPathCallback },
    { "OldCallback",          true,  SimDsmCallbackOld, SimEventsDs2,        TevraTwainPathCallback },
    { "CallbackClassicSource", true, SimDsmCallbacks,   SimEventsClassic,    TevraTwainPathCallback },
    { "Wakeup",               true,  SimDsmNoCallbacks, SimEventsDs2,        TevraTwainPathWakeup },
    { "WakeupOtherThread",    true,  SimDsmNoCallbacks, SimEventsDs2Thread,  TevraTwainPathWakeup },
    { "WakeupClassicSource",  true,  SimDsmNoCallbacks, SimEventsClassic,    TevraTwainPathWakeup },
    // Sources that pump messages inside their own transfer call: the
    // adapter's hook must not enter the manager again from there.
    { "WinePumpingSource",    false, SimDsmNoCallbacks, SimEventsDs2Pumping, TevraTwainPathClassic },
    { "CallbackPumpingSource", true, SimDsmCallbacks,   SimEventsDs2Pumping, TevraTwainPathCallback },
    { "WakeupPumpingSource",  true,  SimDsmNoCallbacks, SimEventsDs2Pumping, TevraTwainPathWakeup },
};
const size_t kEventPathCount = sizeof kEventPaths / sizeof kEventPaths[0];

namespace {

HMODULE gSimDsm;
SimDsmApi gSimDsmApi;
bool gUsingSimDsm;

}  // namespace

void UsePath(const EventPath& path, const SimTwainConfig* config)
{
    SimSource()->Reset(config);
    if (path.twain2 && !gSimDsm) {
        // Loaded from its file first, the adapter's LoadLibrary("TWAINDSM.DLL")
        // returns this module.
        gSimDsm = LoadLibraryA(TEVRA_SIMDSM_FILE);
        ASSERT_NE(nullptr, gSimDsm) << "cannot load " << TEVRA_SIMDSM_FILE;
        ASSERT_TRUE(SimDsmBind(gSimDsm, &gSimDsmApi));
    }
    // The manager stays loaded from one TWAIN 2 path to the next and is released only here. Any
    // other reference still held would keep it in the process, which the assertion below catches.
    if (!path.twain2 && gSimDsm) {
        FreeLibrary(gSimDsm);
        gSimDsm = nullptr;
        ASSERT_EQ(nullptr, GetModuleHandleA("TWAINDSM.DLL")) << "the simulated manager stayed loaded";
    }
    // gSimDsmApi keeps its old function pointers after the module is unloaded. This flag is what
    // stops SimManager from handing them out.
    gUsingSimDsm = path.twain2;
    if (path.twain2) gSimDsmApi.Reset(path.callbacks);
    SimSource()->SetEvents(path.events);
}

const SimDsmApi* SimManager()
{
    return gUsingSimDsm ? &gSimDsmApi : nullptr;
}

void ExpectCleanProtocol(TevraTwain* tw)
{
    EXPECT_EQ(0, PipeGet(tw, TevraTwainTagRefused));
    SimTwainCall last = {};
    EXPECT_EQ(0, SimSource()->Violations());
    // The counter says only how many violations there were; the last one is spelled out so that a
    // failing test names the triplet and the state.
    if (SimSource()->LastViolation(&last))
        ADD_FAILURE() << "violation " << last.Dg << "/" << last.Dat << "/" << last.Msg << " in state " << last.State;
    if (const SimDsmApi* dsm = SimManager()) {
        SimDsmCall refused = {};
        EXPECT_EQ(0, dsm->Violations());
        if (dsm->LastViolation(&refused))
            ADD_FAILURE() << "manager refused " << refused.Dg << "/" << refused.Dat << "/" << refused.Msg
                          << " with condition " << refused.Condition;
        EXPECT_EQ(0, dsm->LiveHandles()) << "containers not given back to the manager";
    }
}

std::vector<EventPath> ManagerPaths()
{
    std::vector<EventPath> out;
    for (size_t i = 0; i < kEventPathCount; ++i) {
        std::string name = kEventPaths[i].name;
        // Rows are picked by their text, so renaming one of these three in kEventPaths drops it
        // from every suite built on this list without an error.
        if (name == "Wine" || name == "Callback" || name == "Wakeup") out.push_back(kEventPaths[i]);
    }
    return out;
}

const SimTwainLiesApi* SimLies()
{
    static SimTwainLiesApi api;
    static bool bound = false;
    // GetModuleHandleA takes no reference and finds only a loaded module, so SimSource must have
    // succeeded first; it keeps the source loaded.
    if (!bound && SimSource()) {
        char path[MAX_PATH];
        GetWindowsDirectoryA(path, sizeof path);
        lstrcatA(path, SIMTWAIN_WINE_DS);
        bound = SimTwainBindLies(GetModuleHandleA(path), &api) != 0;
    }
    return bound ? &api : nullptr;
}

SimTwainConfig SimProfile(const char* name)
{
    SimTwainConfig c;
    char found[64];
    for (LONG i = 0; SimSource()->Profile(i, &c, found, sizeof found); ++i)
        if (!lstrcmpA(found, name)) return c;
    ADD_FAILURE() << "no profile " << name;
    // Each Profile call that finds an entry fills c, so after an unsuccessful search c holds some
    // other profile and has to be overwritten.
    SimSource()->Defaults(&c);
    return c;
}

SimTwainConfig SimConfig(bool feeder, bool flatbed, bool duplex, bool detectDoubleFeed)
{
    SimTwainConfig c;
    SimSource()->Defaults(&c);
    c.Feeder = feeder;
    c.Flatbed = flatbed;
    c.Duplex = duplex;
    c.DoubleFeedDetection = detectDoubleFeed;
    return c;
}

void LoadStack(const std::vector<simscan::Sheet>& stack)
{
    std::vector<LONG> separators;
    for (const simscan::Sheet& s : stack)
        if (s.separator) separators.push_back(s.id);
    // Only the first id, the number of sheets and the separators' ids reach the source. The stack
    // must not be empty, because front() is read.
    SimSource()->Load(stack.front().id, static_cast<LONG>(stack.size()), separators.data(),
                      static_cast<LONG>(separators.size()));
}

bool DecodeSide(HGLOBAL dib, simscan::Side* side)
{
    SimTwainSide s = {};
    const void* p = GlobalLock(dib);
    // When the lock or the decoding fails, side is still written below, so callers must look at
    // the answer before using it.
    bool ok = p && SimTwainDecodeDib(p, GlobalSize(dib), &s);
    if (p) GlobalUnlock(dib);
    *side = {static_cast<int>(s.Sheet), s.Back != 0, s.Separator != 0};
    return ok;
}

int32_t PipeGet(TevraTwain* tw, int32_t tag)
{
    DriverPipe* pipe = TevraTwainPipe(tw);
    // The odd start value shows up in a test if the entry reports success without writing
    // anything. A negative rc is returned in place of the value.
    LONG value = -12345;
    LONG rc = pipe->Entry(pipe->Context, MsgGetTag, tag, reinterpret_cast<LONG_PTR>(&value));
    return rc < 0 ? rc : value;
}

int32_t PipeSet(TevraTwain* tw, int32_t tag, int32_t value)
{
    DriverPipe* pipe = TevraTwainPipe(tw);
    return pipe->Entry(pipe->Context, MsgSetTag, tag, value);
}

TwainHost::TwainHost(TevraTwain* tw, const JobPlan& plan, bool flatbed)
    : tw_(tw), plan_(plan), flatbed_(flatbed)
{
    job_ = TevraCreateJob(TevraTwainPipe(tw), nullptr);
    // The callbacks receive the job but no host pointer, so this must be set before the job first
    // runs.
    live_ = this;
    TevraTagSet(job_, TevraTagSheetDlgFn, reinterpret_cast<LONG_PTR>(&TwainHost::Sheet));
    TevraTagSet(job_, TevraTagErrorDlgFn, reinterpret_cast<LONG_PTR>(&TwainHost::Error));
    TevraTagSet(job_, TevraTagRescanJobFn, reinterpret_cast<LONG_PTR>(&TwainHost::Range));
    TevraTagSet(job_, TevraTagMode, plan.mode);
}

TwainHost::~TwainHost()
{
    TevraFreeJob(job_);
    // A host created later may have taken over live_; its registration is left alone.
    if (live_ == this) live_ = nullptr;
}

int32_t TwainHost::Get(int32_t tag) const
{
    return static_cast<int32_t>(ReadTag(job_, tag));
}

// Answers the first prepare result other than TevraScan, or the first nonzero finish result. Using
// up maxPrepares gives 0, which keeps a job that never ends from hanging the test.
int32_t TwainHost::Run(int maxPrepares)
{
    TevraStartJob(job_);
    for (int i = 0; i < maxPrepares; ++i) {
        int32_t go = TevraPagePrepare(job_);
        if (go != TevraScan) return go;
        // The key is taken before the check and finish steps can move the job's numbering, so the
        // image and any failure are booked under the side that was asked for.
        PageKey key{Get(TevraTagBatch), Get(TevraTagPage)};
        HGLOBAL image = nullptr;
        DWORD began = GetTickCount();
        LONG status = TevraTwainAcquire(tw_, &image);
        longestAcquire = std::max<DWORD>(longestAcquire, GetTickCount() - began);
        // Set after every acquire, so a good one clears an earlier failure. Operate and Error both
        // read it to tell a failed side from an ordinary stop.
        failed_ = status != 0;
        failedKey_ = key;
        if (status != 0) {
            outcomes.push_back(PipeGet(tw_, TevraTwainTagOutcome));
            EXPECT_EQ(nullptr, image);
        } else if (!image) {
            ADD_FAILURE() << "an acquire answered 0 with no image";
        } else {
            simscan::Side side;
            // A side scanned again under the same key replaces the earlier one. An undecodable
            // image goes to bad and leaves the key as it was.
            if (DecodeSide(image, &side)) filed_[key] = side;
            else bad.push_back("batch " + std::to_string(key.first) + " page " + std::to_string(key.second));
            GlobalFree(image);
        }
        TevraPageCheck(job_, status);
        int32_t finished = TevraPageFinish(job_);
        if (finished != 0) return finished;
    }
    return 0;
}

// The sheet dialog's Continue as the job and the driver see it.
int32_t TwainHost::Continue(int32_t page, int32_t pagesToScan)
{
    int32_t source = flatbed_ ? PaperSourceFlatbed
                     : plan_.method == Method::DoubleSided ? PaperSourceDuplex : PaperSourceFeeder;
    // The driver gets a count only from 2 upwards, while the job gets the number unchanged. A
    // count of 4 reaches both as 4, but -1 reaches the driver as 0 and the job as -1.
    PipeSet(tw_, TagPageCount, pagesToScan >= 2 ? pagesToScan : 0);
    PipeSet(tw_, TagScanAhead, plan_.scanAhead);
    PipeSet(tw_, TagPaperSource, source);
    PipeSet(tw_, TagBatchDetect, plan_.batchDetect);
    TevraTagSet(job_, TevraTagPagesToScan, pagesToScan);
    TevraTagSet(job_, TevraTagUseFeeder, !flatbed_);
    TevraTagSet(job_, TevraTagPage, page);
    ++passes;
    return TevraScan;
}

int32_t TwainHost::NextStack()
{
    if (stack_ >= plan_.stacks.size()) return TevraStop;
    // counts may be shorter than stacks. With counts {5} and two stacks, the first pass asks for 5
    // pages and the second for -1, an uncounted pass.
    int32_t count = stack_ < plan_.counts.size() ? plan_.counts[stack_] : 0;
    LoadStack(plan_.stacks[stack_++]);
    phase_ = Phase::Fronts;
    counted_ = count > 0;
    return Continue(Get(TevraTagNext), counted_ ? count : -1);
}

// The order of the cases matters: a failed side is repeated first, then come the flatbed, an
// agreed rescan, more fronts, the backs, and finally the next stack. Each case returns at once, so
// one callback starts at most one pass.
int32_t TwainHost::Operate()
{
    const SimTwainApi& sim = *SimSource();
    sheetStates.push_back(PipeGet(tw_, TevraTwainTagState));
    if (!failed_) sheetInPath.push_back(sim.PaperInPath());
    int32_t page = Get(TevraTagPage), next = Get(TevraTagNext), stop = Get(TevraTagStop);
    // The failure must match both batch and page. If the job names another side, the failure is
    // dropped below and the callback is handled as an ordinary one.
    if (failed_ && failedKey_ == PageKey{Get(TevraTagBatch), page}) {
        // The callback names the side that failed: the operator finds its
        // sheet (in the output tray, where a source that moved on put it)
        // and lays it back on the feeder, or leaves it on the glass.
        failed_ = false;
        std::map<PageKey, simscan::Side> expected = SimHost::Expected(plan_);
        auto side = expected.find(failedKey_);
        if (!flatbed_ && side != expected.end() && sim.FeedAgain(side->second.sheet)) ++fedAgain;
        int32_t left = Get(TevraTagPagesToScan);
        // A backs pass runs up to, but not including, stop. With page -1 and stop 1, two sides
        // remain: -1 and 0.
        if (phase_ == Phase::Backs) left = stop - page;
        return Continue(page, flatbed_ || left <= 0 ? -1 : left);
    }
    failed_ = false;
    if (flatbed_) {
        // One sheet at a time on the glass, each its own pass.
        const std::vector<simscan::Sheet>& sheets = plan_.stacks.front();
        // placed_ advances only for a new sheet, so a repeated side returns earlier and scans the
        // sheet still lying on the glass.
        if (placed_ >= sheets.size()) return TevraStop;
        const simscan::Sheet& s = sheets[placed_++];
        sim.PlaceOnFlatbed(s.id, s.separator, 0);
        return Continue(next, -1);
    }
    // Error sets rescan_, but the stack is put back only once the job's own numbers show the
    // restart. Until they do, the flag stays set for a later callback.
    if (rescan_ && page == next && page == 1 - stop && Get(TevraTagPagesToScan) == 0) {
        rescan_ = false;   // the library agreed to rescan the stack: square it up
        sim.Restack(0);
        phase_ = Phase::Fronts;
        return Continue(next, -1);
    }
    // Without this, the sheets beyond the count would be seen as paperLeft and start another
    // fronts pass.
    if (phase_ == Phase::Fronts && counted_) {
        sim.TakeFromFeeder();   // the count is done: the rest of the pile goes aside
        counted_ = false;
    }
    // A sheet already drawn into the path has left the feeder but still has to be delivered, so
    // both places are checked.
    bool paperLeft = sim.FeederCount() != 0 || sim.PaperInPath() != 0;
    if (phase_ == Phase::Fronts && paperLeft) return Continue(next, -1);
    if (phase_ == Phase::Fronts && plan_.method == Method::Turnover) {
        sim.TurnOver();   // backs last sheet first
        phase_ = Phase::Backs;
        // Backs are numbered from 1 - page upwards. With page 4 and stop 1 the pass starts at -3
        // and covers 1 - (-3) = 4 sides, ending at 0.
        int32_t back = page > 0 ? 1 - page : page;
        return Continue(back, stop - back);
    }
    sim.TakeOut();
    return NextStack();
}

LONG WINAPI TwainHost::Sheet(TevraJob*)
{
    return live_->Operate();
}

LONG WINAPI TwainHost::Error(TevraJob* job)
{
    LONG status = 0;
    TevraTagGet(job, TevraTagStatus, &status);
    live_->errors.push_back(status);
    if (status == StatusDriverFailure) {
        // What the adapter reports after a failed side: the operator reads
        // it and goes on, a few times at most.
        LONG code = 0;
        TevraTagGet(job, TevraTagDriverError, &code);
        live_->driverErrors.push_back(code);
        live_->conditions.push_back(PipeGet(live_->tw_, TevraTwainTagCondition));
        // The report is stored before the test, so the first four driver failures of this host are
        // retried and the fifth ends the job.
        return live_->driverErrors.size() <= 4 ? TevraRetry : StatusDialogFailed;
    }
    // A failed back: the backs pass came short of its count.  The sheet
    // callback that follows names it.
    if (status == StatusMissingPages && live_->failed_) return TevraContinue;
    if (status != StatusExtraPages) return StatusDialogFailed;   // nothing else is expected
    // Retry alone does not move any paper; the flag tells Operate to restack when the sheet
    // callback comes.
    live_->rescan_ = true;
    return TevraRetry;
}

LONG WINAPI TwainHost::Range(TevraJob* job, LONG op, LONG first, LONG last)
{
    if (op != RescanOpDelete) return 0;
    LONG batch = 0;
    TevraTagGet(job, TevraTagBatch, &batch);
    // The bounds may come in either order: first -1 and last -3 erase pages -3, -2 and -1 of the
    // current batch. Keys that were not filed are passed over.
    for (LONG n = std::min(first, last); n <= std::max(first, last); ++n) live_->filed_.erase({batch, n});
    return 0;
}

std::vector<std::string> TwainHost::Check() const
{
    std::map<PageKey, simscan::Side> expected = SimHost::Expected(plan_, separatorsSeen ? 1 : 0);
    std::vector<std::string> problems;
    auto text = [](const PageKey& k, const simscan::Side& s) {
        std::ostringstream os;
        os << "batch " << k.first << " page " << k.second << ": " << s;
        return os.str();
    };
    for (const auto& f : filed_) {
        auto e = expected.find(f.first);
        // A separator under a key the plan does not use is ignored, but one filed where the plan
        // expects another side is reported.
        if (e == expected.end() && f.second.separator) continue;
        if (e == expected.end() || e->second != f.second) problems.push_back("filed " + text(f.first, f.second));
    }
    // Only absent keys count as missing, so a wrong side under an expected key is listed once, as
    // filed. The hostile-source tests sort problems by the "filed " prefix, so that wording must
    // stay.
    for (const auto& e : expected)
        if (!filed_.count(e.first)) problems.push_back("missing " + text(e.first, e.second));
    return problems;
}
