// session.cpp - the one door to the TWAIN manager.  It knows which states
// allow each triplet, refuses the rest in one place, and moves the state
// field as the standard says.  Loading the manager is manager.cpp's; the
// source's events are events.cpp's.
#include <stdarg.h>
#include <stdio.h>
#include "adapter.h"

namespace {

// Status goes to the source once one is open, else to the manager.
enum class Dest { Manager, Source, Current };
// How a successful triplet moves the state.
enum class Move { Keep, To2, To3, To4, To5, Transfer, EndXfer };

struct Rule {
    TW_UINT32 dg;
    TW_UINT16 dat, msg;
    TwState low, high;
    Dest dest;
    Move move;
};

using S = TwState;
// triplet                                                allowed in                          sent to        state after
const Rule kRules[] = {
    { DG_CONTROL, DAT_PARENT,          MSG_OPENDSM,      S::ManagerLoaded, S::ManagerLoaded, Dest::Manager, Move::To3 },
    { DG_CONTROL, DAT_PARENT,          MSG_CLOSEDSM,     S::ManagerOpen,   S::ManagerOpen,   Dest::Manager, Move::To2 },
    { DG_CONTROL, DAT_IDENTITY,        MSG_GETDEFAULT,   S::ManagerOpen,   S::Transferring,  Dest::Manager, Move::Keep },
    { DG_CONTROL, DAT_IDENTITY,        MSG_GETFIRST,     S::ManagerOpen,   S::Transferring,  Dest::Manager, Move::Keep },
    { DG_CONTROL, DAT_IDENTITY,        MSG_GETNEXT,      S::ManagerOpen,   S::Transferring,  Dest::Manager, Move::Keep },
    { DG_CONTROL, DAT_IDENTITY,        MSG_USERSELECT,   S::ManagerOpen,   S::ManagerOpen,   Dest::Manager, Move::Keep },
    { DG_CONTROL, DAT_IDENTITY,        MSG_OPENDS,       S::ManagerOpen,   S::ManagerOpen,   Dest::Manager, Move::To4 },
    { DG_CONTROL, DAT_IDENTITY,        MSG_CLOSEDS,      S::SourceOpen,    S::SourceOpen,    Dest::Manager, Move::To3 },
    { DG_CONTROL, DAT_STATUS,          MSG_GET,          S::ManagerOpen,   S::Transferring,  Dest::Current, Move::Keep },
    { DG_CONTROL, DAT_ENTRYPOINT,      MSG_GET,          S::ManagerOpen,   S::Transferring,  Dest::Manager, Move::Keep },
    { DG_CONTROL, DAT_CALLBACK2,       MSG_REGISTER_CALLBACK, S::SourceOpen, S::SourceOpen,  Dest::Source,  Move::Keep },
    { DG_CONTROL, DAT_CALLBACK,        MSG_REGISTER_CALLBACK, S::SourceOpen, S::SourceOpen,  Dest::Source,  Move::Keep },
    { DG_CONTROL, DAT_CAPABILITY,      MSG_GET,          S::SourceOpen,    S::Transferring,  Dest::Source,  Move::Keep },
    { DG_CONTROL, DAT_CAPABILITY,      MSG_GETCURRENT,   S::SourceOpen,    S::Transferring,  Dest::Source,  Move::Keep },
    { DG_CONTROL, DAT_CAPABILITY,      MSG_GETDEFAULT,   S::SourceOpen,    S::Transferring,  Dest::Source,  Move::Keep },
    { DG_CONTROL, DAT_CAPABILITY,      MSG_QUERYSUPPORT, S::SourceOpen,    S::Transferring,  Dest::Source,  Move::Keep },
    { DG_CONTROL, DAT_CAPABILITY,      MSG_SET,          S::SourceOpen,    S::SourceOpen,    Dest::Source,  Move::Keep },
    { DG_CONTROL, DAT_USERINTERFACE,   MSG_ENABLEDS,     S::SourceOpen,    S::SourceOpen,    Dest::Source,  Move::To5 },
    { DG_CONTROL, DAT_USERINTERFACE,   MSG_DISABLEDS,    S::SourceEnabled, S::SourceEnabled, Dest::Source,  Move::To4 },
    { DG_CONTROL, DAT_EVENT,           MSG_PROCESSEVENT, S::SourceEnabled, S::Transferring,  Dest::Source,  Move::Keep },
    { DG_CONTROL, DAT_SETUPMEMXFER,    MSG_GET,          S::SourceOpen,    S::TransferReady, Dest::Source,  Move::Keep },
    { DG_CONTROL, DAT_PENDINGXFERS,    MSG_GET,          S::SourceOpen,    S::Transferring,  Dest::Source,  Move::Keep },
    { DG_CONTROL, DAT_PENDINGXFERS,    MSG_ENDXFER,      S::TransferReady, S::Transferring,  Dest::Source,  Move::EndXfer },
    { DG_CONTROL, DAT_PENDINGXFERS,    MSG_RESET,        S::TransferReady, S::TransferReady, Dest::Source,  Move::To5 },
    { DG_CONTROL, DAT_PENDINGXFERS,    MSG_STOPFEEDER,   S::TransferReady, S::TransferReady, Dest::Source,  Move::Keep },
    { DG_IMAGE,   DAT_PALETTE8,        MSG_GET,          S::SourceOpen,    S::Transferring,  Dest::Source,  Move::Keep },
    { DG_IMAGE,   DAT_IMAGEINFO,       MSG_GET,          S::TransferReady, S::Transferring,  Dest::Source,  Move::Keep },
    { DG_IMAGE,   DAT_IMAGENATIVEXFER, MSG_GET,          S::TransferReady, S::TransferReady, Dest::Source,  Move::Transfer },
    { DG_IMAGE,   DAT_IMAGEMEMXFER,    MSG_GET,          S::TransferReady, S::Transferring,  Dest::Source,  Move::Transfer },
    { DG_IMAGE,   DAT_EXTIMAGEINFO,    MSG_GET,          S::Transferring,  S::Transferring,  Dest::Source,  Move::Keep },
};

const Rule* FindRule(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg)
{
    for (const Rule& r : kRules)
        if (r.dg == dg && r.dat == dat && r.msg == msg) return &r;
    return nullptr;
}

TwState AfterSuccess(const TevraTwain* tw, Move move, TW_UINT16 rc, TW_MEMREF data)
{
    bool ok = rc == TWRC_SUCCESS || rc == TWRC_CHECKSTATUS;
    switch (move) {
    case Move::Keep: return tw->state;
    case Move::To2: return ok ? S::ManagerLoaded : tw->state;
    case Move::To3: return ok ? S::ManagerOpen : tw->state;
    case Move::To4: return ok ? S::SourceOpen : tw->state;
    case Move::To5: return ok ? S::SourceEnabled : tw->state;
    case Move::Transfer:
        // An image (or the first strip of one) came, or the transfer was
        // cancelled: either way MSG_ENDXFER comes next.  A failure leaves
        // the state where it was.
        return rc == TWRC_XFERDONE || rc == TWRC_CANCEL || rc == TWRC_SUCCESS ? S::Transferring : tw->state;
    case Move::EndXfer: {
        const TW_PENDINGXFERS* p = static_cast<const TW_PENDINGXFERS*>(data);
        if (rc != TWRC_SUCCESS) return tw->state;
        return p->Count != 0 ? S::TransferReady : S::SourceEnabled;
    }
    }
    return tw->state;
}

}  // namespace

// The one place the state field changes.
void SetState(TevraTwain* tw, TwState next)
{
    bool wasEnabled = Enabled(tw);
    tw->state = next;
    if (wasEnabled != Enabled(tw)) Watch(tw, Enabled(tw));
}

void Log(const char* format, ...)
{
    char text[kMaxLogText];
    lstrcpynA(text, "tevratwain: ", sizeof text);
    va_list args;
    va_start(args, format);
    int used = lstrlenA(text);
    vsnprintf(text + used, sizeof text - used - 2, format, args);
    va_end(args);
    lstrcatA(text, "\n");
    OutputDebugStringA(text);
}

bool Enabled(const TevraTwain* tw)
{
    return tw->state >= S::SourceEnabled;
}

TW_UINT16 Twain(TevraTwain* tw, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    const Rule* rule = FindRule(dg, dat, msg);
    if (!rule || tw->state < rule->low || tw->state > rule->high || !tw->entry) {
        ++tw->refused;
        tw->condition = TWCC_SEQERROR;
        Log("refused triplet %lu/0x%04x/0x%04x in state %d", static_cast<unsigned long>(dg), dat, msg,
            static_cast<int>(tw->state));
        return TWRC_FAILURE;
    }
    ++tw->calls;
    bool toSource = rule->dest == Dest::Source || (rule->dest == Dest::Current && tw->state >= S::SourceOpen);
    pTW_IDENTITY dest = toSource ? &tw->source : nullptr;
    // Wine's manager reads MSG_OPENDSM's argument as the window itself.
    if (dat == DAT_PARENT && tw->parentByValue) data = reinterpret_cast<TW_MEMREF>(tw->parent);
    TW_UINT16 rc;
    {
        FlagScope busy(tw->inCall);
        rc = tw->entry(&tw->app, dest, dg, dat, msg, data);
    }
    SetState(tw, AfterSuccess(tw, rule->move, rc, data));
    // What a callback left during the triplet (a source may signal from
    // inside MSG_ENABLEDS) counts once the state stands.
    TakeEvents(tw);
    return rc;
}

TW_UINT16 Condition(TevraTwain* tw)
{
    TW_STATUS status = {};
    if (Twain(tw, DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) return TWCC_BUMMER;
    tw->condition = status.ConditionCode;
    return status.ConditionCode;
}

namespace {

// The standard's way down from a transfer: MSG_ENDXFER while in state 7,
// then MSG_RESET of what is still pending.  A refusal is asked once more.
void EndTransfers(TevraTwain* tw)
{
    for (int tries = 0; tries < 2 && tw->state == S::Transferring; ++tries) {
        TW_PENDINGXFERS p = {};
        Twain(tw, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p);   // the state says what it answered
    }
    // Sheets drawn in ahead go out unscanned: no pending image stays behind.
    for (int tries = 0; tries < 2 && tw->state == S::TransferReady; ++tries) {
        TW_PENDINGXFERS p = {};
        Twain(tw, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p);
    }
}

bool Disable(TevraTwain* tw)
{
    TW_USERINTERFACE ui = {};
    ui.hParent = tw->parent;
    return Twain(tw, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui) == TWRC_SUCCESS;
}

// Closed through the manager whatever the source says, and opened again:
// the settings TEVRA wrote stay in wanted and go to the source at the next
// enable, as after any pass.
void Reopen(TevraTwain* tw)
{
    Log("the source would not step down from state %d: closing and opening it again",
        static_cast<int>(tw->state));
    ++tw->reopens;
    TW_IDENTITY source = tw->source;
    tw->callback = false;
    // The last resort: the manager takes MSG_CLOSEDS in any state and
    // drops the source; the field goes with it, not before.
    {
        FlagScope busy(tw->inCall);
        tw->entry(&tw->app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &tw->source);
    }
    ++tw->calls;
    SetState(tw, S::ManagerOpen);
    tw->source = source;
    tw->source.Id = 0;
    if (Twain(tw, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &tw->source) == TWRC_SUCCESS) RegisterCallback(tw);
}

}  // namespace

void FindMissedSignal(TevraTwain* tw)
{
    if (tw->state != S::SourceEnabled) return;
    TW_PENDINGXFERS p = {};
    if (Twain(tw, DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &p) != TWRC_SUCCESS || p.Count == 0) return;
    // The source says it holds transfers: it is in state 6, and its
    // MSG_XFERREADY went astray.  The field follows what it said.
    Log("the source holds %u transfers without having said so", p.Count);
    SetState(tw, S::TransferReady);
}

void EndSession(TevraTwain* tw)
{
    EndTransfers(tw);
    if (tw->state == S::SourceEnabled && !Disable(tw) && tw->state == S::SourceEnabled) {
        // Refused in state 5 with TWCC_SEQERROR: the source has transfers
        // pending (its MSG_XFERREADY was missed), so it is in state 6.
        if (Condition(tw) == TWCC_SEQERROR) {
            Log("MSG_DISABLEDS refused: the source holds transfers");
            SetState(tw, S::TransferReady);
            EndTransfers(tw);
        }
        if (tw->state == S::SourceEnabled) Disable(tw);
    }
    if (tw->state > S::SourceOpen) Reopen(tw);
    DropEvents(tw);
    tw->closeRequested = false;
    tw->pass.done = 0;
}

void CloseAll(TevraTwain* tw)
{
    EndSession(tw);
    if (tw->state == S::SourceOpen) {
        Twain(tw, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &tw->source);
        // The manager drops a source it was asked to close, whatever the answer.
        if (tw->state == S::SourceOpen) SetState(tw, S::ManagerOpen);
    }
    if (tw->state == S::ManagerOpen) {
        Twain(tw, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &tw->parent);
        if (tw->state == S::ManagerOpen) SetState(tw, S::ManagerLoaded);
    }
}
