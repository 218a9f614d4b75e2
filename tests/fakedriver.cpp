// fakedriver.cpp - the scriptable driver behind FakeDriver::Pipe().
#include "fakedriver.h"
#include <string.h>

// gtest and gmock print a DriverCall through this when a traffic comparison fails; without it the
// message would show raw bytes.
std::ostream& operator<<(std::ostream& os, const DriverCall& c)
{
    return os << "{msg " << c.msg << ", tag " << c.tag << ", arg " << c.arg << "}";
}

DriverCall Get(int32_t tag) { return {MsgGetTag, tag, 0}; }
DriverCall Set(int32_t tag, int32_t value) { return {MsgSetTag, tag, value}; }
DriverCall Count(int32_t tag) { return {MsgGetChoiceCount, tag, 0}; }
// Tag and index stay apart here, as Handle logs them after splitting the tag word.
DriverCall Choice(int32_t tag, int32_t index) { return {MsgGetChoice, tag, index}; }
DriverCall PaperStatus() { return {MsgPaperStatus, 1, 0}; }
DriverCall ResetFeeder() { return {MsgResetFeeder, 0, 0}; }
DriverCall ScannerName() { return {MsgGetScannerName, ScannerNameTag, 0}; }

FakeDriver::FakeDriver()
{
    pipe_.Entry = &FakeDriver::Entry;
    pipe_.Reserved = 0x5A5A5A5A;
    // Entry casts this word back to the object, so the pipe is usable only while this FakeDriver
    // lives at the same address.
    pipe_.Context = reinterpret_cast<LONG_PTR>(this);
}

int32_t FakeDriver::Tag(int32_t tag) const
{
    auto it = tags_.find(tag);
    return it == tags_.end() ? 0 : it->second;
}

// Replaces whatever is still queued but keeps lastPaper_, so an empty list goes on answering the
// status handed out last.
void FakeDriver::SetPaperStatus(std::vector<int32_t> statuses)
{
    paper_.assign(statuses.begin(), statuses.end());
}

void FakeDriver::SetScannerName(const std::string& name, bool terminated)
{
    name_ = name;
    nameTerminated_ = terminated;
}

// Rules are tried in the order they were added, so an older match is used up before a newer one
// applies. times is Forever or at least 1, as Failing lowers it before testing for 0.
void FakeDriver::FailNext(int32_t msg, int32_t rc, int32_t tag, int times)
{
    failures_.push_back({msg, tag, rc, times});
}

void FakeDriver::Lack(int32_t tag, int32_t rc)
{
    for (int32_t msg : {MsgGetTag, MsgSetTag, MsgGetChoiceCount, MsgGetChoice}) FailAlways(msg, rc, tag);
}

std::vector<DriverCall> FakeDriver::CallsOf(int32_t msg) const
{
    std::vector<DriverCall> out;
    for (const DriverCall& c : calls_)
        if (c.msg == msg) out.push_back(c);
    return out;
}

bool FakeDriver::Failing(int32_t msg, int32_t tag, int32_t* rc)
{
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (it->msg != msg || (it->tag != AnyTag && it->tag != tag)) continue;
        *rc = it->rc;
        // Erasing invalidates the iterator, which is why the function returns straight after.
        if (it->times != Forever && --it->times == 0) failures_.erase(it);
        return true;
    }
    return false;
}

// Scribbles over the answer of a read that fails.
int32_t FakeDriver::Fail(int32_t msg, LONG_PTR value, int32_t rc) const
{
    if (!value) return rc;
    // Only reads carry an address in value; MsgSetTag carries a number there, which must not be
    // written through.
    if (msg == MsgGetScannerName)
        memset(reinterpret_cast<char*>(value), 'X', ScannerNameSize);
    else if (msg == MsgGetTag || msg == MsgGetChoiceCount || msg == MsgGetChoice || msg == MsgPaperStatus)
        *reinterpret_cast<int32_t*>(value) = poison_;
    return rc;
}

LONG WINAPI FakeDriver::Entry(LONG_PTR context, LONG msg, LONG tag, LONG_PTR value)
{
    return reinterpret_cast<FakeDriver*>(context)->Handle(msg, tag, value);
}

int32_t FakeDriver::Handle(int32_t msg, int32_t tagWord, LONG_PTR value)
{
    DriverCall call{msg, tagWord, 0};
    if (msg == MsgSetTag) call.arg = static_cast<int32_t>(value);   // a number
    if (msg == MsgGetChoice) {
        call.tag = tagWord & 0xFFFF;
        // Shifting unsigned keeps the index from going negative, so the bounds check below needs
        // only an upper limit. A tag word of 0x00020005 gives tag 5, index 2.
        call.arg = static_cast<int32_t>(static_cast<uint32_t>(tagWord) >> 16);
    }
    calls_.push_back(call);
    // The hook may still change tags or add failures that affect this very call.
    if (OnCall) OnCall(call);

    int32_t rc = 0;
    // Checked before the switch, so a failed write is logged but leaves tags_ unchanged.
    if (Failing(msg, call.tag, &rc)) return Fail(msg, value, rc);

    int32_t* answer = reinterpret_cast<int32_t*>(value);
    switch (msg) {
    case MsgGetTag:
        *answer = Tag(call.tag);
        return 0;
    case MsgSetTag:
        tags_[call.tag] = call.arg;
        return 0;
    case MsgGetChoiceCount: {
        // An override wins even without a list. With count 3 over a list of two, asking for index
        // 2 fails with -1.
        auto over = countOverride_.find(call.tag);
        auto list = choices_.find(call.tag);
        *answer = over != countOverride_.end() ? over->second
                : list != choices_.end() ? static_cast<int32_t>(list->second.size()) : 0;
        return 0;
    }
    case MsgGetChoice: {
        auto list = choices_.find(call.tag);
        if (list == choices_.end() || call.arg >= static_cast<int32_t>(list->second.size()))
            return Fail(msg, value, -1);
        *answer = list->second[call.arg];
        return 0;
    }
    case MsgPaperStatus:
        if (!paper_.empty()) {
            lastPaper_ = paper_.front();
            // The last status stays queued: {1, 2} answers 1, 2, 2 and so on.
            if (paper_.size() > 1) paper_.pop_front();
        }
        *answer = lastPaper_;
        return 0;
    case MsgResetFeeder:
        return 0;
    case MsgGetScannerName: {
        char* buffer = reinterpret_cast<char*>(answer);
        memset(buffer, 'X', ScannerNameSize);
        // A name that fills the buffer leaves no room for the terminator, so it goes out
        // unterminated whatever nameTerminated_ says.
        size_t n = name_.size() < ScannerNameSize ? name_.size() : ScannerNameSize;
        memcpy(buffer, name_.data(), n);
        if (nameTerminated_ && n < ScannerNameSize) buffer[n] = '\0';
        return 0;
    }
    default:
        return -1;
    }
}
