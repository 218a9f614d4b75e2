// simhost.h - a host running whole jobs on the simulated scanner: the
// calling rhythm (prepare, acquire, page check, finish), an operator in the
// sheet callback who loads, turns over and restacks the paper (a stack
// turned over whole, separators and all; where a stopping separator ended
// the fronts, the sheets still in the feeder are set aside for the next
// stack) and sets the job's tags as the sheet dialog would, error answers
// chosen per status,
// page-range callbacks that delete the host's stored sides, and a check of
// what the job delivered against what the paper really held.  One SimHost
// is live at a time (the callbacks carry no context of their own).
#ifndef SIMHOST_H
#define SIMHOST_H

#include <stdint.h>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "simscan.h"
#include "tagread.h"
#include "tevra.h"

// How the sides of a stack reach the scanner.
enum class Method {
    FrontsOnly,    // single-sided feeder, fronts only
    Turnover,      // single-sided feeder, backs after the operator turns the stack
    DoubleSided,   // paper source 4: both faces per feed
};

struct JobPlan {
    Method method = Method::Turnover;
    std::vector<std::vector<simscan::Sheet>> stacks;
    // Fronts to scan from each stack (the sheet dialog's page count); the
    // operator sets the rest of the stack aside.  Missing or 0: all sheets.
    std::vector<int32_t> counts;
    int32_t mode = 0;              // job tag 20
    int32_t front = 0;             // job tag 19
    int32_t batchDetect = 0;       // what the operator picks for TagBatchDetect
    int32_t batchOptions = 0;      // job tag 29
    bool scanAhead = false;        // the scan-ahead box
    bool plainRescan = false;      // install RescanFn beside RescanJobFn
};

// (batch, signed sheet number) under which the host filed a side.
using PageKey = std::pair<int32_t, int32_t>;

struct Deletion {
    int32_t batch, first, last;
    bool operator==(const Deletion& o) const { return batch == o.batch && first == o.first && last == o.last; }
};
std::ostream& operator<<(std::ostream& os, const Deletion& d);

class SimHost {
public:
    // The job talks to the scanner through `pipe` when one is given (a
    // failing pipe in front of it, say); the operator always reaches the
    // scanner itself.
    SimHost(simscan::Scanner& scanner, const JobPlan& plan, DriverPipe* pipe = nullptr);
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    TevraJob* Job() const { return job_; }
    // The host program starts again: its job is freed and a fresh one set up
    // as at the start, while the operator, the paper and what was filed stay
    // as they are.  A Run then carries on where the operator stopped.
    void NewJob();
    // The operator stops the job at the next turnover of a stack whose
    // fronts a stopping separator ended, the sheets fed already turned over
    // in the feeder, and starts their backs pass at the first sheet callback
    // of the next Run.
    bool stopAtSplit = false;
    // The same at the next turnover of any stack.
    bool stopAtTurnover = false;
    // At this sheet callback (counted over the whole life of the host) the
    // host saves the page state into `stateFile` and stops the job before
    // the operator does anything: a Resume carries on from there.
    int stopAtSheetCall = 0;
    std::string stateFile;

    // A number tag; Pointer reads a pointer-sized tag whole.
    int32_t Get(int32_t tag) const;
    LONG_PTR Pointer(int32_t tag) const;
    void Set(int32_t tag, LONG_PTR value);

    // The operator's answer to each error report, by status; default: 4 to
    // -3, -4 and -5 (retry, rescan), give up on anything else.
    std::function<int32_t(int32_t status)> answer;
    // Runs before each TevraPagePrepare with the number of calls made so far
    // (a place to script driver faults at a chosen point of the job).
    std::function<void(int prepares)> beforePrepare;

    struct Outcome {
        int32_t last;        // 2 (job over), or the negative result that ended it
        int prepares;        // TevraPagePrepare calls
        bool runaway;        // stopped at the call bound
    };
    bool stopped = false;    // the job stopped at stopAtSheetCall
    // Runs the job from TevraStartJob until it ends or maxPrepares is hit.
    Outcome Run(int maxPrepares = 1000);
    // A fresh job loaded from `stateFile`, then Run.
    Outcome Resume(int maxPrepares = 1000);

    // What the host holds after the job: every side it filed, by key.
    const std::map<PageKey, simscan::Side>& Filed() const { return filed_; }
    std::vector<int32_t> errors;        // Status of each error report
    std::vector<int32_t> answers;       // the operator's answer to each
    // Reports and sheet calls beyond these make the operator give up (a
    // library that keeps asking would otherwise never end).
    int maxReports = 1000, maxSheetCalls = 1000;
    std::vector<Deletion> deletions;    // RescanOpDelete ranges, in order
    int sheetCalls = 0;
    int scans = 0;                      // sides acquired (good or not)
    std::vector<PageKey> asked;         // the key of every side acquired, in order

    // Where each side of the plan belongs if the job numbers right.
    static std::map<PageKey, simscan::Side> Expected(const JobPlan& plan, int32_t batchDetectEnabled = 1);
    // Differences between what was filed and what was expected; separator
    // sides are not looked at.  With complete false (a job given up), sides
    // may be missing but none may be filed wrong.
    std::vector<std::string> Check(const std::map<PageKey, simscan::Side>& expected, bool complete = true) const;
    // The same, except that whatever went wrong after the operator ignored
    // a report (answered 5) was told: a side filed wrong counts only when no
    // ignored report came before it was filed, a side missing only when no
    // report was ignored at all.
    std::vector<std::string> CheckTold(const std::map<PageKey, simscan::Side>& expected, bool complete = true) const;

private:
    enum class Phase { Idle, Fronts, Backs };
    struct Problem {
        PageKey key;
        bool missing;
        std::string text;
    };
    std::vector<Problem> Problems(const std::map<PageKey, simscan::Side>& expected, bool complete) const;

    static LONG WINAPI Sheet(TevraJob* job);
    static LONG WINAPI Error(TevraJob* job);
    static LONG WINAPI Range(LONG op, LONG first, LONG last);
    static LONG WINAPI RangeJob(TevraJob* job, LONG op, LONG first, LONG last);
    void Open();
    int32_t Operate();
    int32_t StartStack();
    int32_t StartFronts(int32_t next);
    int32_t Continue(int32_t page, int32_t pagesToScan);
    int32_t StartBacks(int32_t back, int32_t count, bool& stop);
    bool Detects() const;
    void TurnOver();
    void GatherStack();
    void Delete(LONG op, LONG first, LONG last);
    void DriverSet(int32_t tag, int32_t value);

    simscan::Scanner& scanner_;
    JobPlan plan_;
    DriverPipe* pipe_;
    TevraJob* job_ = nullptr;
    std::pair<int32_t, int32_t> held_{0, 0};   // first back and count of a backs pass stopped before it began
    bool holding_ = false;
    Phase phase_ = Phase::Idle;
    size_t nextStack_ = 0;
    int32_t count_ = 0;                // the current stack's page count, 0 all
    bool counted_ = false;             // its fronts are running on that count
    int32_t rescan_ = 0;               // status whose rescan the operator asked for
    std::vector<simscan::Sheet> rest_; // set aside at a stopping separator, the next stack
    std::vector<int> turned_;          // ids of the sheets turned over for the backs pass
    int lastScanned_ = 0;              // sheet of the last side acquired
    PageKey unsettled_{0, 0};          // a side whose finish gave up
    PageKey nextKey_{0, 0};            // the side the job stood on at its end
    std::map<PageKey, simscan::Side> filed_;
    std::map<PageKey, int> filedAt_;   // event count when each key was last filed
    int events_ = 0;                   // sides filed and reports, in turn
    int firstIgnored_ = -1;            // event count of the first answer 5
    static SimHost* live_;
};

#endif
