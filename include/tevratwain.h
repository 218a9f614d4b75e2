/*
 * tevratwain.h - public interface of TEVRATWAIN.DLL, the TWAIN adapter.
 *
 * It opens a TWAIN data source through the platform's TWAIN manager and
 * speaks for it on both sides of a TEVRA job: as the job's driver pipe
 * (TevraTwainPipe, for TevraCreateJob or tag 7) and as the host's scanner
 * (TevraTwainAcquire, one side per page the job asks for).
 *
 *     TevraTwain *tw;
 *     if (TevraTwainOpen(window, NULL, &tw) == 0) {
 *         TevraJob *job = TevraCreateJob(TevraTwainPipe(tw), window);
 *         ...   TevraPagePrepare, TevraTwainAcquire, TevraPageCheck, TevraPageFinish
 *         TevraFreeJob(job);
 *         TevraTwainClose(tw);
 *     }
 *
 * Every function is WINAPI (__stdcall); the library is 32-bit only.
 */
#ifndef TEVRATWAIN_H
#define TEVRATWAIN_H

#include <windows.h>
#include "tevra.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hosts import the functions; the adapter itself defines them (its .def
 * file names the exports). */
#ifdef TEVRATWAIN_BUILD
#define TEVRATWAIN_API
#else
#define TEVRATWAIN_API __declspec(dllimport)
#endif

typedef struct TevraTwain TevraTwain;             /* one open TWAIN data source */

/* ---- Status of TevraTwainOpen and TevraTwainSelect ----------------------- */

#define TevraTwainOk                0
#define TevraTwainSelectCancelled   1     /* Select: the operator cancelled */
#define TevraTwainBadArgument       (-1)  /* a null out pointer, a size below 1; Acquire and Close: a
                                             handle that is not open (closed, never opened, null) */
#define TevraTwainNoManager         (-2)  /* neither TWAINDSM.DLL nor twain_32.dll loads */
#define TevraTwainManagerRefused    (-3)  /* the manager would not open (MSG_OPENDSM) */
#define TevraTwainNoSource          (-4)  /* no source of that name, or no default source */
#define TevraTwainSourceRefused     (-5)  /* the source would not open (MSG_OPENDS) */
#define TevraTwainNoMemory          (-6)
#define TevraTwainNoWindow          (-7)  /* the owner window is destroyed, or none given and none
                                             could be made */
#define TevraTwainSelectFailed      (-8)  /* the manager's Select Source dialog failed */
#define TevraTwainNoFormat          (-9)  /* the source's pixel type or bit depth is none the adapter
                                             can hand over as a DIB */

/* ---- Results of the pipe's entry (besides 0) ------------------------------ */

#define TevraTwainErrUnknownMessage (-1001)
#define TevraTwainErrUnknownTag     (-1002)  /* a tag this source cannot do */
#define TevraTwainErrReadOnly       (-1003)
#define TevraTwainErrNotAllowed     (-1004)  /* a value the source does not offer */
#define TevraTwainErrNoChoice       (-1005)  /* index past the list's end */
#define TevraTwainErrNoAnswer       (-1006)  /* a read without an answer word */
#define TevraTwainErrSource         (-1007)  /* the source failed the request */

/* What a paper check reports after an acquisition the operator must hear of (TEVRA shows it as
   a driver failure, -3, with the code in tag 8; TevraTwainTagCondition holds the source's TWAIN
   condition).  Then the feeder reads empty once, so TEVRA's sheet callback names the side to
   feed again. */
#define TevraTwainErrSideFailed     (-1010)  /* the same side failed three times in a row */
#define TevraTwainErrEnableRefused  (-1011)  /* the source refused the enable, or a setting the pass needs */
#define TevraTwainErrNoImage        (-1012)  /* no image within the bound: the device does not answer */
#define TevraTwainErrCancelled      (-1013)  /* the source or its device cancelled the scan */
#define TevraTwainErrClosedBySource (-1014)  /* the source asked to be closed (MSG_CLOSEDSREQ) */
#define TevraTwainErrFormat         (-1016)  /* the source's pixel type, depth or compression cannot be
                                                handed over as a DIB: change it in the source's settings */
#define TevraTwainErrBackLost       (-1015)  /* a duplex sheet's back failed: fed again the sheet gives its
                                                front first, so stop and rescan the stack */

/* ---- Adapter tags, read (and the timeout written) through the pipe --------- */

#define TevraTwainTagState          0x7E01  /* TWAIN state, 1 to 7 (read only) */
#define TevraTwainTagTimeout        0x7E02  /* bound of every wait, ms (default 30000) */
#define TevraTwainTagOutcome        0x7E03  /* outcome of the last acquire (read only) */
#define TevraTwainTagCondition      0x7E04  /* last TWCC_ condition code seen (read only; in words:
                                               TevraTwainConditionText) */
#define TevraTwainTagManagerCalls   0x7E05  /* DSM_Entry calls made so far (read only) */
#define TevraTwainTagEnables        0x7E06  /* MSG_ENABLEDS calls made so far (read only) */
#define TevraTwainTagRefused        0x7E07  /* triplets refused in the wrong state (read only) */
#define TevraTwainTagInterface      0x7E0A  /* 1: the last enable showed the source's own interface, which
                                               the source needs (CAP_UICONTROLLABLE FALSE, or an enable
                                               without it refused); the operator starts the scan there
                                               (read only) */
#define TevraTwainTagTransfer       0x7E08  /* TevraTwainNative (default) or TevraTwainMemory: from
                                               the next enable, where the source offers it */
#define TevraTwainTagPath           0x7E09  /* the manager and how events come (read only): */
#define TevraTwainPathClassic       1       /* twain_32.dll (a 1.x manager): events through MSG_PROCESSEVENT */
#define TevraTwainPathCallback      2       /* TWAINDSM.DLL: events by the manager's callback */
#define TevraTwainPathWakeup        3       /* TWAINDSM.DLL, no callback taken: events at MSG_PROCESSEVENT
                                               after the manager's WM_NULL wake-up */
#define TevraTwainNative            0       /* the source's own DIB (ICAP_XFERMECH TWSX_NATIVE) */
#define TevraTwainMemory            2       /* strips packed into a DIB by the adapter (TWSX_MEMORY) */

/* Outcome of the last TevraTwainAcquire (tag TevraTwainTagOutcome) */
#define TevraTwainScanned           0   /* an image came */
#define TevraTwainEmpty             1   /* nothing to scan: feeder empty, the source gave none */
#define TevraTwainJam               2   /* TWCC_PAPERJAM */
#define TevraTwainDoubleFeed        3   /* TWCC_PAPERDOUBLEFEED */
#define TevraTwainTransferFailed    4   /* the transfer failed for another reason */
#define TevraTwainCancelled         5   /* the source cancelled the transfer */
#define TevraTwainTimeout           6   /* no image within the bound */
#define TevraTwainClosedBySource    7   /* the source asked to be closed (MSG_CLOSEDSREQ) */
#define TevraTwainEnableFailed      8   /* capabilities or MSG_ENABLEDS refused */
#define TevraTwainBadImage          9   /* an image the adapter cannot pack as a DIB */
#define TevraTwainNotOpen           10  /* no source open (a null handle) */
#define TevraTwainUnsupportedFormat 11  /* found at the pass start, before any sheet is fed: a pixel
                                           type, bit depth or compression the adapter cannot deliver */

/* ---- Exported functions ---------------------------------------------------- */

TEVRATWAIN_API LONG WINAPI TevraTwainOpen(HWND owner, LPCSTR source, TevraTwain **out);
        /* Loads the TWAIN manager, opens it with the owner window, and opens the data source whose
           product name is `source` (NULL: the manager's default source). 0 on success; a negative
           status otherwise (no manager, no such source, open refused), *out null, nothing left open. */
TEVRATWAIN_API LONG WINAPI TevraTwainSelect(HWND owner, LPSTR source, LONG size);
        /* The manager's own Select Source dialog; copies the chosen product name, cut to size.
           0 chosen, 1 cancelled, negative on failure. */
TEVRATWAIN_API DriverPipe *WINAPI TevraTwainPipe(TevraTwain *tw);
        /* The driver pipe that speaks for the open source: give it to TevraCreateJob (or tag 7).
           NULL for a handle that is not open.  After TevraTwainClose the pipe stays readable and
           every call of it fails with -4526 (DriverCodeCancelOnly): a job that outlives its
           adapter gives up instead of asking again. */
TEVRATWAIN_API LONG WINAPI TevraTwainAcquire(TevraTwain *tw, HGLOBAL *image);
        /* Scans the next side (the one TEVRA's Page names) and returns the status the host hands
           to TevraPageCheck: 0 with *image a packed DIB (GlobalAlloc; the host frees it with
           GlobalFree); -4464 with *image null when no image came (paper jam, transfer failure,
           cancel, empty feeder, timeout, an image that does not check), so the same side is asked
           for again; -1 for a handle that is not open; never a hang. */
TEVRATWAIN_API LONG WINAPI TevraTwainClose(TevraTwain *tw);
        /* Ends any session, closes the source and the manager from whatever state they are in.
           -1 for a handle that is not open (closed already, never opened).  Called from inside
           one of the adapter's own calls (a window procedure while Acquire waits), it refuses the
           handle at once and finishes when that call returns. */

TEVRATWAIN_API LPCSTR WINAPI TevraTwainConditionText(LONG condition);
        /* A TWAIN condition code (TevraTwainTagCondition) in words: the standard's name and what it
           means, as "TWCC_PAPERJAM: the paper jammed in the feeder".  A constant text, never NULL;
           a code the standard does not define has a text that says so. */

#ifdef __cplusplus
}
#endif

#endif /* TEVRATWAIN_H */
