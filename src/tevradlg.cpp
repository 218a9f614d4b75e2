// tevradlg.cpp - the default sheet callback: its working record, the shortcut
// past the dialog when paper waits, the dialog's opening, and the control
// rules and lists that the commands in tevradlgcmd.cpp share.
#include <stdio.h>
#include "driver.h"
#include "features.h"
#include "support.h"
#include "tevradlg.h"
#include "tevradlgstate.h"

const int kCaptionSize = 128;

// ---- the record -----------------------------------------------------------

// Frees the record on every way out of the callback.  The signature goes
// first, so memory handed back to the heap never passes for a record.
class StateBlock {
public:
    StateBlock() : state_(static_cast<SheetDlgState*>(AllocBlock(sizeof(SheetDlgState), 1)))
    {
        if (state_) state_->Signature = kSheetStateSignature;
    }
    ~StateBlock()
    {
        if (!state_) return;
        state_->Signature = 0;
        FreeBlock(state_);
    }
    StateBlock(const StateBlock&) = delete;
    StateBlock& operator=(const StateBlock&) = delete;
    SheetDlgState* Get() const { return state_; }
private:
    SheetDlgState* state_;
};

static int32_t DriverFailed(TevraJob* job, int32_t rc)
{
    job->Status = StatusDriverFailure;
    job->DriverError = rc;
    return StatusDriverFailure;
}

// A live record of this library's, opened by `dlg` (none: not opened yet).
// A host may run this procedure on a dialog of its own, whose DWLP_USER or
// init parameter holds anything at all: the memory is asked about before a
// byte of it is read, and only a record with the signature counts.
static bool IsOwnRecord(const SheetDlgState* s, HWND dlg)
{
    if (reinterpret_cast<uintptr_t>(s) % alignof(SheetDlgState) != 0) return false;
    if (!WritableMemory(s, sizeof *s)) return false;
    return s->Signature == kSheetStateSignature && s->Window == dlg;
}

// The record lives in the dialog window's own data: a window text could be
// rewritten by any program on the desktop.
SheetDlgState* SheetDlgGetState(HWND dlg)
{
    auto* s = reinterpret_cast<SheetDlgState*>(GetWindowLongPtrA(dlg, DWLP_USER));
    return IsOwnRecord(s, dlg) ? s : nullptr;
}

void EndSheetDialog(SheetDlgState* s, HWND dlg, INT_PTR result)
{
    if (s) {
        if (s->Ended) return;
        s->Ended = 1;
    }
    EndDialog(dlg, result);
}

// paper source   counts as a feeder
struct SourceKind { int32_t source; int32_t feeder; };
static const SourceKind kSourceKinds[] = {
    { PaperSourceTransparency, 0 },
    { PaperSourceFlatbed,      0 },
    { PaperSourceFeeder,       1 },
    { PaperSourceDuplex,       1 },
    { PaperSourceFeeder5,      1 },
    { PaperSourceFeeder6,      1 },
};

// Makes an automatic or unknown source definite, as far as the driver offers
// the one the job's UseFeeder asks for.  A source that could not be read is
// left for the operator to choose: UseFeeder only shapes the page-count
// controls meanwhile, and nothing is written.
static void SheetDlgResolveSource(SheetDlgState* s)
{
    for (const SourceKind& k : kSourceKinds) {
        if (k.source == s->PaperSource) {
            s->FeederSelected = k.feeder;
            return;
        }
    }
    int32_t caps = DriverCapabilities(s->Driver);
    if (!(caps & CapFeeder)) {
        s->Job->UseFeeder = 0;
        s->FeederSelected = 0;
    } else if (s->Job->UseFeeder) {
        if (s->OffersFeeder && !s->SourceUnknown) {
            DriverSet(s->Driver, TagPaperSource, PaperSourceFeeder);
            s->PaperSource = PaperSourceFeeder;
        }
        s->FeederSelected = 1;
    } else {
        if (s->OffersFlatbed && !s->SourceUnknown) {
            DriverSet(s->Driver, TagPaperSource, PaperSourceFlatbed);
            s->PaperSource = PaperSourceFlatbed;
        }
        s->FeederSelected = 0;
    }
}

// How many pages the box starts with, and whether all sheets are chosen;
// P is the job's page count, -1 matches either way, the first match wins.
struct PageCountRow { int8_t fronts, feeder, sensing, countPositive; int32_t all; int kind; };
enum { CountOne, CountJob, CountBacks };
static const PageCountRow kPageCountRows[] = {
    // ScanFronts  FeederSelected  CanSensePaper  P > 0   AllSheets  PagesToScan
    { 1,           1,              1,             0,      1,         CountOne },
    { 1,           1,              -1,            1,      0,         CountJob },
    { 1,           1,              0,             0,      0,         CountOne },
    { 1,           0,              -1,            -1,     0,         CountOne },
    { 0,           1,              -1,            -1,     0,         CountBacks },
    { 0,           0,              -1,            -1,     0,         CountOne },
};

static bool Matches(int8_t want, int32_t have) { return want < 0 || want == (have ? 1 : 0); }

static int32_t SheetDlgPrepare(TevraJob* job, SheetDlgState* s)
{
    s->Job = job;
    s->Driver = job->Driver;
    s->Page = job->Page;
    s->Next = job->Next;
    s->Stop = job->Stop;
    s->Front = job->Front;
    s->Mode = job->Mode;

    // A failed read says nothing about the source: a double-sided feeder
    // taken for "automatic" would be switched to the single-sided one.  A
    // driver that has never shown a paper source has no choice of one: it
    // works as "automatic" and the operator is not asked.
    int32_t source = 0;
    if (ReadFeatureTag(job, TagPaperSource, &source) < 0) {
        source = 0;
        s->SourceUnread = 1;
    }
    s->PaperSource = source;
    s->StartPaperSource = source;

    s->OffersDuplex = s->OffersFeeder = s->OffersFlatbed = 0;
    int32_t count = 0;
    if (DriverChoiceCount(s->Driver, TagPaperSource, &count) >= 0) {
        for (int32_t i = (count & 0xFFFF) - 1; i >= 0; --i) {
            int32_t value = 0;
            // A failed read offers nothing: its answer word is not the driver's.
            if (DriverChoice(s->Driver, TagPaperSource, i, &value) < 0) continue;
            NoteFeatureChoice(job, TagPaperSource, value);
            if (value == PaperSourceDuplex) s->OffersDuplex = 1;
            if (value == PaperSourceFeeder) s->OffersFeeder = 1;
            if (value == PaperSourceFlatbed) s->OffersFlatbed = 1;
        }
    }
    if (s->SourceUnread) s->SourceUnknown = HasFeature(job, TagPaperSource) ? 1 : 0;

    int32_t caps = 0;
    int32_t rc = DriverGet(s->Driver, TagCapabilities, &caps);
    if (rc < 0) return DriverFailed(job, rc);
    s->CanSensePaper = (caps & CapPaperSensing) ? 1 : 0;
    SheetDlgResolveSource(s);
    int32_t back = 0, batch = 0;
    if (EarlierBatchBack(job, &back, &batch)) {
        s->EarlierBack = back;
        s->EarlierBatch = batch;
    }
    s->ScanFronts = (s->Page > 0 || (s->Next == 1 - s->Stop && !s->EarlierBack)) ? 1 : 0;

    for (const PageCountRow& r : kPageCountRows) {
        if (!Matches(r.fronts, s->ScanFronts) || !Matches(r.feeder, s->FeederSelected) ||
            !Matches(r.sensing, s->CanSensePaper) || !Matches(r.countPositive, job->PagesToScan > 0))
            continue;
        s->AllSheets = r.all;
        s->PagesToScan = r.kind == CountJob ? job->PagesToScan
                       : r.kind == CountBacks ? s->Stop - s->Page : 1;
        break;
    }
    s->FlatbedDetectSel = -1;
    s->FeederDetectSel = -1;
    return 0;
}

int32_t PaperSensed(SheetDlgState* s, HWND dlg)
{
    int32_t rc = TevraCheckForPage(s->Job, 0);
    if (rc >= 0) return (rc & PaperPresentBit) ? 1 : 0;
    DriverFailed(s->Job, rc);
    if (dlg) EndSheetDialog(s, dlg, StatusDriverFailure);
    return 1;   // the dialog is ending anyway
}

// Paper already waiting at the start of a stack lets the stack begin
// without the operator.  Returns 0 when the dialog is still needed.
static int32_t Shortcut(TevraJob* job, SheetDlgState* s, bool* taken)
{
    *taken = false;
    // The record's own fields first: the level asks the driver.
    // Without a known source the operator has to choose one first.
    if (s->SourceUnknown || !s->FeederSelected || !s->CanSensePaper || !job->PaperPresent ||
        job->PagesToScan != -1 || s->Page != 1 - s->Stop || !AutoStartAllowed(job))
        return 0;
    int32_t rc = TevraCheckForPage(job, 0);
    if (rc < 0) {
        *taken = true;
        return DriverFailed(job, rc);
    }
    if (!(rc & PaperPresentBit)) return 0;
    *taken = true;
    if (job->Status < 0) return job->Status;
    job->PagesToScan = s->Page < 0 ? s->Stop - s->Page : -1;
    return TevraScan;
}

extern "C" LONG WINAPI TevraSheetDlg(TevraJob* job)
{
    if (!job) return StatusInvalidParameter;
    if (!job->ParentWindow) return StatusNoParentWindow;
    StateBlock block;
    SheetDlgState* s = block.Get();
    if (!s) return DriverFailed(job, DriverCodeNoMemory);
    int32_t rc = SheetDlgPrepare(job, s);
    if (rc < 0) return rc;

    bool taken = false;
    rc = Shortcut(job, s, &taken);
    if (taken) return rc;
    if (job->Status < 0) return job->Status;

    job->StackElapsed = GetTickCount() - job->StackStartTick;
    s->JobStartTick = job->JobStartTick;
    s->StackElapsed = job->StackElapsed;
    s->TotalPages = job->TotalPages;
    s->StackPages = job->StackPages;

    INT_PTR result = ShowDialog(ModuleInstance, "TEVRASHEETDLG", job->ParentWindow,
                                TevraSheetDlgProc, reinterpret_cast<LPARAM>(s));
    // The dialog ends with 1, 2 or -3.  0 is the platform's answer when the
    // window went without being ended (its owner was destroyed): page
    // preparation would take that for a status and loop on it.
    if (result == 0) result = StatusDialogFailed;
    job->StackStartTick = GetTickCount();
    job->StackPages = 0;
    return static_cast<LONG>(result);
}

// ---- control rules --------------------------------------------------------

static bool FrontAllowed(SheetDlgState* s)
{
    return (s->Page > 0 || s->Next == 1 - s->Page) && (s->Next != s->Front || s->Mode == 0);
}
static bool BackAllowed(SheetDlgState* s)
{
    return (s->Next != 1 - s->Stop || s->EarlierBack) && s->Mode != 1 && !s->OffersDuplex;
}
static bool AllSheetsAllowed(SheetDlgState* s)
{
    return s->ScanFronts && s->CanSensePaper && s->FeederSelected;
}
static bool PageCountEditable(SheetDlgState* s)
{
    return !s->AllSheets && s->ScanFronts && s->FeederSelected;
}
static bool AllSheetsChecked(SheetDlgState* s)
{
    return s->FeederSelected && s->ScanFronts && s->AllSheets;
}
static bool FrontsChecked(SheetDlgState* s) { return s->ScanFronts != 0; }
// Scan-ahead is a choice only when the driver allows more than one value.
static bool ScanAheadChoosable(SheetDlgState* s)
{
    int32_t count = 0;
    return DriverChoiceCount(s->Driver, TagScanAhead, &count) == 0 && (count & 0xFFFF) != 1;
}
static bool ScanAheadChecked(SheetDlgState* s) { return s->ScanAheadOn != 0; }

enum class RuleKind { Enable, Check, Radio };

// A rule sets a control's state to exactly its formula.  Radio rows check
// `control` when the formula holds and `other` otherwise.
struct ControlRule {
    SheetRule rule;
    RuleKind kind;
    int control, other;
    bool (*formula)(SheetDlgState*);
};
static const ControlRule kControlRules[] = {
    // rule                        kind              control         other          formula
    { SheetRule::FrontButton,     RuleKind::Enable, IDC_FRONT,      0,             FrontAllowed },
    { SheetRule::BackButton,      RuleKind::Enable, IDC_BACK,       0,             BackAllowed },
    { SheetRule::AllSheetsButton, RuleKind::Enable, IDC_ALLSHEETS,  0,             AllSheetsAllowed },
    { SheetRule::PageCountBox,    RuleKind::Enable, IDC_PAGECOUNT,  0,             PageCountEditable },
    { SheetRule::PageCountRadio,  RuleKind::Radio,  IDC_ALLSHEETS,  IDC_NUMPAGES,  AllSheetsChecked },
    { SheetRule::SideRadio,       RuleKind::Radio,  IDC_FRONT,      IDC_BACK,      FrontsChecked },
    { SheetRule::ScanAheadBox,    RuleKind::Enable, IDC_SCANAHEAD,  0,             ScanAheadChoosable },
    { SheetRule::ScanAheadBox,    RuleKind::Check,  IDC_SCANAHEAD,  0,             ScanAheadChecked },
};

void ApplyRules(SheetDlgState* s, HWND dlg, std::initializer_list<SheetRule> rules)
{
    for (SheetRule rule : rules) {
        for (const ControlRule& r : kControlRules) {
            if (r.rule != rule) continue;
            bool on = r.formula(s);
            switch (r.kind) {
            case RuleKind::Enable:
                EnableWindow(GetDlgItem(dlg, r.control), on);
                break;
            case RuleKind::Check:
                CheckDlgButton(dlg, r.control, on ? BST_CHECKED : BST_UNCHECKED);
                break;
            case RuleKind::Radio: {
                int first = r.control < r.other ? r.control : r.other;
                int last = r.control < r.other ? r.other : r.control;
                CheckRadioButton(dlg, first, last, on ? r.control : r.other);
                break;
            }
            }
        }
    }
}

void ResetPageCountBox(SheetDlgState* s, HWND dlg)
{
    int32_t n = 1;
    if (s->FeederSelected) {
        n = s->Page > 0 ? s->Stop + s->Page - 1 : s->Stop - s->Page;
        // The backs of an earlier batch are counted as the pass reaches them.
        if (n <= 0) n = s->EarlierBack ? 0 : 1;
    }
    s->PagesToScan = n;
    SetDlgItemInt(dlg, IDC_PAGECOUNT, static_cast<UINT>(n), FALSE);
}

// ---- lists ----------------------------------------------------------------

// driver value  string
struct BatchDetectRow { int32_t value; UINT text; };
static const BatchDetectRow kBatchDetectTable[] = {
    { 0, IDS_DETECT_NONE },
    { 1, IDS_DETECT_SCAN_CONTINUE },
    { 2, IDS_DETECT_SKIP_CONTINUE },
    { 3, IDS_DETECT_SCAN_STOP },
    { 4, IDS_DETECT_SKIP_STOP },
    { 5, IDS_DETECT_SKIP_CONTINUE5 },
    { 6, IDS_DETECT_SKIP_STOP6 },
};

static LRESULT AddEntry(HWND list, UINT text, int size, LPARAM data)
{
    char buffer[kLabelSize];
    LoadText(text, buffer, size < kLabelSize ? size : kLabelSize);
    LRESULT at = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(buffer));
    if (at >= 0) SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
    return at;
}

static void SelectText(HWND list, UINT text, int size)
{
    char buffer[kLabelSize];
    LoadText(text, buffer, size < kLabelSize ? size : kLabelSize);
    LRESULT at = SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(buffer));
    if (at >= 0) SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

static int32_t FillPaperSourceList(HWND dlg, SheetDlgState* s)
{
    HWND list = GetDlgItem(dlg, IDC_PAPERSOURCE);
    int32_t caps = 0;
    int32_t rc = DriverGet(s->Driver, TagCapabilities, &caps);
    if (rc < 0) return rc;
    const UINT feederText = s->OffersDuplex ? IDS_FEEDER_SINGLE : IDS_FEEDER;
    int added = 0;
    if (caps & CapFlatbed) { AddEntry(list, IDS_FLATBED, kSourceTextSize, PaperSourceFlatbed); ++added; }
    if (caps & CapFeeder) { AddEntry(list, feederText, kSourceTextSize, PaperSourceFeeder); ++added; }
    s->FlatbedListed = 0;
    int32_t count = 0;
    if (DriverChoiceCount(s->Driver, TagPaperSource, &count) >= 0) {
        for (int32_t i = (count & 0xFFFF) - 1; i >= 0; --i) {
            int32_t value = 0;
            rc = DriverChoice(s->Driver, TagPaperSource, i, &value);
            if (rc < 0) return rc;
            if (value == PaperSourceTransparency) {
                AddEntry(list, IDS_TRANSPARENCY, kSourceTextSize, value);
                ++added;
            } else if (value == PaperSourceFlatbed) {
                s->FlatbedListed = 1;   // its entry comes from capability bit 1
            } else if (value == PaperSourceDuplex) {
                AddEntry(list, IDS_FEEDER_DOUBLE, kSourceTextSize, value);
                ++added;
            }
        }
    }
    if (!added) AddEntry(list, IDS_AUTOMATIC, kSourceTextSize, PaperSourceAuto);

    UINT wanted;
    switch (s->PaperSource) {
    case PaperSourceTransparency: wanted = IDS_TRANSPARENCY; break;
    case PaperSourceFlatbed:      wanted = IDS_FLATBED; break;
    case PaperSourceFeeder:       wanted = feederText; break;
    case PaperSourceDuplex:       wanted = IDS_FEEDER_DOUBLE; break;
    default:                      wanted = s->FeederSelected ? feederText : IDS_FLATBED; break;
    }
    // An unread source is the operator's to choose: nothing is preselected.
    if (!s->SourceUnknown) SelectText(list, wanted, kSourceTextSize);
    return 0;
}

// Each entry keeps its driver value, so modes whose texts are equal (2 and 5,
// 4 and 6) stay apart.
int32_t FillBatchDetectList(HWND dlg, SheetDlgState* s)
{
    HWND list = GetDlgItem(dlg, IDC_BATCHDETECT);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    LRESULT wanted = -1;
    int32_t count = 0;
    if (DriverChoiceCount(s->Driver, TagBatchDetect, &count) < 0) {
        wanted = AddEntry(list, IDS_DETECT_NONE, kLabelSize, 0);
    } else {
        int32_t current = 0;
        if (ReadFeatureTag(s->Job, TagBatchDetect, &current) < 0) current = 0;   // selects "None"
        current &= 0xFFFF;
        int16_t n = static_cast<int16_t>(count & 0xFFFF);
        for (int32_t i = 0; i < n; ++i) {
            int32_t value = 0;
            int32_t rc = DriverChoice(s->Driver, TagBatchDetect, i, &value);
            if (rc < 0) return rc;
            NoteFeatureChoice(s->Job, TagBatchDetect, value);
            for (const BatchDetectRow& r : kBatchDetectTable) {
                if (r.value != value) continue;
                LRESULT at = AddEntry(list, r.text, kLabelSize, value);
                if (value == current && wanted < 0) wanted = at;
                break;
            }
        }
    }
    int32_t remembered = s->FeederSelected ? s->FeederDetectSel : s->FlatbedDetectSel;
    if (remembered >= 0) wanted = remembered;
    if (wanted >= 0) SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(wanted), 0);
    return 0;
}

// ---- opening the dialog ---------------------------------------------------

static void SetLabel(HWND dlg, int control, UINT withBatch, UINT plain, int32_t sheet,
                     int32_t sheetBatch, SheetDlgState* s)
{
    int32_t mode = 0;
    bool batch = ReadFeatureTag(s->Job, TagBatchDetect, &mode) >= 0 && (mode & 0xFFFF) != 0;
    char format[kLabelSize];
    char label[kLabelSize];
    LoadText(batch ? withBatch : plain, format, sizeof format);
    snprintf(label, sizeof label, format, static_cast<int>(sheet), static_cast<int>(sheetBatch));
    SetDlgItemTextA(dlg, control, label);
}

// A driver limit only takes a choice away, and only one the driver stated:
// a failed read may leave anything in its answer word.
static void SetupPageCount(HWND dlg, SheetDlgState* s)
{
    int32_t count = 0;
    if (DriverChoiceCount(s->Driver, TagPageCount, &count) == 0) {
        int32_t value = 0;
        if ((count & 0xFFFF) == 1) {
            if (DriverGet(s->Driver, TagPageCount, &value) >= 0 && value == 0)
                EnableWindow(GetDlgItem(dlg, IDC_NUMPAGES), FALSE);
        } else {
            if (DriverChoice(s->Driver, TagPageCount, 0xFFFF, &value) >= 0 && value != 0)
                EnableWindow(GetDlgItem(dlg, IDC_ALLSHEETS), FALSE);
        }
    }
    ApplyRules(s, dlg, {SheetRule::PageCountBox});
    SetDlgItemInt(dlg, IDC_PAGECOUNT, static_cast<UINT>(s->PagesToScan), TRUE);
    ApplyRules(s, dlg, {SheetRule::PageCountRadio});
}

static void SetupScanAhead(HWND dlg, SheetDlgState* s)
{
    int32_t value = 0;
    if (ReadFeatureTag(s->Job, TagScanAhead, &value) < 0)
        s->ScanAheadOn = 0;
    else
        s->ScanAheadOn = (value != 0 || s->Job->ScanAhead > 0) ? 1 : 0;
    s->Job->ScanAhead = -1;
    ApplyRules(s, dlg, {SheetRule::ScanAheadBox});
}

static void CenterDialog(HWND parent, HWND dlg)
{
    RECT r, p;
    GetWindowRect(dlg, &r);
    GetWindowRect(parent, &p);
    int w = r.right - r.left;
    int h = r.bottom - r.top;
    POINT at = { ((p.right - p.left) - w) / 2, ((p.bottom - p.top) - h) / 2 };
    ClientToScreen(parent, &at);
    int cx = GetSystemMetrics(SM_CXSCREEN);
    int cy = GetSystemMetrics(SM_CYSCREEN);
    if (at.x < 0) at.x = 0;
    if (at.y < 0) at.y = 0;
    // The far edge wins, so a dialog larger than the screen starts off it.
    if (at.x + w > cx) at.x = cx - w;
    if (at.y + h > cy) at.y = cy - h;
    MoveWindow(dlg, at.x, at.y, w, h, FALSE);
}

static void SetupWindow(HWND dlg, SheetDlgState* s)
{
    char caption[kCaptionSize];
    lstrcpynA(caption, s->Job->Title ? s->Job->Title : "", sizeof caption);
    SetWindowTextA(dlg, caption);
    CenterDialog(s->Job->ParentWindow, dlg);

    char about[kLabelSize];
    TranslateText("About...", about, sizeof about);
    HMENU menu = GetSystemMenu(dlg, FALSE);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, IDM_ABOUT, about);

    RECT r;
    GetWindowRect(dlg, &r);
    s->FullHeight = r.bottom - r.top;
    if (s->Page == 1) {
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_OPTIONS, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_OPTIONS)));
        return;
    }
    // Collapsed, the dialog ends below Options >> with the margin the
    // options group had below it.
    RECT button, group;
    GetWindowRect(GetDlgItem(dlg, IDC_OPTIONS), &button);
    GetWindowRect(GetDlgItem(dlg, IDC_OPTIONSGROUP), &group);
    int height = (button.bottom - r.top) + (r.bottom - group.bottom);
    MoveWindow(dlg, r.left, r.top, r.right - r.left, height, TRUE);
    for (int id : {IDC_PAPERSOURCELABEL, IDC_PAPERSOURCE, IDC_BATCHDETECTLABEL, IDC_BATCHDETECT,
                   IDC_SCANAHEAD})
        EnableWindow(GetDlgItem(dlg, id), FALSE);
}

static bool StartOfPass(SheetDlgState* s) { return s->Page == 1 || s->Page + s->Stop == 1; }

// Returns the driver's failure, or 0.
static int32_t InitDialog(HWND dlg, SheetDlgState* s)
{
    SetWindowLongPtrA(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
    TevraJob* job = s->Job;

    char name[ScannerNameSize];
    int32_t rc = DriverScannerName(s->Driver, name);
    if (rc < 0) return rc;
    SetDlgItemTextA(dlg, IDC_SCANNERNAME, name);

    SetLabel(dlg, IDC_FRONT, IDS_FRONT_BATCH, IDS_FRONT, s->Next, job->Batch, s);
    ApplyRules(s, dlg, {SheetRule::FrontButton, SheetRule::SideRadio});

    int32_t back = s->Page < 0 ? -s->Page : StartOfPass(s) ? 0 : s->Page - 1;
    int32_t backBatch = job->Batch;
    if (s->EarlierBack) {
        back = -s->EarlierBack;
        backBatch = s->EarlierBatch;
    }
    if (!job->BacksEnabled) ShowWindow(GetDlgItem(dlg, IDC_BACK), SW_HIDE);
    SetLabel(dlg, IDC_BACK, IDS_BACK_BATCH, IDS_BACK, back, backBatch, s);
    ApplyRules(s, dlg, {SheetRule::BackButton, SheetRule::AllSheetsButton});

    SetupPageCount(dlg, s);
    if ((rc = FillPaperSourceList(dlg, s)) < 0) return rc;
    if ((rc = FillBatchDetectList(dlg, s)) < 0) return rc;
    SetDlgItemInt(dlg, IDC_BATCHNUMBER, static_cast<UINT>(job->Batch), TRUE);
    SetupScanAhead(dlg, s);

    if (StartOfPass(s)) {
        char text[kLabelSize];
        SetDlgItemTextA(dlg, IDC_CONTINUE, LoadText(IDS_START_SCANNING, text, sizeof text));
    }
    bool help = job->HelpFile && job->HelpFile[0];
    ShowWindow(GetDlgItem(dlg, IDC_HELPBUTTON), help ? SW_SHOW : SW_HIDE);
    SetupSheetTimer(s, dlg);
    SetupWindow(dlg, s);
    ShowScanRate(dlg, IDC_STACKRATE, s->StackPages, s->StackElapsed);
    ShowScanRate(dlg, IDC_OVERALLRATE, s->TotalPages, GetTickCount() - s->JobStartTick);
    return 0;
}

// ---- the dialog procedure -------------------------------------------------

// The control-colour request of the 16-bit window system; counted as operator
// activity unless it is for the overall rate, which the timer repaints.
const UINT kCtlColor16 = 0x0019;

extern "C" INT_PTR WINAPI TevraSheetDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    SheetDlgState* s = SheetDlgGetState(dlg);
    switch (msg & 0xFFFF) {
    case WM_INITDIALOG: {
        PrepareDialog(dlg);
        // Anything but a record of ours that no dialog has opened yet: such
        // a dialog never finds a record.  A second WM_INITDIALOG leaves the
        // first one's record alone.
        SheetDlgState* init = reinterpret_cast<SheetDlgState*>(lParam);
        if (!IsOwnRecord(init, nullptr)) return TRUE;
        init->Window = dlg;
        int32_t rc = InitDialog(dlg, init);
        if (rc < 0) {
            DriverFailed(init->Job, rc);
            EndSheetDialog(init, dlg, StatusDriverFailure);
            return FALSE;
        }
        return TRUE;
    }
    case WM_COMMAND:
        SheetDlgCommand(s, dlg, wParam);
        return 0;
    case WM_SYSCOMMAND:
        if (wParam == IDM_ABOUT) {
            SheetDlgAbout(dlg);
            return 1;
        }
        return 0;
    case WM_TIMER:
        if (s) {
            ShowScanRate(dlg, IDC_OVERALLRATE, s->TotalPages, GetTickCount() - s->JobStartTick);
            if (wParam == kSheetTimer) SheetTimerTick(s, dlg);
        }
        return wParam == kSheetTimer ? 1 : 0;
    case WM_DESTROY:
        KillTimer(dlg, kSheetTimer);
        return 0;
    case kCtlColor16:
        if (s && reinterpret_cast<HWND>(lParam) != GetDlgItem(dlg, IDC_OVERALLRATE))
            s->AutoDoneCountdown = s->AutoDoneTicks;
        return 0;
    case WM_KEYDOWN:
    case WM_MOUSEMOVE:
        if (s) s->AutoDoneCountdown = s->AutoDoneTicks;   // the operator is there
        return 0;
    default:
        return 0;
    }
}
