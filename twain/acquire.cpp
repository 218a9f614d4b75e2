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
    return tw->pass.stopAt < 0 ? -1 : tw->pass.stopAt - tw->pass.done;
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
    if (can.feederSwitch && can.feeder && !SetBool(tw, CAP_FEEDERENABLED, feeder)) return false;
    if (can.duplex && !SetBool(tw, CAP_DUPLEXENABLED, feeder && DuplexSource(tw->wanted.paperSource)))
        return false;
    // Only ever on: with it off a source waits for a CAP_FEEDPAGE for each
    // sheet, which this adapter never sends.  A source without it feeds anyway.
    if (feeder && can.autoFeed) SetBool(tw, CAP_AUTOFEED, true);
    tw->applied.paperSource = tw->wanted.paperSource;
    return true;
}

// A counted pass the source does not stop by itself (CAP_XFERCOUNT refused,
// or one side more asked to learn whether paper follows) is stopped by the
// adapter after the count; a sheet scan-ahead drew in beyond it would then
// go out unscanned, so such a pass runs without scan-ahead.
bool ApplyTransferCount(TevraTwain* tw)
{
    int32_t count = PassCount(tw);
    // A source that cannot sense paper is asked for one side more: whether
    // it has it tells TEVRA's stack-end check what the tray holds.
    bool probe = count > 0 && FeederPass(tw) && !tw->can.paperSensing;
    int32_t asked = probe ? count + 1 : count;
    TW_UINT32 accepted = static_cast<TW_UINT32>(-1);
    if (!CapSet(tw, CAP_XFERCOUNT, TWTY_INT16, static_cast<TW_UINT32>(asked), &accepted)) {
        // Refused: the source runs until its tray is empty, and the adapter
        // counts the sides itself.
        TW_UINT32 all = 0;
        if (asked > 0) CapSet(tw, CAP_XFERCOUNT, TWTY_INT16, static_cast<TW_UINT32>(-1), &all);
        accepted = static_cast<TW_UINT32>(-1);
    }
    int32_t taken = static_cast<TW_INT16>(accepted);
    tw->stopsItself = count <= 0 || (taken > 0 && taken <= count);
    BeginPass(tw, count > 0 ? count : -1, FeederPass(tw), FeederPass(tw) && DuplexSource(tw->wanted.paperSource));
    tw->applied.pageCount = tw->wanted.pageCount;
    return true;
}

// What the source keeps is what counts: TEVRA reads it back as it is.
// Scan-ahead is CAP_AUTOSCAN alone: CAP_AUTOFEED only feeds.
bool ApplyScanAhead(TevraTwain* tw)
{
    TW_UINT32 kept = 0;
    bool on = FeederPass(tw) && tw->wanted.scanAhead != 0 && tw->stopsItself;
    if (tw->can.scanAhead && !CapSet(tw, CAP_AUTOSCAN, TWTY_BOOL, on, &kept)) CapGet(tw, CAP_AUTOSCAN, &kept);
    tw->applied.scanAhead = kept != 0;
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
    ApplyTransferMechanism, ApplyImageFormat, ApplyPaperPath, ApplyTransferCount, ApplyScanAhead, ApplyPatchCodes,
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

// Conditions that say the device cannot start, interface or not.
bool DeviceTrouble(TW_UINT16 condition)
{
    static const TW_UINT16 kTrouble[] = {
        TWCC_CHECKDEVICEONLINE, TWCC_PAPERJAM, TWCC_PAPERDOUBLEFEED, TWCC_LOWMEMORY, TWCC_MAXCONNECTIONS,
    };
    for (TW_UINT16 c : kTrouble)
        if (c == condition) return true;
    return false;
}

// Without its interface, or with it where the source needs it: a source
// that answers TWRC_CHECKSTATUS showed it all the same, one that refuses
// the enable without it for no trouble of its device is enabled with it.
TW_UINT16 EnableSource(TevraTwain* tw)
{
    DropEvents(tw);   // said before this enable: not this enable's
    TW_USERINTERFACE ui = {};
    ui.ShowUI = tw->can.ownInterface || tw->interfaceNeeded;
    ui.ModalUI = FALSE;
    ui.hParent = tw->parent;
    ++tw->enables;
    TW_UINT16 rc = Twain(tw, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    bool refused = rc != TWRC_SUCCESS && rc != TWRC_CHECKSTATUS;
    if (refused) Condition(tw);   // kept in tw->condition for the report
    if (refused && !ui.ShowUI && !DeviceTrouble(tw->condition)) {
        Log("enable without the interface refused (condition %u): enabling with it", tw->condition);
        tw->interfaceNeeded = true;
        ui.ShowUI = TRUE;
        ++tw->enables;
        rc = Twain(tw, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
        if (rc != TWRC_SUCCESS && rc != TWRC_CHECKSTATUS) Condition(tw);
    }
    tw->interfaceShown = ui.ShowUI || rc == TWRC_CHECKSTATUS;
    return rc;
}

int32_t StartPass(TevraTwain* tw)
{
    // An empty tray is not worth an enable and a wait, unless the source
    // may still hold the side it failed.
    if (FeederSource(tw->wanted.paperSource) && tw->can.paperSensing && !tw->recovery.mayHold &&
        !TrayLoaded(tw))
        return TevraTwainEmpty;
    tw->imageUnsupported = false;
    if (!ApplySettings(tw)) {
        if (tw->imageUnsupported) return TevraTwainUnsupportedFormat;
        tw->condition = Condition(tw);
        return TevraTwainEnableFailed;
    }
    // The source's own condition, read from it: the manager's says nothing
    // of why the device would not start.
    TW_UINT16 rc = EnableSource(tw);
    if (rc != TWRC_SUCCESS && rc != TWRC_CHECKSTATUS) return TevraTwainEnableFailed;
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
        if (tw->closeRequested) return TevraTwainClosedBySource;
        if (tw->closing) return TevraTwainNotOpen;   // the host closed it meanwhile
        if (tw->state != TwState::SourceEnabled) return TevraTwainScanned;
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

int32_t TransferSide(TevraTwain* tw, HGLOBAL* image)
{
    HGLOBAL dib = nullptr;
    int32_t outcome = TransferImage(tw, &dib);
    if (outcome != TevraTwainScanned) return SideFailed(tw, outcome);
    bool patchCode = tw->applied.batchDetect && PatchCodeSeen(tw);
    if (tw->countLeft > 0) --tw->countLeft;
    SideDelivered(tw, patchCode);
    *image = dib;
    return TevraTwainScanned;
}

}  // namespace

int32_t AcquireSide(TevraTwain* tw, HGLOBAL* image)
{
    if (tw->state < TwState::SourceOpen) return TevraTwainNotOpen;
    // A source that asked to be closed is not enabled again behind the
    // operator's back: this acquire fails and is reported.
    if (Enabled(tw) && tw->closeRequested) return SideFailed(tw, TevraTwainClosedBySource);
    if (Enabled(tw) && PassOutdated(tw)) EndPass(tw, Keep::Nothing);
    if (tw->state == TwState::SourceOpen) {
        int32_t outcome = StartPass(tw);
        if (outcome != TevraTwainScanned) return SideFailed(tw, outcome);
    }
    if (tw->state == TwState::SourceEnabled) {
        int32_t outcome = WaitForImage(tw);
        // A source that holds an image it never said so is asked for it:
        // the lost signal costs the wait, not the side.
        if (outcome == TevraTwainTimeout) FindMissedSignal(tw);
        if (outcome != TevraTwainScanned && tw->state == TwState::SourceEnabled) return SideFailed(tw, outcome);
    }
    if (tw->state != TwState::TransferReady) return SideFailed(tw, TevraTwainEmpty);
    return TransferSide(tw, image);
}
