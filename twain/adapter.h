// adapter.h - one open TWAIN data source as TEVRATWAIN.DLL keeps it: the
// TWAIN state in one field, what the source can do, what TEVRA wrote (kept
// for the next enable), the pass under way, and the door every manager call
// passes through.
#ifndef TEVRATWAIN_ADAPTER_H
#define TEVRATWAIN_ADAPTER_H

#include <windows.h>
#include <stdint.h>
#include "tevratwain.h"
#include "twainproto.h"

// TWAIN's session states, as the standard numbers them.
enum class TwState : int {
    PreSession = 1,      // no manager loaded
    ManagerLoaded = 2,
    ManagerOpen = 3,
    SourceOpen = 4,      // capabilities may be set
    SourceEnabled = 5,   // waiting for MSG_XFERREADY
    TransferReady = 6,   // an image (or more) is waiting
    Transferring = 7,    // between the transfer and MSG_ENDXFER
};

// What the source can do, found once when it is opened.
struct SourceAbilities {
    bool feeder;              // CAP_FEEDERENABLED can be TRUE, or a feeder without it
    bool flatbed;             // it can be FALSE, or there is no sign of a feeder
    bool feederSwitch;        // CAP_FEEDERENABLED exists
    bool duplex;              // CAP_DUPLEX offers a duplex mode and CAP_DUPLEXENABLED exists
    bool paperSensing;        // CAP_FEEDERLOADED readable, CAP_PAPERDETECTABLE not FALSE
    bool scanAhead;           // CAP_AUTOSCAN exists
    bool autoFeed;            // CAP_AUTOFEED exists: it is only ever switched on
    bool ownInterface;        // CAP_UICONTROLLABLE FALSE: enabled with its interface
    bool patchCodes;          // ICAP_PATCHCODEDETECTIONENABLED exists
    bool extImageInfo;        // ICAP_EXTIMAGEINFO exists
    int doubleFeedMethods;    // entries of doubleFeed (0: no CAP_DOUBLEFEEDDETECTION)
    TW_UINT16 doubleFeed[8];
    bool native, memory;      // ICAP_XFERMECH values offered
    bool vanilla;             // ICAP_PIXELFLAVOR: zero pixel is white
};

// The pass under way: one enable, from the first side of a stack pass to
// its last (pass.cpp).
struct Pass {
    int32_t stopAt;           // sides the adapter takes before it ends the pass; -1 all
    int32_t done;             // sides delivered in this pass
    bool feeder;              // from the feeder (the flatbed gives one image a pass)
    bool duplex;              // each sheet gives its front, then its back
    bool patchOnFront;        // the duplex sheet under way showed a patch code on its front
};

// What the adapter knows of the tray from the feed itself, for a source
// that cannot sense paper; told once.
enum class PaperSeen { Unknown, Empty, Present };

// After a failed acquisition: what TEVRA's next paper checks hear.
struct Recovery {
    int32_t report;           // the adapter's code, reported once (negative); 0 none
    bool feedAgain;           // the feeder reads empty once: TEVRA goes to the sheet callback
    bool mayHold;             // the source may still hold the failed side: enable on an empty tray
    int failures;             // failed acquisitions since the last side delivered
    bool sideLost;            // a duplex sheet's back failed: reported at every paper check, no
                              // acquire scans, until the feeder is reset or the paper source changes
};

enum class Keep { Nothing, MayHold };

// The values TEVRA sees through the pipe.  Writes land here at once; they
// reach the source when it is next enabled.
struct Settings {
    int32_t paperSource;      // 2 flatbed, 3 feeder, 4 feeder double sided
    int32_t pageCount;        // 0 all, else sides
    int32_t scanAhead;        // 0 off
    int32_t batchDetect;      // 0 none, 1 to 6: patch codes detected
};

constexpr int kMaxLogText = 160;

// The source's events as bits, so a callback on another thread can leave
// several for the adapter's own thread without a lock.
enum EventBit : LONG {
    EventXferReady = 1, EventCloseRequest = 2, EventCloseOk = 4, EventDevice = 8,
};

struct TevraTwain {
    DriverPipe* pipe;         // handles.cpp's: it outlives the adapter
    HMODULE manager;
    DSMENTRYPROC entry;
    bool parentByValue;       // Wine's twain_32 reads the window handle itself
    bool twain2;              // the manager answered DF_APP2 with DF_DSM2
    TW_ENTRYPOINT memory;     // the TWAIN 2 manager's memory functions (Size 0: none)
    bool callback;            // the manager took DAT_CALLBACK2 or DAT_CALLBACK for this source
    DWORD thread;             // the adapter's own: events are acted on here only
    LONG slot;                // this session's number for the manager's callback (RefCon)
    volatile LONG pendingEvents;   // EventBit, left by the callback
    uint32_t callbacks, wakeups;   // events that came by callback; messages through MSG_PROCESSEVENT
    HWND parent;              // the owner, or ownWindow
    HWND ownWindow;           // made when the host gave no owner
    TW_IDENTITY app;
    TW_IDENTITY source;

    TwState state;            // changed only in session.cpp
    SourceAbilities can;
    Settings wanted;          // as TEVRA last wrote them
    Settings applied;         // as the source accepted them at the last enable
    bool everApplied;

    // What is left of TEVRA's page count, as its writes and the sides
    // delivered since say (-1 all).  TEVRA writes a last 1 as 0: a 0 that
    // follows a count running down to 1 is that last one, also when the
    // side is asked for again after a failure, and so is a 0 that TEVRA's
    // last-page hold marks (pipe.cpp).
    int32_t countLeft;
    // The pipe call before this one, for TEVRA's last-page hold: it reads
    // or writes scan-ahead in a fixed place for a stack's last page only.
    int32_t lastMsg, lastTag;
    Pass pass;
    Recovery recovery;
    PaperSeen paperSeen;
    TW_UINT16 xferMech;       // TWSX_NATIVE or TWSX_MEMORY, as accepted
    bool preferMemory;        // the host asked for memory transfers
    bool closeRequested;      // MSG_CLOSEDSREQ seen
    bool interfaceShown;      // the last enable showed the source's own interface
    bool interfaceNeeded;     // the source refused an enable without it
    bool stopsItself;         // the source stops the pass at its count (else the adapter does)
    bool imageUnsupported;    // the last pass start found a format the adapter cannot deliver
    int32_t separatorFound;   // a separator sheet has given its last side; TEVRA writes 0

    DWORD timeout;            // ms, every wait
    int32_t outcome;          // of the last acquire
    TW_UINT16 condition;      // last condition code read
    uint32_t calls, enables, refused;
    uint32_t reopens;         // sources closed and opened again because they would not step down
    int inCall;               // a triplet is under way (a source may pump messages inside it)
    int inUse;                // exports under way on this adapter (a host may close it inside one)
    bool closing;             // closed while in use: released when the last export returns
};

// ---- session.cpp: the door and the state ---------------------------------

// Every DSM_Entry call passes here.  A triplet the current state does not
// allow is refused (TWRC_FAILURE, condition TWCC_SEQERROR), counted and
// logged, never sent; on success the state moves as the standard says.
TW_UINT16 Twain(TevraTwain* tw, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
// Condition code of the source (or the manager, before a source is open).
TW_UINT16 Condition(TevraTwain* tw);
// After a wait in state 5 that brought no MSG_XFERREADY: asks the source
// (DAT_PENDINGXFERS) whether it holds transfers all the same.
void FindMissedSignal(TevraTwain* tw);
// Ends any transfer and session: back to state 4 the way the standard
// gives for each refusal, reopening the source as the last resort.
void EndSession(TevraTwain* tw);
// Down to state 2 (manager loaded) from wherever the session stands.
void CloseAll(TevraTwain* tw);
void Log(const char* format, ...);
bool Enabled(const TevraTwain* tw);
// The one place the state field changes.
void SetState(TevraTwain* tw, TwState next);

template <class F> struct FlagScope {
    explicit FlagScope(F& f) : flag(f) { flag = 1; }
    ~FlagScope() { flag = 0; }
    F& flag;
};

// ---- manager.cpp: the manager itself, outside any triplet ----------------

bool LoadManager(TevraTwain* tw);
void UnloadManager(TevraTwain* tw);
// After MSG_OPENDSM: a TWAIN 2 manager's memory functions.
void LearnManager(TevraTwain* tw);
// After MSG_OPENDS: the event callback, where the manager takes one.
void RegisterCallback(TevraTwain* tw);
// What the adapter's identity says: a TWAIN 2 application.
void FillAppIdentity(TW_IDENTITY* app);
// Containers and handles exchanged with the source: the TWAIN 2 manager's
// memory where it gave its functions, the GlobalAlloc family otherwise.
TW_HANDLE MemAlloc(TevraTwain* tw, TW_UINT32 size);
void MemFree(TevraTwain* tw, TW_HANDLE h);
void* MemLock(TevraTwain* tw, TW_HANDLE h);
void MemUnlock(TevraTwain* tw, TW_HANDLE h);
// TevraTwainTagPath: which manager, callback or wake-up.
int32_t ManagerPath(const TevraTwain* tw);

// ---- events.cpp: the source's events --------------------------------------

// Sees the thread's messages while tw is enabled (on) or no longer (off).
void Watch(TevraTwain* tw, bool on);
// A session the manager's callback can find (on), or no longer (off).
void Listen(TevraTwain* tw, bool on);
// The manager's callback: the source's event, from any thread.
TW_UINT16 WINAPI EventCallback(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat,
                               TW_UINT16 msg, TW_MEMREF data);
// Acts on what the callback left, on the adapter's thread, outside any triplet.
void TakeEvents(TevraTwain* tw);
// Events left over from before an enable are not this enable's.
void DropEvents(TevraTwain* tw);
// Dispatches what waits for the thread, each message meeting the source
// first, until the state moves, the source asks to close, or deadline
// (GetTickCount) passes: a flood of messages never holds a wait past it.
void PumpMessages(TevraTwain* tw, DWORD start, DWORD bound);

// ---- caps.cpp: capability containers -------------------------------------

// The current value of a one-value capability (an enumeration's current
// item, a range's current value).  False when the source fails the read.
bool CapGet(TevraTwain* tw, TW_UINT16 cap, TW_UINT32* value, TW_UINT16 msg = MSG_GETCURRENT);
// Every value a capability offers (enumeration items, array items, a one
// value); false when unsupported.
bool CapValues(TevraTwain* tw, TW_UINT16 cap, TW_UINT32* values, int size, int* count);
// Sets a one value, then reads back what the source accepted into *accepted.
bool CapSet(TevraTwain* tw, TW_UINT16 cap, TW_UINT16 type, TW_UINT32 value, TW_UINT32* accepted);
// Sets an array of 16-bit values.
bool CapSetArray(TevraTwain* tw, TW_UINT16 cap, const TW_UINT16* values, int count);
// Learns what the source can do (state 4).
void LearnAbilities(TevraTwain* tw);

// ---- acquire.cpp ----------------------------------------------------------

int32_t AcquireSide(TevraTwain* tw, HGLOBAL* image);

// ---- dib.cpp ---------------------------------------------------------------

// A packed DIB that lies wholly inside its size bytes: header, masks,
// palette and pixels, a depth of 1, 4, 8, 16, 24 or 32 bits, BI_RGB (or
// BI_BITFIELDS at 16 and 32 bits).
bool ValidateDib(const void* block, uint64_t size);
bool ValidateHandle(HGLOBAL h);
// The source's current pixel type and bit depth can be delivered by this
// mechanism (native: the source's DIB; memory: strips the adapter packs).
bool ImageFormatOk(TevraTwain* tw, bool memory);
// In state 4 before an enable: uncompressed images in a format the pass's
// mechanism delivers; false (and imageUnsupported) otherwise.
bool ApplyImageFormat(TevraTwain* tw);

// The image of the side in state 6, by the mechanism the pass uses; a
// packed DIB in *dib (the host frees it) with TevraTwainScanned, else the
// outcome of the failed side and nothing in *dib.
int32_t TransferImage(TevraTwain* tw, HGLOBAL* dib);

// ---- handles.cpp: open adapters --------------------------------------------

// Registers an adapter as open and gives it its pipe; false when no more
// can be open at once.
bool AdoptHandle(TevraTwain* tw);
// From now on the handle and its pipe are refused.
void DropHandle(TevraTwain* tw);
// handle itself when it is an open adapter, else null; never read.
TevraTwain* LiveHandle(const TevraTwain* handle);
TevraTwain* HandleOfPipe(LONG_PTR context);

// ---- tevratwain.cpp --------------------------------------------------------

// Held by every export (and the pipe) while it works on an adapter: a
// close from inside it (a host's window procedure during the wait, a
// callback) waits for the outermost one to return.
class InUse {
public:
    explicit InUse(TevraTwain* tw);
    ~InUse();
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;
private:
    TevraTwain* tw_;
};
// ---- pass.cpp: the pass and what a failure does to it ----------------------

void BeginPass(TevraTwain* tw, int32_t stopAt, bool feeder, bool duplex);
// Ends the pass: no pending transfer stays, the source is disabled.
void EndPass(TevraTwain* tw, Keep keep);
// After a side's image: its patch code, MSG_ENDXFER, and the pass's end.
void SideDelivered(TevraTwain* tw, bool patchCode);
// After an acquisition that gave no image: ends the pass and decides what
// TEVRA's next paper checks hear; returns the outcome.
int32_t SideFailed(TevraTwain* tw, int32_t outcome);
// The next paper check after a failure: a report (*failure negative) or an
// empty feeder (*answer); false when no failure is pending.
bool PaperAfterFailure(TevraTwain* tw, int32_t* answer, int32_t* failure);
// A source without paper sensing: what its feed has shown; false for a
// source that senses paper.
bool PaperFromFeed(TevraTwain* tw, int32_t* answer);
// True when the source holds a side for this stack: an image waiting, or
// the side it may still hold after a failure, to give at the next enable.
bool HoldsSide(const TevraTwain* tw);
// TEVRA's hold for a stack's last page while the pass is enabled: the
// source finishes what it has drawn in and feeds no more (MSG_STOPFEEDER
// where it supports it; else the pass runs on).
void StopFeeding(TevraTwain* tw);

// ---- pipe.cpp -------------------------------------------------------------

LONG WINAPI PipeEntry(LONG_PTR context, LONG msg, LONG tag, LONG_PTR value);
// The values TEVRA sees right after open, from the source's own settings.
void InitialSettings(TevraTwain* tw);

#endif
