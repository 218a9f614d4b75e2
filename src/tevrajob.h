// tevrajob.h - the job record and the operations the library's modules share.
// Hosts never see this layout: to them a job is an opaque handle reached
// through tags.
#ifndef TEVRAJOB_H
#define TEVRAJOB_H

#include <stdint.h>
#include "tevra.h"

// A separator met on the fronts pass of a single-sided stack.  The stack may
// be turned over whole: its backs then come last batch first, each filed
// under the batch and sheet of its own front.
struct SeparatorRow {
    int32_t Batch;      // the batch its front was scanned in
    int32_t Sheet;      // the number its front was scanned under
    int32_t First;      // first sheet of the stack's part in that batch
    int32_t Flags;      // SeparatorRestarts
};
constexpr int32_t SeparatorRestarts = 1;   // the numbering began again at sheet 1 after it

// The separators of the current stack, and where its backs pass stands.
struct StackSeparators {
    SeparatorRow* Rows;         // LocalAlloc block, grown by doubling; null while none
    int32_t Count, Capacity;
    int32_t Left;               // separators whose backs the backs pass has not reached
    int32_t Turned;             // 1 once the backs pass began: the Top fields hold
    int32_t TopBatch, TopStop, TopNext;   // the numbering the fronts pass ended with
    int32_t StoppedAt;          // 1 when a stopping separator ended the fronts pass
};

// Field order and widths are fixed; tags and the INI files name the fields.
struct TevraJob {
    int32_t RunState;           // tag 1
    int32_t PagesToScan;        // tag 2, -1 all sheets in the stack
    int32_t UseFeeder;          // tag 3
    int32_t Page;               // tag 4, +n front of sheet n, -n its back
    int32_t Stop;               // tag 5, 1 minus the stack's first sheet
    int32_t Next;               // tag 6, next front to scan
    int32_t Status;             // tag 9
    int32_t AutoDone;           // tag 13, tenths of a second
    int32_t AutoStart;          // tag 14, low byte is the level
    int32_t StartPoll;          // tag 15, tenths of a second
    int32_t Front;              // tag 19
    int32_t Mode;               // tag 20
    int32_t Batch;              // tag 27
    int32_t StackStarted;       // tag 25
    int32_t TimingStarted;
    char* Title;                // tag 17, owned copy
    DriverPipe* Driver;         // tag 7, the host's
    int32_t DriverError;        // tag 8
    ::SheetDlgFn SheetDlgFn;    // tag 10
    ::ErrorDlgFn ErrorDlgFn;    // tag 11
    ::RescanFn RescanFn;        // tag 16
    HWND ParentWindow;          // tag 12
    char TextBuffer[TevraTextBufferSize];   // tag 18 reads its address
    int32_t ScanAhead;          // tag 26, -1 nothing saved
    char* HelpFile;             // tag 21, owned copy
    int32_t HelpContext;        // tag 22
    int32_t BacksEnabled;       // tag 23
    int32_t PaperPresentEx;     // tag 24
    int32_t PaperPresent;       // tag 28
    int32_t RepeatPage;
    uint32_t JobStartTick;
    uint32_t StackStartTick;
    uint32_t StackElapsed;
    uint32_t BatchOptions;      // tag 29, bit 0 keeps numbering across a separator
    uint32_t FeederOptions;     // tag 30, bit 0 flatbed to feeder
    uint16_t TotalPages;
    uint16_t StackPages;
    ::RescanJobFn RescanJobFn;  // tag 32
    LONG_PTR ClientValue;       // tag 31, the host's: pointer-sized
    int32_t PaperSource;        // -1 not read yet
    int32_t BatchDetectEnabled; // tag 33
    // No tag reaches the fields below.
    int32_t ScanAheadSeen;      // scan-ahead the driver last answered while none was held; 0 off or unknown
    int32_t PendingBatchStart;  // from an older page state: first sheet of a batch due after the backs pass; 0 none
    int32_t InErrorCallback;    // 1 while the error callback runs: a report from inside it is not asked again
    int32_t SeparatorSheet;     // read from an older page state only; 0 none
    int32_t SeparatorBatch;
    StackSeparators Separators; // met on the fronts pass of the current single-sided stack
    DriverPipe* FeatureDriver;  // the pipe the two sets below were learnt from
    uint32_t FeaturesShown;     // optional features the driver has shown (features.cpp)
    uint32_t FeaturesMissing;   // those asked for (tag and list) and not found
};

// The library's own module handle, for strings, templates and version texts.
extern HINSTANCE ModuleInstance;

// Stores the status and asks the job's error callback: 4 retry or rescan,
// 5 ignore or continue, negative give up.
int32_t Report(TevraJob* job, int32_t status);
// Status -3 with the driver's own result kept beside it.
int32_t ReportDriverFailure(TevraJob* job, int32_t driverResult);

// True when a 32-bit code is `code` itself or carries it in its high 16 bits.
inline bool IsDriverCode(int32_t value, int32_t code)
{
    return value == code ||
           (static_cast<uint32_t>(value) >> 16) == (static_cast<uint32_t>(code) & 0xFFFFu);
}

// Paper sources 4 and 5 feed both sides of a sheet, front then back.
inline bool FeedsBothSides(int32_t source)
{
    return source == PaperSourceDuplex || source == PaperSourceFeeder5;
}

// Paper check and rescan.
int32_t DuplexSourceOffered(DriverPipe* driver);
int32_t AutoStartAllowed(TevraJob* job);
// Holds scan-ahead off when the page about to get its go ends its stack;
// negative: the driver's result when that could not be done.
int32_t HoldScanAheadAtGo(TevraJob* job);
struct SheetRange { int32_t First, Last; };
int32_t RescanRanges(TevraJob* job, SheetRange first, SheetRange second);

// The separators of a single-sided stack, for a turnover of the whole stack.
// False: no room for another.
bool RecordSeparator(TevraJob* job, int32_t batch, int32_t sheet, int32_t flags);
void ClearSeparators(TevraJob* job);
void ReleaseSeparators(TevraJob* job);
// On the backs pass, moves into the batch of the part before a separator
// once the backs pass reaches it.
void StepOverSeparators(TevraJob* job);
// At a go onto the backs: adds the backs a count given for the part
// `covered` (the Left the job had when the count was given) leaves out.
void CountEarlierBacks(TevraJob* job, int32_t covered);
// The backs pass is done: the numbering goes back to where the fronts ended.
void EndTurnedStack(TevraJob* job);
// A go on a front: at a stack's first front the separators before are done
// with (true).
bool FrontsResumeAt(TevraJob* job);
// True when the back a turnover starts with lies in an earlier batch than
// the job stands in (a separator was the last sheet fed): that back and its
// batch.
bool EarlierBatchBack(const TevraJob* job, int32_t* back, int32_t* batch);
// Rescans through the page-range callbacks, once per batch the stack spans.
// Every side of the stack: on success the job stands on its first front.
bool RescanStack(TevraJob* job);
// The backs scanned so far: on success the job stands on the first back.
bool RescanBacks(TevraJob* job);

// The page state's table: rows as saved, and whether a fronts pass can
// leave such a table with the job where it stands.
bool AppendSeparatorRow(TevraJob* job, const SeparatorRow& row);
bool SeparatorsReachable(const TevraJob& job);

// INI files.
int32_t ParseNumber(const char* text);

#endif
