// tevrajob.h - the job record and the operations the library's modules share.
// Hosts never see this layout: to them a job is an opaque handle reached
// through tags.
#ifndef TEVRAJOB_H
#define TEVRAJOB_H

#include <stdint.h>
#include "tevra.h"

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
    int32_t PendingBatchStart;  // first sheet of a batch a separator opened, due once the sheets before it are done; 0 none
    int32_t InErrorCallback;    // 1 while the error callback runs: a report from inside it is not asked again
    int32_t SeparatorSheet;     // where a separator that opened a single-sided stack's batch stood; 0 none
    int32_t SeparatorBatch;     // the batch it opened
    int32_t SeparatorRescan;    // 1 while a rescan of that stack has not passed its first front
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

// INI files.
int32_t ParseNumber(const char* text);

#endif
