// events.cpp - what the source says between triplets.  It arrives two ways:
// through MSG_PROCESSEVENT, which every message the thread retrieves goes
// through while a source is enabled (the manager's WM_NULL wake-up
// included), or by the TWAIN 2 manager's callback on any thread.  Both end
// in SourceMessage on the adapter's own thread, outside any triplet.
#include "adapter.h"

namespace {

// Enabled sessions of this process.  One hook serves them all, so no
// message is offered to a source twice.
constexpr int kMaxEnabled = 8;
TevraTwain* gEnabled[kMaxEnabled];
HHOOK gHook;

// Sessions the callback may name (RefCon is the slot + 1: a number, not a
// pointer, so a 32-bit RefCon serves 64-bit builds as well).  The lock
// keeps a callback on another thread from meeting a session being closed.
constexpr int kMaxSessions = 16;
TevraTwain* gSessions[kMaxSessions];
volatile LONG gSessionsLock;

// Held for a few instructions only, so a spin serves.
struct SessionsLock {
    SessionsLock() { while (InterlockedCompareExchange(&gSessionsLock, 1, 0)) Sleep(0); }
    ~SessionsLock() { InterlockedExchange(&gSessionsLock, 0); }
};

// A message the source took as its own is given a number no window
// answers, so the host's loop dispatches nothing.  WM_NULL cannot mark it:
// that is the TWAIN 2 manager's own wake-up, which must reach the source.
UINT ConsumedMessage()
{
    static UINT consumed = RegisterWindowMessageA("TevraTwainConsumed");
    return consumed;
}

// Posted to the adapter's thread after a callback, to end its wait.
UINT WakeMessage()
{
    static UINT wake = RegisterWindowMessageA("TevraTwainEvent");
    return wake;
}

// event            bit
const struct { TW_UINT16 msg; LONG bit; } kEvents[] = {
    { MSG_XFERREADY,   EventXferReady },
    { MSG_CLOSEDSREQ,  EventCloseRequest },
    { MSG_CLOSEDSOK,   EventCloseOk },
    { MSG_DEVICEEVENT, EventDevice },
};

// The one place an event is acted on, whichever way it came.
void SourceMessage(TevraTwain* tw, TW_UINT16 msg)
{
    switch (msg) {
    case MSG_XFERREADY:
        // Only an enabled source has an image to give; one said before the
        // enable, or again while one waits, changes nothing.
        if (tw->state == TwState::SourceEnabled) SetState(tw, TwState::TransferReady);
        else Log("MSG_XFERREADY in state %d ignored", static_cast<int>(tw->state));
        break;
    case MSG_CLOSEDSREQ:
    case MSG_CLOSEDSOK:
        tw->closeRequested = true;
        break;
    default:
        break;   // device events: none the adapter asks for
    }
}

// A manager keeps an event until the next MSG_PROCESSEVENT, however long
// that is (Wine's, and the TWAIN 2 manager without a callback): one a source
// said as it was disabled comes out at the next enable as if it were that
// enable's.  The source's own count tells: a source in state 5 has none
// pending.  A source that cannot say is believed.
bool KeptFromBefore(TevraTwain* tw)
{
    if (tw->state != TwState::SourceEnabled) return false;
    TW_PENDINGXFERS p = {};
    return Twain(tw, DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &p) == TWRC_SUCCESS && p.Count == 0;
}

void ProcessEvent(TevraTwain* tw, MSG* msg)
{
    // A source that pumps messages inside its own call sees to them; the
    // manager is not entered twice.
    if (tw->inCall) return;
    TakeEvents(tw);
    if (!Enabled(tw)) return;
    TW_EVENT event = {};
    event.pEvent = msg;
    event.TWMessage = MSG_NULL;
    ++tw->wakeups;
    if (Twain(tw, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) != TWRC_DSEVENT) return;
    msg->message = ConsumedMessage();   // the source's own: not for the host's windows
    msg->hwnd = nullptr;
    if (event.TWMessage == MSG_XFERREADY && KeptFromBefore(tw)) {
        Log("MSG_XFERREADY from before this enable ignored");
        return;
    }
    SourceMessage(tw, event.TWMessage);
}

// Sees every message the thread retrieves: the adapter's own wait loop and
// any modal loop of the host's (dialogs) while a source stays enabled.
LRESULT CALLBACK GetMessageHook(int code, WPARAM removal, LPARAM lParam)
{
    if (code == HC_ACTION && removal == PM_REMOVE) {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        for (TevraTwain* tw : gEnabled)
            if (tw && Enabled(tw) && msg->message != ConsumedMessage()) ProcessEvent(tw, msg);
    }
    return CallNextHookEx(gHook, code, removal, lParam);
}

}  // namespace

void Watch(TevraTwain* tw, bool on)
{
    int live = 0;
    for (TevraTwain*& slot : gEnabled) {
        if (slot == tw && !on) slot = nullptr;
        else if (!slot && on) { slot = tw; on = false; }
        live += slot != nullptr;
    }
    if (live && !gHook)
        gHook = SetWindowsHookExA(WH_GETMESSAGE, GetMessageHook, nullptr, GetCurrentThreadId());
    if (!live && gHook) {
        UnhookWindowsHookEx(gHook);
        gHook = nullptr;
    }
}

void Listen(TevraTwain* tw, bool on)
{
    SessionsLock lock;
    if (on && !tw->slot) {
        for (int i = 0; i < kMaxSessions; ++i)
            if (!gSessions[i]) {
                gSessions[i] = tw;
                tw->slot = i + 1;
                break;
            }
    } else if (!on && tw->slot) {
        gSessions[tw->slot - 1] = nullptr;
        tw->slot = 0;
    }
}

TW_UINT16 WINAPI EventCallback(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg,
                               TW_MEMREF data)
{
    if (dat != DAT_NULL) return TWRC_FAILURE;
    LONG bit = 0;
    for (const auto& e : kEvents)
        if (e.msg == msg) bit = e.bit;
    UINT_PTR slot = reinterpret_cast<UINT_PTR>(data);
    SessionsLock lock;
    TevraTwain* tw = slot >= 1 && slot <= kMaxSessions ? gSessions[slot - 1] : nullptr;
    if (tw && bit) {
        InterlockedOr(&tw->pendingEvents, bit);
        InterlockedIncrement(reinterpret_cast<volatile LONG*>(&tw->callbacks));
        // Acted on by the adapter's thread when it next looks: at once if it
        // waits, after the triplet under way if the source called back from
        // inside one.
        PostThreadMessageA(tw->thread, WakeMessage(), 0, 0);
    }
    return tw && bit ? TWRC_SUCCESS : TWRC_FAILURE;
}

void TakeEvents(TevraTwain* tw)
{
    if (tw->inCall || GetCurrentThreadId() != tw->thread) return;
    LONG bits = InterlockedExchange(&tw->pendingEvents, 0);
    for (const auto& e : kEvents)
        if (bits & e.bit) SourceMessage(tw, e.msg);
}

void DropEvents(TevraTwain* tw)
{
    if (InterlockedExchange(&tw->pendingEvents, 0)) Log("events from before the enable dropped");
}

void PumpMessages(TevraTwain* tw, DWORD start, DWORD bound)
{
    MSG msg;
    TwState at = tw->state;
    // The message hook hands each message to the source first.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != ConsumedMessage() && msg.message != WakeMessage()) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        TakeEvents(tw);
        if (tw->state != at || tw->closeRequested || GetTickCount() - start >= bound) return;
    }
    TakeEvents(tw);
}
