// source.h - the simulated TWAIN data source's one record and the pieces
// its files share: the door (simtwain.cpp), capability negotiation
// (capability.cpp) and the images (image.cpp).
#ifndef SIMTWAIN_SOURCE_H
#define SIMTWAIN_SOURCE_H

#include <stdint.h>
#include <map>
#include <memory>
#include <vector>
#include "simscan.h"
#include "simtwain.h"
#include "twainproto.h"

namespace simtwain {

struct Fault { LONG kind, sheet, back; };

// The result of one triplet: the return code, and the condition DAT_STATUS
// reports afterwards.
struct Result {
    TW_UINT16 rc;
    TW_UINT16 cc;
};
inline Result Ok() { return {TWRC_SUCCESS, TWCC_SUCCESS}; }
inline Result Fail(TW_UINT16 cc) { return {TWRC_FAILURE, cc}; }

struct Source {
    SimTwainConfig config{};
    std::unique_ptr<simscan::Scanner> scanner;
    int state = 3;
    TW_IDENTITY self{};
    TW_IDENTITY app{};
    DSMENTRYPROC dsm = nullptr;          // from DAT_ENTRYPOINT, else looked up
    TW_ENTRYPOINT entry{};               // the TWAIN 2 manager's, as DAT_ENTRYPOINT gave it (Size 0: none)
    LONG events = SimEventsDs2;          // how MSG_XFERREADY is said (SimTwainSetEvents)
    HWND uiParent = nullptr;             // the enable's hParent: a classic source's wake-up goes there
    HANDLE signaller = nullptr;          // the thread saying the last event (SimEventsDs2Thread)
    int depth = 0;                       // DS_Entry calls under way on the application's thread
    TW_UINT16 condition = TWCC_SUCCESS;

    std::map<TW_UINT16, std::vector<TW_UINT32>> caps;   // current values

    // The session of one enable.
    bool awaiting = false;       // enabled, MSG_XFERREADY not yet signalled
    bool muted = false;          // this enable never signals (fault)
    bool lateSignal = false;     // this enable says MSG_XFERREADY once more as it is disabled (fault)
    bool eventPending = false;   // signal to hand out through MSG_PROCESSEVENT
    bool closePending = false;   // MSG_CLOSEDSREQ to hand out through MSG_PROCESSEVENT
    bool stopped = false;        // the feeder stopped: no more sides this enable
    bool held = false;           // a fault keeps the side in the paper path
    bool flatbedDone = false;    // the flatbed gave its image for this enable
    bool stopFeeder = false;     // MSG_STOPFEEDER: only what is in the paper path
    bool inPoll = false;         // signalling: a manager calling back finds no second signal
    SimTwainSide flatbed{};      // the sheet on the flatbed, as placed
    long xferLeft = -1;          // sides left of CAP_XFERCOUNT; -1 all
    double readyAt = 0;          // when the next side is scanned, seconds

    // The side under transfer.
    bool transferDone = false;   // the side's image is across (state 7)
    bool memActive = false;      // a memory transfer has strips still to give
    SimTwainSide side{};
    std::vector<BYTE> pixels;    // top-down rows, 8-bit grey
    long memRow = 0;             // the band of rows under way
    long memColumn = 0;          // the next tile across it
    long memBand = 0;            // its rows

    std::vector<Fault> faults;
    std::vector<SimTwainSide> fed;
    long calls = 0, violations = 0, enables = 0, signals = 0;
    std::map<TW_UINT16, long> enabledWith;   // enables at which each capability was nonzero
    SimTwainCall lastViolation{};
    std::vector<SimTwainCall> log;   // DS_Entry calls in order, with the state each met
};

Source& The();

// capability.cpp
void ResetCaps(Source& s);
Result Capability(Source& s, TW_UINT16 msg, pTW_CAPABILITY cap);
TW_UINT32 Cap(const Source& s, TW_UINT16 id);        // current (first) value
bool CapOffered(const Source& s, TW_UINT16 id);

// Containers and handles for the application: the manager's memory where
// it gave its functions, GlobalAlloc otherwise.
TW_HANDLE SourceAlloc(size_t size);
void* SourceLock(TW_HANDLE h);
void SourceUnlock(TW_HANDLE h);

// simtwain.cpp: the side the next transfer would scan, if there is paper.
bool PeekSide(const Source& s, SimTwainSide* side);

// lies.cpp: a refusal armed for the triplet (answered in *r); the lies
// armed for the answer just given, made in *r and data.
bool Refuse(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, Result* r);
void Distort(Source& s, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data, Result* r);
void ClearLies();

// image.cpp: pixels are drawn 8-bit grey, then delivered as the source's
// pixel type has them.
int PixelBits(const SimTwainConfig& c);
void DrawSide(const SimTwainSide& side, std::vector<BYTE>* pixels);
HGLOBAL PackDib(const SimTwainConfig& c, const std::vector<BYTE>& pixels);
// One row of the image as a memory transfer carries it (TWAIN sample order).
size_t RowBytes(const SimTwainConfig& c);
void PackRow(const SimTwainConfig& c, const BYTE* grey, BYTE* out);
// The palette entry of an 8-bit palette image's index (grey level i).
BYTE PaletteLevel(int index);

}  // namespace simtwain

// The exports (simtwain.def), as the source's own files call them.
extern "C" {
TW_UINT16 WINAPI DS_Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
void WINAPI SimTwainDefaults(SimTwainConfig* config);
void WINAPI SimTwainClearCounts(void);
void WINAPI SimTwainLie(LONG lie, LONG value, LONG sheet, LONG back);
void WINAPI SimTwainRefuse(LONG dg, LONG dat, LONG msg, LONG nth, LONG condition);
HGLOBAL WINAPI SimTwainLiedImage(void);
}

#endif
