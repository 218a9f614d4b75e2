/*
 * simscanc.h - the simulated scanner as a C interface, in SIMSCAN.DLL, for a
 * host's own tests: a scanner driver (a DriverPipe to hand to TEVRA.DLL) and
 * the host side (acquire one side at a time) over a model of real paper, with
 * the operator's moves and scripted faults.
 *
 * Plain C, WINAPI (__stdcall) functions and undecorated exports like
 * TEVRA.DLL's, so a host built with any 32-bit Windows compiler can use it:
 * link libsimscan.dll.a (mingw-w64) or SIMSCAN.lib (Visual C++), or
 * find_package(Tevra) and Tevra::simscan, and ship SIMSCAN.DLL beside the
 * program.  The scanner is an opaque handle; one handle is one device.  Not
 * thread safe: use a scanner from one thread at a time.
 *
 * The paper model: sheets keep the id they were loaded with and have a front
 * and a back; a sheet may be a batch separator.  One feed pulls one sheet (a
 * double feed armed at a sheet pulls the one below along, whose near face is
 * then never scanned).  Paper sources 4 and 5 scan both faces of a feed.
 * Scan-ahead pulls the next sheet in as soon as a feed is done, unless the
 * page count ran out.  With batch detection on, TagSeparatorFound reads 1
 * once the last side of a separator's feed was handed out, until 0 is
 * written.  Every acquired side says which sheet and face it really was.
 */
#ifndef SIMSCANC_H
#define SIMSCANC_H

#include "tevra.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef SIMSCAN_BUILD
#define SIMSCAN_API
#else
#define SIMSCAN_API __declspec(dllimport)
#endif

typedef struct SimScanner SimScanner;

/* Results of the simulated driver and of SimScanAcquire (negative =
 * failure).  Functions given a null scanner return SimScanErrBadHandle. */
#define SimScanErrUnknownMessage  (-1001)
#define SimScanErrUnknownTag      (-1002)
#define SimScanErrReadOnly        (-1003)
#define SimScanErrNotAllowed      (-1004)  /* value not in the tag's list */
#define SimScanErrNoChoice        (-1005)  /* index past the list's end */
#define SimScanErrNoAnswer        (-1006)  /* a read without an answer word */
#define SimScanErrNoMemory        (-1007)
#define SimScanErrBadHandle       (-1008)
#define SimScanNoPaper            (-1101)  /* acquire: nothing to scan on that source */
#define SimScanNoSource           (-1102)  /* acquire: the source does not scan */

#define SimScanAnyTag   0x7FFFFFFFL        /* SimScanFailNext: every tag */
#define SimScanForever  (-1L)              /* SimScanFailNext: every time */

typedef struct SimScanConfig {
    LONG Capabilities;      /* TagCapabilities; default feeder, flatbed, paper sensing */
    LONG PaperSource;       /* TagPaperSource at power-on; default 3 (feeder) */
    LPCSTR Name;            /* scanner name; NULL: "TEVRA Simulated Scanner" */
} SimScanConfig;
/* The allowed-value lists start as: paper sources 2, 3, 4; batch detection
 * 0 to 6; scan-ahead 0, 1; page counts any.  SimScanSetChoices changes them. */

/* One side as it left the scan head. */
typedef struct SimScanImage {
    LONG Scanned;           /* 1: a side was scanned and the fields below say which */
    LONG Sheet;             /* the sheet's id */
    LONG Back;              /* 1: its back, 0: its front */
    LONG Separator;         /* 1: the sheet is a separator */
} SimScanImage;

/* One driver call as the scanner saw it: Arg is the value of MsgSetTag, the
 * index of MsgGetChoice (whose Tag is then the low 16 bits), else 0. */
typedef struct SimScanCall {
    LONG Msg, Tag, Arg;
} SimScanCall;

/* ---- the device ---------------------------------------------------------- */
SIMSCAN_API void WINAPI SimScanDefaultConfig(SimScanConfig *config);
/* NULL config: the defaults.  NULL when memory is exhausted. */
SIMSCAN_API SimScanner *WINAPI SimScanCreate(const SimScanConfig *config);
SIMSCAN_API void WINAPI SimScanDestroy(SimScanner *scanner);
/* The driver pipe for TevraCreateJob or tag 7; valid until SimScanDestroy. */
SIMSCAN_API DriverPipe *WINAPI SimScanPipe(SimScanner *scanner);

/* ---- driver side ----------------------------------------------------------- */
/* Tag values as the driver holds them, read and set behind the library's
 * back (the operator at the device's own panel). */
SIMSCAN_API LONG WINAPI SimScanGetTag(SimScanner *scanner, LONG tag);
SIMSCAN_API LONG WINAPI SimScanSetTag(SimScanner *scanner, LONG tag, LONG value);
/* Replaces a tag's allowed values (count 0: any value, no list). */
SIMSCAN_API LONG WINAPI SimScanSetChoices(SimScanner *scanner, LONG tag, const LONG *values, LONG count);
/* The next `times` calls of msg (for that tag, or SimScanAnyTag) fail with rc. */
SIMSCAN_API LONG WINAPI SimScanFailNext(SimScanner *scanner, LONG msg, LONG rc, LONG tag, LONG times);
SIMSCAN_API LONG WINAPI SimScanClearFailures(SimScanner *scanner);
/* The log of every driver call since creation or SimScanClearCalls. */
SIMSCAN_API LONG WINAPI SimScanCallCount(SimScanner *scanner);
SIMSCAN_API LONG WINAPI SimScanGetCall(SimScanner *scanner, LONG index, SimScanCall *call);
SIMSCAN_API LONG WINAPI SimScanClearCalls(SimScanner *scanner);

/* ---- host side ---------------------------------------------------------------- */
/* Scans one side from the paper source the driver is set to: 0, SimScanNoPaper,
 * SimScanNoSource or a scripted status (SimScanRepeatAt, SimScanFailAcquire). */
SIMSCAN_API LONG WINAPI SimScanAcquire(SimScanner *scanner, SimScanImage *image);

/* ---- operator ------------------------------------------------------------------ */
/* Sheets first..first+count-1 into the feeder behind what it holds, fronts to the head. */
SIMSCAN_API LONG WINAPI SimScanLoadSheets(SimScanner *scanner, LONG first, LONG count);
/* One sheet, a separator when separator is nonzero. */
SIMSCAN_API LONG WINAPI SimScanLoadSheet(SimScanner *scanner, LONG id, LONG separator);
/* The output tray turned over into the feeder: last sheet out first, other face up. */
SIMSCAN_API LONG WINAPI SimScanTurnOver(SimScanner *scanner);
/* The output tray put back into the feeder as it lies. */
SIMSCAN_API LONG WINAPI SimScanReload(SimScanner *scanner);
/* Feeder and output tray squared up in the feeder: fronts up in ascending
 * order (backs 0), or backs up in descending order (backs 1). */
SIMSCAN_API LONG WINAPI SimScanRestack(SimScanner *scanner, LONG backs);
/* Empties feeder and output tray; returns the number of sheets taken. */
SIMSCAN_API LONG WINAPI SimScanTakeOut(SimScanner *scanner);
/* Empties the feeder only; returns the number of sheets taken. */
SIMSCAN_API LONG WINAPI SimScanTakeFromFeeder(SimScanner *scanner);
SIMSCAN_API LONG WINAPI SimScanPlaceOnFlatbed(SimScanner *scanner, LONG id, LONG separator, LONG back);
SIMSCAN_API LONG WINAPI SimScanClearFlatbed(SimScanner *scanner);

/* ---- faults --------------------------------------------------------------------- */
/* The next feed of that sheet lying with that face up pulls the sheet below along. */
SIMSCAN_API LONG WINAPI SimScanDoubleFeedAt(SimScanner *scanner, LONG id, LONG back);
/* The next scan of that sheet answers status and keeps the sheet (0: -4464). */
SIMSCAN_API LONG WINAPI SimScanRepeatAt(SimScanner *scanner, LONG id, LONG status);
/* The next `times` acquires fail with status and feed nothing (a jam). */
SIMSCAN_API LONG WINAPI SimScanFailAcquire(SimScanner *scanner, LONG status, LONG times);

/* ---- inspection ------------------------------------------------------------------ */
SIMSCAN_API LONG WINAPI SimScanFeederCount(SimScanner *scanner);
SIMSCAN_API LONG WINAPI SimScanOutputCount(SimScanner *scanner);
SIMSCAN_API LONG WINAPI SimScanPaperInPath(SimScanner *scanner);
SIMSCAN_API LONG WINAPI SimScanFeeds(SimScanner *scanner);

#ifdef __cplusplus
}
#endif

#endif /* SIMSCANC_H */
