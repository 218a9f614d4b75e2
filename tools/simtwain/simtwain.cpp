// simtwain.cpp - TEVRASIM.DS, the simulated TWAIN data source: DS_Entry and
// its one door (the table of triplets and the states each is allowed in),
// the session from enable to the last transfer, and the control exports of
// simtwain.h that play the operator.
#include "source.h"
#include <string.h>
#include <algorithm>
#include <new>

namespace simtwain {

namespace {

Source g_source;

// ---- time: the feeder's pace ------------------------------------------------

double Now()
{
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double FeedSeconds(const Source& s)
{
    return s.config.FeedMicros > 0 ? s.config.FeedMicros / 1e6 : 0.0;
}

// A timer tick is far coarser than a feed; sleep while far off, then spin
// to the moment.
void WaitUntil(double when)
{
    for (;;) {
        double left = when - Now();
        if (left <= 0) return;
        Sleep(left > 0.003 ? 1 : 0);
    }
}

// ---- the paper ----------------------------------------------------------------

bool OnFlatbed(const Source& s)
{
    if (!s.config.Feeder) return true;
    return CapOffered(s, CAP_FEEDERENABLED) && Cap(s, CAP_FEEDERENABLED) == 0;
}

// The side the next transfer would scan, if there is paper for it.
bool NextSide(const Source& s, SimTwainSide* side)
{
    if (OnFlatbed(s)) {
        if (!s.scanner->FlatbedLoaded() || s.flatbedDone) return false;
        *side = s.flatbed;
        return true;
    }
    simscan::Side next;
    if (!s.scanner->NextSide(&next)) return false;
    *side = {next.sheet, next.back ? 1 : 0, next.separator ? 1 : 0};
    return true;
}

std::vector<Fault>::iterator FindFault(Source& s, LONG kind, const SimTwainSide& side)
{
    return std::find_if(s.faults.begin(), s.faults.end(), [&](const Fault& f) {
        return f.kind == kind && f.sheet == side.Sheet && (f.back != 0) == (side.Back != 0);
    });
}

bool TakeFault(Source& s, LONG kind, const SimTwainSide& side)
{
    auto it = FindFault(s, kind, side);
    if (it == s.faults.end()) return false;
    s.faults.erase(it);
    return true;
}

// A fault armed at the side the paper path or the tray gives next.
bool TakeFaultAtNext(Source& s, LONG kind)
{
    SimTwainSide next;
    return NextSide(s, &next) && TakeFault(s, kind, next);
}

void SetScannerTag(Source& s, LONG tag, LONG value)
{
    DriverPipe* pipe = s.scanner->Pipe();
    pipe->Entry(pipe->Context, MsgSetTag, tag, value);   // values come from the capability table
    s.scanner->ClearCalls();
}

// What MSG_ENDXFER and friends report still to come this enable.
TW_UINT16 Remaining(Source& s)
{
    if (s.stopped || s.xferLeft == 0) return 0;
    if (s.stopFeeder && !s.scanner->PaperInPath()) return 0;
    SimTwainSide next;
    if (!NextSide(s, &next)) return 0;
    if (FindFault(s, SimFaultNeverSignal, next) != s.faults.end()) return 0;
    if (OnFlatbed(s)) return 1;
    if (s.config.Habits.PendingUnknown) return 0xFFFF;   // more, how many not said
    return s.xferLeft > 0 ? static_cast<TW_UINT16>(std::min<long>(s.xferLeft, 0x7FFF)) : 0xFFFF;
}

// ---- signalling -----------------------------------------------------------------

DSMENTRYPROC Manager(const Source& s)
{
    if (s.dsm) return s.dsm;
    // A 1.x manager hands out no entry point: the source finds the one that
    // loaded it.
    static const char* const kManagers[] = {"twain_32.dll", "TWAINDSM.DLL"};
    for (const char* name : kManagers) {
        HMODULE module = GetModuleHandleA(name);
        FARPROC entry = module ? GetProcAddress(module, "DSM_Entry") : nullptr;
        if (entry) return reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void*>(entry));
    }
    return nullptr;
}

// What the signalling thread needs, copied: the source goes on meanwhile.
struct LateSignal {
    DSMENTRYPROC dsm;
    TW_IDENTITY self, app;
};

DWORD WINAPI SignalLater(LPVOID p)
{
    LateSignal* late = static_cast<LateSignal*>(p);
    Sleep(2);
    late->dsm(&late->self, &late->app, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr);
    delete late;
    return 0;
}

// A signalling thread still under way ends before the session it speaks for.
void JoinSignaller(Source& s)
{
    if (!s.signaller) return;
    WaitForSingleObject(s.signaller, 5000);
    CloseHandle(s.signaller);
    s.signaller = nullptr;
}

UINT ClassicWake()
{
    static UINT wake = RegisterWindowMessageA("SimTwainWake");
    return wake;
}

// A 1.x source makes sure a message comes for its MSG_PROCESSEVENT.
void WakeClassic(const Source& s)
{
    if (!s.uiParent || !PostMessageA(s.uiParent, ClassicWake(), 0, 0))
        PostThreadMessageA(GetCurrentThreadId(), ClassicWake(), 0, 0);
}

void Signal(Source& s)
{
    // The feeder draws the first sheet in as it starts; the transfer waits
    // out its scan.
    if (!OnFlatbed(s)) s.scanner->Feed();
    s.state = 6;
    s.awaiting = false;
    ++s.signals;
    if (s.events == SimEventsClassic) {
        // A 1.x source says it at the next MSG_PROCESSEVENT.
        s.eventPending = true;
        WakeClassic(s);
        return;
    }
    DSMENTRYPROC dsm = Manager(s);
    if (dsm && s.events == SimEventsDs2Thread) {
        JoinSignaller(s);
        s.signaller = CreateThread(nullptr, 0, SignalLater, new LateSignal{dsm, s.self, s.app}, 0, nullptr);
        if (s.signaller) return;
    }
    TW_UINT16 rc = dsm ? dsm(&s.self, &s.app, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr) : TWRC_FAILURE;
    // Without a manager that takes it, the next MSG_PROCESSEVENT hands it out.
    if (rc != TWRC_SUCCESS) s.eventPending = true;
}

// A source showing progress runs the thread's messages inside its own call:
// whatever the application's hook does with them must not enter it again.
void PumpInsideCall(const Source& s)
{
    if (s.events != SimEventsDs2Pumping) return;
    if (!s.uiParent || !PostMessageA(s.uiParent, WM_NULL, 0, 0)) PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The source asks to be closed (its interface closed, the device gone):
// from then on it waits in state 5 for the disable.
void RequestClose(Source& s)
{
    s.awaiting = false;
    s.muted = true;
    if (s.events == SimEventsClassic) {
        s.closePending = true;
        WakeClassic(s);
        return;
    }
    DSMENTRYPROC dsm = Manager(s);
    TW_UINT16 rc = dsm ? dsm(&s.self, &s.app, DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr) : TWRC_FAILURE;
    if (rc != TWRC_SUCCESS) s.closePending = true;
}

// An enabled source signals once paper is there for its first side.
void Poll(Source& s)
{
    if (s.state != 5 || !s.awaiting || s.muted || s.inPoll) return;
    SimTwainSide next;
    if (!NextSide(s, &next)) return;
    if (TakeFault(s, SimFaultNeverSignal, next)) {
        s.muted = true;
        return;
    }
    if (TakeFault(s, SimFaultCloseRequest, next)) {
        RequestClose(s);
        return;
    }
    s.inPoll = true;
    if (TakeFault(s, SimFaultLateSignal, next)) s.lateSignal = true;
    if (TakeFault(s, SimFaultLostSignal, next)) {
        if (!OnFlatbed(s)) s.scanner->Feed();
        s.state = 6;
        s.awaiting = false;
    } else {
        Signal(s);
    }
    s.inPoll = false;
}

// ---- the transfer of one side ------------------------------------------------------

// A source that keeps a failed side gives it again; one that moves on ends
// that image there, unscanned, and its sheet goes out once its feed is done.
void FailSide(Source& s)
{
    if (s.config.Habits.FailedSide != SimDropFailedSide || OnFlatbed(s)) {
        s.held = true;
        return;
    }
    s.scanner->Skip();
}

Result SideFault(Source& s, const SimTwainSide& side)
{
    if (TakeFault(s, SimFaultJam, side)) {
        s.stopped = true;
        FailSide(s);
        return Fail(TWCC_PAPERJAM);
    }
    if (TakeFault(s, SimFaultTransferFailure, side)) {
        FailSide(s);
        return Fail(TWCC_OPERATIONERROR);
    }
    if (TakeFault(s, SimFaultCancel, side)) {
        s.stopped = true;
        FailSide(s);
        s.state = 7;
        s.transferDone = false;
        return {TWRC_CANCEL, TWCC_SUCCESS};
    }
    return Ok();
}

bool DoubleFeedDetection(Source& s)
{
    return CapOffered(s, CAP_DOUBLEFEEDDETECTION) && !s.caps[CAP_DOUBLEFEEDDETECTION].empty();
}

// Scans the next side into s.pixels and enters state 7; a fault answers
// instead and leaves the side where it was.
Result BeginSide(Source& s)
{
    PumpInsideCall(s);
    // The head starts on the next side once this one is scanned and taken:
    // at its ready time if the host was waiting for it, else now.
    double taken = std::max(s.readyAt, Now());
    WaitUntil(s.readyAt);
    bool flatbed = OnFlatbed(s);
    if (!flatbed && !s.scanner->Feed()) {
        s.stopped = true;   // the operator took the paper away after the signal
        return Fail(TWCC_OPERATIONERROR);
    }
    if (!flatbed && DoubleFeedDetection(s) && s.scanner->SheetsInPath() > 1) {
        s.scanner->ReturnPath();
        s.stopped = true;
        return Fail(TWCC_PAPERDOUBLEFEED);
    }
    SimTwainSide side;
    if (!NextSide(s, &side)) {
        s.stopped = true;
        return Fail(TWCC_OPERATIONERROR);
    }
    Result fault = SideFault(s, side);
    if (fault.rc != TWRC_SUCCESS) return fault;

    simscan::Scanner::Scan scan = s.scanner->Acquire();
    if (scan.status != 0 || !scan.scanned) {
        s.stopped = true;
        return Fail(TWCC_OPERATIONERROR);
    }
    s.side = {scan.side.sheet, scan.side.back ? 1 : 0, scan.side.separator ? 1 : 0};
    DrawSide(s.side, &s.pixels);
    s.fed.push_back(s.side);
    if (s.xferLeft > 0) --s.xferLeft;
    if (flatbed) s.flatbedDone = true;
    s.held = false;
    s.readyAt = taken + FeedSeconds(s);
    s.state = 7;
    s.transferDone = false;
    s.memRow = 0;
    return Ok();
}

// ---- the triplets -----------------------------------------------------------------

Result Sequence() { return Fail(TWCC_SEQERROR); }

void FillIdentity(const Source& s, TW_IDENTITY* id)
{
    TW_UINT32 two = s.events == SimEventsClassic ? 0 : DF_DS2;
    TwainFillIdentity(id, "1.0 simulated", DG_CONTROL | DG_IMAGE | two, SIMTWAIN_MANUFACTURER,
                      SIMTWAIN_FAMILY,
                      s.config.ProductName[0] ? s.config.ProductName : SIMTWAIN_PRODUCT_NAME);
}

using Handler = Result (*)(Source&, TW_UINT16 msg, pTW_IDENTITY origin, TW_MEMREF data);

Result IdentityGet(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    if (!data) return Fail(TWCC_BADVALUE);
    FillIdentity(s, static_cast<pTW_IDENTITY>(data));
    return Ok();
}

void EndSession(Source& s)
{
    s.awaiting = s.muted = s.eventPending = s.closePending = false;
    s.transferDone = s.memActive = false;
}

Result OpenDs(Source& s, TW_UINT16, pTW_IDENTITY origin, TW_MEMREF data)
{
    if (!data) return Fail(TWCC_BADVALUE);
    pTW_IDENTITY id = static_cast<pTW_IDENTITY>(data);
    FillIdentity(s, id);
    s.self = *id;
    if (origin) s.app = *origin;
    else memset(&s.app, 0, sizeof s.app);
    ResetCaps(s);
    EndSession(s);
    s.state = 4;
    return Ok();
}

Result CloseDs(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF)
{
    JoinSignaller(s);
    s.state = 3;
    // The manager may unload; it hands its entry again at the next open.
    s.dsm = nullptr;
    s.entry = {};
    return Ok();
}

Result EntryPoint(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    if (s.events == SimEventsClassic) return Fail(TWCC_BADPROTOCOL);   // a 1.x source knows none
    pTW_ENTRYPOINT entry = static_cast<pTW_ENTRYPOINT>(data);
    if (!entry || entry->Size < offsetof(TW_ENTRYPOINT, DSM_MemAllocate)) return Fail(TWCC_BADVALUE);
    s.dsm = entry->DSM_Entry;
    s.entry = {};
    if (entry->Size >= sizeof(TW_ENTRYPOINT) && entry->DSM_MemAllocate && entry->DSM_MemFree &&
        entry->DSM_MemLock && entry->DSM_MemUnlock)
        s.entry = *entry;
    return Ok();
}

Result CapabilityTriplet(Source& s, TW_UINT16 msg, pTW_IDENTITY, TW_MEMREF data)
{
    return Capability(s, msg, static_cast<pTW_CAPABILITY>(data));
}

Result Enable(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    if (!data) return Fail(TWCC_BADVALUE);
    s.uiParent = static_cast<HWND>(static_cast<pTW_USERINTERFACE>(data)->hParent);
    // Without its interface a source of its own interface will not run: one
    // says so by showing it all the same (TWRC_CHECKSTATUS), the other
    // refuses.  Shown, the interface scans at once, as if its Scan button
    // were pressed.
    const pTW_USERINTERFACE ui = static_cast<pTW_USERINTERFACE>(data);
    LONG own = s.config.Habits.OwnInterface;
    if (own == SimInterfaceRequired && !ui->ShowUI) return Fail(TWCC_BADPROTOCOL);
    bool forced = own == SimInterfaceOnly && !ui->ShowUI;
    LONG source = PaperSourceFlatbed;
    if (!OnFlatbed(s)) source = CapOffered(s, CAP_DUPLEXENABLED) && Cap(s, CAP_DUPLEXENABLED) ? PaperSourceDuplex : PaperSourceFeeder;
    if (TakeFaultAtNext(s, SimFaultEnableRefused)) return Fail(TWCC_CHECKDEVICEONLINE);
    // A source that ignores its count feeds until the tray is empty.
    bool ignored = s.config.Habits.XferCount == SimXferCountIgnored;
    s.xferLeft = ignored ? -1 : static_cast<TW_INT32>(Cap(s, CAP_XFERCOUNT));
    for (auto& cap : s.caps)
        if (!cap.second.empty() && cap.second[0]) ++s.enabledWith[cap.first];
    SetScannerTag(s, TagPaperSource, source);
    SetScannerTag(s, TagScanAhead, CapOffered(s, CAP_AUTOSCAN) ? static_cast<LONG>(Cap(s, CAP_AUTOSCAN)) : 0);
    SetScannerTag(s, TagPageCount, s.xferLeft > 0 ? s.xferLeft : 0);
    EndSession(s);
    s.stopped = s.held = s.flatbedDone = s.stopFeeder = false;
    s.awaiting = true;
    s.readyAt = Now() + FeedSeconds(s);
    s.state = 5;
    ++s.enables;
    // A feeder with CAP_AUTOFEED off waits for CAP_FEEDPAGE for every sheet.
    if (!OnFlatbed(s) && CapOffered(s, CAP_AUTOFEED) && !Cap(s, CAP_AUTOFEED)) s.muted = true;
    Poll(s);
    return forced ? Result{TWRC_CHECKSTATUS, TWCC_SUCCESS} : Ok();
}

Result UiOnly(Source&, TW_UINT16, pTW_IDENTITY, TW_MEMREF)
{
    return Fail(TWCC_BADPROTOCOL);   // there is no settings dialog
}

Result Disable(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF)
{
    JoinSignaller(s);
    EndSession(s);
    s.state = 4;
    if (s.lateSignal) {
        // Its last word comes after the enable has ended, with nothing to give.
        s.lateSignal = false;
        DSMENTRYPROC dsm = s.events == SimEventsClassic ? nullptr : Manager(s);
        if (dsm) dsm(&s.self, &s.app, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr);   // whatever it answers
    }
    return Ok();
}

Result ProcessEvent(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    pTW_EVENT event = static_cast<pTW_EVENT>(data);
    if (!event) return Fail(TWCC_BADVALUE);
    Poll(s);
    if (s.eventPending) {
        s.eventPending = false;
        event->TWMessage = MSG_XFERREADY;
        return {TWRC_DSEVENT, TWCC_SUCCESS};
    }
    if (s.closePending) {
        s.closePending = false;
        event->TWMessage = MSG_CLOSEDSREQ;
        return {TWRC_DSEVENT, TWCC_SUCCESS};
    }
    event->TWMessage = MSG_NULL;
    return {TWRC_NOTDSEVENT, TWCC_SUCCESS};
}

Result Status(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    pTW_STATUS status = static_cast<pTW_STATUS>(data);
    if (!status) return Fail(TWCC_BADVALUE);
    status->ConditionCode = s.condition;
    status->Data = 0;
    return Ok();   // and the condition is cleared
}

void Report(pTW_PENDINGXFERS pending, TW_UINT16 count)
{
    if (!pending) return;
    pending->Count = count;
    pending->EOJ = 0;
}

Result PendingGet(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    if (!data) return Fail(TWCC_BADVALUE);
    Report(static_cast<pTW_PENDINGXFERS>(data), s.state >= 6 ? Remaining(s) : 0);
    return Ok();
}

Result EndXfer(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    s.transferDone = s.memActive = false;
    TW_UINT16 count = Remaining(s);
    SimTwainSide next;
    bool closing = count && NextSide(s, &next) && TakeFault(s, SimFaultCloseRequest, next);
    if (closing) count = 0;
    s.state = count ? 6 : 5;
    if (!count) s.awaiting = false;   // the enable is spent
    Report(static_cast<pTW_PENDINGXFERS>(data), count);
    if (closing) RequestClose(s);
    return Ok();
}

Result ResetXfers(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    // Sheets drawn in ahead go out unscanned; a side a fault kept stays for
    // the next enable.
    if (!s.held && !OnFlatbed(s)) s.scanner->EjectPath();
    EndSession(s);
    s.state = 5;
    Report(static_cast<pTW_PENDINGXFERS>(data), 0);
    return Ok();
}

Result StopFeeder(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    if (s.config.Habits.NoStopFeeder) return Fail(TWCC_BADPROTOCOL);
    s.stopFeeder = true;
    SetScannerTag(s, TagScanAhead, 0);
    Report(static_cast<pTW_PENDINGXFERS>(data), Remaining(s));
    return Ok();
}

// A tile is TileColumns pixels wide (whole rows without tiles).
long TileColumns(const Source& s)
{
    long t = s.config.Habits.TileColumns;
    return t > 0 && t < SIMTWAIN_WIDTH ? t : SIMTWAIN_WIDTH;
}

size_t TileBytes(const Source& s)
{
    return (static_cast<size_t>(TileColumns(s)) * PixelBits(s.config) + 7) / 8;
}

Result SetupMem(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    pTW_SETUPMEMXFER setup = static_cast<pTW_SETUPMEMXFER>(data);
    if (!setup) return Fail(TWCC_BADVALUE);
    setup->MinBufSize = static_cast<TW_UINT32>(TileBytes(s));
    setup->MaxBufSize = static_cast<TW_UINT32>(TileBytes(s) * SIMTWAIN_HEIGHT);
    setup->Preferred = static_cast<TW_UINT32>(TileBytes(s) * 64);
    return Ok();
}

Result XferGroup(Source&, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    if (!data) return Fail(TWCC_BADVALUE);
    *static_cast<TW_UINT32*>(data) = DG_IMAGE;
    return Ok();
}

Result ImageInfo(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    pTW_IMAGEINFO info = static_cast<pTW_IMAGEINFO>(data);
    if (!info) return Fail(TWCC_BADVALUE);
    memset(info, 0, sizeof *info);
    int bits = PixelBits(s.config);
    info->XResolution.Whole = info->YResolution.Whole = SIMTWAIN_DPI;
    info->ImageWidth = SIMTWAIN_WIDTH;
    info->ImageLength = SIMTWAIN_HEIGHT;
    info->SamplesPerPixel = bits == 24 ? 3 : 1;
    for (int i = 0; i < info->SamplesPerPixel; ++i) info->BitsPerSample[i] = static_cast<TW_INT16>(bits == 24 ? 8 : bits);
    info->BitsPerPixel = static_cast<TW_INT16>(bits);
    info->Planar = FALSE;
    info->PixelType = static_cast<TW_INT16>(Cap(s, ICAP_PIXELTYPE));
    info->Compression = TWCP_NONE;
    return Ok();
}

Result Palette(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    pTW_PALETTE8 palette = static_cast<pTW_PALETTE8>(data);
    if (!palette) return Fail(TWCC_BADVALUE);
    if (s.config.Habits.Pixels != SimPixelsPalette8) return Fail(TWCC_BADPROTOCOL);
    palette->NumColors = 256;
    palette->PaletteType = TWPA_RGB;
    for (int i = 0; i < 256; ++i) {
        BYTE level = PaletteLevel(i);
        palette->Colors[i] = {static_cast<TW_UINT8>(i), level, level, level};
    }
    return Ok();
}

Result NativeXfer(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    if (!data) return Fail(TWCC_BADVALUE);
    if (Cap(s, ICAP_XFERMECH) != TWSX_NATIVE) return Sequence();   // set for another mechanism
    Result begun = BeginSide(s);
    if (begun.rc != TWRC_SUCCESS) return begun;
    HGLOBAL dib = PackDib(s.config, s.pixels);
    if (!dib) return Fail(TWCC_LOWMEMORY);
    *static_cast<TW_HANDLE*>(data) = dib;   // the host frees it
    s.transferDone = true;
    return {TWRC_XFERDONE, TWCC_SUCCESS};
}

// Strips of whole rows, or tiles: each band of rows goes across in tiles
// left to right before the next band.
Result MemXfer(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    pTW_IMAGEMEMXFER xfer = static_cast<pTW_IMAGEMEMXFER>(data);
    if (Cap(s, ICAP_XFERMECH) != TWSX_MEMORY) return Sequence();   // set for another mechanism
    if (s.state == 7 && !s.memActive) return Sequence();   // no memory transfer under way
    const size_t tileBytes = TileBytes(s);
    if (!xfer || !xfer->Memory.TheMem || xfer->Memory.Length < tileBytes) return Fail(TWCC_BADVALUE);
    if (s.state == 6) {
        Result begun = BeginSide(s);
        if (begun.rc != TWRC_SUCCESS) return begun;
        s.memActive = true;
        s.memColumn = 0;
    }
    bool handle = (xfer->Memory.Flags & TWMF_HANDLE) != 0;
    BYTE* buffer = static_cast<BYTE*>(handle ? GlobalLock(xfer->Memory.TheMem) : xfer->Memory.TheMem);
    if (!buffer) return Fail(TWCC_BADVALUE);
    if (s.memColumn == 0)
        s.memBand = std::min<long>(static_cast<long>(xfer->Memory.Length / tileBytes), SIMTWAIN_HEIGHT - s.memRow);
    long rows = std::min<long>(s.memBand, static_cast<long>(xfer->Memory.Length / tileBytes));
    long columns = std::min<long>(TileColumns(s), SIMTWAIN_WIDTH - s.memColumn);
    const int bits = PixelBits(s.config);
    std::vector<BYTE> row(RowBytes(s.config));
    for (long y = 0; y < rows; ++y) {
        PackRow(s.config, s.pixels.data() + static_cast<size_t>(s.memRow + y) * SIMTWAIN_WIDTH, row.data());
        memcpy(buffer + y * tileBytes, row.data() + static_cast<size_t>(s.memColumn) * bits / 8,
               (static_cast<size_t>(columns) * bits + 7) / 8);
    }
    if (handle) GlobalUnlock(xfer->Memory.TheMem);
    xfer->Compression = TWCP_NONE;
    xfer->BytesPerRow = static_cast<TW_UINT32>(tileBytes);
    xfer->Columns = static_cast<TW_UINT32>(columns);
    xfer->Rows = static_cast<TW_UINT32>(rows);
    xfer->XOffset = static_cast<TW_UINT32>(s.memColumn);
    xfer->YOffset = static_cast<TW_UINT32>(s.memRow);
    xfer->BytesWritten = static_cast<TW_UINT32>(rows * tileBytes);
    s.memColumn += columns;
    if (s.memColumn >= SIMTWAIN_WIDTH) {
        s.memColumn = 0;
        s.memRow += rows;
    }
    if (s.memRow < SIMTWAIN_HEIGHT) return Ok();
    s.memActive = false;
    s.transferDone = true;
    return {TWRC_XFERDONE, TWCC_SUCCESS};
}

Result ExtImageInfo(Source& s, TW_UINT16, pTW_IDENTITY, TW_MEMREF data)
{
    if (!s.transferDone) return Sequence();   // only once the image is across
    pTW_EXTIMAGEINFO ext = static_cast<pTW_EXTIMAGEINFO>(data);
    if (!ext || ext->NumInfos > 256) return Fail(TWCC_BADVALUE);
    // Some sources read patch codes only where extended image information
    // was asked for before the pass.
    if (s.config.Habits.PatchNeedsExtInfo && !Cap(s, ICAP_EXTIMAGEINFO)) return Fail(TWCC_SEQERROR);
    bool offered = CapOffered(s, ICAP_PATCHCODEDETECTIONENABLED);
    LONG faces = s.config.Habits.PatchFaces;
    bool printed = faces == SimPatchBoth || (faces == SimPatchFront) == !s.side.Back;
    bool found = offered && Cap(s, ICAP_PATCHCODEDETECTIONENABLED) && s.side.Separator && printed;
    for (TW_UINT32 i = 0; i < ext->NumInfos; ++i) {
        TW_INFO& info = ext->Info[i];
        info.NumItems = 0;
        info.Item = 0;
        if (info.InfoID != TWEI_PATCHCODE || !offered) {
            info.ReturnCode = TWRC_INFONOTSUPPORTED;
            continue;
        }
        info.ItemType = TWTY_UINT16;
        info.ReturnCode = found ? TWRC_SUCCESS : TWRC_DATANOTAVAILABLE;
        if (found) {
            info.NumItems = 1;
            info.Item = TWPCH_PATCHT;
        }
    }
    return Ok();
}

// ---- the door ---------------------------------------------------------------------

constexpr unsigned S(int state) { return 1u << state; }
constexpr unsigned kOpen = S(4) | S(5) | S(6) | S(7);
constexpr unsigned kAny = S(3) | kOpen;

struct Triplet {
    TW_UINT32 dg;
    TW_UINT16 dat, msg;
    unsigned states;   // bit n: allowed in TWAIN state n
    Handler handler;
};

const Triplet kTriplets[] = {
    // dg        dat                  msg                 states                 handler
    { DG_CONTROL, DAT_IDENTITY,        MSG_GET,            kAny,                  IdentityGet },
    { DG_CONTROL, DAT_IDENTITY,        MSG_OPENDS,         S(3),                  OpenDs },
    { DG_CONTROL, DAT_IDENTITY,        MSG_CLOSEDS,        S(4),                  CloseDs },
    { DG_CONTROL, DAT_ENTRYPOINT,      MSG_SET,            S(3) | S(4),           EntryPoint },
    { DG_CONTROL, DAT_CAPABILITY,      MSG_GET,            kOpen,                 CapabilityTriplet },
    { DG_CONTROL, DAT_CAPABILITY,      MSG_GETCURRENT,     kOpen,                 CapabilityTriplet },
    { DG_CONTROL, DAT_CAPABILITY,      MSG_GETDEFAULT,     kOpen,                 CapabilityTriplet },
    { DG_CONTROL, DAT_CAPABILITY,      MSG_QUERYSUPPORT,   kOpen,                 CapabilityTriplet },
    { DG_CONTROL, DAT_CAPABILITY,      MSG_SET,            S(4),                  CapabilityTriplet },
    { DG_CONTROL, DAT_CAPABILITY,      MSG_RESET,          S(4),                  CapabilityTriplet },
    { DG_CONTROL, DAT_USERINTERFACE,   MSG_ENABLEDS,       S(4),                  Enable },
    { DG_CONTROL, DAT_USERINTERFACE,   MSG_ENABLEDSUIONLY, S(4),                  UiOnly },
    { DG_CONTROL, DAT_USERINTERFACE,   MSG_DISABLEDS,      S(5),                  Disable },
    { DG_CONTROL, DAT_EVENT,           MSG_PROCESSEVENT,   S(5) | S(6) | S(7),    ProcessEvent },
    { DG_CONTROL, DAT_STATUS,          MSG_GET,            kAny,                  Status },
    { DG_CONTROL, DAT_PENDINGXFERS,    MSG_GET,            kOpen,                 PendingGet },
    { DG_CONTROL, DAT_PENDINGXFERS,    MSG_ENDXFER,        S(6) | S(7),           EndXfer },
    { DG_CONTROL, DAT_PENDINGXFERS,    MSG_RESET,          S(6),                  ResetXfers },
    { DG_CONTROL, DAT_PENDINGXFERS,    MSG_STOPFEEDER,     S(6),                  StopFeeder },
    { DG_CONTROL, DAT_SETUPMEMXFER,    MSG_GET,            S(4) | S(5) | S(6),    SetupMem },
    { DG_CONTROL, DAT_XFERGROUP,       MSG_GET,            S(4) | S(5) | S(6),    XferGroup },
    { DG_IMAGE,   DAT_IMAGEINFO,       MSG_GET,            S(6) | S(7),           ImageInfo },
    { DG_IMAGE,   DAT_IMAGENATIVEXFER, MSG_GET,            S(6),                  NativeXfer },
    { DG_IMAGE,   DAT_PALETTE8,        MSG_GET,            S(4) | S(5) | S(6) | S(7), Palette },
    { DG_IMAGE,   DAT_IMAGEMEMXFER,    MSG_GET,            S(6) | S(7),           MemXfer },
    { DG_IMAGE,   DAT_EXTIMAGEINFO,    MSG_GET,            S(7),                  ExtImageInfo },
};

const Triplet* FindTriplet(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg)
{
    for (const Triplet& t : kTriplets)
        if (t.dg == dg && t.dat == dat && t.msg == msg) return &t;
    return nullptr;
}

const size_t kLogSize = 65536;   // calls kept for SimTwainCallAt

// Every call passes here: the state rule is checked once, violations are
// counted once, and DAT_STATUS reports what the last call ended with.
TW_UINT16 Door(Source& s, pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    ++s.calls;
    if (s.log.size() < kLogSize) s.log.push_back({static_cast<LONG>(dg), dat, msg, s.state});
    const Triplet* t = FindTriplet(dg, dat, msg);
    Result r = Fail(TWCC_BADPROTOCOL);
    if (s.depth > 0) {
        // Entered again from inside its own call: nothing is done.
        r = Sequence();
        if (dat == DAT_EVENT && msg == MSG_PROCESSEVENT && data) {
            static_cast<pTW_EVENT>(data)->TWMessage = MSG_NULL;
            r.rc = TWRC_NOTDSEVENT;
        }
    } else if (t && !(t->states & S(s.state))) {
        r = Sequence();
    } else if (t && !Refuse(dg, dat, msg, &r)) {
        ++s.depth;
        r = t->handler(s, msg, origin, data);
        --s.depth;
        Distort(s, dg, dat, msg, data, &r);
    }
    if (r.cc == TWCC_SEQERROR) {
        ++s.violations;
        s.lastViolation = {static_cast<LONG>(dg), dat, msg, s.state};
    }
    s.condition = r.cc;
    return r.rc;
}

}  // namespace

TW_HANDLE SourceAlloc(size_t size)
{
    const Source& s = The();
    if (s.entry.Size) return s.entry.DSM_MemAllocate(static_cast<TW_UINT32>(size));
    return GlobalAlloc(GHND, size);
}

void* SourceLock(TW_HANDLE h)
{
    const Source& s = The();
    if (!h) return nullptr;
    return s.entry.Size ? s.entry.DSM_MemLock(h) : GlobalLock(h);
}

void SourceUnlock(TW_HANDLE h)
{
    const Source& s = The();
    if (!h) return;
    if (s.entry.Size) s.entry.DSM_MemUnlock(h);
    else GlobalUnlock(h);
}

bool PeekSide(const Source& s, SimTwainSide* side) { return NextSide(s, side); }

Source& The()
{
    if (!g_source.scanner) {
        g_source.scanner.reset(new simscan::Scanner());
        SimTwainDefaults(&g_source.config);
        ResetCaps(g_source);
    }
    return g_source;
}

}  // namespace simtwain

using simtwain::Source;
using simtwain::The;

extern "C" {

TW_UINT16 WINAPI DS_Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    try {
        return simtwain::Door(The(), origin, dg, dat, msg, data);
    } catch (const std::bad_alloc&) {
        The().condition = TWCC_LOWMEMORY;
        return TWRC_FAILURE;
    }
}

void WINAPI SimTwainDefaults(SimTwainConfig* config)
{
    if (!config) return;
    memset(config, 0, sizeof *config);
    config->Feeder = config->Flatbed = config->Duplex = 1;
    config->PaperSensing = config->DoubleFeedDetection = config->PatchCodes = 1;
}

void WINAPI SimTwainReset(const SimTwainConfig* config)
{
    Source& s = The();
    SimTwainConfig c;
    if (config) c = *config;
    else SimTwainDefaults(&c);
    c.ProductName[sizeof c.ProductName - 1] = '\0';
    if (!c.Feeder && !c.Flatbed) c.Flatbed = 1;   // a scanner scans somewhere
    simscan::Scanner::Config sc;
    sc.name = c.ProductName[0] ? c.ProductName : SIMTWAIN_PRODUCT_NAME;
    s.scanner.reset(new simscan::Scanner(sc));
    s.config = c;
    simtwain::JoinSignaller(s);
    s.state = 3;
    s.dsm = nullptr;
    s.entry = {};
    s.events = SimEventsDs2;
    s.uiParent = nullptr;
    s.depth = 0;
    s.condition = TWCC_SUCCESS;
    simtwain::ResetCaps(s);
    s.awaiting = s.muted = s.eventPending = s.closePending = s.inPoll = s.lateSignal = false;
    s.stopped = s.held = s.flatbedDone = s.stopFeeder = false;
    s.transferDone = s.memActive = false;
    s.xferLeft = -1;
    s.flatbed = {};
    s.faults.clear();
    simtwain::ClearLies();
    SimTwainClearCounts();
}

void WINAPI SimTwainSetFeedMicros(LONG micros) { The().config.FeedMicros = micros > 0 ? micros : 0; }

void WINAPI SimTwainSetEvents(LONG mode)
{
    if (mode >= SimEventsDs2 && mode <= SimEventsDs2Pumping) The().events = mode;
}

LONG WINAPI SimTwainRated(void)
{
    LONG feed = The().config.FeedMicros;
    return feed > 0 ? static_cast<LONG>(60000000LL / feed) : 0;
}

void WINAPI SimTwainLoad(LONG first, LONG count, const LONG* separators, LONG separatorCount)
{
    std::vector<int> ids;
    for (LONG i = 0; separators && i < separatorCount; ++i) ids.push_back(separators[i]);
    The().scanner->Load(simscan::Sheets(first, count, ids));
    simtwain::Poll(The());
}

void WINAPI SimTwainTurnOver(void) { The().scanner->TurnOver(); simtwain::Poll(The()); }
void WINAPI SimTwainReload(void) { The().scanner->Reload(); simtwain::Poll(The()); }
void WINAPI SimTwainRestack(LONG backs) { The().scanner->Restack(backs != 0); simtwain::Poll(The()); }
LONG WINAPI SimTwainFeedAgain(LONG sheet)
{
    Source& s = The();
    bool moved = s.scanner->FeedAgain(sheet);
    if (moved) simtwain::Poll(s);
    return moved ? 1 : 0;
}

LONG WINAPI SimTwainTakeOut(void) { return static_cast<LONG>(The().scanner->TakeOut().size()); }
LONG WINAPI SimTwainTakeFromFeeder(void) { return static_cast<LONG>(The().scanner->TakeFromFeeder().size()); }

void WINAPI SimTwainPlaceOnFlatbed(LONG sheet, LONG separator, LONG back)
{
    Source& s = The();
    s.scanner->PlaceOnFlatbed({sheet, separator != 0}, back != 0);
    s.flatbed = {sheet, back ? 1 : 0, separator ? 1 : 0};
    s.flatbedDone = false;
    simtwain::Poll(s);
}

void WINAPI SimTwainClearFlatbed(void) { The().scanner->ClearFlatbed(); }

void WINAPI SimTwainArm(LONG fault, LONG sheet, LONG back)
{
    Source& s = The();
    if (fault == SimFaultDoubleFeed) s.scanner->DoubleFeedAt(sheet, back != 0);
    else s.faults.push_back({fault, sheet, back});
}

void WINAPI SimTwainDisarm(void) { The().faults.clear(); }

LONG WINAPI SimTwainState(void) { return The().state; }
LONG WINAPI SimTwainViolations(void) { return The().violations; }

LONG WINAPI SimTwainLastViolation(SimTwainCall* call)
{
    if (call) *call = The().lastViolation;
    return The().violations ? 1 : 0;
}

LONG WINAPI SimTwainCalls(void) { return The().calls; }

LONG WINAPI SimTwainCallAt(LONG index, SimTwainCall* call)
{
    const std::vector<SimTwainCall>& log = The().log;
    if (index < 0 || static_cast<size_t>(index) >= log.size() || !call) return 0;
    *call = log[index];
    return 1;
}
LONG WINAPI SimTwainEnables(void) { return The().enables; }
LONG WINAPI SimTwainSignals(void) { return The().signals; }

LONG WINAPI SimTwainEnablesWith(LONG cap)
{
    auto it = The().enabledWith.find(static_cast<TW_UINT16>(cap));
    return it == The().enabledWith.end() ? 0 : it->second;
}
LONG WINAPI SimTwainFedCount(void) { return static_cast<LONG>(The().fed.size()); }

LONG WINAPI SimTwainFed(LONG index, SimTwainSide* side)
{
    const std::vector<SimTwainSide>& fed = The().fed;
    if (index < 0 || static_cast<size_t>(index) >= fed.size() || !side) return 0;
    *side = fed[index];
    return 1;
}

LONG WINAPI SimTwainFeederCount(void) { return static_cast<LONG>(The().scanner->FeederCount()); }
LONG WINAPI SimTwainOutputCount(void) { return static_cast<LONG>(The().scanner->OutputCount()); }
LONG WINAPI SimTwainPaperInPath(void) { return The().scanner->PaperInPath() ? 1 : 0; }

void WINAPI SimTwainClearCounts(void)
{
    Source& s = The();
    s.calls = s.violations = s.enables = s.signals = 0;
    s.enabledWith.clear();
    s.lastViolation = {};
    s.fed.clear();
    s.log.clear();
}

}  // extern "C"
