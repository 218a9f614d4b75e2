// pipe.cpp - the driver pipe TEVRA talks to: its tags mapped onto the
// source's capabilities.  Reads answer from what the adapter keeps (the
// paper status asks the source); writes are kept and reach the source at
// its next enable, so none of them costs a disable and enable.
#include "adapter.h"

namespace {

constexpr int kMaxChoices = 8;

// Context and a read's value are pointer-sized: addresses in both widths.
template <class T> T* AnswerWord(LONG_PTR value) { return reinterpret_cast<T*>(value); }

// ---- TEVRA's tags ---------------------------------------------------------

int32_t GetCapabilities(TevraTwain* tw, int32_t* v)
{
    // Bit 18 stays clear: with it TEVRA would take paper as present before
    // a stack without asking, and a source enabled on an empty tray only
    // waits.  A feeder always senses paper: where the source cannot, the
    // adapter tells it from the feed.
    *v = (tw->can.feeder ? CapFeeder | CapPaperSensing : 0) | (tw->can.flatbed ? CapFlatbed : 0);
    return 0;
}

int PaperSources(TevraTwain* tw, int32_t* v)
{
    int n = 0;
    if (tw->can.flatbed) v[n++] = PaperSourceFlatbed;
    if (tw->can.feeder) v[n++] = PaperSourceFeeder;
    if (tw->can.duplex) v[n++] = PaperSourceDuplex;
    return n;
}
int32_t GetPaperSource(TevraTwain* tw, int32_t* v) { *v = tw->wanted.paperSource; return 0; }
// Another paper source is another setup of the stack: a lost duplex back
// no longer stands in its way.
int32_t SetPaperSource(TevraTwain* tw, int32_t v)
{
    if (v != tw->wanted.paperSource) tw->recovery.sideLost = false;
    tw->wanted.paperSource = v;
    return 0;
}

int OnOff(TevraTwain* tw, int32_t* v)
{
    if (!tw->can.scanAhead) return -1;
    v[0] = 0;
    v[1] = 1;
    return 2;
}
int32_t GetScanAhead(TevraTwain* tw, int32_t* v)
{
    if (!tw->can.scanAhead) return TevraTwainErrUnknownTag;
    *v = tw->wanted.scanAhead;
    return 0;
}
int32_t SetScanAhead(TevraTwain* tw, int32_t v) { tw->wanted.scanAhead = v; return 0; }

int AnyCount(TevraTwain*, int32_t*) { return 0; }   // no list: any count
int32_t GetPageCount(TevraTwain* tw, int32_t* v) { *v = tw->wanted.pageCount; return 0; }
int32_t SetPageCount(TevraTwain* tw, int32_t v)
{
    if (v < 0) return TevraTwainErrNotAllowed;
    tw->wanted.pageCount = v;
    if (v >= 2) tw->countLeft = v;
    else if (tw->countLeft != 1) tw->countLeft = -1;
    return 0;
}

// A source without patch codes offers "none" alone and never finds a
// separator: TEVRA's separator handling, on by default, reads 0 from it.
int BatchModes(TevraTwain* tw, int32_t* v)
{
    int n = tw->can.patchCodes ? 7 : 1;
    for (int i = 0; i < n; ++i) v[i] = i;
    return n;
}
int32_t GetBatchDetect(TevraTwain* tw, int32_t* v) { *v = tw->wanted.batchDetect; return 0; }
int32_t SetBatchDetect(TevraTwain* tw, int32_t v) { tw->wanted.batchDetect = v; return 0; }

int32_t GetSeparator(TevraTwain* tw, int32_t* v)
{
    *v = tw->separatorFound;
    return 0;
}
int32_t SetSeparator(TevraTwain* tw, int32_t v) { tw->separatorFound = v; return 0; }

// ---- the adapter's own tags ------------------------------------------------

int32_t GetState(TevraTwain* tw, int32_t* v) { *v = static_cast<int32_t>(tw->state); return 0; }
int32_t GetTimeout(TevraTwain* tw, int32_t* v) { *v = static_cast<int32_t>(tw->timeout); return 0; }
int32_t SetTimeout(TevraTwain* tw, int32_t v)
{
    if (v <= 0) return TevraTwainErrNotAllowed;
    tw->timeout = static_cast<DWORD>(v);
    return 0;
}
int Mechanisms(TevraTwain*, int32_t* v)
{
    v[0] = TWSX_NATIVE;
    v[1] = TWSX_MEMORY;
    return 2;
}
int32_t GetTransfer(TevraTwain* tw, int32_t* v) { *v = tw->preferMemory ? TWSX_MEMORY : TWSX_NATIVE; return 0; }
int32_t SetTransfer(TevraTwain* tw, int32_t v) { tw->preferMemory = v == TWSX_MEMORY; return 0; }
int32_t GetOutcome(TevraTwain* tw, int32_t* v) { *v = tw->outcome; return 0; }
int32_t GetCondition(TevraTwain* tw, int32_t* v) { *v = tw->condition; return 0; }
int32_t GetCalls(TevraTwain* tw, int32_t* v) { *v = static_cast<int32_t>(tw->calls); return 0; }
int32_t GetEnables(TevraTwain* tw, int32_t* v) { *v = static_cast<int32_t>(tw->enables); return 0; }
int32_t GetRefused(TevraTwain* tw, int32_t* v) { *v = static_cast<int32_t>(tw->refused); return 0; }
int32_t GetInterface(TevraTwain* tw, int32_t* v) { *v = tw->interfaceShown ? 1 : 0; return 0; }
int32_t GetPath(TevraTwain* tw, int32_t* v) { *v = ManagerPath(tw); return 0; }

using Getter = int32_t (*)(TevraTwain*, int32_t*);
using Setter = int32_t (*)(TevraTwain*, int32_t);
using Lister = int (*)(TevraTwain*, int32_t*);   // allowed values; -1: the tag is not there
struct TagRow { int32_t tag; Getter get; Setter set; Lister choices; };
// tag                        read             write            allowed values
const TagRow kTags[] = {
    { TagCapabilities,          GetCapabilities, nullptr,         nullptr },
    { TagScanAhead,             GetScanAhead,    SetScanAhead,    OnOff },
    { TagPaperSource,           GetPaperSource,  SetPaperSource,  PaperSources },
    { TagPageCount,             GetPageCount,    SetPageCount,    AnyCount },
    { TagBatchDetect,           GetBatchDetect,  SetBatchDetect,  BatchModes },
    { TagSeparatorFound,        GetSeparator,    SetSeparator,    nullptr },
    { TevraTwainTagState,       GetState,        nullptr,         nullptr },
    { TevraTwainTagTimeout,     GetTimeout,      SetTimeout,      nullptr },
    { TevraTwainTagTransfer,    GetTransfer,     SetTransfer,     Mechanisms },
    { TevraTwainTagOutcome,     GetOutcome,      nullptr,         nullptr },
    { TevraTwainTagCondition,   GetCondition,    nullptr,         nullptr },
    { TevraTwainTagManagerCalls, GetCalls,       nullptr,         nullptr },
    { TevraTwainTagEnables,     GetEnables,      nullptr,         nullptr },
    { TevraTwainTagRefused,     GetRefused,      nullptr,         nullptr },
    { TevraTwainTagInterface,   GetInterface,    nullptr,         nullptr },
    { TevraTwainTagPath,        GetPath,         nullptr,         nullptr },
};

// TEVRA switches scan-ahead off for a stack's last page even where it cannot
// read it: off is what a source without scan-ahead is.
bool ScanAheadOff(const TagRow* row, int32_t value) { return row->set == SetScanAhead && value == 0; }

const TagRow* FindTag(int32_t tag)
{
    for (const TagRow& row : kTags)
        if (row.tag == tag) return &row;
    return nullptr;
}

int32_t WriteTag(TevraTwain* tw, int32_t tag, int32_t value)
{
    const TagRow* row = FindTag(tag);
    if (!row) return TevraTwainErrUnknownTag;
    if (!row->set) return TevraTwainErrReadOnly;
    if (row->choices) {
        int32_t allowed[kMaxChoices];
        int n = row->choices(tw, allowed);
        if (n < 0) return ScanAheadOff(row, value) ? 0 : TevraTwainErrUnknownTag;
        bool listed = n == 0;
        for (int i = 0; i < n; ++i) listed = listed || allowed[i] == value;
        if (!listed) return TevraTwainErrNotAllowed;
    }
    return row->set(tw, value);
}

int32_t Choice(TevraTwain* tw, int32_t tagWord, int32_t* answer, bool count)
{
    const TagRow* row = FindTag(count ? tagWord : (tagWord & 0xFFFF));
    if (!row || !row->choices) return TevraTwainErrUnknownTag;
    int32_t allowed[kMaxChoices];
    int n = row->choices(tw, allowed);
    if (n < 0) return TevraTwainErrUnknownTag;
    if (count) { *answer = n; return 0; }
    int index = static_cast<int>(static_cast<uint32_t>(tagWord) >> 16);
    if (index >= n) return TevraTwainErrNoChoice;
    *answer = allowed[index];
    return 0;
}

// After a failure the feeder reads empty once (a report first, where the
// operator must hear of it), so TEVRA stops at the sheet callback, which
// names the side to feed again.  Otherwise paper is present while the tray
// holds paper or the source still holds a side of this stack (the back of
// a duplex sheet, a sheet drawn in ahead).
int32_t PaperStatus(TevraTwain* tw, int32_t* answer)
{
    int32_t failure = 0;
    if (PaperAfterFailure(tw, answer, &failure)) return failure;
    if (HoldsSide(tw)) { *answer = PaperPresentBit; return 0; }
    if (PaperFromFeed(tw, answer)) return 0;
    TW_UINT32 loaded = 0;
    if (!CapGet(tw, CAP_FEEDERLOADED, &loaded)) return TevraTwainErrSource;
    *answer = loaded ? PaperPresentBit : PaperFeederEmpty;
    return 0;
}

int32_t ScannerName(TevraTwain* tw, char* buffer)
{
    lstrcpynA(buffer, tw->source.ProductName, ScannerNameSize);
    return 0;
}

// TEVRA writes a page count of 1 as 0, "all", but holds scan-ahead off for
// a stack's last page, and only for it: at a go from the sheet callback it
// reads scan-ahead right after writing the count, and in a paper check it
// switches scan-ahead off right after reading it.  Such a hold makes an
// "all" a count of one side; the count written next (the go after a paper
// check) still says what it says.  The sheet dialog's Continue writes the
// count and then scan-ahead: the operator's word on the count, which a hold
// seen before it (a Continue that went no further) does not outlive.  A
// pass for all sheets still enabled runs on: stopping it would send out
// unscanned a sheet it may have drawn in already.
void NoteLastPageHold(TevraTwain* tw, LONG msg, LONG tag, LONG_PTR value)
{
    if (tag != TagScanAhead) return;
    bool afterCount = tw->lastMsg == MsgSetTag && tw->lastTag == TagPageCount;
    bool afterRead = tw->lastMsg == MsgGetTag && tw->lastTag == TagScanAhead;
    bool held = (msg == MsgGetTag && afterCount && tw->wanted.pageCount == 0) ||
                (msg == MsgSetTag && afterRead && value == 0);
    if (held && tw->countLeft < 0 && !Enabled(tw)) tw->countLeft = 1;
    if (held && Enabled(tw)) StopFeeding(tw);
    if (msg == MsgSetTag && afterCount && tw->wanted.pageCount == 0 && !Enabled(tw)) tw->countLeft = -1;
}

LONG Dispatch(TevraTwain* tw, LONG msg, LONG tag, LONG_PTR value)
{
    // A write's value is a number: its 32-bit word.
    if (msg == MsgSetTag) return WriteTag(tw, tag, static_cast<LONG>(value));
    if (msg == MsgResetFeeder) {
        // No pending images stay behind: what the source drew in goes out.
        EndPass(tw, Keep::Nothing);
        tw->recovery = Recovery();
        return 0;
    }
    int32_t* answer = AnswerWord<int32_t>(value);
    if (!answer) return TevraTwainErrNoAnswer;
    switch (msg) {
    case MsgGetTag: {
        const TagRow* row = FindTag(tag);
        return row ? row->get(tw, answer) : TevraTwainErrUnknownTag;
    }
    case MsgGetChoiceCount: return Choice(tw, tag, answer, true);
    case MsgGetChoice: return Choice(tw, tag, answer, false);
    case MsgPaperStatus: return PaperStatus(tw, answer);
    case MsgGetScannerName: return ScannerName(tw, AnswerWord<char>(value));
    default: return TevraTwainErrUnknownMessage;
    }
}

}  // namespace

LONG WINAPI PipeEntry(LONG_PTR context, LONG msg, LONG tag, LONG_PTR value)
{
    // The pipe of a closed adapter: the job is told to give up, not to retry.
    TevraTwain* tw = HandleOfPipe(context);
    if (!tw) return DriverCodeCancelOnly;
    InUse use(tw);
    NoteLastPageHold(tw, msg, tag, value);
    LONG rc = Dispatch(tw, msg, tag, value);
    tw->lastMsg = msg;
    tw->lastTag = tag;
    return rc;
}

void InitialSettings(TevraTwain* tw)
{
    const SourceAbilities& can = tw->can;
    TW_UINT32 v = 0;
    bool feederOn = can.feeder && (!can.flatbed || (CapGet(tw, CAP_FEEDERENABLED, &v) && v));
    bool duplexOn = can.duplex && CapGet(tw, CAP_DUPLEXENABLED, &v) && v;
    Settings& s = tw->wanted;
    s.paperSource = feederOn ? (duplexOn ? PaperSourceDuplex : PaperSourceFeeder) : PaperSourceFlatbed;
    s.pageCount = 0;
    s.scanAhead = can.scanAhead && CapGet(tw, CAP_AUTOSCAN, &v) && v ? 1 : 0;
    s.batchDetect = 0;
    tw->applied = s;
    tw->countLeft = -1;
}
