// tevradlgstate.h - the sheet dialog's working record and what its two source
// files share: tevradlg.cpp (the callback, the record, the opening and the
// control rules) and tevradlgcmd.cpp (commands, About box, timer, scan rate).
#ifndef TEVRADLGSTATE_H
#define TEVRADLGSTATE_H

#include <stdint.h>
#include <initializer_list>
#include "tevrajob.h"

// One run of the sheet dialog.  TevraSheetDlg owns it (AllocBlock, zero
// filled); the dialog procedure only borrows it through DWLP_USER, and only
// once it has recognised the record as its own (SheetDlgGetState).
struct SheetDlgState {
    uint32_t Signature;         // kSheetStateSignature while the record lives
    HWND Window;                // the one dialog that opened on it
    TevraJob* Job;
    DriverPipe* Driver;
    int32_t Page;               // copies of the job's sheet numbering
    int32_t Next;
    int32_t Stop;
    int32_t Front;
    int32_t Mode;
    int32_t PagesToScan;        // what the page-count box shows
    int32_t PaperSource;        // TagPaperSource value the dialog works with
    int32_t AutoDoneTicks;      // idle ticks before Stop is posted; 0 off
    int32_t TimerInterval;      // milliseconds
    int32_t AutoDoneCountdown;
    int32_t PollHits;           // consecutive polls that sensed paper
    int32_t StartPaperSource;   // the driver's source before the dialog
    int32_t FlatbedDetectSel;   // batch-detection entry remembered per kind
    int32_t FeederDetectSel;    //   of source; -1 none
    int32_t BatchDetect;
    int32_t FullHeight;         // window height with the options shown
    int32_t FeederSelected;
    int32_t CanSensePaper;
    int32_t ScanFronts;
    int32_t AllSheets;
    int32_t OffersFeeder;
    int32_t OffersFlatbed;
    int32_t OffersDuplex;
    int32_t FlatbedListed;
    int32_t ScanAheadOn;
    int32_t PollForPaper;
    int32_t InCommand;          // a command runs: ticks leave polling alone
    uint32_t JobStartTick;
    uint32_t StackElapsed;
    uint16_t StackPages;
    uint16_t TotalPages;
    int32_t InPoll;             // a paper poll runs: no second one inside it
    int32_t SourceUnread;       // TagPaperSource could not be read: Stop has
                                //   nothing to put back
    int32_t SourceUnknown;      // ... from a driver that has shown one, and the
                                //   operator has not chosen one yet
    int32_t Ended;              // the dialog has been ended: later commands,
                                //   nested ones too, change nothing
    int32_t EarlierBack;        // a turnover starts with this back, in
    int32_t EarlierBatch;       //   this earlier batch (a separator was the
                                //   last sheet fed); 0 none
};

// "TSDS": marks a live record, so a host's own dialog data is never taken
// for one.  Cleared before the record is freed.
const uint32_t kSheetStateSignature = 0x53445354u;

// Ends the dialog once: the first result stands.
void EndSheetDialog(SheetDlgState* state, HWND dlg, INT_PTR result);

// Holds a guard flag at 1 for one scope and gives back the value it found,
// so a command sent from inside another leaves the outer one guarded.
struct FlagScope {
    explicit FlagScope(int32_t& f) : flag(f), saved(f) { flag = 1; }
    ~FlagScope() { flag = saved; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
    int32_t& flag;
    int32_t saved;
};

// Labels and batch-detection texts, and paper-source texts; longer ones
// are cut.
const int kLabelSize = 80;
const int kSourceTextSize = 64;

// A translation of a built-in text, or the text itself, within size.
void TranslateText(const char* builtin, char* dest, int size);

// The identifier of the dialog's one timer.
const UINT_PTR kSheetTimer = 1965;

SheetDlgState* SheetDlgGetState(HWND dlg);
int32_t PaperSensed(SheetDlgState* state, HWND dlg);

// The enabling and checking rules of the radio buttons and boxes, applied in
// the order given.
enum class SheetRule {
    FrontButton,        // EnableFrontButton
    BackButton,         // EnableBackButton
    AllSheetsButton,    // EnableAllSheetsButton
    PageCountBox,       // EnablePageCountBox
    PageCountRadio,     // CheckPageCountButton
    SideRadio,          // front or back checked
    ScanAheadBox,       // EnableScanAheadBox
};
void ApplyRules(SheetDlgState* state, HWND dlg, std::initializer_list<SheetRule> rules);
void ResetPageCountBox(SheetDlgState* state, HWND dlg);
int32_t FillBatchDetectList(HWND dlg, SheetDlgState* state);

// Commands and the About box (tevradlgcmd.cpp).
void SheetDlgCommand(SheetDlgState* state, HWND dlg, WPARAM wParam);
void SheetDlgAbout(HWND dlg);
void SheetDlgOptions(SheetDlgState* state, HWND dlg);

// Timer and scan rate (tevradlgcmd.cpp).
int32_t SetupSheetTimer(SheetDlgState* state, HWND dlg);
void SheetTimerTick(SheetDlgState* state, HWND dlg);
const size_t kRateTextSize = 24;
char* FormatScanRate(uint16_t pages, uint32_t elapsed, char (&text)[kRateTextSize]);
void ShowScanRate(HWND dlg, int control, uint16_t pages, uint32_t elapsed);

#endif
