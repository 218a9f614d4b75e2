/* simtwain.h - the control side of TEVRASIM.DS, the simulated TWAIN data
   source: what a test or a demo uses to play the operator at the scanner,
   inject faults and read what the source saw.  The TWAIN side is the source's
   DS_Entry, reached through the TWAIN manager as any source is.

   The source's paper model is the simulated scanner's (tools/simscan):
   physical sheets with a front and a back, some of them batch separators;
   an input tray (the feeder), an output tray, a flatbed; a single-sided or
   duplex feeder.  Every image carries the sheet and face it came from, drawn
   in large text and coded in its top rows (SimTwainDecodeDib reads it back).

   Load the source from the file the manager will open (under Wine:
   C:\windows\twain_32\sane.ds for 32-bit programs, C:\windows\twain_64\sane.ds
   for 64-bit ones; SIMTWAIN_WINE_DS names it) before the manager does, and bind these
   functions from that module with SimTwainBind.  The module then stays loaded
   while the manager loads and unloads it to list sources, so what the test
   scripted is still there when the manager opens it.  Do not link an import
   library of TEVRASIM.DS: that would load a second copy with its own state.

   Behaviour worth knowing (a production scanner behaves the same way):
   - MSG_ENABLEDS starts the feeder.  The source signals MSG_XFERREADY once per
     enable, as soon as the chosen paper source holds paper: at once, or when
     the operator loads paper later (a control call or the next
     MSG_PROCESSEVENT notices it).  After that it stays in state 6 from side to
     side while MSG_ENDXFER reports more to come.
   - CAP_XFERCOUNT bounds the sides of one enable; -1 runs the feeder until the
     input tray is empty.  A flatbed gives one image per enable.
   - Each side takes the feed time: a side is ready a feed time after the
     previous one was ready and taken (the head scans the next side while the
     host handles the last), the first a feed time after the enable.  The
     transfer waits, precisely, for the side to be ready.
   - CAP_AUTOSCAN on: as soon as a feed ends, the next sheet is drawn into the
     paper path (unless CAP_XFERCOUNT ran out).  A sheet in the path is out of
     the input tray: CAP_FEEDERLOADED reports the input tray only.
   - Faults keep the side (unless the habit FailedSide says it moves on):
     after a jam, a transfer failure or a cancel the same side is the next
     one transferred (MSG_ENDXFER or MSG_RESET).  A jam,
     a cancel and a detected double feed stop the feeder: MSG_ENDXFER reports
     0 pending.  A transfer failure does not: the side is offered again.
   - A detected double feed (CAP_DOUBLEFEEDDETECTION on) fails the transfer of
     the feed's first side with TWCC_PAPERDOUBLEFEED before anything is
     scanned; the sheets come out and are laid back on top of the input tray
     as they lay (the operator's move when the scanner stops), so the next
     enable feeds them again, one at a time.  Undetected (detection off or
     not offered), the feed goes through: the face of the sheet below stays
     hidden.
   - MSG_RESET in state 6 ends the session: sheets drawn in ahead and unscanned
     faces of the feed under way go out into the output tray unscanned.
   - A triplet in a state the standard does not allow fails with TWRC_FAILURE
     and TWCC_SEQERROR and is counted as a protocol violation; so is a call
     that enters DS_Entry again while one is under way on the same thread
     (MSG_PROCESSEVENT answers TWRC_NOTDSEVENT then).
   - As a TWAIN 2 source (SimEventsDs2*) it takes DAT_ENTRYPOINT in state 3
     or 4 and makes the containers it hands out with the manager's memory
     functions; as a classic source it refuses DAT_ENTRYPOINT.

   Capabilities (MSG_GET / GETCURRENT / GETDEFAULT / QUERYSUPPORT in states
   4 to 7, MSG_SET / MSG_RESET in state 4; reset to their defaults at
   MSG_OPENDS):
     CAP_XFERCOUNT            INT16, -1 (default) or 1 to 32767
     CAP_FEEDERENABLED        BOOL, TRUE where a feeder is offered (default), FALSE where a flatbed is
     CAP_FEEDERLOADED         BOOL, read only: the input tray holds paper (with paper sensing only)
     CAP_PAPERDETECTABLE      BOOL, read only
     CAP_AUTOFEED             BOOL, TRUE only (with a feeder)
     CAP_AUTOSCAN             BOOL, default FALSE (with a feeder)
     CAP_DUPLEX               UINT16, read only: TWDX_1PASSDUPLEX or TWDX_NONE
     CAP_DUPLEXENABLED        BOOL, default FALSE (with duplex only)
     CAP_DOUBLEFEEDDETECTION  UINT16 array of TWDF_ULTRASONIC (default) or empty (off);
                              MSG_SET takes a TW_ARRAY, or a TW_ONEVALUE meaning that one method
     ICAP_PATCHCODEDETECTIONENABLED  BOOL, default FALSE; a separator's faces answer
                              TWEI_PATCHCODE TWPCH_PATCHT, other sides TWRC_DATANOTAVAILABLE
     ICAP_XFERMECH            UINT16 enumeration: TWSX_NATIVE (default), TWSX_MEMORY
     ICAP_PIXELTYPE TWPT_GRAY, ICAP_BITDEPTH 8, ICAP_COMPRESSION TWCP_NONE, ICAP_UNITS
     TWUN_INCHES, ICAP_X/YRESOLUTION SIMTWAIN_DPI: one value each
     CAP_SUPPORTEDCAPS, CAP_UICONTROLLABLE (TRUE), CAP_DEVICEONLINE (TRUE),
     CAP_INDICATORS (settable, nothing shown), ICAP_EXTIMAGEINFO (settable)
   Not there: a user interface (MSG_ENABLEDSUIONLY fails; ShowUI is ignored
   unless a habit asks for it), file transfers and
   DAT_IMAGELAYOUT.  The habits (SimTwainHabits) change the capabilities and
   images as their fields say; the profiles (SimTwainProfile) are the
   combinations whole jobs are run over.

   Plain C; usable from C and C++. */
#ifndef SIMTWAIN_H
#define SIMTWAIN_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The source's identity as the manager lists it. */
#define SIMTWAIN_PRODUCT_NAME   "TEVRA Simulated Scanner"
#define SIMTWAIN_MANUFACTURER   "TEVRA"
#define SIMTWAIN_FAMILY         "TEVRA Simulated"

/* Where Wine's manager of the program's width loads its one source from,
   under the Windows folder: its folder is named for the width. */
#ifdef _WIN64
#define SIMTWAIN_WINE_DS        "\\twain_64\\sane.ds"
#else
#define SIMTWAIN_WINE_DS        "\\twain_32\\sane.ds"
#endif

/* Images: 8-bit grey, SIMTWAIN_WIDTH x SIMTWAIN_HEIGHT at SIMTWAIN_DPI. */
#define SIMTWAIN_WIDTH          240
#define SIMTWAIN_HEIGHT         320
#define SIMTWAIN_DPI            100

/* Habits: where the standard leaves a source a choice, real sources differ.
   All zero is this source's own way, as described above; each field plays
   one habit that real sources have.  SimTwainProfile names the
   combinations worth running whole jobs over. */
typedef struct SimTwainHabits {
    LONG FailedSide;        /* SimKeepFailedSide: a failed side comes again at the next transfer;
                               SimDropFailedSide: the failure ends that side: its sheet goes out into
                               the output tray and the next transfer is the next side */
    LONG PendingUnknown;    /* 1: while more is to come, MSG_ENDXFER reports -1 (how many not known) */
    LONG FeederLoaded;      /* SimFeederLoadedSensed: as PaperSensing says; SimFeederLoadedAbsent: no
                               CAP_FEEDERLOADED although CAP_PAPERDETECTABLE is TRUE;
                               SimFeederLoadedBlind: CAP_PAPERDETECTABLE FALSE, CAP_FEEDERLOADED
                               answered FALSE whatever the tray holds */
    LONG NoFeederEnabled;   /* 1: a feeder that has no CAP_FEEDERENABLED (it is always the feeder) */
    LONG AutoFeedOnly;      /* 1: no CAP_AUTOSCAN; CAP_AUTOFEED takes FALSE, and then the feeder waits
                               for a CAP_FEEDPAGE that a host must send (it never signals) */
    LONG OwnInterface;      /* SimInterfaceOnly: CAP_UICONTROLLABLE FALSE and MSG_ENABLEDS without the
                               interface refused; SimInterfaceRequired: CAP_UICONTROLLABLE TRUE, the
                               enable without the interface refused all the same.  Shown, the
                               interface scans at once (the operator presses its Scan button) */
    LONG XferCount;         /* SimXferCountRefused: CAP_XFERCOUNT takes -1 only; SimXferCountIgnored:
                               it takes and reads back any count, and feeds on past it */
    LONG PatchFaces;        /* SimPatchBoth, SimPatchFront, SimPatchBack: the faces of a separator
                               that carry its patch code */
    LONG CurrentRefused;    /* 1: a TWAIN 1.x source: MSG_GETCURRENT and MSG_GETDEFAULT fail */
    LONG CurrentAsEnum;     /* 1: MSG_GETCURRENT answers an enumeration the way MSG_GET does */
    LONG PatchNeedsExtInfo; /* 1: patch codes are read only with ICAP_EXTIMAGEINFO TRUE */
    LONG Pixels;            /* SimPixelsGrey8, SimPixelsBw1, SimPixelsRgb24, SimPixelsPalette8 */
    LONG TileColumns;       /* memory transfers in tiles this many pixels wide (0: whole rows) */
    LONG NoStopFeeder;      /* 1: MSG_STOPFEEDER is not supported */
} SimTwainHabits;

#define SimKeepFailedSide       0
#define SimDropFailedSide       1
#define SimFeederLoadedSensed   0
#define SimFeederLoadedAbsent   1
#define SimFeederLoadedBlind    2
#define SimXferCountRefused     1
#define SimXferCountIgnored     2
#define SimInterfaceOnly        1
#define SimInterfaceRequired    2
#define SimPatchBoth            0
#define SimPatchFront           1
#define SimPatchBack            2
#define SimPixelsGrey8          0
#define SimPixelsBw1            1
#define SimPixelsRgb24          2
#define SimPixelsPalette8       3   /* 8 bits through a palette that is not in grey order */

typedef struct SimTwainConfig {
    LONG Feeder;               /* 1: a document feeder (CAP_FEEDERENABLED can be TRUE) */
    LONG Flatbed;              /* 1: a flatbed (CAP_FEEDERENABLED can be FALSE) */
    LONG Duplex;               /* 1: the feeder scans both faces (CAP_DUPLEX 1-pass) */
    LONG PaperSensing;         /* 1: CAP_PAPERDETECTABLE TRUE, CAP_FEEDERLOADED supported */
    LONG DoubleFeedDetection;  /* 1: CAP_DOUBLEFEEDDETECTION offered */
    LONG PatchCodes;           /* 1: ICAP_PATCHCODEDETECTIONENABLED offered */
    LONG FeedMicros;           /* feed time per side, microseconds; 0: none */
    char ProductName[34];      /* empty: SIMTWAIN_PRODUCT_NAME */
    SimTwainHabits Habits;     /* all zero: this source's own ways */
} SimTwainConfig;

typedef struct SimTwainSide {
    LONG Sheet;                /* the sheet's id */
    LONG Back;                 /* 1: its back */
    LONG Separator;            /* 1: the sheet is a batch separator */
} SimTwainSide;

/* A triplet as the source saw it, with the state it was in. */
typedef struct SimTwainCall {
    LONG Dg, Dat, Msg;
    LONG State;
} SimTwainCall;

/* Faults, armed at a side (the sheet and the face towards the head); each
   happens once. */
#define SimFaultDoubleFeed      1   /* the feed of this sheet lying this face up pulls the next sheet along */
#define SimFaultJam             2   /* the transfer of this side fails with TWCC_PAPERJAM */
#define SimFaultTransferFailure 3   /* the transfer of this side fails with TWCC_OPERATIONERROR */
#define SimFaultCancel          4   /* the transfer of this side answers TWRC_CANCEL (the operator's stop button) */
#define SimFaultNeverSignal     5   /* the enable that would deliver this side first never signals MSG_XFERREADY;
                                       a session under way ends before it (MSG_ENDXFER reports 0) */
#define SimFaultCloseRequest    6   /* where this side would come next (the enable's signal, the MSG_ENDXFER
                                       before it), the source asks to be closed (MSG_CLOSEDSREQ) instead */
#define SimFaultLostSignal      7   /* the enable that would deliver this side first enters state 6 and
                                       says MSG_XFERREADY to no one (DAT_PENDINGXFERS tells) */
#define SimFaultEnableRefused   8   /* the enable that would deliver this side first fails with
                                       TWCC_CHECKDEVICEONLINE (the device is off) */
#define SimFaultLateSignal      9   /* the enable that delivers this side first says MSG_XFERREADY once more
                                       from inside its MSG_DISABLEDS, with nothing to give (TWAIN 2 only) */

/* How the source says MSG_XFERREADY (and which identity it gives).  Each is a
   way the standard allows; the tests run the adapter against all of them. */
#define SimEventsDs2        0   /* DF_DS2: DAT_NULL through the entry point the manager gave (DAT_ENTRYPOINT;
                                   a 1.x manager gives none: the one that loaded it), from inside the
                                   call that made the side ready */
#define SimEventsDs2Thread  1   /* DF_DS2: DAT_NULL from a thread of the source's own, a moment later */
#define SimEventsClassic    2   /* a TWAIN 1.x source (no DF_DS2, no DAT_NULL): TWRC_DSEVENT with
                                   MSG_XFERREADY from the next MSG_PROCESSEVENT; it posts a message
                                   to the enable's hParent so that one comes */
#define SimEventsDs2Pumping 3   /* as SimEventsDs2, and every transfer pumps the thread's messages
                                   inside its own call (as a source showing progress does); a
                                   DS_Entry call nested in one is a protocol violation */

/* Lies: a misbehaving source, for a host's hardening tests.  Armed at a side
   (SimTwainLie, bound with SimTwainBindLies), each lies once, in the answer
   that carries that side, with value as what the field says.  The side
   itself counts as transferred: a source that lies has moved on. */
#define SimLieDibHeaderSize     1   /* native: biSize */
#define SimLieDibWidth          2   /* native: biWidth */
#define SimLieDibHeight         3   /* native: biHeight */
#define SimLieDibPlanes         4   /* native: biPlanes */
#define SimLieDibBitCount       5   /* native: biBitCount */
#define SimLieDibCompression    6   /* native: biCompression */
#define SimLieDibColours        7   /* native: biClrUsed */
#define SimLieDibSizeImage      8   /* native: biSizeImage */
#define SimLieDibBlockShort     9   /* native: the block is value bytes shorter than its DIB */
#define SimLieNativeNoHandle    10  /* native: TWRC_XFERDONE and no handle */
#define SimLieNativeReturn      11  /* native: the transfer answers value (a TWRC_) with its image */
#define SimLieStripCompression  12  /* memory, the side's first strip: Compression */
#define SimLieStripBytesPerRow  13
#define SimLieStripColumns      14
#define SimLieStripRows         15
#define SimLieStripXOffset      16
#define SimLieStripYOffset      17
#define SimLieStripBytesWritten 18
#define SimLieStripEarlyDone    19  /* the first strip answers TWRC_XFERDONE: the other rows never come */
#define SimLieInfoCompression   20  /* DAT_IMAGEINFO of the side: Compression */
#define SimLieInfoBitsPerPixel  21
#define SimLieInfoWidth         22
#define SimLieInfoLength        23
#define SimLieInfoPlanar        24
#define SimLiePendingCount      25  /* MSG_ENDXFER after the side reports value pending */
#define SimLieCapability        26  /* for good, not at a side: reads of the capability given as the
                                       sheet answer value (a UINT16 one value) whatever is set */

/* ---- the exports (bind them with SimTwainBind) ------------------------------ */
/* Fills *config with the defaults: feeder, flatbed, duplex, paper sensing,
   double-feed detection and patch codes all offered, no feed time. */
typedef void (WINAPI *SimTwainDefaultsFn)(SimTwainConfig *config);
/* The index-th profile: *config the defaults with that profile's device and
   habits, name (size bytes) what the profile plays.  0: no such profile. */
typedef LONG (WINAPI *SimTwainProfileFn)(LONG index, SimTwainConfig *config, char *name, LONG size);
/* A fresh source: config (NULL: the defaults), empty trays, no faults, every
   capability at its default, counters at 0, TWAIN state 3.  Call it while no
   manager has the source open. */
typedef void (WINAPI *SimTwainResetFn)(const SimTwainConfig *config);
typedef void (WINAPI *SimTwainSetFeedMicrosFn)(LONG micros);
/* SimEvents*: from the next enable (Reset sets SimEventsDs2). */
typedef void (WINAPI *SimTwainSetEventsFn)(LONG mode);
/* The rated speed that follows from the feed time, sides per minute (0: none). */
typedef LONG (WINAPI *SimTwainRatedFn)(void);

/* Operator: sheets first..first+count-1 behind what the input tray holds,
   fronts to the head; separators lists the ids that are separators. */
typedef void (WINAPI *SimTwainLoadFn)(LONG first, LONG count, const LONG *separators, LONG separatorCount);
/* The output tray turned over into the input tray, ahead of what it holds. */
typedef void (WINAPI *SimTwainTurnOverFn)(void);
/* The output tray put back into the input tray as it lies. */
typedef void (WINAPI *SimTwainReloadFn)(void);
/* Everything squared up in the input tray: fronts up ascending (backs 0) or
   backs up descending (backs 1). */
typedef void (WINAPI *SimTwainRestackFn)(LONG backs);
/* The sheet to feed again: it and every sheet that came out after it, taken
   from the output tray and laid back on top of the input tray as they lay;
   nothing moves when the sheet is still in the paper path.  0: not there. */
typedef LONG (WINAPI *SimTwainFeedAgainFn)(LONG sheet);
/* Empties input and output trays; returns the number of sheets taken. */
typedef LONG (WINAPI *SimTwainTakeOutFn)(void);
typedef LONG (WINAPI *SimTwainTakeFromFeederFn)(void);
typedef void (WINAPI *SimTwainPlaceOnFlatbedFn)(LONG sheet, LONG separator, LONG back);
typedef void (WINAPI *SimTwainClearFlatbedFn)(void);

/* Faults */
typedef void (WINAPI *SimTwainArmFn)(LONG fault, LONG sheet, LONG back);
/* Drops the faults not yet happened; a double feed armed stays until Reset. */
typedef void (WINAPI *SimTwainDisarmFn)(void);

/* Inspection */
typedef LONG (WINAPI *SimTwainStateFn)(void);            /* TWAIN state 3 to 7 */
typedef LONG (WINAPI *SimTwainViolationsFn)(void);       /* triplets refused for their state */
typedef LONG (WINAPI *SimTwainLastViolationFn)(SimTwainCall *call);   /* 0: none */
typedef LONG (WINAPI *SimTwainCallsFn)(void);            /* DS_Entry calls since Reset */
typedef LONG (WINAPI *SimTwainEnablesFn)(void);          /* successful MSG_ENABLEDS since Reset */
typedef LONG (WINAPI *SimTwainSignalsFn)(void);          /* MSG_XFERREADY signalled since Reset */
typedef LONG (WINAPI *SimTwainEnablesWithFn)(LONG cap);  /* enables since Reset at which cap was nonzero */
typedef LONG (WINAPI *SimTwainFedCountFn)(void);         /* sides transferred since Reset */
typedef LONG (WINAPI *SimTwainFedFn)(LONG index, SimTwainSide *side);  /* 0: no such index */
typedef LONG (WINAPI *SimTwainFeederCountFn)(void);      /* sheets in the input tray */
typedef LONG (WINAPI *SimTwainOutputCountFn)(void);      /* sheets in the output tray */
typedef LONG (WINAPI *SimTwainPaperInPathFn)(void);      /* 1: sides in the paper path still to scan */
typedef void (WINAPI *SimTwainClearCountsFn)(void);      /* calls, violations, enables, signals, fed, log */
/* The index-th DS_Entry call since Reset or ClearCounts (the first 65536 are
   kept), with the state it found the source in; 0: no such call. */
typedef LONG (WINAPI *SimTwainCallAtFn)(LONG index, SimTwainCall *call);

typedef struct SimTwainApi {
    SimTwainDefaultsFn       Defaults;
    SimTwainProfileFn        Profile;
    SimTwainResetFn          Reset;
    SimTwainSetFeedMicrosFn  SetFeedMicros;
    SimTwainSetEventsFn      SetEvents;
    SimTwainRatedFn          Rated;
    SimTwainLoadFn           Load;
    SimTwainTurnOverFn       TurnOver;
    SimTwainReloadFn         Reload;
    SimTwainRestackFn        Restack;
    SimTwainFeedAgainFn      FeedAgain;
    SimTwainTakeOutFn        TakeOut;
    SimTwainTakeFromFeederFn TakeFromFeeder;
    SimTwainPlaceOnFlatbedFn PlaceOnFlatbed;
    SimTwainClearFlatbedFn   ClearFlatbed;
    SimTwainArmFn            Arm;
    SimTwainDisarmFn         Disarm;
    SimTwainStateFn          State;
    SimTwainViolationsFn     Violations;
    SimTwainLastViolationFn  LastViolation;
    SimTwainCallsFn          Calls;
    SimTwainEnablesFn        Enables;
    SimTwainSignalsFn        Signals;
    SimTwainEnablesWithFn    EnablesWith;
    SimTwainFedCountFn       FedCount;
    SimTwainFedFn            Fed;
    SimTwainFeederCountFn    FeederCount;
    SimTwainOutputCountFn    OutputCount;
    SimTwainPaperInPathFn    PaperInPath;
    SimTwainClearCountsFn    ClearCounts;
    SimTwainCallAtFn         CallAt;
} SimTwainApi;

/* The export names, in the order of SimTwainApi's members. */
#define SIMTWAIN_EXPORTS \
    "SimTwainDefaults", "SimTwainProfile", "SimTwainReset", "SimTwainSetFeedMicros", "SimTwainSetEvents", "SimTwainRated", \
    "SimTwainLoad", "SimTwainTurnOver", "SimTwainReload", "SimTwainRestack", \
    "SimTwainFeedAgain", \
    "SimTwainTakeOut", "SimTwainTakeFromFeeder", "SimTwainPlaceOnFlatbed", "SimTwainClearFlatbed", \
    "SimTwainArm", "SimTwainDisarm", \
    "SimTwainState", "SimTwainViolations", "SimTwainLastViolation", "SimTwainCalls", \
    "SimTwainEnables", "SimTwainSignals", "SimTwainEnablesWith", "SimTwainFedCount", "SimTwainFed", \
    "SimTwainFeederCount", "SimTwainOutputCount", "SimTwainPaperInPath", "SimTwainClearCounts", \
    "SimTwainCallAt"

/* Binds every control function from the loaded source; 1 when all were found
   (api is left zeroed otherwise). */
static __inline LONG SimTwainBind(HMODULE ds, SimTwainApi *api)
{
    static const char *const names[] = { SIMTWAIN_EXPORTS };
    FARPROC *slot = (FARPROC *)api;
    unsigned i;
    if (sizeof(names) / sizeof(names[0]) * sizeof(FARPROC) != sizeof(*api)) return 0;
    for (i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        slot[i] = ds ? GetProcAddress(ds, names[i]) : NULL;
        if (!slot[i]) { ZeroMemory(api, sizeof(*api)); return 0; }
    }
    return 1;
}

/* ---- a misbehaving source (bind with SimTwainBindLies) --------------------- */
/* Arms a lie (SimLie*) at a side; SimTwainReset drops them. */
typedef void (WINAPI *SimTwainLieFn)(LONG lie, LONG value, LONG sheet, LONG back);
/* The nth call of a triplet from now fails with TWRC_FAILURE and the
   condition, without effect; SimTwainReset drops what has not happened. */
typedef void (WINAPI *SimTwainRefuseFn)(LONG dg, LONG dat, LONG msg, LONG nth, LONG condition);
/* The last native image a lie went out in (NULL: none): the application
   owns it, so after a refusal it should be freed. */
typedef HGLOBAL (WINAPI *SimTwainLiedImageFn)(void);

typedef struct SimTwainLiesApi {
    SimTwainLieFn        Lie;
    SimTwainRefuseFn     Refuse;
    SimTwainLiedImageFn  LiedImage;
} SimTwainLiesApi;

static __inline LONG SimTwainBindLies(HMODULE ds, SimTwainLiesApi *api)
{
    static const char *const names[] = { "SimTwainLie", "SimTwainRefuse", "SimTwainLiedImage" };
    FARPROC *slot = (FARPROC *)api;
    unsigned i;
    for (i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        slot[i] = ds ? GetProcAddress(ds, names[i]) : NULL;
        if (!slot[i]) { ZeroMemory(api, sizeof(*api)); return 0; }
    }
    return 1;
}

/* ---- the side code in every image ----------------------------------------------
   The top SIMTWAIN_CODE_ROWS rows of an image hold SIMTWAIN_CODE_BITS cells of
   SIMTWAIN_CODE_CELL pixels, left to right, most significant bit first: black
   is 1, white 0.  The bits: 8 bits 0xA5, 16 bits sheet id, 1 bit back, 1 bit
   separator, then 6 bits: the sheet id's low 6 bits again, inverted (a check
   that a damaged or foreign image is not read as a side). */
#define SIMTWAIN_CODE_ROWS  4
#define SIMTWAIN_CODE_CELL  6
#define SIMTWAIN_CODE_BITS  32
#define SIMTWAIN_CODE_MAGIC 0xA5u

static __inline unsigned long SimTwainSideCode(const SimTwainSide *side)
{
    unsigned long id = (unsigned long)side->Sheet & 0xFFFFu;
    return (SIMTWAIN_CODE_MAGIC << 24) | (id << 8) | ((side->Back ? 1u : 0u) << 7)
         | ((side->Separator ? 1u : 0u) << 6) | (~id & 0x3Fu);
}

/* Reads the side from a packed DIB (BITMAPINFOHEADER, colour table, pixels;
   1 or 8 bits through the colour table, or 24/32-bit colour).
   size: the bytes available at dib.  1 and *side filled when the code is
   there, 0 otherwise. */
static __inline LONG SimTwainDecodeDib(const void *dib, SIZE_T size, SimTwainSide *side)
{
    const BITMAPINFOHEADER *h = (const BITMAPINFOHEADER *)dib;
    const BYTE *bits;
    const BYTE *row;
    SIZE_T stride, offset, need;
    LONG height, bytesPerPixel;
    DWORD colours;
    unsigned long code = 0, id;
    unsigned i;
    if (!dib || size < sizeof(BITMAPINFOHEADER) || h->biSize < sizeof(BITMAPINFOHEADER)) return 0;
    if (h->biCompression != BI_RGB || h->biWidth < SIMTWAIN_CODE_BITS * SIMTWAIN_CODE_CELL) return 0;
    if (h->biBitCount != 1 && h->biBitCount != 8 && h->biBitCount != 24 && h->biBitCount != 32) return 0;
    bytesPerPixel = h->biBitCount / 8;
    colours = h->biBitCount <= 8 ? (h->biClrUsed ? h->biClrUsed : 1u << h->biBitCount) : 0;
    if (colours > 256) return 0;
    height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    if (height < 1) return 0;
    stride = ((SIZE_T)h->biWidth * h->biBitCount + 31) / 32 * 4;
    offset = h->biSize + colours * sizeof(RGBQUAD);
    need = offset + stride * (SIZE_T)height;
    if (need > size) return 0;
    bits = (const BYTE *)dib + offset;
    /* Bottom-up DIBs keep the top row last. */
    row = h->biHeight < 0 ? bits : bits + stride * (SIZE_T)(height - 1);
    for (i = 0; i < SIMTWAIN_CODE_BITS; ++i) {
        SIZE_T x = (SIZE_T)i * SIMTWAIN_CODE_CELL + SIMTWAIN_CODE_CELL / 2;
        const BYTE *px = h->biBitCount == 1 ? row + x / 8 : row + x * bytesPerPixel;
        BYTE grey = px[0];
        if (colours) {
            BYTE index = h->biBitCount == 1 ? (BYTE)((px[0] >> (7 - x % 8)) & 1u) : px[0];
            const RGBQUAD *q = (const RGBQUAD *)((const BYTE *)dib + h->biSize) + index;
            if (index >= colours) return 0;
            grey = q->rgbGreen;
        }
        code = (code << 1) | (grey < 128 ? 1u : 0u);
    }
    id = (code >> 8) & 0xFFFFu;
    if ((code >> 24) != SIMTWAIN_CODE_MAGIC || (code & 0x3Fu) != (~id & 0x3Fu)) return 0;
    side->Sheet = (LONG)id;
    side->Back = (LONG)((code >> 7) & 1u);
    side->Separator = (LONG)((code >> 6) & 1u);
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif
