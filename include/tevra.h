/*
 * tevra.h - public interface of TEVRA.DLL, the batch scanning library.
 *
 * A host creates a job, hands it a driver pipe, and calls the library around
 * every page it acquires: TevraPagePrepare before, TevraPageCheck and
 * TevraPageFinish after.  The job is an opaque handle; its fields are read
 * and written through the numbered tags below.
 *
 * The library comes in a 32-bit and a 64-bit build with the same exports and
 * ordinals.  Values cross the interface as words: a number is always a
 * 32-bit LONG; a value that can carry an address or a handle (a window, a
 * record, a text, a callback) is a LONG_PTR, which is the same 32-bit LONG in
 * the 32-bit build and 64 bits wide in the 64-bit one.  The tags marked
 * "pointer-sized" below are those.  Every function is WINAPI (__stdcall in
 * the 32-bit build; x64 has a single calling convention).
 */
#ifndef TEVRA_H
#define TEVRA_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version this header describes.  TEVRA.DLL's version block carries the
 * same numbers (file version major.minor); a host built against major M runs
 * with any DLL of major M whose minor is at least this one. */
#define TEVRA_VERSION_MAJOR 1
#define TEVRA_VERSION_MINOR 0

typedef struct TevraJob TevraJob;

/* Hosts import the functions; the library itself defines them (its .def
 * file names the exports). */
#ifdef TEVRA_BUILD
#define TEVRA_API
#else
#define TEVRA_API __declspec(dllimport)
#endif

/* ---- Driver pipe ------------------------------------------------------ */

/* The driver's single entry: context, message, tag, value.  Negative results
 * are failures; success is exactly 0.  For reads, value is the address of a
 * 32-bit answer word (a LONG in both builds); for MsgSetTag it is the new
 * value, a number.  Context and value are pointer-sized (LONG_PTR): a 64-bit
 * driver gets its own context back whole and reads the answer word's
 * address from value; message, tag and answers stay 32-bit. */
typedef LONG (WINAPI *DriverEntryFn)(LONG_PTR context, LONG msg, LONG tag, LONG_PTR value);

typedef struct DriverPipe {
    DriverEntryFn Entry;
    LONG_PTR Reserved;      /* never read by the library */
    LONG_PTR Context;       /* first argument of every call */
} DriverPipe;

/* Driver messages */
#define MsgGetTag           784
#define MsgSetTag           801
#define MsgGetChoiceCount   1040
#define MsgGetChoice        1041    /* tag in bits 0-15, index in bits 16-31 */
#define MsgPaperStatus      1540    /* tag word 1 */
#define MsgResetFeeder      1542    /* tag 0, value 0 */
#define MsgGetScannerName   544     /* tag word ScannerNameTag, 128-byte buffer */

#define ScannerNameTag      ((LONG)0xFF7F0000)
#define ScannerNameSize     128

/* Driver tags */
#define TagCapabilities     1283
#define TagScanAhead        1293
#define TagPaperSource      1300
#define TagPageCount        1404
#define TagBatchDetect      1447
#define TagSeparatorFound   1448

/* TagCapabilities bits */
#define CapFeeder           0x00000001L
#define CapFlatbed          0x00000002L
#define CapPaperSensing     0x00010000L
#define CapBit18            0x00040000L

/* MsgPaperStatus bits (a status of 0 counts as PaperFeederEmpty) */
#define PaperFeederEmpty    0x1
#define PaperPresentBit     0x2

/* TagPaperSource values */
#define PaperSourceAuto         0
#define PaperSourceTransparency 1
#define PaperSourceFlatbed      2
#define PaperSourceFeeder       3
#define PaperSourceDuplex       4   /* feeder, double sided */
#define PaperSourceFeeder5      5   /* other feeder source, numbered double sided */
#define PaperSourceFeeder6      6   /* other feeder source */

/* ---- Job tags (TevraTagSet / TevraTagGet) ------------------------------ */

/* TevraTagSet takes every value as a LONG_PTR.  TevraTagGet writes a LONG
 * for a number tag, and a LONG_PTR for the tags marked pointer-sized (8 bytes
 * in the 64-bit build: a 64-bit host reads those into a LONG_PTR, never a
 * LONG).  A number set through the LONG_PTR keeps its low 32 bits.  In the
 * 32-bit build both are the same 32-bit word.  Text tags copy their text in
 * and out: the value is the text's address. */

#define TevraTagRunState            1   /* 0 to 2 only */
#define TevraTagPagesToScan         2
#define TevraTagUseFeeder           3
#define TevraTagPage                4   /* +n front of sheet n, -n its back */
#define TevraTagStop                5
#define TevraTagNext                6
#define TevraTagDriver              7   /* DriverPipe *, pointer-sized */
#define TevraTagDriverError         8
#define TevraTagStatus              9
#define TevraTagSheetDlgFn          10  /* SheetDlgFn, pointer-sized */
#define TevraTagErrorDlgFn          11  /* ErrorDlgFn, pointer-sized */
#define TevraTagParentWindow        12  /* HWND, pointer-sized */
#define TevraTagAutoDone            13
#define TevraTagAutoStart           14
#define TevraTagStartPoll           15
#define TevraTagRescanFn            16  /* RescanFn, pointer-sized */
#define TevraTagTitle               17  /* text: copied in and out */
#define TevraTagTextBuffer          18  /* read only: address of 256 bytes, pointer-sized */
#define TevraTagFront               19
#define TevraTagMode                20
#define TevraTagHelpFile            21  /* text: copied in and out */
#define TevraTagHelpContext         22
#define TevraTagBacksEnabled        23
#define TevraTagPaperPresentEx      24
#define TevraTagStackStarted        25
#define TevraTagScanAhead           26
#define TevraTagBatch               27
#define TevraTagPaperPresent        28
#define TevraTagBatchOptions        29
#define TevraTagFeederOptions       30
#define TevraTagClientValue         31  /* the host's own, pointer-sized */
#define TevraTagRescanJobFn         32  /* RescanJobFn, pointer-sized */
#define TevraTagBatchDetectEnabled  33

#define TevraTextBufferSize         256

/* ---- Status codes ------------------------------------------------------ */

#define StatusDialogFailed      (-1)
#define StatusInvalidParameter  (-2)
#define StatusDriverFailure     (-3)    /* TevraTagDriverError holds the driver's code */
#define StatusExtraPages        (-4)
#define StatusMissingPages      (-5)
#define StatusNoMemory          (-6)
#define StatusNotRunning        (-7)
#define StatusNoParentWindow    (-8)
#define StatusUnknownTag        (-9)
#define StatusSaveFailed        (-10)
#define StatusLoadFailed        (-11)

/* Driver codes the library recognises (also in the high 16 bits) */
#define DriverCodeCancelOnly    (-4526)
#define DriverCodeNoMemory      (-4500)
#define DriverCodeRepeatPage    (-4464)
/* What every driver call of a job without a driver pipe gives (tag 7 null, or
 * a pipe whose Entry is null): reported as StatusDriverFailure with this code
 * in TevraTagDriverError, so the error dialog offers Cancel alone. */
#define DriverCodeNoPipe        DriverCodeCancelOnly

/* ---- Results ----------------------------------------------------------- */

#define TevraScan       1   /* TevraPagePrepare, sheet callback: scan a page */
#define TevraStop       2   /* job over / operator stopped */
#define TevraRetry      4   /* error callback: retry or rescan */
#define TevraContinue   5   /* error callback: ignore or continue */

/* ---- Callbacks ---------------------------------------------------------- */

/* Sheet callback: 1 scan, 2 stop, anything else is a status to report. */
typedef LONG (WINAPI *SheetDlgFn)(TevraJob *job);
/* Error callback, Status set: 4 retry/rescan, 5 ignore/continue, <0 give up. */
typedef LONG (WINAPI *ErrorDlgFn)(TevraJob *job);

/* Page-range callbacks: delete the host's pages first..last (signed sheet
 * numbers) before a stack is rescanned.  Answer 0 for success. */
#define RescanOpBegin   1
#define RescanOpDelete  2
#define RescanOpEnd     3
typedef LONG (WINAPI *RescanFn)(LONG op, LONG first, LONG last);
typedef LONG (WINAPI *RescanJobFn)(TevraJob *job, LONG op, LONG first, LONG last);

/* ---- Exported functions (ordinals 2 to 21) ------------------------------ */

TEVRA_API LONG WINAPI TevraNewJob(TevraJob **job);
TEVRA_API LONG WINAPI TevraFreeJob(TevraJob *job);
TEVRA_API LONG WINAPI TevraStartJob(TevraJob *job);
TEVRA_API LONG WINAPI TevraSetDefault(TevraJob *job);
TEVRA_API LONG WINAPI TevraTagSet(TevraJob *job, LONG tag, LONG_PTR value);
TEVRA_API LONG WINAPI TevraTagGet(TevraJob *job, LONG tag, void *value);
TEVRA_API LONG WINAPI TevraPagePrepare(TevraJob *job);
TEVRA_API LONG WINAPI TevraPageAbort(TevraJob *job);
TEVRA_API LONG WINAPI TevraPageFinish(TevraJob *job);
TEVRA_API LONG WINAPI TevraSheetDlg(TevraJob *job);
TEVRA_API INT_PTR WINAPI TevraSheetDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
TEVRA_API LONG WINAPI TevraErrorDlg(TevraJob *job);
TEVRA_API INT_PTR WINAPI TevraErrorDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
TEVRA_API LONG WINAPI TevraPageLoadState(TevraJob *job, LPCSTR file, LPCSTR section);
TEVRA_API LONG WINAPI TevraPageSaveState(TevraJob *job, LPCSTR file, LPCSTR section);
TEVRA_API LONG WINAPI TevraLoadOptions(TevraJob *job, LPCSTR file, LPCSTR section);
TEVRA_API LONG WINAPI TevraSaveOptions(TevraJob *job, LPCSTR file, LPCSTR section);
TEVRA_API LONG WINAPI TevraPageCheck(TevraJob *job, LONG status);
TEVRA_API LONG WINAPI TevraCheckForPage(TevraJob *job, LONG preparing);
TEVRA_API TevraJob * WINAPI TevraCreateJob(DriverPipe *driver, HWND window);

#ifdef __cplusplus
}
#endif

#endif /* TEVRA_H */
