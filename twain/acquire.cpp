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
    ApplyTransferMechanism, ApplyPaperPath, ApplyScanAhead, ApplyTransferCount, ApplyPatchCodes,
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
    if (!ApplySettings(tw)) return TevraTwainEnableFailed;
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

int32_t FailureOutcome(TevraTwain* tw)
{
    switch (Condition(tw)) {
    case TWCC_PAPERJAM: return TevraTwainJam;
    case TWCC_PAPERDOUBLEFEED: return TevraTwainDoubleFeed;
    default: return TevraTwainTransferFailed;
    }
}

bool PackedDib(HGLOBAL h)
{
    if (!h || GlobalSize(h) < sizeof(BITMAPINFOHEADER)) return false;
    const auto* head = static_cast<const BITMAPINFOHEADER*>(GlobalLock(h));
    bool ok = head && head->biSize >= sizeof(BITMAPINFOHEADER) && head->biWidth > 0 && head->biHeight != 0;
    if (head) GlobalUnlock(h);
    return ok;
}

int32_t NativeTransfer(TevraTwain* tw, HGLOBAL* dib)
{
    TW_UINT32 handle = 0;   // the standard's TW_UINT32 that receives the DIB handle
    TW_UINT16 rc = Twain(tw, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    HGLOBAL h = reinterpret_cast<HGLOBAL>(static_cast<UINT_PTR>(handle));
    switch (rc) {
    case TWRC_XFERDONE:
        if (!PackedDib(h)) {
            if (h) GlobalFree(h);
            return TevraTwainBadImage;
        }
        *dib = h;
        return TevraTwainScanned;
    case TWRC_CANCEL:
        if (h) GlobalFree(h);
        return TevraTwainCancelled;
    default:
        return FailureOutcome(tw);
    }
}

// ---- memory transfer: strips into a packed DIB -----------------------------

struct Dib {
    HGLOBAL handle = nullptr;
    BYTE* bits = nullptr;
    LONG width = 0, height = 0, stride = 0, bpp = 0;
    ~Dib()
    {
        if (bits) GlobalUnlock(handle);
        if (handle) GlobalFree(handle);
    }
    HGLOBAL Release()
    {
        if (bits) GlobalUnlock(handle);
        HGLOBAL h = handle;
        handle = nullptr;
        bits = nullptr;
        return h;
    }
};

bool MakeDib(Dib& d, const TW_IMAGEINFO& info, bool vanilla)
{
    d.width = info.ImageWidth;
    d.height = info.ImageLength;
    d.bpp = info.BitsPerPixel;
    if (d.width <= 0 || d.height <= 0 || d.width > 65535 || d.height > 65535) return false;
    if (info.Compression != TWCP_NONE || (d.bpp != 1 && d.bpp != 8 && d.bpp != 24)) return false;
    int colours = d.bpp == 24 ? 0 : 1 << d.bpp;
    d.stride = ((d.width * d.bpp + 31) / 32) * 4;
    SIZE_T header = sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD);
    d.handle = GlobalAlloc(GHND, header + static_cast<SIZE_T>(d.stride) * d.height);
    if (!d.handle) return false;
    BYTE* p = static_cast<BYTE*>(GlobalLock(d.handle));
    auto* head = reinterpret_cast<BITMAPINFOHEADER*>(p);
    head->biSize = sizeof(BITMAPINFOHEADER);
    head->biWidth = d.width;
    head->biHeight = d.height;
    head->biPlanes = 1;
    head->biBitCount = static_cast<WORD>(d.bpp);
    head->biCompression = BI_RGB;
    head->biSizeImage = d.stride * d.height;
    head->biXPelsPerMeter = static_cast<LONG>(info.XResolution.Whole * 3937L / 100);
    head->biYPelsPerMeter = static_cast<LONG>(info.YResolution.Whole * 3937L / 100);
    head->biClrUsed = colours;
    auto* palette = reinterpret_cast<RGBQUAD*>(p + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < colours; ++i) {
        // Chocolate: the zero pixel is black; vanilla: white.
        BYTE level = static_cast<BYTE>(i * 255 / (colours - 1));
        if (vanilla) level = static_cast<BYTE>(255 - level);
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = level;
    }
    d.bits = p + header;
    return true;
}

// A strip's rows land bottom-up, as a DIB keeps them; colour samples come
// red first and go blue first.
void CopyStrip(Dib& d, const TW_IMAGEMEMXFER& x, const BYTE* data)
{
    LONG rowBytes = (static_cast<LONG>(x.Columns) * d.bpp + 7) / 8;
    LONG offset = static_cast<LONG>(x.XOffset) * d.bpp / 8;
    if (offset >= d.stride) return;
    if (rowBytes > d.stride - offset) rowBytes = d.stride - offset;
    TW_UINT32 rows = x.Rows;
    if (x.BytesWritten / x.BytesPerRow < rows) rows = x.BytesWritten / x.BytesPerRow;
    for (TW_UINT32 i = 0; i < rows; ++i) {
        LONG y = static_cast<LONG>(x.YOffset + i);
        if (y >= d.height) break;
        const BYTE* src = data + i * x.BytesPerRow;
        BYTE* dst = d.bits + static_cast<SIZE_T>(d.height - 1 - y) * d.stride + offset;
        if (d.bpp == 24) {
            for (LONG k = 0; k + 2 < rowBytes; k += 3) {
                dst[k] = src[k + 2];
                dst[k + 1] = src[k + 1];
                dst[k + 2] = src[k];
            }
        } else {
            CopyMemory(dst, src, rowBytes);
        }
    }
}

int32_t MemoryTransfer(TevraTwain* tw, HGLOBAL* dib)
{
    TW_IMAGEINFO info = {};
    if (Twain(tw, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS) return FailureOutcome(tw);
    Dib d;
    if (!MakeDib(d, info, tw->can.vanilla)) return TevraTwainBadImage;
    TW_SETUPMEMXFER setup = {};
    if (Twain(tw, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS) return FailureOutcome(tw);
    DWORD size = setup.Preferred ? setup.Preferred : setup.MaxBufSize;
    if (size < setup.MinBufSize) size = setup.MinBufSize;
    if (size == 0 || size > (16u << 20)) size = 64 * 1024;
    BYTE* buffer = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size));
    if (!buffer) return TevraTwainTransferFailed;

    // Bounded twice: a strip must bring rows, and the whole takes no longer
    // than any other wait.
    int32_t outcome = TevraTwainTimeout;
    DWORD start = GetTickCount();
    for (LONG strips = 0; strips <= d.height + 16 && GetTickCount() - start < tw->timeout; ++strips) {
        TW_IMAGEMEMXFER x = {};
        x.Compression = TWON_DONTCARE16;
        x.BytesPerRow = x.Columns = x.Rows = x.XOffset = x.YOffset = x.BytesWritten = TWON_DONTCARE32;
        x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        x.Memory.Length = size;
        x.Memory.TheMem = buffer;
        TW_UINT16 rc = Twain(tw, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) {
            if (x.BytesPerRow && x.Rows != TWON_DONTCARE32 && x.BytesWritten <= size) CopyStrip(d, x, buffer);
            if (rc == TWRC_XFERDONE) { outcome = TevraTwainScanned; break; }
            continue;
        }
        outcome = rc == TWRC_CANCEL ? TevraTwainCancelled : FailureOutcome(tw);
        break;
    }
    LocalFree(buffer);
    if (outcome == TevraTwainScanned) *dib = d.Release();
    return outcome;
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
    int32_t outcome = tw->xferMech == TWSX_MEMORY ? MemoryTransfer(tw, &dib) : NativeTransfer(tw, &dib);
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
