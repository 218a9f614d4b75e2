// pass.cpp - a stack pass: how many sides it takes, when it ends, and what
// a failed acquisition does to it.  The rule after any failure from a
// feeder: the pass ends (pending transfers reset, source disabled), so a
// source that moved on cannot hand its next side over under the failed
// side's number, and TEVRA is sent to the operator, who feeds the side it
// names again.
#include "adapter.h"

namespace {

constexpr int kMaxSideFailures = 3;   // the same side failing this often is reported

enum class Next {
    FeedAgain,   // the operator feeds the side again: the feeder reads empty once
    Report,      // TEVRA reports the adapter's code, then the operator feeds the side again
};

struct OutcomeRow {
    int32_t outcome;
    Next next;
    int32_t code;   // reported, for Next::Report
};

// What the operator hears after each way an acquisition can fail.  A jam,
// a double feed or a bad transfer is mended by feeding the side again; a
// stop the source or its device made (cancel, close request), a source that
// gives nothing within the bound and a refused enable are not the paper's
// fault and are reported first.
// outcome                     next              code reported
const OutcomeRow kOutcomes[] = {
    { TevraTwainJam,            Next::FeedAgain,  0 },
    { TevraTwainDoubleFeed,     Next::FeedAgain,  0 },
    { TevraTwainTransferFailed, Next::FeedAgain,  0 },
    { TevraTwainBadImage,       Next::FeedAgain,  0 },
    { TevraTwainCancelled,      Next::Report,     TevraTwainErrCancelled },
    { TevraTwainClosedBySource, Next::Report,     TevraTwainErrClosedBySource },
    { TevraTwainTimeout,        Next::Report,     TevraTwainErrNoImage },
    { TevraTwainEnableFailed,   Next::Report,     TevraTwainErrEnableRefused },
    { TevraTwainUnsupportedFormat, Next::Report,  TevraTwainErrFormat },
};

const OutcomeRow* FindOutcome(int32_t outcome)
{
    for (const OutcomeRow& row : kOutcomes)
        if (row.outcome == outcome) return &row;
    return nullptr;
}

// The back of a duplex sheet comes after its front: fed again, the sheet
// would give its front first, under the back's number.
bool BackOfDuplexSheet(const TevraTwain* tw)
{
    return tw->pass.duplex && tw->pass.done % 2 == 1;
}

}  // namespace

void BeginPass(TevraTwain* tw, int32_t stopAt, bool feeder, bool duplex)
{
    tw->pass = Pass();
    tw->pass.stopAt = stopAt;
    tw->pass.feeder = feeder;
    tw->pass.duplex = duplex;
    tw->paperSeen = PaperSeen::Unknown;
}

void EndPass(TevraTwain* tw, Keep keep)
{
    // MSG_RESET drops what is still pending, the other side of a duplex
    // sheet included; a source that keeps a failed side keeps it for the
    // next enable.
    EndSession(tw);
    tw->recovery.mayHold = keep == Keep::MayHold;
    tw->pass.patchOnFront = false;
}

void ExpectReport(TevraTwain* tw, int32_t report)
{
    tw->recovery.report = report;
    tw->recovery.feedAgain = true;
}

void SideDelivered(TevraTwain* tw, bool patchCode)
{
    // A separator sheet counts once it has given its last side: on a duplex
    // pass the back, whichever face carries the code.
    bool front = tw->pass.duplex && tw->pass.done % 2 == 0;
    if (front) tw->pass.patchOnFront = patchCode;
    else if (patchCode || tw->pass.patchOnFront) tw->separatorFound = 1;
    if (!front) tw->pass.patchOnFront = false;

    TW_PENDINGXFERS p = {};
    Twain(tw, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p);   // the state says what it answered
    ++tw->pass.done;
    tw->recovery = Recovery();
    bool more = tw->state == TwState::TransferReady;
    bool countDone = tw->pass.stopAt > 0 && tw->pass.done >= tw->pass.stopAt;
    // Without paper sensing the end of a pass is what tells whether paper
    // follows: a source that ran out before the count, or said more was
    // waiting past it.
    if (!more && !countDone) tw->paperSeen = PaperSeen::Empty;
    if (countDone && !tw->can.paperSensing) tw->paperSeen = more ? PaperSeen::Present : PaperSeen::Empty;
    if (more && !countDone) return;
    // A source that asks to be closed as it ends a pass (its interface
    // closed, the device gone) has posted the request by now.
    if (!more) PumpMessages(tw, GetTickCount(), tw->timeout);
    bool closing = tw->closeRequested;
    EndPass(tw, Keep::Nothing);
    if (closing) ExpectReport(tw, TevraTwainErrClosedBySource);
}


int32_t SideFailed(TevraTwain* tw, int32_t outcome)
{
    const OutcomeRow* row = FindOutcome(outcome);
    bool feeder = tw->pass.feeder;
    bool back = BackOfDuplexSheet(tw);
    EndPass(tw, Keep::MayHold);
    if (outcome == TevraTwainEmpty) tw->paperSeen = PaperSeen::Empty;
    // The flatbed's sheet stays on the glass, and every flatbed page goes
    // through the sheet callback anyway.
    if (!row || !feeder) return outcome;
    Recovery& r = tw->recovery;
    ++r.failures;
    r.feedAgain = true;
    r.report = row->next == Next::Report ? row->code : 0;
    if (!r.report && r.failures >= kMaxSideFailures) r.report = TevraTwainErrSideFailed;
    if (back) r.report = TevraTwainErrBackLost;
    Log("acquisition failed (outcome %ld, condition %u): %s", static_cast<long>(outcome), tw->condition,
        r.report ? "reported" : "the side is fed again");
    return outcome;
}

bool PaperAfterFailure(TevraTwain* tw, int32_t* answer, int32_t* failure)
{
    Recovery& r = tw->recovery;
    if (r.report) {
        *failure = r.report;   // once; the paper check TEVRA makes again reads empty
        r.report = 0;
        return true;
    }
    if (!r.feedAgain) return false;
    r.feedAgain = false;
    *answer = PaperFeederEmpty;
    return true;
}

bool HoldsSide(const TevraTwain* tw)
{
    return tw->state == TwState::TransferReady || tw->state == TwState::Transferring || tw->recovery.mayHold;
}

void StopFeeding(TevraTwain* tw)
{
    // Never MSG_RESET here: it would send out unscanned a sheet the source
    // has drawn in, the very page TEVRA holds for.
    if (tw->state != TwState::TransferReady) return;
    TW_PENDINGXFERS p = {};
    if (Twain(tw, DG_CONTROL, DAT_PENDINGXFERS, MSG_STOPFEEDER, &p) != TWRC_SUCCESS)
        Log("MSG_STOPFEEDER refused: the pass runs on");
}

bool PaperFromFeed(TevraTwain* tw, int32_t* answer)
{
    if (tw->can.paperSensing) return false;
    if (!tw->can.feeder) {
        *answer = 0;   // a flatbed has nothing to say
        return true;
    }
    // Told once: after that the operator may have loaded paper, so until a
    // pass says otherwise the tray counts as loaded.
    *answer = tw->paperSeen == PaperSeen::Empty ? PaperFeederEmpty : PaperPresentBit;
    tw->paperSeen = PaperSeen::Unknown;
    return true;
}
