// simhost.cpp - the whole-job host: its calling rhythm, its operator and the
// bookkeeping of what it filed.
#include "simhost.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <sstream>

SimHost* SimHost::live_ = nullptr;

namespace {

template <class T> LONG_PTR AsWord(T* p) { return reinterpret_cast<LONG_PTR>(p); }

std::string KeyText(const PageKey& key)
{
    std::ostringstream os;
    os << "batch " << key.first << " page " << key.second;
    return os.str();
}

int32_t DefaultAnswer(int32_t status)
{
    switch (status) {
    case StatusDriverFailure:
    case StatusExtraPages:
    case StatusMissingPages:
        return TevraRetry;
    default:
        return -1;   // nothing this operator expects: give up
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Deletion& d)
{
    return os << "{batch " << d.batch << ", " << d.first << ".." << d.last << "}";
}

SimHost::SimHost(simscan::Scanner& scanner, const JobPlan& plan, DriverPipe* pipe)
    : scanner_(scanner), plan_(plan), pipe_(pipe ? pipe : scanner.Pipe())
{
    live_ = this;
    Open();
}

void SimHost::Open()
{
    job_ = TevraCreateJob(pipe_, reinterpret_cast<HWND>(0x1234));
    EXPECT_NE(job_, nullptr);
    Set(TevraTagSheetDlgFn, AsWord(&SimHost::Sheet));
    Set(TevraTagErrorDlgFn, AsWord(&SimHost::Error));
    Set(TevraTagRescanJobFn, AsWord(&SimHost::RangeJob));
    if (plan_.plainRescan) Set(TevraTagRescanFn, AsWord(&SimHost::Range));
    Set(TevraTagMode, plan_.mode);
    Set(TevraTagFront, plan_.front);
    Set(TevraTagBatchOptions, plan_.batchOptions);
}

void SimHost::NewJob()
{
    TevraFreeJob(job_);
    Open();
}

SimHost::~SimHost()
{
    TevraFreeJob(job_);
    if (live_ == this) live_ = nullptr;
}

int32_t SimHost::Get(int32_t tag) const
{
    return static_cast<int32_t>(Pointer(tag));
}

LONG_PTR SimHost::Pointer(int32_t tag) const
{
    LONG rc = 0;
    LONG_PTR value = ReadTag(job_, tag, &rc);
    EXPECT_EQ(0, rc) << "tag " << tag;
    return value;
}

void SimHost::Set(int32_t tag, LONG_PTR value)
{
    EXPECT_EQ(0, TevraTagSet(job_, tag, value)) << "tag " << tag;
}

void SimHost::DriverSet(int32_t tag, int32_t value)
{
    DriverPipe* pipe = scanner_.Pipe();
    pipe->Entry(pipe->Context, MsgSetTag, tag, value);   // as the dialog: result not looked at
}

SimHost::Outcome SimHost::Run(int maxPrepares)
{
    TevraStartJob(job_);
    Outcome out{0, 0, true};
    while (out.runaway && out.prepares < maxPrepares) {
        if (beforePrepare) beforePrepare(out.prepares);
        int32_t r = TevraPagePrepare(job_);
        ++out.prepares;
        if (r != TevraScan) {
            out = {r, out.prepares, false};
            break;
        }
        // The side asked for is the one named now; the finish moves it on.
        PageKey key{Get(TevraTagBatch), Get(TevraTagPage)};
        simscan::Scanner::Scan scan = scanner_.Acquire();
        ++scans;
        asked.push_back(key);
        if (scan.scanned) lastScanned_ = scan.side.sheet;
        TevraPageCheck(job_, scan.status);
        bool filed = scan.status == 0 && scan.scanned;
        if (filed) filed_[key] = scan.side;
        int32_t f = TevraPageFinish(job_);
        // The finish settles the side's number: what it reports about the
        // side comes before the side counts as filed.
        if (filed) filedAt_[key] = events_++;
        if (filed && f < 0) unsettled_ = key;
        if (f != 0) out = {f, out.prepares, false};
    }
    nextKey_ = {Get(TevraTagBatch), Get(TevraTagPage)};
    return out;
}

// The sheet dialog's Continue, as far as the job and the driver see it.
int32_t SimHost::Continue(int32_t page, int32_t pagesToScan)
{
    DriverSet(TagPageCount, pagesToScan >= 2 ? pagesToScan : 0);
    DriverSet(TagScanAhead, plan_.scanAhead ? 1 : 0);
    DriverSet(TagPaperSource, plan_.method == Method::DoubleSided ? PaperSourceDuplex : PaperSourceFeeder);
    DriverSet(TagBatchDetect, plan_.batchDetect);
    Set(TevraTagPagesToScan, pagesToScan);
    Set(TevraTagUseFeeder, 1);
    Set(TevraTagPage, page);
    return TevraScan;
}

// The stack lies turned over for its backs pass; an operator told to stop
// there does so once, and starts the pass at the next Run.
int32_t SimHost::StartBacks(int32_t back, int32_t count, bool& stop)
{
    phase_ = Phase::Backs;
    if (!stop) return Continue(back, count);
    stop = false;
    held_ = {back, count};
    holding_ = true;
    return TevraStop;
}

int32_t SimHost::StartStack()
{
    if (nextStack_ >= plan_.stacks.size()) return TevraStop;
    count_ = nextStack_ < plan_.counts.size() ? plan_.counts[nextStack_] : 0;
    scanner_.Load(plan_.stacks[nextStack_++]);
    return StartFronts(Get(TevraTagNext));
}

int32_t SimHost::StartFronts(int32_t next)
{
    phase_ = Phase::Fronts;
    counted_ = count_ > 0;
    return Continue(next, counted_ ? count_ : -1);
}

int32_t SimHost::Operate()
{
    int32_t page = Get(TevraTagPage), next = Get(TevraTagNext), stop = Get(TevraTagStop);
    int32_t rescan = rescan_;
    rescan_ = 0;

    if (holding_) {
        holding_ = false;
        return Continue(held_.first, held_.second);
    }

    // A rescan the library agreed to: square the paper up for it.
    if (rescan == StatusExtraPages && page == next && page == 1 - stop) {
        GatherStack();
        scanner_.Restack(false);
        return StartFronts(next);
    }
    if (rescan == StatusMissingPages && page <= 0) {
        GatherStack();
        scanner_.Restack(true);
        phase_ = Phase::Backs;
        return Continue(page, stop - page);
    }

    if (phase_ == Phase::Fronts && counted_) {
        // The count is done: the rest of the pile goes aside.  A sheet the
        // scanner has already pulled in stays where the operator cannot reach.
        scanner_.TakeFromFeeder();
        counted_ = false;
    }
    bool paperLeft = scanner_.FeederCount() != 0 || scanner_.PaperInPath();
    bool fed = !scanner_.Output().empty();
    switch (phase_) {
    case Phase::Idle:
        return StartStack();
    case Phase::Fronts:
        if (plan_.method == Method::Turnover && fed) {
            // A stopping separator ended the fronts: the sheets fed so far
            // are the stack, the rest in the feeder the next one.
            bool split = paperLeft;
            if (paperLeft) {
                std::vector<simscan::Sheet> feeder = scanner_.TakeFromFeeder();
                rest_.insert(rest_.begin(), feeder.begin(), feeder.end());
            }
            // Backs last sheet first; mode 3 has already moved Page there.
            int32_t back = page > 0 ? 1 - page : page;
            TurnOver();
            return StartBacks(back, stop - back, split && stopAtSplit ? stopAtSplit : stopAtTurnover);
        }
        if (paperLeft) return Continue(next, -1);   // stopped at a separator: go on
        scanner_.TakeOut();
        return StartStack();
    case Phase::Backs:
        if (page == next && page == 1 - stop) {
            // Sheets put out unscanned at the turn belong to the next stack,
            // ahead of those set aside.
            std::vector<simscan::Sheet> tray = scanner_.TakeOut(), ejected;
            for (const simscan::Sheet& sheet : tray)
                if (std::find(turned_.begin(), turned_.end(), sheet.id) == turned_.end()) ejected.push_back(sheet);
            rest_.insert(rest_.begin(), ejected.begin(), ejected.end());
            if (rest_.empty()) return StartStack();
            scanner_.Load(rest_);
            rest_.clear();
            return StartFronts(next);
        }
        return TevraStop;   // the operator has lost track of the stack
    }
    return TevraStop;
}

// Separator sheets are only special to an operator whose job detects them.
bool SimHost::Detects() const
{
    int32_t mode = plan_.batchDetect & 0xFFFF;
    return mode >= 1 && mode <= 6 && Get(TevraTagBatchDetectEnabled) != 0;
}

// For a rescan: the sheets of the stack go back into the feeder; a sheet
// put out unscanned at the turn is not one of them, it goes with the next
// stack.
void SimHost::GatherStack()
{
    if (turned_.empty()) return;
    std::vector<simscan::Sheet> all = scanner_.TakeOut(), stack, other;
    for (const simscan::Sheet& sheet : all)
        (std::find(turned_.begin(), turned_.end(), sheet.id) != turned_.end() ? stack : other).push_back(sheet);
    rest_.insert(rest_.begin(), other.begin(), other.end());
    scanner_.Load(stack);
}

// The output tray turned over whole for the backs pass, as the sheets lie,
// double feeds, separators and all.
void SimHost::TurnOver()
{
    turned_.clear();
    for (const simscan::Sheet& sheet : scanner_.Output()) turned_.push_back(sheet.id);
    scanner_.TurnOver();
}

LONG WINAPI SimHost::Sheet(TevraJob* job)
{
    SimHost* h = live_;
    if (++h->sheetCalls > h->maxSheetCalls) return TevraStop;
    if (h->sheetCalls == h->stopAtSheetCall) {
        EXPECT_EQ(0, TevraPageSaveState(job, h->stateFile.c_str(), nullptr));
        h->stopped = true;
        return TevraStop;
    }
    return h->Operate();
}

SimHost::Outcome SimHost::Resume(int maxPrepares)
{
    NewJob();
    EXPECT_EQ(0, TevraPageLoadState(job_, stateFile.c_str(), nullptr));
    return Run(maxPrepares);
}

LONG WINAPI SimHost::Error(TevraJob* job)
{
    SimHost* h = live_;
    LONG status = 0;
    TevraTagGet(job, TevraTagStatus, &status);
    h->errors.push_back(status);
    int32_t a = h->answer ? h->answer(status) : DefaultAnswer(status);
    if (static_cast<int>(h->errors.size()) > h->maxReports) a = -1;
    h->answers.push_back(a);
    if (a == TevraContinue && h->firstIgnored_ < 0) h->firstIgnored_ = h->events_;
    ++h->events_;
    if (a == TevraRetry && (status == StatusExtraPages || status == StatusMissingPages)) h->rescan_ = status;
    return a;
}

void SimHost::Delete(LONG op, LONG first, LONG last)
{
    if (op != RescanOpDelete) return;
    int32_t batch = Get(TevraTagBatch);
    deletions.push_back({batch, first, last});
    for (int32_t n = std::min(first, last); n <= std::max(first, last); ++n) filed_.erase({batch, n});
}

LONG WINAPI SimHost::Range(LONG op, LONG first, LONG last)
{
    live_->Delete(op, first, last);
    return 0;
}

LONG WINAPI SimHost::RangeJob(TevraJob* job, LONG op, LONG first, LONG last)
{
    EXPECT_EQ(job, live_->job_);
    live_->Delete(op, first, last);
    return 0;
}

std::map<PageKey, simscan::Side> SimHost::Expected(const JobPlan& plan, int32_t batchDetectEnabled)
{
    int32_t mode = plan.batchDetect & 0xFFFF;
    bool detect = batchDetectEnabled != 0 && mode >= 1 && mode <= 6;
    bool frontsEnd = (plan.mode == 1 || plan.mode == 3) && plan.front > 0;
    std::map<PageKey, simscan::Side> out;
    int32_t batch = 1, n = 1;
    for (size_t i = 0; i < plan.stacks.size(); ++i) {
        size_t count = i < plan.counts.size() && plan.counts[i] > 0 ? plan.counts[i] : plan.stacks[i].size();
        for (size_t k = 0; k < count && k < plan.stacks[i].size(); ++k) {
            const simscan::Sheet& s = plan.stacks[i][k];
            if (s.separator && detect) {
                // A separator opens the next batch; it keeps a number only
                // when the numbering runs on across it.
                ++batch;
                n = plan.batchOptions & 1 ? n + 1 : 1;
                continue;
            }
            if (frontsEnd && n >= plan.front) return out;
            out[{batch, n}] = {s.id, false, s.separator};
            if (plan.method != Method::FrontsOnly) out[{batch, -n}] = {s.id, true, s.separator};
            ++n;
        }
    }
    return out;
}

std::vector<SimHost::Problem> SimHost::Problems(const std::map<PageKey, simscan::Side>& expected, bool complete) const
{
    std::vector<Problem> problems;
    for (const auto& f : filed_) {
        if (f.second.separator && expected.find(f.first) == expected.end()) continue;
        if (f.first == unsettled_) continue;   // its finish gave up: the host was told
        // A separator's side under the number the job was to ask for again.
        if (f.second.separator && f.first == nextKey_) continue;
        auto e = expected.find(f.first);
        std::ostringstream os;
        if (e == expected.end())
            os << KeyText(f.first) << " holds " << f.second << ", no side belongs there";
        else if (e->second != f.second)
            os << KeyText(f.first) << " holds " << f.second << ", should hold " << e->second;
        else
            continue;
        problems.push_back({f.first, false, os.str()});
    }
    if (!complete) return problems;
    for (const auto& e : expected) {
        if (filed_.find(e.first) != filed_.end()) continue;
        std::ostringstream os;
        os << e.second << " missing (" << KeyText(e.first) << ")";
        problems.push_back({e.first, true, os.str()});
    }
    return problems;
}

std::vector<std::string> SimHost::Check(const std::map<PageKey, simscan::Side>& expected, bool complete) const
{
    std::vector<std::string> out;
    for (const Problem& p : Problems(expected, complete)) out.push_back(p.text);
    return out;
}

std::vector<std::string> SimHost::CheckTold(const std::map<PageKey, simscan::Side>& expected, bool complete) const
{
    std::vector<std::string> out;
    for (const Problem& p : Problems(expected, complete)) {
        if (firstIgnored_ >= 0 && (p.missing || filedAt_.at(p.key) > firstIgnored_)) continue;
        out.push_back(p.text);
    }
    return out;
}
