// acquire.cpp - one side per call: a stack pass is one enable, kept from
// its first side to its last; the settings TEVRA wrote go to the source
// only between passes, in state 4.
#include "adapter.h"

namespace {

bool FeederSource(int32_t source)
{
    return source != PaperSourceFlatbed && source != PaperSourceTransparency;
}

bool DuplexSource(int32_t source)
{
    return source == PaperSourceDuplex || source == PaperSourceFeeder5;
}

// The transfer count for a pass: what is left of TEVRA's count, all (-1)
// without one; one image a pass from the flatbed.
int32_t PassCount(const TevraTwain* tw)
{
    if (!FeederSource(tw->wanted.paperSource)) return 1;
    return tw->countLeft > 0 ? tw->countLeft : -1;
}

int32_t Remaining(const TevraTwain* tw)
{
    return tw->passCount < 0 ? -1 : tw->passCount - tw->passDone;
}

// A pass under way goes on unless TEVRA changed what the source must do.
// TEVRA writes the page count at every side with what is left of it (a
// last one as 0): that is no change.  Scan-ahead waits for the next pass:
// the transfer count already keeps the source from drawing in a sheet
// beyond the count.
bool PassOutdated(const TevraTwain* tw)
{
    const Settings& w = tw->wanted;
    const Settings& a = tw->applied;
    if (FeederSource(w.paperSource) != FeederSource(a.paperSource) ||
        (FeederSource(w.paperSource) && DuplexSource(w.paperSource) != DuplexSource(a.paperSource)))
        return true;
    if (w.batchDetect != 0 && a.batchDetect == 0 && tw->can.patchCodes) return true;
    int32_t left = Remaining(tw);
    int32_t asked = tw->countLeft;
    return left < 0 ? asked > 0 : asked != left;
}

bool SetBool(TevraTwain* tw, TW_UINT16 cap, bool on)
{
    TW_UINT32 accepted = !on;
    return CapSet(tw, cap, TWTY_BOOL, on, &accepted) && (accepted != 0) == on;
}

// ---- the settings of a pass, set and read back in state 4 -----------------

bool FeederPass(const TevraTwain* tw)
{
    return FeederSource(tw->wanted.paperSource) && tw->can.feeder;
}

// The host's choice where the source offers it; native is every source's.
bool ApplyTransferMechanism(TevraTwain* tw)
{
    bool memory = tw->can.memory && (tw->preferMemory || !tw->can.native);
    TW_UINT32 accepted = TWSX_NATIVE;
    if (!CapSet(tw, ICAP_XFERMECH, TWTY_UINT16, memory ? TWSX_MEMORY : TWSX_NATIVE, &accepted))
        accepted = TWSX_NATIVE;
    tw->xferMech = static_cast<TW_UINT16>(accepted);
    return accepted == TWSX_NATIVE || accepted == TWSX_MEMORY;
}

// Feeder or flatbed, one side or both: a source that will not take them
// would scan the wrong paper.
bool ApplyPaperPath(TevraTwain* tw)
{
    const SourceAbilities& can = tw->can;
    bool feeder = FeederPass(tw);
    if (can.feeder && !SetBool(tw, CAP_FEEDERENABLED, feeder)) return false;
    if (can.duplex && !SetBool(tw, CAP_DUPLEXENABLED, feeder && DuplexSource(tw->wanted.paperSource)))
        return false;
    if (feeder && can.autoFeed) SetBool(tw, CAP_AUTOFEED, true);   // a source without it feeds anyway
    tw->applied.paperSource = tw->wanted.paperSource;
    return true;
}

// What the source keeps is what counts: TEVRA reads it back as it is.
bool ApplyScanAhead(TevraTwain* tw)
{
    TW_UINT32 kept = 0;
    TW_UINT16 cap = tw->can.scanAheadCap;
    if (cap && !CapSet(tw, cap, TWTY_BOOL, FeederPass(tw) && tw->wanted.scanAhead != 0, &kept))
        CapGet(tw, cap, &kept);
    tw->applied.scanAhead = kept != 0;
    return true;
}

bool ApplyTransferCount(TevraTwain* tw)
{
    int32_t count = PassCount(tw);
    TW_UINT32 accepted = 0;
    if (!CapSet(tw, CAP_XFERCOUNT, TWTY_INT16, static_cast<TW_UINT32>(count), &accepted)) return false;
    tw->passCount = static_cast<TW_INT16>(accepted);
    // A source that would run on past the count is stopped by the adapter.
    if (count > 0 && (tw->passCount < 0 || tw->passCount > count)) tw->passCount = count;
    tw->applied.pageCount = tw->wanted.pageCount;
    return true;
}

// Refusals here only cost separators: the pass goes on without them.
bool ApplyPatchCodes(TevraTwain* tw)
{
    bool wanted = tw->wanted.batchDetect != 0;
    bool on = tw->can.patchCodes && SetBool(tw, ICAP_PATCHCODEDETECTIONENABLED, wanted) && wanted;
    if (on && tw->can.extImageInfo) SetBool(tw, ICAP_EXTIMAGEINFO, true);
    tw->applied.batchDetect = on ? tw->wanted.batchDetect : 0;
    return true;
}

// The source's own double-feed check, once: its verdict ends the side as a
// jam.  A refusal leaves TEVRA's own count checks to catch double feeds.
bool ApplyDoubleFeedCheck(TevraTwain* tw)
{
    if (tw->can.doubleFeedMethods && !tw->everApplied)
        CapSetArray(tw, CAP_DOUBLEFEEDDETECTION, tw->can.doubleFeed, tw->can.doubleFeedMethods);
    tw->everApplied = true;
    return true;
}

// Every capability a pass relies on, in the order it is negotiated; a
// false ends the attempt before the enable.
bool (*const kPassSettings[])(TevraTwain*) = {
    ApplyTransferMechanism, ApplyImageFormat, ApplyPaperPath, ApplyScanAhead, ApplyTransferCount, ApplyPatchCodes,
    ApplyDoubleFeedCheck,
};

bool ApplySettings(TevraTwain* tw)
{
    for (auto apply : kPassSettings)
        if (!apply(tw)) return false;
    return true;
}

bool TrayLoaded(TevraTwain* tw)
{
    TW_UINT32 loaded = 1;
    return !CapGet(tw, CAP_FEEDERLOADED, &loaded) || loaded != 0;
}

int32_t StartPass(TevraTwain* tw)
{
    // An empty tray is not worth an enable and a wait, unless the source
    // still holds the side it stopped on.
    if (FeederSource(tw->wanted.paperSource) && tw->can.paperSensing && !tw->holdsStopped &&
        !TrayLoaded(tw))
        return TevraTwainEmpty;
    tw->imageUnsupported = false;
    if (!ApplySettings(tw)) return tw->imageUnsupported ? TevraTwainUnsupportedFormat : TevraTwainEnableFailed;
    DropEvents(tw);   // said before this enable: not this enable's
    TW_USERINTERFACE ui = {};
    ui.ShowUI = FALSE;
    ui.ModalUI = FALSE;
    ui.hParent = tw->parent;
    ++tw->enables;
    TW_UINT16 rc = Twain(tw, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    if (rc != TWRC_SUCCESS && rc != TWRC_CHECKSTATUS) {
        tw->condition = Condition(tw);
        return TevraTwainEnableFailed;
    }
    tw->passDone = 0;
    return TevraTwainScanned;
}

// Waits for MSG_XFERREADY without polling: the thread sleeps until a
// message arrives or the bound runs out.
int32_t WaitForImage(TevraTwain* tw)
{
    // A wake-up that a source pumped away inside its own call would leave
    // the manager's kept event waiting for a message: this one asks for it.
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
    DWORD start = GetTickCount();
    for (;;) {
        PumpMessages(tw, start, tw->timeout);
        if (tw->state != TwState::SourceEnabled) return TevraTwainScanned;
        if (tw->closeRequested) return TevraTwainClosedBySource;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= tw->timeout) return TevraTwainTimeout;
        MsgWaitForMultipleObjectsEx(0, nullptr, tw->timeout - elapsed, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

// DAT_EXTIMAGEINFO after the image: did this side carry a patch code?
bool PatchCodeSeen(TevraTwain* tw)
{
    TW_EXTIMAGEINFO ext = {};
    ext.NumInfos = 1;
    ext.Info[0].InfoID = TWEI_PATCHCODE;
    if (Twain(tw, DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET, &ext) != TWRC_SUCCESS) return false;
    const TW_INFO& info = ext.Info[0];
    // An item too big for Item comes as a handle the application frees.
    if (info.ReturnCode == TWRC_SUCCESS && info.Item &&
        static_cast<int>(info.NumItems) * 4 > static_cast<int>(sizeof info.Item))
        MemFree(tw, reinterpret_cast<TW_HANDLE>(info.Item));
    return info.ReturnCode == TWRC_SUCCESS && info.NumItems > 0;
}

// MSG_ENDXFER; a pass with nothing more to give goes back to state 4.
void EndTransfer(TevraTwain* tw)
{
    TW_PENDINGXFERS p = {};
    Twain(tw, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p);   // the state says what it answered
    ++tw->passDone;
    bool countDone = tw->passCount > 0 && tw->passDone >= tw->passCount;
    if (tw->state != TwState::TransferReady || countDone) EndSession(tw);
}

// A failed side is not skipped: MSG_ENDXFER (allowed in states 6 and 7)
// keeps it, so a source that goes on offers the same side again in this
// session, and one that stopped (a jam: 0 pending) is disabled; the
// operator puts the sheet back and the next enable feeds it.  MSG_RESET
// would send what the source holds out unscanned.
void FinishFailedTransfer(TevraTwain* tw)
{
    if (tw->state == TwState::TransferReady || tw->state == TwState::Transferring) {
        TW_PENDINGXFERS p = {};
        Twain(tw, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p);
    }
    if (tw->state == TwState::TransferReady) return;
    EndSession(tw);
    tw->holdsStopped = true;
}

int32_t TransferSide(TevraTwain* tw, HGLOBAL* image)
{
    HGLOBAL dib = nullptr;
    int32_t outcome = TransferImage(tw, &dib);
    if (outcome != TevraTwainScanned) {
        FinishFailedTransfer(tw);
        return outcome;
    }
    if (tw->applied.batchDetect && PatchCodeSeen(tw)) tw->separatorFound = 1;
    tw->holdsStopped = false;
    if (tw->countLeft > 0) --tw->countLeft;
    EndTransfer(tw);
    *image = dib;
    return TevraTwainScanned;
}

}  // namespace

bool HoldsSide(const TevraTwain* tw)
{
    return tw->state == TwState::TransferReady || tw->state == TwState::Transferring || tw->holdsStopped;
}

int32_t AcquireSide(TevraTwain* tw, HGLOBAL* image)
{
    if (tw->state < TwState::SourceOpen) return TevraTwainNotOpen;
    if (Enabled(tw) && (tw->closeRequested || PassOutdated(tw))) EndSession(tw);
    if (tw->state == TwState::SourceOpen) {
        int32_t outcome = StartPass(tw);
        if (outcome != TevraTwainScanned) return outcome;
    }
    if (tw->state == TwState::SourceEnabled) {
        int32_t outcome = WaitForImage(tw);
        // A source that holds an image it never said so is asked for it:
        // the lost signal costs the wait, not the side.
        if (outcome == TevraTwainTimeout) FindMissedSignal(tw);
        if (outcome != TevraTwainScanned && tw->state == TwState::SourceEnabled) {
            EndSession(tw);
            tw->holdsStopped = false;   // whatever it held, it did not give it
            return outcome;
        }
    }
    if (tw->state == TwState::Transferring) EndSession(tw);   // a transfer left open
    if (tw->state != TwState::TransferReady) return TevraTwainEmpty;
    return TransferSide(tw, image);
}
