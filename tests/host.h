// host.h - a scripted host: owns a job on a FakeDriver and installs sheet,
// error and page-range callbacks whose answers the test chooses, so no
// dialog is ever shown.  One Host is live at a time (the callbacks carry no
// context of their own).
#ifndef HOST_H
#define HOST_H

#include <stdint.h>
#include <deque>
#include <functional>
#include <vector>
#include "fakedriver.h"
#include "tagread.h"
#include "tevra.h"

struct RangeCall {
    int32_t op, first, last;
    bool job;   // came through RescanJobFn
    bool operator==(const RangeCall& o) const {
        return op == o.op && first == o.first && last == o.last && job == o.job;
    }
};
std::ostream& operator<<(std::ostream& os, const RangeCall& c);

class Host {
public:
    // A stand-in owner window: scripted callbacks never use it.
    static HWND FakeWindow() { return reinterpret_cast<HWND>(0x1234); }

    explicit Host(FakeDriver& driver, HWND window = FakeWindow());
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    TevraJob* Job() const { return job_; }
    // Gives another job this host's sheet and error callbacks, so a job made
    // some other way (TevraNewJob, a reset) reports here too.
    void Install(TevraJob* job) const;
    // A number tag; Pointer reads a pointer-sized tag (an address, a handle)
    // whole.
    int32_t Get(int32_t tag) const;
    LONG_PTR Pointer(int32_t tag) const;
    void Set(int32_t tag, LONG_PTR value);

    // Answers in turn; the last one repeats.  Defaults: sheet 1, error 5.
    void SheetAnswers(std::vector<int32_t> answers) { sheet_.assign(answers.begin(), answers.end()); }
    void ErrorAnswers(std::vector<int32_t> answers) { error_.assign(answers.begin(), answers.end()); }
    // Runs inside the sheet callback before it answers (an operator's moves).
    std::function<void(TevraJob*)> OnSheet;
    // Runs inside the error callback before it answers.
    std::function<void(TevraJob*)> OnError;

    // Installs RescanFn and/or RescanJobFn; answers keyed by operation are
    // scripted per call in turn (last repeats), default 0.
    void UseRescan(bool plain, bool withJob);
    void RescanAnswers(bool withJob, std::vector<int32_t> answers);

    int sheetCalls = 0;
    std::vector<int32_t> errorStatuses;   // Status seen by each error call
    std::vector<RangeCall> ranges;

private:
    static LONG WINAPI Sheet(TevraJob* job);
    static LONG WINAPI Error(TevraJob* job);
    static LONG WINAPI Range(LONG op, LONG first, LONG last);
    static LONG WINAPI RangeJob(TevraJob* job, LONG op, LONG first, LONG last);
    static int32_t Next(std::deque<int32_t>& q, int32_t fallback);

    TevraJob* job_;
    std::deque<int32_t> sheet_{1}, error_{5};
    std::deque<int32_t> range_{0}, rangeJob_{0};
    static Host* live_;
};

// An address as a tag value: pointer-sized.
template <class T> LONG_PTR Word(T* p) { return reinterpret_cast<LONG_PTR>(p); }

#endif
