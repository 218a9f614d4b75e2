/* simdsm.h - the control side of the simulated TWAIN 2 manager, a
   TWAINDSM.DLL of this project's own for the adapter's tests, the demo and
   host developers' own tests.  It is never part of what the package installs
   on a user's machine: a host there gets the manager the scanner's driver
   installed.

   What it does, from the standard's rules:
   - MSG_OPENDSM takes a pointer to the owner window; an application that
     says DF_APP2 gets DF_DSM2 back in its identity and may ask for
     DAT_ENTRYPOINT (MSG_GET): DSM_Entry and the four memory functions.
   - Sources are the .ds files in the Windows folder's twain_32 folder (the
     64-bit build: twain_64) and the folders directly in it.  MSG_OPENDS loads one, hands a DF_DS2 source
     DAT_ENTRYPOINT (MSG_SET) first, and then opens it; MSG_CLOSEDS closes
     and unloads it whatever it answers.
   - DAT_NULL from a source: the application's callback is called where it
     registered one (DAT_CALLBACK2 or DAT_CALLBACK, with the source open and
     not enabled), on the thread the source said it on; otherwise the event
     is kept, WM_NULL is posted to the owner window, and the next
     MSG_PROCESSEVENT hands it out as TWRC_DSEVENT without asking the source.
   - The manager's states: a triplet in one that does not allow it fails with
     TWRC_FAILURE and TWCC_SEQERROR and is counted as a violation; so is a
     call to a source made while a call to it is under way (a nested
     MSG_PROCESSEVENT answers TWRC_NOTDSEVENT), and a handle given to
     DSM_MemFree, DSM_MemLock or DSM_MemUnlock that DSM_MemAllocate did not
     give out.
   - No Select Source dialog: MSG_USERSELECT fails (TWCC_OPERATIONERROR).

   Load it from its file before the adapter loads "TWAINDSM.DLL": a module of
   that name already loaded is the one LoadLibrary returns, so the adapter
   finds this one whatever the search path says, and what the test set stays
   while the adapter loads and unloads it.  Bind the control functions with
   SimDsmBind.  Plain C. */
#ifndef SIMDSM_H
#define SIMDSM_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Which callbacks the manager takes: each a manager that exists. */
#define SimDsmCallbacks      0   /* DAT_CALLBACK2 and DAT_CALLBACK (TWAIN 2.2 and later) */
#define SimDsmCallbackOld    1   /* DAT_CALLBACK only (TWAIN 2.0 and 2.1) */
#define SimDsmNoCallbacks    2   /* none: every event is kept and woken with WM_NULL */

typedef struct SimDsmCall {
    LONG Dg, Dat, Msg;
    LONG Condition;               /* TWCC_ it was refused with */
} SimDsmCall;

/* A fresh manager for the next session: which callbacks it takes, counters
   at 0.  Call it while no application has it open. */
typedef void (WINAPI *SimDsmResetFn)(LONG callbacks);
typedef LONG (WINAPI *SimDsmViolationsFn)(void);           /* refused for their state, nested, foreign handles */
typedef LONG (WINAPI *SimDsmLastViolationFn)(SimDsmCall *call);   /* 0: none */
typedef LONG (WINAPI *SimDsmCallbacksMadeFn)(void);        /* events handed to a callback */
typedef LONG (WINAPI *SimDsmWakeupsFn)(void);              /* WM_NULL posted for a kept event */
typedef LONG (WINAPI *SimDsmHandedOutFn)(void);            /* kept events handed out at MSG_PROCESSEVENT */
typedef LONG (WINAPI *SimDsmLiveHandlesFn)(void);          /* DSM_MemAllocate handles not yet freed */
typedef LONG (WINAPI *SimDsmOpenFn)(void);                 /* applications and sources open: 0 after a clean close */

typedef struct SimDsmApi {
    SimDsmResetFn         Reset;
    SimDsmViolationsFn    Violations;
    SimDsmLastViolationFn LastViolation;
    SimDsmCallbacksMadeFn CallbacksMade;
    SimDsmWakeupsFn       Wakeups;
    SimDsmHandedOutFn     HandedOut;
    SimDsmLiveHandlesFn   LiveHandles;
    SimDsmOpenFn          Open;
} SimDsmApi;

#define SIMDSM_EXPORTS \
    "SimDsmReset", "SimDsmViolations", "SimDsmLastViolation", "SimDsmCallbacksMade", \
    "SimDsmWakeups", "SimDsmHandedOut", "SimDsmLiveHandles", "SimDsmOpen"

/* Binds every control function; 1 when all were found (api zeroed otherwise). */
static __inline LONG SimDsmBind(HMODULE dsm, SimDsmApi *api)
{
    static const char *const names[] = { SIMDSM_EXPORTS };
    FARPROC *slot = (FARPROC *)api;
    unsigned i;
    if (sizeof(names) / sizeof(names[0]) * sizeof(FARPROC) != sizeof(*api)) return 0;
    for (i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        slot[i] = dsm ? GetProcAddress(dsm, names[i]) : NULL;
        if (!slot[i]) { ZeroMemory(api, sizeof(*api)); return 0; }
    }
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif
