// tevradlgcmd.cpp - what the sheet dialog does while it is open: the
// operator's commands, the About box, and the timer that polls for paper,
// starts and stops by itself and keeps the scan rate current.
#include <stdint.h>
#include "driver.h"
#include "support.h"
#include "tevradlg.h"
#include "tevradlgstate.h"

const int kMessageSize = 256;
const int kMessageCaptionSize = 40;
const int kAboutSize = 128;

static int Ask(HWND dlg, UINT text, UINT caption, UINT type)
{
    char message[kMessageSize];
    char title[kMessageCaptionSize];
    LoadText(text, message, sizeof message);
    LoadText(caption, title, sizeof title);
    return MessageBoxA(dlg, message, title, type);
}

// Records a failed paper check and ends the dialog with it.
static int32_t CheckFailed(SheetDlgState* s, HWND dlg, int32_t rc)
{
    s->Job->Status = StatusDriverFailure;
    s->Job->DriverError = rc;
    EndSheetDialog(s, dlg, StatusDriverFailure);
    return rc;
}

// A message box or a driver call that pumps messages lets other messages
// in: a posted Stop, or the owner's end taking the dialog with it.  What
// the command was doing is then void.
static bool Over(const SheetDlgState* s, HWND dlg)
{
    return s->Ended || !IsWindow(dlg);
}

// Paper check; *present says whether the feeder holds paper.  Negative on a
// failure, which has then ended the dialog.
static int32_t CheckPaper(SheetDlgState* s, HWND dlg, bool* present)
{
    int32_t rc = TevraCheckForPage(s->Job, 0);
    if (rc < 0) return CheckFailed(s, dlg, rc);
    *present = (rc & PaperPresentBit) != 0;
    return 0;
}

// The operator wants to change settings: show them and offer the source.
static void BackToSettings(HWND dlg)
{
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_OPTIONS, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_OPTIONS)));
    SetFocus(GetDlgItem(dlg, IDC_PAPERSOURCE));
}

// ---- page count -----------------------------------------------------------

struct CountCheck {
    UINT message;
    bool (*fails)(BOOL isNumber, int n, const SheetDlgState* s);
};
static const CountCheck kCountChecks[] = {   // in order; the first failure is shown
    // message              fails when
    { IDS_COUNT_NOT_NUMBER, [](BOOL isNumber, int, const SheetDlgState*) { return !isNumber; } },
    { IDS_COUNT_RANGE,      [](BOOL, int n, const SheetDlgState*) { return n < 1 || n > 9999; } },
    { IDS_COUNT_EVEN,       [](BOOL, int n, const SheetDlgState* s) {
                                return (n % 2) != 0 && s->PaperSource == PaperSourceDuplex; } },
};

static bool PageCountAccepted(SheetDlgState* s, HWND dlg, BOOL isNumber, int n)
{
    for (const CountCheck& c : kCountChecks) {
        if (!c.fails(isNumber, n, s)) continue;
        Ask(dlg, c.message, IDS_COUNT_CAPTION, MB_OK | MB_ICONHAND);
        if (!Over(s, dlg)) SetFocus(GetDlgItem(dlg, IDC_PAGECOUNT));
        return false;
    }
    return true;
}

// Takes the page count into the job and the driver; false when the operator
// has to mend it first.  Only a count the operator can edit is checked: the
// backs left in a pass, or the flatbed's one page, are the library's own,
// and a refusal there would leave the operator nothing to mend.
static bool CommitPageCount(SheetDlgState* s, HWND dlg)
{
    if (s->AllSheets) {
        s->Job->PagesToScan = -1;
        DriverSet(s->Driver, TagPageCount, 0);
        return true;
    }
    int n = s->PagesToScan;
    if (IsWindowEnabled(GetDlgItem(dlg, IDC_PAGECOUNT))) {
        BOOL isNumber = FALSE;
        n = static_cast<int>(GetDlgItemInt(dlg, IDC_PAGECOUNT, &isNumber, TRUE));
        if (!PageCountAccepted(s, dlg, isNumber, n)) return false;
    }
    s->Job->PagesToScan = n;
    DriverSet(s->Driver, TagPageCount, n == 1 ? 0 : n);   // one page is "all" to the driver
    return true;
}

// ---- paper source and batch detection --------------------------------------

// driver value  text                feeder
struct PaperSourceRow { int32_t value; UINT text; int32_t feeder; };
static const PaperSourceRow kPaperSourceTable[] = {
    { PaperSourceFlatbed,      IDS_FLATBED,       0 },
    { PaperSourceFeeder,       IDS_FEEDER,        1 },
    { PaperSourceFeeder,       IDS_FEEDER_SINGLE, 1 },
    { PaperSourceDuplex,       IDS_FEEDER_DOUBLE, 1 },
    { PaperSourceAuto,         IDS_AUTOMATIC,     1 },
    { PaperSourceTransparency, IDS_TRANSPARENCY,  0 },
};

static int32_t ApplyPaperSourceChoice(SheetDlgState* s, HWND dlg)
{
    char chosen[kSourceTextSize];
    GetDlgItemTextA(dlg, IDC_PAPERSOURCE, chosen, sizeof chosen);
    int32_t feeder = 1;   // an unknown text counts as automatic, a feeder
    s->PaperSource = PaperSourceAuto;
    for (const PaperSourceRow& r : kPaperSourceTable) {
        char text[kSourceTextSize];
        if (lstrcmpA(LoadText(r.text, text, sizeof text), chosen) != 0) continue;
        s->PaperSource = r.value;
        feeder = r.feeder;
        break;
    }
    DriverSet(s->Driver, TagPaperSource, s->PaperSource);
    return feeder;
}

// The list keeps each entry's driver value beside its text.
static void ApplyBatchDetectChoice(SheetDlgState* s, HWND dlg)
{
    HWND list = GetDlgItem(dlg, IDC_BATCHDETECT);
    LRESULT at = SendMessageA(list, CB_GETCURSEL, 0, 0);
    LRESULT value = at >= 0 ? SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0) : 0;
    s->BatchDetect = value == CB_ERR ? 0 : static_cast<int32_t>(value);
    DriverSet(s->Driver, TagBatchDetect, s->BatchDetect);
}

// ---- Continue Scanning ------------------------------------------------------

// Repeats the check while `ask(paper present)` holds, asking the operator
// each time.  Returns 1 to go on, 0 when the operator went back to the
// settings, -1 after a failure that ended the dialog.
static int PaperLoop(SheetDlgState* s, HWND dlg, bool wantPaper, UINT message)
{
    for (;;) {
        bool present = false;
        if (CheckPaper(s, dlg, &present) < 0) return -1;
        if (present == wantPaper) return 1;
        // Anything but OK, a failed message box too, goes back to the settings.
        int answer = Ask(dlg, message, IDS_SOURCE_CAPTION, MB_OKCANCEL | MB_ICONHAND);
        if (Over(s, dlg)) return 0;
        if (answer != IDOK) {
            BackToSettings(dlg);
            return 0;
        }
    }
}

// Sources Continue cannot scan from.  The operator is told why and sent to
// the paper-source list: the way on is a choice there, never a count or a
// side they cannot change.
struct SourceCheck {
    UINT message;
    bool (*refuses)(const SheetDlgState* s, int32_t source);
};
static const SourceCheck kSourceChecks[] = {   // in order; the first refusal is shown
    // message              refuses when
    // An unread source is never guessed: a double-sided feeder taken for a
    // single-sided one leaves every back unscanned.
    { IDS_SOURCE_UNKNOWN,   [](const SheetDlgState* s, int32_t) { return s->SourceUnknown != 0; } },
    // A turned-over stack feeds its backs one side at a time; a feeder that
    // takes both sides would number each of its sheets as a new one.
    { IDS_BACKS_ONE_SIDE,   [](const SheetDlgState* s, int32_t source) {
                                return !s->ScanFronts && FeedsBothSides(source); } },
};

static UINT SourceRefused(const SheetDlgState* s, int32_t source)
{
    for (const SourceCheck& c : kSourceChecks)
        if (c.refuses(s, source)) return c.message;
    return 0;
}

static int32_t SheetDlgContinue(SheetDlgState* s, HWND dlg)
{
    if (UINT message = SourceRefused(s, s->PaperSource)) {
        Ask(dlg, message, IDS_SOURCE_CAPTION, MB_OK | MB_ICONHAND);
        if (!Over(s, dlg)) BackToSettings(dlg);
        return 0;
    }
    if (!CommitPageCount(s, dlg)) return 0;
    DriverSet(s->Driver, TagScanAhead, IsDlgButtonChecked(dlg, IDC_SCANAHEAD) == BST_CHECKED);
    DriverSet(s->Driver, TagPaperSource, s->PaperSource);
    ApplyBatchDetectChoice(s, dlg);

    bool present = false;
    if (!s->FeederSelected) {
        // Paper in the feeder would be scanned instead of the flatbed.
        int go = 1;
        if (!(s->PaperSource == PaperSourceFlatbed && s->FlatbedListed))
            go = PaperLoop(s, dlg, false, IDS_REMOVE_PAGES);
        if (go == 0) return 0;
        if (go > 0) CheckPaper(s, dlg, &present);
    } else if (s->CanSensePaper) {
        if (PaperLoop(s, dlg, true, IDS_ADD_PAGES) == 0) return 0;
    } else {
        CheckPaper(s, dlg, &present);
    }

    TevraJob* job = s->Job;
    if (job->Status < 0 || Over(s, dlg)) return 0;
    job->UseFeeder = s->FeederSelected;
    if (s->ScanFronts)
        s->Page = s->Next;
    else if (s->Page > 0)
        s->Page = 1 - s->Page;   // Page 5 becomes -4, the back of sheet 4
    job->Page = s->Page;
    return 1;
}

static void OnContinue(SheetDlgState* s, HWND dlg)
{
    HWND button = GetDlgItem(dlg, IDC_CONTINUE);
    EnableWindow(button, FALSE);   // no second press while the checks run
    if (s && SheetDlgContinue(s, dlg)) {
        EndSheetDialog(s, dlg, TevraScan);
        return;
    }
    EnableWindow(button, TRUE);
}

// ---- the other commands -----------------------------------------------------

// The source list writes every change at once; Stop puts the driver back,
// unless the source it started with could not be read: writing "automatic"
// then would change a source nobody chose.
static void OnStop(SheetDlgState* s, HWND dlg)
{
    if (s && !s->SourceUnread) DriverSet(s->Driver, TagPaperSource, s->StartPaperSource);
    EndSheetDialog(s, dlg, TevraStop);
}

static void OnFront(SheetDlgState* s, HWND dlg)
{
    if (!s) return;
    s->ScanFronts = 1;
    // All sheets only where the operator can see it chosen: on a flatbed the
    // box keeps its count, and a stack of "all" would never start there.
    if (s->CanSensePaper && s->FeederSelected) s->AllSheets = 1;
    ApplyRules(s, dlg, {SheetRule::AllSheetsButton, SheetRule::PageCountBox,
                        SheetRule::PageCountRadio});
}

static void OnBack(SheetDlgState* s, HWND dlg)
{
    if (!s) return;
    s->ScanFronts = 0;
    s->AllSheets = 0;
    ApplyRules(s, dlg, {SheetRule::AllSheetsButton, SheetRule::PageCountBox,
                        SheetRule::PageCountRadio});
    ResetPageCountBox(s, dlg);
}

static void OnAllSheets(SheetDlgState* s, HWND dlg)
{
    if (!s) return;
    s->AllSheets = 1;
    ApplyRules(s, dlg, {SheetRule::PageCountBox});
}

static void OnNumberOfPages(SheetDlgState* s, HWND dlg)
{
    if (s) {
        s->AllSheets = 0;
        ApplyRules(s, dlg, {SheetRule::AllSheetsButton, SheetRule::PageCountBox});
    }
    HWND box = GetDlgItem(dlg, IDC_PAGECOUNT);
    SendMessageA(box, EM_SETSEL, 0, -1);
    SetFocus(box);
}

// The batch-detection choice made under one kind of source comes back when
// the operator returns to that kind.
static void OnPaperSource(SheetDlgState* s, HWND dlg)
{
    if (!s) return;
    int32_t noted = static_cast<int32_t>(SendDlgItemMessageA(dlg, IDC_BATCHDETECT, CB_GETCURSEL, 0, 0));
    int32_t feeder = ApplyPaperSourceChoice(s, dlg);
    // The operator has chosen; a notification with nothing selected (sent
    // by a program, not the list) chooses nothing.
    if (SendDlgItemMessageA(dlg, IDC_PAPERSOURCE, CB_GETCURSEL, 0, 0) >= 0) s->SourceUnknown = 0;
    if (feeder) {
        if (!s->FeederSelected) {
            s->FlatbedDetectSel = noted;
            s->FeederSelected = 1;
        } else {
            s->FeederDetectSel = noted;
        }
        FillBatchDetectList(dlg, s);   // a failure leaves the list as it came
        // Not in a backs pass: its count of backs is what reports a missing
        // one, and the radios there show the count, not "all sheets".
        if (s->CanSensePaper && s->ScanFronts) s->AllSheets = 1;
    } else {
        if (s->FeederSelected) {
            s->FeederSelected = 0;
            s->FeederDetectSel = noted;
        }
        FillBatchDetectList(dlg, s);
        s->AllSheets = 0;
    }
    ApplyRules(s, dlg, {SheetRule::PageCountBox, SheetRule::AllSheetsButton});
    ResetPageCountBox(s, dlg);
    ApplyRules(s, dlg, {SheetRule::PageCountRadio, SheetRule::FrontButton, SheetRule::BackButton});
}

// HTML Help's entry, and its commands: the help file's default topic, or
// the topic mapped to a context number.
typedef HWND(WINAPI* HtmlHelpFn)(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);
const UINT kHtmlHelpDisplayTopic = 0x0000;
const UINT kHtmlHelpContext = 0x000F;

// Loaded at the first compiled help file and kept for the process: the
// library imports system DLLs only, and HTML Help's windows outlive the
// dialog.
static HtmlHelpFn HtmlHelpEntry()
{
    HMODULE module = GetModuleHandleA("hhctrl.ocx");
    if (!module) module = LoadLibraryA("hhctrl.ocx");
    if (!module) return nullptr;
    return reinterpret_cast<HtmlHelpFn>(reinterpret_cast<void*>(GetProcAddress(module, "HtmlHelpA")));
}

static bool CompiledHelp(const char* file)
{
    int length = lstrlenA(file);
    return length >= 4 && lstrcmpiA(file + length - 4, ".chm") == 0;
}

// The name goes to the viewer whole: a cut name would open another file.
// Compiled help (".chm") opens with HTML Help, which current Windows ships;
// any other name keeps WinHelp.  Results are ignored: the operator sees
// whether help came up.
static void OnHelp(SheetDlgState* s, HWND dlg)
{
    if (!s || !s->Job->HelpFile || !s->Job->HelpFile[0]) return;
    const char* file = s->Job->HelpFile;
    DWORD_PTR context = static_cast<DWORD_PTR>(static_cast<uint32_t>(s->Job->HelpContext));
    if (!CompiledHelp(file)) {
        WinHelpA(GetParent(dlg), file, HELP_CONTEXT, context);
        return;
    }
    // Context 0 maps to no topic: the file opens at its default one.
    if (HtmlHelpFn htmlHelp = HtmlHelpEntry())
        htmlHelp(GetParent(dlg), file, context ? kHtmlHelpContext : kHtmlHelpDisplayTopic, context);
}

void SheetDlgOptions(SheetDlgState* s, HWND dlg)
{
    EnableWindow(GetDlgItem(dlg, IDC_OPTIONS), FALSE);
    if (s) {
        RECT r;
        GetWindowRect(dlg, &r);
        MoveWindow(dlg, r.left, r.top, r.right - r.left, s->FullHeight, TRUE);
    }
    for (int id : {IDC_PAPERSOURCELABEL, IDC_PAPERSOURCE, IDC_BATCHDETECTLABEL, IDC_BATCHDETECT})
        EnableWindow(GetDlgItem(dlg, id), TRUE);
    if (s) ApplyRules(s, dlg, {SheetRule::ScanAheadBox});
    SetFocus(GetDlgItem(dlg, IDC_CONTINUE));
}

const int kAnyNotification = -1;

struct CommandRow { WORD id; int notification; void (*action)(SheetDlgState*, HWND); };
static const CommandRow kSheetCommands[] = {   // WM_COMMAND dispatch
    // id                  notification       action
    { IDOK,                kAnyNotification,  OnContinue },
    { IDC_CONTINUE,        kAnyNotification,  OnContinue },
    { IDCANCEL,            kAnyNotification,  OnStop },
    { IDC_STOPSCANNING,    kAnyNotification,  OnStop },
    { IDC_STOPALT,         kAnyNotification,  OnStop },
    { IDC_FRONT,           kAnyNotification,  OnFront },
    { IDC_BACK,            kAnyNotification,  OnBack },
    { IDC_PAPERSOURCE,     CBN_SELCHANGE,     OnPaperSource },
    { IDC_ALLSHEETS,       kAnyNotification,  OnAllSheets },
    { IDC_NUMPAGES,        kAnyNotification,  OnNumberOfPages },
    { IDC_HELPBUTTON,      kAnyNotification,  OnHelp },
    { IDC_OPTIONS,         kAnyNotification,  SheetDlgOptions },
};

void SheetDlgCommand(SheetDlgState* s, HWND dlg, WPARAM wParam)
{
    WORD id = LOWORD(wParam);
    int notification = HIWORD(wParam);
    for (const CommandRow& c : kSheetCommands) {
        if (c.id != id) continue;
        if (c.notification != kAnyNotification && c.notification != notification) return;
        if (!s) {
            c.action(s, dlg);
            return;
        }
        if (s->Ended) return;   // posted before the end, or sent inside a command
        // Timer ticks leave polling and the idle countdown alone meanwhile,
        // also inside the message boxes a command shows.
        FlagScope busy(s->InCommand);
        c.action(s, dlg);
        return;
    }
}

// ---- About box --------------------------------------------------------------

void TranslateText(const char* builtin, char* dest, int size)
{
    int32_t need = 0;
    TextHandle text = LookupText(builtin, &need);
    if (text && need > 0 && need <= size)
        CopyText(dest, text, need);
    else
        lstrcpynA(dest, builtin, size);
}

// Three lines in one buffer: each line is cut so that the line breaks after
// it still fit.
void SheetDlgAbout(HWND dlg)
{
    char text[kAboutSize];
    LoadVersionText(ModuleInstance, -IDS_VERSION, text, sizeof text - 2);
    lstrcatA(text, "\n");
    int used = lstrlenA(text);
    // Looked up among the loaded modules only: the box never loads it.
    if (HMODULE halmond = GetModuleHandleA("HALMOND"))
        LoadVersionText(halmond, -IDS_VERSION, text + used, static_cast<int>(sizeof text) - used - 1);
    lstrcatA(text, "\n");
    used = lstrlenA(text);
    LoadVersionText(ModuleInstance, -IDS_LEGAL, text + used, static_cast<int>(sizeof text) - used);
    char caption[kMessageCaptionSize];
    TranslateText("About", caption, sizeof caption);
    MessageBoxA(dlg, text, caption, MB_OK | MB_ICONINFORMATION);
}

// ---- timer and scan rate ----------------------------------------------------

static int32_t Clamp32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

int32_t SetupSheetTimer(SheetDlgState* s, HWND dlg)
{
    TevraJob* job = s->Job;
    s->InPoll = 0;
    s->PollForPaper = job->StartPoll > 0 ? 1 : 0;
    // Tenths of a second, held in 64 bits so that no setting overflows.
    s->TimerInterval = s->PollForPaper ? Clamp32(int64_t(job->StartPoll) * 100) : 1000;
    // Whole ticks covering the delay, rounded up.
    s->AutoDoneTicks = Clamp32((int64_t(job->AutoDone) * 100 + s->TimerInterval - 1) / s->TimerInterval);
    s->AutoDoneCountdown = s->AutoDoneTicks;
    s->PollHits = 0;
    // The timer runs with polling and auto done off too: it keeps the
    // overall rate current.
    SetTimer(dlg, kSheetTimer, static_cast<UINT>(s->TimerInterval), nullptr);
    return 0;
}

// Continue, pressed by the timer on the feeder with all sheets.  Not where
// Continue would refuse the source: its message would come back at every
// tick, and the operator has to choose the source anyway.  A backs pass
// keeps its count of backs, as the start without the dialog does: that
// count is what reports a back the feeder did not give.
static void AutoStart(SheetDlgState* s, HWND dlg)
{
    int32_t source = s->PaperSource;
    if (source != PaperSourceAuto && source != PaperSourceFeeder && source != PaperSourceDuplex)
        source = PaperSourceFeeder;
    if (s->Ended || SourceRefused(s, source)) return;
    s->FeederSelected = 1;
    if (s->ScanFronts) s->AllSheets = 1;
    s->PaperSource = source;
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_CONTINUE, BN_CLICKED), 0);
}

void SheetTimerTick(SheetDlgState* s, HWND dlg)
{
    if (s->InCommand) return;   // tick arrived mid-command
    if (!s->PollForPaper) {
        s->PollHits = 0;
    } else if (!s->InPoll) {
        // A driver that pumps messages while it checks can deliver a tick here.
        FlagScope polling(s->InPoll);
        if (PaperSensed(s, dlg)) {
            // Two ticks in a row with paper: a full period of it, not a brush.
            if (s->PollHits++ > 0) AutoStart(s, dlg);
        } else {
            s->PollHits = 0;
        }
    }
    if (s->AutoDoneTicks > 0) {
        if (s->AutoDoneCountdown > 0) --s->AutoDoneCountdown;
        // Posted again at every tick until the dialog closes.
        if (s->AutoDoneCountdown <= 0)
            PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_STOPSCANNING, BN_CLICKED), 0);
    }
}

// Hundredths of images per minute; 64 bits because pages x 6,000,000
// outgrows 32 bits from 716 pages on.
char* FormatScanRate(uint16_t pages, uint32_t elapsed, char (&text)[kRateTextSize])
{
    uint64_t value = elapsed ? uint64_t(pages) * 6000000u / elapsed : 0;
    uint64_t whole = value / 100;
    char* end = text;
    if (whole > INT32_MAX) {   // FormatNumber takes a signed word
        end = FormatNumber(end, static_cast<int32_t>(whole / 10), 0);
        end = FormatNumber(end, static_cast<int32_t>(whole % 10), 1);
    } else {
        end = FormatNumber(end, static_cast<int32_t>(whole), 0);
    }
    *end++ = '.';
    return FormatNumber(end, static_cast<int32_t>(value % 100), 2);
}

void ShowScanRate(HWND dlg, int control, uint16_t pages, uint32_t elapsed)
{
    char text[kRateTextSize];
    FormatScanRate(pages, elapsed, text);
    SetDlgItemTextA(dlg, control, text);
}
