// simscan.cpp - the simulated scanner: driver messages, the paper model and
// the operator's moves (see simscan.h for the model).
#include "simscan.h"
#include <string.h>
#include <algorithm>

namespace simscan {

namespace {

// The tags the simulated driver knows; every other tag fails.
struct TagRow { int32_t tag; bool writable; };
// tag                 host may write
const TagRow kTags[] = {
    { TagCapabilities,   false },
    { TagScanAhead,      true },
    { TagPaperSource,    true },
    { TagPageCount,      true },
    { TagBatchDetect,    true },
    { TagSeparatorFound, true },
};

// Looks a tag up in kTags and answers null for a tag that is not there. Callers turn that null
// into ErrUnknownTag.
const TagRow* FindTag(int32_t tag)
{
    for (const TagRow& row : kTags)
        if (row.tag == tag) return &row;
    return nullptr;
}

// How each paper source feeds.
enum class Path { Flatbed, Feeder, Duplex, Auto };
struct SourceRow { int32_t source; Path path; };
// source                   paper path
const SourceRow kSources[] = {
    { PaperSourceAuto,         Path::Auto },
    { PaperSourceTransparency, Path::Flatbed },
    { PaperSourceFlatbed,      Path::Flatbed },
    { PaperSourceFeeder,       Path::Feeder },
    { PaperSourceDuplex,       Path::Duplex },
    { PaperSourceFeeder5,      Path::Duplex },
    { PaperSourceFeeder6,      Path::Feeder },
};

// On an unknown source *path keeps what the caller put in it, so the result must be checked before
// the path is used.
bool PathOf(int32_t source, Path* path)
{
    for (const SourceRow& row : kSources)
        if (row.source == source) { *path = row.path; return true; }
    return false;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Side& s)
{
    return os << (s.back ? "back " : "front ") << s.sheet << (s.separator ? " (separator)" : "");
}

// Ids run upwards from first: Sheets(3, 3, {4}) gives 3, 4 as a separator, and 5. A count of 0
// gives an empty stack.
std::vector<Sheet> Sheets(int first, int count, std::vector<int> separators)
{
    std::vector<Sheet> out;
    for (int id = first; id < first + count; ++id)
        out.push_back({id, std::find(separators.begin(), separators.end(), id) != separators.end()});
    return out;
}

Scanner::Scanner() : Scanner(Config()) {}

Scanner::Scanner(const Config& config) : name_(config.name), lacks_(config.lacks)
{
    pipe_.Entry = &Scanner::Entry;
    pipe_.Reserved = 0;
    // Entry casts this address back to the object, so the Scanner must stay where it was built
    // while a host holds the pipe.
    pipe_.Context = reinterpret_cast<LONG_PTR>(this);
    tags_[TagCapabilities] = config.capabilities;
    tags_[TagScanAhead] = 0;
    tags_[TagPaperSource] = config.paperSource;
    tags_[TagPageCount] = 0;
    tags_[TagBatchDetect] = 0;
    tags_[TagSeparatorFound] = 0;
    // These lists answer the choice messages and also limit WriteTag. An empty list means any
    // value is taken, not none.
    choices_[TagPaperSource] = config.paperSources;
    choices_[TagBatchDetect] = config.batchModes;
    choices_[TagScanAhead] = config.scanAhead;
    choices_[TagPageCount] = config.pageCounts;
}

int32_t Scanner::Tag(int32_t tag) const
{
    auto it = tags_.find(tag);
    return it == tags_.end() ? 0 : it->second;
}

void Scanner::FailNext(int32_t msg, int32_t rc, int32_t tag, int times)
{
    failures_.push_back({msg, tag, rc, times});
}

// Entries are tried in the order they were added and the first match wins. AnyTag in an entry
// matches whatever tag the call carries.
bool Scanner::Failing(int32_t msg, int32_t tag, int32_t* rc)
{
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (it->msg != msg || (it->tag != AnyTag && it->tag != tag)) continue;
        *rc = it->rc;
        // An entry added with times 2 drops to 1 on the first match and is erased on the second.
        // The erase invalidates the iterator, which is harmless only because the function returns
        // at once.
        if (it->times != Forever && --it->times <= 0) failures_.erase(it);
        return true;
    }
    return false;
}

bool Scanner::Lacks(int32_t tag) const
{
    return std::find(lacks_.begin(), lacks_.end(), tag) != lacks_.end();
}

// With poisoning on, a failed read also overwrites the int32_t answer, so a caller that ignores rc
// picks up poison_. MsgGetScannerName is left out of the list because its value points to a
// character buffer.
int32_t Scanner::Fail(int32_t msg, LONG_PTR value, int32_t rc) const
{
    bool read = msg == MsgGetTag || msg == MsgGetChoiceCount || msg == MsgGetChoice || msg == MsgPaperStatus;
    if (poisoned_ && read && value) *reinterpret_cast<int32_t*>(value) = poison_;
    return rc;
}

LONG WINAPI Scanner::Entry(LONG_PTR context, LONG msg, LONG tag, LONG_PTR value)
{
    return reinterpret_cast<Scanner*>(context)->Handle(msg, tag, value);
}

int32_t Scanner::WriteTag(int32_t tag, int32_t value)
{
    const TagRow* row = FindTag(tag);
    if (!row) return ErrUnknownTag;
    if (!row->writable) return ErrReadOnly;
    // operator[] adds an empty list for a tag that has none, such as TagSeparatorFound, and so
    // leaves it unrestricted.
    const std::vector<int32_t>& allowed = choices_[tag];
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), value) == allowed.end())
        return ErrNotAllowed;
    if (tag == TagPageCount) {
        if (value < 0) return ErrNotAllowed;
        // A page count of 0 means no limit and is kept as -1: Acquire counts down only above 0,
        // and FinishFeed stops pulling ahead only at exactly 0.
        pagesLeft_ = value == 0 ? -1 : value;
    }
    tags_[tag] = value;
    return 0;
}

int32_t Scanner::Handle(int32_t msg, int32_t tagWord, LONG_PTR value)
{
    Call call{msg, tagWord, 0};
    if (msg == MsgSetTag) call.arg = static_cast<int32_t>(value);
    // MsgGetChoice packs the tag into the low 16 bits and the index into the high 16: 0x00020101
    // is tag 0x0101, index 2. Shifting as unsigned keeps the index from going negative, so the
    // range check below needs only an upper bound.
    if (msg == MsgGetChoice) {
        call.tag = tagWord & 0xFFFF;
        call.arg = static_cast<int32_t>(static_cast<uint32_t>(tagWord) >> 16);
    }
    // Logged before any check, so calls that fail are in the record too.
    calls_.push_back(call);

    int32_t rc = 0;
    if (Failing(msg, call.tag, &rc)) return Fail(msg, value, rc);
    bool tagMessage = msg == MsgGetTag || msg == MsgSetTag || msg == MsgGetChoiceCount || msg == MsgGetChoice;
    if (tagMessage && Lacks(call.tag)) return Fail(msg, value, ErrUnknownTag);

    // Set and reset are handled before the null check because neither uses value as an address;
    // for a set it is the new value itself, and 0 is legal.
    if (msg == MsgSetTag) return WriteTag(call.tag, call.arg);
    if (msg == MsgResetFeeder) {
        EjectPath();
        return 0;
    }

    int32_t* answer = reinterpret_cast<int32_t*>(value);
    if (!answer) return ErrNoAnswer;
    switch (msg) {
    case MsgGetTag:
        if (!FindTag(call.tag)) return ErrUnknownTag;
        *answer = Tag(call.tag);
        return 0;
    case MsgGetChoiceCount: {
        if (!FindTag(call.tag)) return ErrUnknownTag;
        *answer = static_cast<int32_t>(choices_[call.tag].size());
        return 0;
    }
    case MsgGetChoice: {
        if (!FindTag(call.tag)) return ErrUnknownTag;
        const std::vector<int32_t>& list = choices_[call.tag];
        if (call.arg >= static_cast<int32_t>(list.size())) return ErrNoChoice;
        *answer = list[call.arg];
        return 0;
    }
    case MsgPaperStatus:
        if (!(Tag(TagCapabilities) & CapPaperSensing)) {
            *answer = 0;   // the sensor is not there: the status says nothing
            return 0;
        }
        // A sheet pulled in ahead is paper still to scan.
        *answer = feeder_.empty() && pending_.empty() ? PaperFeederEmpty : PaperPresentBit;
        return 0;
    case MsgGetScannerName: {
        char* buffer = reinterpret_cast<char*>(answer);
        // Longer names are cut to leave room for the terminator, so at most ScannerNameSize bytes
        // are written.
        size_t n = std::min(name_.size(), static_cast<size_t>(ScannerNameSize - 1));
        memcpy(buffer, name_.data(), n);
        buffer[n] = '\0';
        return 0;
    }
    default:
        return ErrUnknownMessage;
    }
}

// Auto counts as single-sided here, even when Acquire resolves it to the feeder.
bool Scanner::DoubleSided() const
{
    Path path = Path::Feeder;
    return PathOf(Tag(TagPaperSource), &path) && path == Path::Duplex;
}

// The far face is the opposite of the one facing up: a sheet lying back up shows its back near and
// its front far.
Side Scanner::FaceOf(const Lying& l, bool farFace) const
{
    return {l.sheet.id, l.backUp != farFace, l.sheet.separator};
}

// Call it only with pending_ empty. path_ is then empty as well, and the assign below would
// otherwise lose the sheets in it.
bool Scanner::PullFeed()
{
    if (feeder_.empty()) return false;
    path_.assign(1, feeder_.front());
    feeder_.pop_front();
    // The match is on sheet and face up, so a double feed armed for the front does not go off once
    // the stack is turned over.
    auto armed = std::find(doubleFeeds_.begin(), doubleFeeds_.end(),
                           std::make_pair(path_[0].sheet.id, path_[0].backUp));
    if (armed != doubleFeeds_.end()) {
        doubleFeeds_.erase(armed);   // spent on this feed, even with no sheet below
        if (!feeder_.empty()) {
            path_.push_back(feeder_.front());
            feeder_.pop_front();
        }
    }
    // The head sees the face of the first sheet; a double-sided source also
    // sees the far face of the last one.  Faces between them stay hidden.
    pending_.assign(1, FaceOf(path_.front(), false));
    // If sheets 4 and 5 feed together front up, a duplex source delivers front 4 and back 5; back
    // 4 and front 5 are never seen. With one sheet, both faces are its own.
    if (DoubleSided()) pending_.push_back(FaceOf(path_.back(), true));
    ++feeds_;
    return true;
}

// Runs once the last side of a feed is gone. Every sheet in the path counts for the separator
// flag, including one whose face stayed hidden in a double feed.
void Scanner::FinishFeed()
{
    bool separator = false;
    for (const Lying& l : path_) {
        separator = separator || l.sheet.separator;
        output_.push_back(l);
    }
    path_.clear();
    if (separator && (Tag(TagBatchDetect) & 0xFFFF) != 0) tags_[TagSeparatorFound] = 1;
    // Pulls one feed ahead at most, since PullFeed does not come back here. path_ must be cleared
    // before this.
    if (Tag(TagScanAhead) != 0 && pagesLeft_ != 0) PullFeed();
}

// Queued failures come first, one per call, and move no paper. After that the paper source decides
// between flatbed and feeder.
Scanner::Scan Scanner::Acquire()
{
    if (!acquireFailures_.empty()) {
        int32_t status = acquireFailures_.front();
        acquireFailures_.pop_front();
        return {status, {}, false};
    }
    Path path = Path::Feeder;
    if (!PathOf(Tag(TagPaperSource), &path)) return {ScanNoSource, {}, false};
    if (path == Path::Auto)
        path = !feeder_.empty() || !pending_.empty() ? Path::Feeder : Path::Flatbed;

    // The flatbed sheet stays in place, so each call scans it again, and the page count is not
    // touched.
    if (path == Path::Flatbed) {
        if (!flatbedLoaded_) return {ScanNoPaper, {}, false};
        Side side = FaceOf(flatbed_, false);
        auto repeat = repeats_.find(side.sheet);
        if (repeat != repeats_.end()) {
            int32_t status = repeat->second;
            repeats_.erase(repeat);
            return {status, side, true};
        }
        if (side.separator && (Tag(TagBatchDetect) & 0xFFFF) != 0) tags_[TagSeparatorFound] = 1;
        return {0, side, true};
    }

    // A page count that has run out does not stop this pull; it only ends scanning ahead.
    if (pending_.empty() && !PullFeed()) return {ScanNoPaper, {}, false};
    Side side = pending_.front();
    auto repeat = repeats_.find(side.sheet);
    if (repeat != repeats_.end()) {
        // The sheet is held back, so the same side comes again.
        int32_t status = repeat->second;
        repeats_.erase(repeat);
        return {status, side, true};
    }
    pending_.pop_front();
    // Counted before FinishFeed, so that the last page wanted does not pull another sheet in: with
    // 1 left it becomes 0 and the feeder stays still.
    if (pagesLeft_ > 0) --pagesLeft_;
    if (pending_.empty()) FinishFeed();
    return {0, side, true};
}

void Scanner::Load(const std::vector<Sheet>& sheets)
{
    for (const Sheet& s : sheets) feeder_.push_back({s, false});
}

// Pushing to the front one by one reverses the stack as turning it by hand does: output 1, 2, 3
// front up feeds again as 3, 2, 1 back up, ahead of whatever is still in the feeder.
void Scanner::TurnOver()
{
    for (const Lying& l : output_) feeder_.push_front({l.sheet, !l.backUp});
    output_.clear();
}

void Scanner::Reload()
{
    // Walking backwards keeps the order: output 1, 2, 3 feeds again as 1, 2, 3, same face up.
    for (auto it = output_.rbegin(); it != output_.rend(); ++it) feeder_.push_front(*it);
    output_.clear();
}

// Takes the sheet and all that came out after it: with output 1, 2, 3, 4, asking for 3 puts 3 and
// 4 on top of the feeder and leaves 1 and 2. False means the sheet is not in the output, and
// nothing moves.
bool Scanner::FeedAgain(int sheetId)
{
    auto from = std::find_if(output_.begin(), output_.end(), [sheetId](const Lying& l) { return l.sheet.id == sheetId; });
    if (from == output_.end()) return false;
    feeder_.insert(feeder_.begin(), from, output_.end());
    output_.erase(from, output_.end());
    return true;
}

// Rebuilds one stack by id, descending when the backs are up, as a turned stack lies. Sheets in
// the paper path are not part of it, because TakeOut leaves them there.
void Scanner::Restack(bool backs)
{
    std::vector<Sheet> all = TakeOut();
    std::sort(all.begin(), all.end(), [backs](const Sheet& a, const Sheet& b) {
        return backs ? a.id > b.id : a.id < b.id;
    });
    for (const Sheet& s : all) feeder_.push_back({s, backs});
}

std::vector<Sheet> Scanner::TakeOut()
{
    std::vector<Sheet> out;
    for (const Lying& l : feeder_) out.push_back(l.sheet);
    for (const Lying& l : output_) out.push_back(l.sheet);
    feeder_.clear();
    output_.clear();
    return out;
}

std::vector<Sheet> Scanner::TakeFromFeeder()
{
    std::vector<Sheet> out;
    for (const Lying& l : feeder_) out.push_back(l.sheet);
    feeder_.clear();
    return out;
}

std::vector<Sheet> Scanner::Output() const
{
    std::vector<Sheet> out;
    for (const Lying& l : output_) out.push_back(l.sheet);
    return out;
}

bool Scanner::Feed()
{
    return !pending_.empty() || PullFeed();
}

// Looks without moving paper. *side is left alone when it answers false.
bool Scanner::NextSide(Side* side) const
{
    if (!pending_.empty()) *side = pending_.front();
    else if (!feeder_.empty()) *side = FaceOf(feeder_.front(), false);
    else return false;
    return true;
}

// Drops a side without counting it as a page or using up a repeat. Dropping the last one still
// finishes the feed, which can set the separator flag and pull the next sheet.
void Scanner::Skip()
{
    if (pending_.empty()) return;
    pending_.pop_front();
    if (pending_.empty()) FinishFeed();
}

// Does not go through FinishFeed, so no separator is flagged and nothing is pulled ahead.
void Scanner::EjectPath()
{
    // Whatever is in the paper path goes out unscanned.
    for (const Lying& l : path_) output_.push_back(l);
    path_.clear();
    pending_.clear();
}

// Goes backwards so the first sheet of a double feed ends on top again. Sides already delivered
// from these sheets will come again at the next feed.
void Scanner::ReturnPath()
{
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) feeder_.push_front(*it);
    path_.clear();
    pending_.clear();
}

void Scanner::PlaceOnFlatbed(const Sheet& sheet, bool back)
{
    flatbed_ = {sheet, back};
    flatbedLoaded_ = true;
}

void Scanner::DoubleFeedAt(int sheetId, bool back)
{
    doubleFeeds_.emplace_back(sheetId, back);
}

// One status per sheet, for whichever side comes first; a second call for the same sheet replaces
// it.
void Scanner::RepeatAt(int sheetId, int32_t status)
{
    repeats_[sheetId] = status;
}

void Scanner::FailAcquire(int32_t status, int times)
{
    for (int i = 0; i < times; ++i) acquireFailures_.push_back(status);
}

}  // namespace simscan
