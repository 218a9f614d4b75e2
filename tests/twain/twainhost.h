// twainhost.h - whole jobs through TEVRATWAIN.DLL, the platform's TWAIN
// manager and TEVRASIM.DS: the host's calling rhythm with the adapter's
// acquire, an operator at the sheet callback who moves the paper in the
// simulated source and writes the driver tags through the adapter's pipe
// as the sheet dialog does, and what the host filed under which key.
#ifndef TWAINHOST_H
#define TWAINHOST_H

#include <stdint.h>
#include <map>
#include <string>
#include <vector>
#include "simdsm.h"
#include "simhost.h"
#include "simtwain.h"
#include "tevratwain.h"

// The simulated source as the manager will open it: loaded from the file
// the manager finds, before the manager lists it, so what a test scripts
// survives the manager's own loads and unloads.
const SimTwainApi* SimSource();

// A way the source's events reach the adapter: the manager, which
// callbacks it takes, how the source signals, and the adapter's tag for it.
struct EventPath {
    const char* name;
    bool twain2;           // the simulated TWAINDSM.DLL; else Wine's twain_32.dll
    LONG callbacks;        // SimDsm*: which the simulated manager takes
    LONG events;           // SimEvents*: how the source signals
    int32_t tag;           // TevraTwainTagPath the adapter reports
};
extern const EventPath kEventPaths[];
extern const size_t kEventPathCount;
// A fresh source on path, for the next open: the source reset to config
// (null: its defaults), the simulated manager loaded and reset (or unloaded
// for Wine's), the source's events set.  The reset comes first because it
// puts the source's events back to their default.
void UsePath(const EventPath& path, const SimTwainConfig* config = nullptr);
// One path for each kind of manager, the source signalling its own way:
// Wine's twain_32, the TWAIN 2 manager with its callback, and with its
// WM_NULL wake-up.  The event paths' own suite runs every other way.
std::vector<EventPath> ManagerPaths();
// The simulated manager while a path uses it, else null.
const SimDsmApi* SimManager();

// After every job: the adapter refused nothing, and neither the source nor
// the simulated manager saw a triplet out of its state; every handle the
// manager gave out was given back.
void ExpectCleanProtocol(TevraTwain* tw);

// The same module's misbehaviours (lies and refusals).
const SimTwainLiesApi* SimLies();

// The configuration of the profile of that name (the defaults if none).
SimTwainConfig SimProfile(const char* name);

// The source's configuration for a test: the defaults, with these changes.
SimTwainConfig SimConfig(bool feeder, bool flatbed, bool duplex, bool detectDoubleFeed);

// Loads one stack of the plan into the source's input tray.
void LoadStack(const std::vector<simscan::Sheet>& stack);

// An open adapter on the simulated source, closed on every path.
struct Open {
    TevraTwain* tw = nullptr;
    LONG status;
    explicit Open(const char* name = SIMTWAIN_PRODUCT_NAME, HWND owner = nullptr)
        : status(TevraTwainOpen(owner, name, &tw)) {}
    ~Open() { if (tw) TevraTwainClose(tw); }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
};

// Reads the side a packed DIB shows; false when it shows none.
bool DecodeSide(HGLOBAL dib, simscan::Side* side);

// Reads an adapter or driver tag through the pipe.
int32_t PipeGet(TevraTwain* tw, int32_t tag);
int32_t PipeSet(TevraTwain* tw, int32_t tag, int32_t value);

class TwainHost {
public:
    TwainHost(TevraTwain* tw, const JobPlan& plan, bool flatbed);
    ~TwainHost();
    TwainHost(const TwainHost&) = delete;
    TwainHost& operator=(const TwainHost&) = delete;

    // Runs the job until it ends (its last prepare's answer) or the bound.
    int32_t Run(int maxPrepares = 400);

    // Filed sides that differ from the plan's; separators the job took out
    // of the numbering are not looked at.
    std::vector<std::string> Check() const;

    std::vector<int32_t> errors;     // Status of each error report
    std::vector<int32_t> driverErrors;  // tag 8 of each driver-failure report
    std::vector<int32_t> conditions;    // the adapter's TWAIN condition at each of them
    std::vector<int32_t> outcomes;   // adapter outcome of each acquire that gave no image
    std::vector<std::string> bad;    // images that showed no side
    int passes = 0;                  // stack passes the operator started
    DWORD longestAcquire = 0;        // ms, the slowest TevraTwainAcquire
    std::vector<int32_t> sheetStates;  // the TWAIN state at each sheet callback
    std::vector<int32_t> sheetInPath;  // sides drawn into the paper path (1) at each sheet callback
                                       // that did not follow a failed acquire
    int fedAgain = 0;                // sheets the operator fed again after a failed side
    bool separatorsSeen = true;      // the source can see the plan's separators

private:
    enum class Phase { Idle, Fronts, Backs };
    static LONG WINAPI Sheet(TevraJob* job);
    static LONG WINAPI Error(TevraJob* job);
    static LONG WINAPI Range(TevraJob* job, LONG op, LONG first, LONG last);
    int32_t Operate();
    int32_t NextStack();
    int32_t Continue(int32_t page, int32_t pagesToScan);
    int32_t Get(int32_t tag) const;   // a number tag

    TevraTwain* tw_;
    JobPlan plan_;
    bool flatbed_;
    TevraJob* job_;
    Phase phase_ = Phase::Idle;
    size_t stack_ = 0;
    size_t placed_ = 0;              // flatbed: sheets of the stack placed so far
    bool counted_ = false;
    bool rescan_ = false;
    bool failed_ = false;            // the last acquire gave no image
    PageKey failedKey_{};            // the side it was for
    std::map<PageKey, simscan::Side> filed_;
    static TwainHost* live_;
};

#endif
