// events.cpp - what the source says between triplets: while a source is
// enabled, every message the thread retrieves goes through
// MSG_PROCESSEVENT (the adapter's own wait loop and any modal loop of the
// host's alike), and the adapter's pump.
#include "adapter.h"

namespace {

// Enabled sessions of this process.  One hook serves them all, so no
// message is offered to a source twice.
constexpr int kMaxEnabled = 8;
TevraTwain* gEnabled[kMaxEnabled];
HHOOK gHook;

void ProcessEvent(TevraTwain* tw, MSG* msg)
{
    // A source that pumps messages inside its own call sees to them; the
    // manager is not entered twice.
    if (tw->inCall) return;
    TW_EVENT event = {};
    event.pEvent = msg;
    event.TWMessage = MSG_NULL;
    if (Twain(tw, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) != TWRC_DSEVENT) return;
    msg->message = WM_NULL;   // the source's own: not for the host's windows
    if (event.TWMessage == MSG_CLOSEDSREQ || event.TWMessage == MSG_CLOSEDSOK)
        tw->closeRequested = true;
}

// Sees every message the thread retrieves: the adapter's own wait loop and
// any modal loop of the host's (dialogs) while a source stays enabled.
LRESULT CALLBACK GetMessageHook(int code, WPARAM removal, LPARAM lParam)
{
    if (code == HC_ACTION && removal == PM_REMOVE) {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        for (TevraTwain* tw : gEnabled)
            if (tw && Enabled(tw) && msg->message != WM_NULL) ProcessEvent(tw, msg);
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

void PumpMessages()
{
    MSG msg;
    // The message hook hands each message to the source first.  A batch at
    // a time: another thread posting without pause would otherwise keep
    // the pump, and the wait's bound with it, from ever coming back.
    constexpr int kBatch = 256;
    for (int n = 0; n < kBatch && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        if (msg.message == WM_NULL) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
