// fakedriver.h - a scriptable scanner driver for the tests: a table of tag
// values, allowed-value lists, scripted paper statuses, failures injected per
// message and tag, a scanner name, and a log of every call.  A failed read
// leaves garbage in its answer word, as real drivers may: the library must
// never use it.
#ifndef FAKEDRIVER_H
#define FAKEDRIVER_H

#include <stdint.h>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>
#include "tevra.h"

// One call as the driver saw it.  `arg` is the written value for MsgSetTag,
// the index for MsgGetChoice (whose `tag` is then the low 16 bits of the tag
// word), and 0 for every read.
struct DriverCall {
    int32_t msg, tag, arg;
    bool operator==(const DriverCall& o) const { return msg == o.msg && tag == o.tag && arg == o.arg; }
};
std::ostream& operator<<(std::ostream& os, const DriverCall& c);

// Shorthands for expected traffic tables.
DriverCall Get(int32_t tag);
DriverCall Set(int32_t tag, int32_t value);
DriverCall Count(int32_t tag);
DriverCall Choice(int32_t tag, int32_t index);
DriverCall PaperStatus();
DriverCall ResetFeeder();
DriverCall ScannerName();

class FakeDriver {
public:
    static constexpr int32_t AnyTag = 0x7FFFFFFF;
    static constexpr int32_t Forever = -1;

    FakeDriver();
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    DriverPipe* Pipe() { return &pipe_; }

    // Tags: unknown tags read as 0 and succeed; writes update the table.
    void SetTag(int32_t tag, int32_t value) { tags_[tag] = value; }
    int32_t Tag(int32_t tag) const;
    // Allowed values of a tag, index 0 first.  A tag without a list answers
    // count 0.
    void SetChoices(int32_t tag, std::vector<int32_t> values) { choices_[tag] = std::move(values); }
    // Overrides the count reported for a tag (the list itself is unchanged).
    void SetChoiceCount(int32_t tag, int32_t count) { countOverride_[tag] = count; }
    // Paper statuses handed out in turn; the last one repeats.
    void SetPaperStatus(std::vector<int32_t> statuses);
    void SetScannerName(const std::string& name, bool terminated = true);

    // The next `times` calls of msg (for that tag, or any) fail with rc.
    void FailNext(int32_t msg, int32_t rc, int32_t tag = AnyTag, int times = 1);
    void FailAlways(int32_t msg, int32_t rc, int32_t tag = AnyTag) { FailNext(msg, rc, tag, Forever); }
    void ClearFailures() { failures_.clear(); }
    // A driver without the tag: every read, write, count and choice of it
    // fails with rc, as drivers answer a tag they cannot do.
    void Lack(int32_t tag, int32_t rc = -1);
    // What a failed read leaves in its answer word (every bit set unless a
    // test picks a value); a failed name read leaves an unterminated buffer.
    void SetPoison(int32_t value) { poison_ = value; }

    // Called after every call is logged, before it is answered.
    std::function<void(const DriverCall&)> OnCall;

    const std::vector<DriverCall>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // Calls of one message only (e.g. every MsgSetTag).
    std::vector<DriverCall> CallsOf(int32_t msg) const;

private:
    struct Failure { int32_t msg, tag, rc; int times; };
    static LONG WINAPI Entry(LONG_PTR context, LONG msg, LONG tag, LONG_PTR value);
    int32_t Handle(int32_t msg, int32_t tagWord, LONG_PTR value);
    bool Failing(int32_t msg, int32_t tag, int32_t* rc);
    int32_t Fail(int32_t msg, LONG_PTR value, int32_t rc) const;

    DriverPipe pipe_;
    std::map<int32_t, int32_t> tags_;
    std::map<int32_t, std::vector<int32_t>> choices_;
    std::map<int32_t, int32_t> countOverride_;
    std::deque<int32_t> paper_;
    int32_t lastPaper_ = 2;
    std::string name_ = "Fake Scanner";
    bool nameTerminated_ = true;
    int32_t poison_ = -1;
    std::vector<Failure> failures_;
    std::vector<DriverCall> calls_;
};

#endif
