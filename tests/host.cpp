// host.cpp - the scripted host's callbacks.
#include "host.h"
#include <gtest/gtest.h>

// Routes the callbacks to their test's Host: Range receives no job, so all four go through this
// pointer. The constructor sets it and the destructor clears it, so a callback may run only
// between the two.
Host* Host::live_ = nullptr;

std::ostream& operator<<(std::ostream& os, const RangeCall& c)
{
    return os << "{" << (c.job ? "job " : "") << "op " << c.op << ", " << c.first << ".." << c.last << "}";
}

Host::Host(FakeDriver& driver, HWND window)
{
    job_ = TevraCreateJob(driver.Pipe(), window);
    EXPECT_NE(job_, nullptr);
    live_ = this;
    Set(TevraTagSheetDlgFn, Word(&Host::Sheet));
    Set(TevraTagErrorDlgFn, Word(&Host::Error));
}

Host::~Host()
{
    TevraFreeJob(job_);
    // A newer Host may have taken over the pointer; destroying the older one must not unhook it.
    if (live_ == this) live_ = nullptr;
}

void Host::Install(TevraJob* job) const
{
    EXPECT_EQ(0, TevraTagSet(job, TevraTagSheetDlgFn, Word(&Host::Sheet)));
    EXPECT_EQ(0, TevraTagSet(job, TevraTagErrorDlgFn, Word(&Host::Error)));
}

int32_t Host::Get(int32_t tag) const
{
    // Keeps only the low 32 bits on 64-bit Windows, so addresses and handles need Pointer.
    return static_cast<int32_t>(Pointer(tag));
}

LONG_PTR Host::Pointer(int32_t tag) const
{
    LONG rc = 0;
    LONG_PTR value = ReadTag(job_, tag, &rc);
    EXPECT_EQ(0, rc) << "tag " << tag;
    return value;
}

void Host::Set(int32_t tag, LONG_PTR value)
{
    EXPECT_EQ(0, TevraTagSet(job_, tag, value)) << "tag " << tag;
}

void Host::UseRescan(bool plain, bool withJob)
{
    // Both tags are written each time, so a false flag removes a callback installed earlier.
    Set(TevraTagRescanFn, plain ? Word(&Host::Range) : 0);
    Set(TevraTagRescanJobFn, withJob ? Word(&Host::RangeJob) : 0);
}

void Host::RescanAnswers(bool withJob, std::vector<int32_t> answers)
{
    (withJob ? rangeJob_ : range_).assign(answers.begin(), answers.end());
}

int32_t Host::Next(std::deque<int32_t>& q, int32_t fallback)
{
    if (q.empty()) return fallback;
    int32_t v = q.front();
    // The last answer is never popped: {1, 2} gives 1, 2, 2 and so on. The fallback serves only an
    // empty script.
    if (q.size() > 1) q.pop_front();
    return v;
}

LONG WINAPI Host::Sheet(TevraJob* job)
{
    Host* h = live_;
    ++h->sheetCalls;
    // Runs before the answer is drawn, so the hook can still change it through SheetAnswers.
    if (h->OnSheet) h->OnSheet(job);
    return Next(h->sheet_, 1);
}

LONG WINAPI Host::Error(TevraJob* job)
{
    Host* h = live_;
    LONG status = 0;
    TevraTagGet(job, TevraTagStatus, &status);
    // Recorded before OnError, whose own tag calls could change the status.
    h->errorStatuses.push_back(status);
    if (h->OnError) h->OnError(job);
    return Next(h->error_, 5);
}

LONG WINAPI Host::Range(LONG op, LONG first, LONG last)
{
    live_->ranges.push_back({op, first, last, false});
    return Next(live_->range_, 0);
}

LONG WINAPI Host::RangeJob(TevraJob* job, LONG op, LONG first, LONG last)
{
    EXPECT_EQ(job, live_->job_);
    live_->ranges.push_back({op, first, last, true});
    return Next(live_->rangeJob_, 0);
}
