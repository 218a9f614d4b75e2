// operator.cpp - the scripted operator: activation hook, posted moves,
// control readers and the window screenshot.
#include "operator.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <map>

Operator* Operator::live_ = nullptr;

namespace {

const DWORD kWatchdogMs = 60000;

std::map<UINT_PTR, std::function<void()>>& LaterQueue()
{
    static std::map<UINT_PTR, std::function<void()>> queue;
    return queue;
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM list)
{
    if (ClassOf(window) == "#32770" && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// A crash in a test would start Wine's debugger, which waits for ever: say
// where it happened and end the process instead.  (GoogleTest catches no
// structured exceptions in this build.)
LONG WINAPI Crashed(EXCEPTION_POINTERS* info)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    fprintf(stderr, "\ncrash: exception 0x%08lx at %p in %s.%s\n",
            static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
            info->ExceptionRecord->ExceptionAddress,
            test ? test->test_suite_name() : "?", test ? test->name() : "?");
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 4);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

Operator::Operator(int stallMs) : stallMs_(stallMs)
{
    SetUnhandledExceptionFilter(Crashed);
    // One operator at a time: the hook has no context word of its own.
    EXPECT_EQ(live_, nullptr) << "two Operators live at once";
    live_ = this;
    hook_ = SetWindowsHookExA(WH_CBT, &Operator::Hook, nullptr, GetCurrentThreadId());
    EXPECT_NE(hook_, nullptr);
    ArmStallTimer();
    done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    watchdog_ = CreateThread(nullptr, 0, &Operator::Watchdog, this, 0, nullptr);
}

Operator::~Operator()
{
    if (hook_) UnhookWindowsHookEx(hook_);
    if (stallTimer_) KillTimer(nullptr, stallTimer_);
    if (live_ == this) live_ = nullptr;
    SetEvent(done_);
    WaitForSingleObject(watchdog_, INFINITE);
    CloseHandle(watchdog_);
    CloseHandle(done_);
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " scripted step(s) never ran";
    // A move that never ran was meant to check or do something while the
    // dialog was still open: the dialog closed early, which is the fault.
    // Its timer must not fire inside a later test either.
    EXPECT_TRUE(LaterQueue().empty())
        << LaterQueue().size() << " Later move(s) never ran: the dialog closed before them";
    for (const auto& later : LaterQueue()) KillTimer(nullptr, later.first);
    LaterQueue().clear();
}

void Operator::Moved()
{
    if (live_) live_->ArmStallTimer();
}

void Operator::ArmStallTimer()
{
    // A thread timer: it fires inside whatever modal loop is waiting.
    stallTimer_ = SetTimer(nullptr, stallTimer_, static_cast<UINT>(stallMs_), &Operator::Stalled);
}

void CALLBACK Operator::Stalled(HWND, UINT, UINT_PTR, DWORD)
{
    Operator* op = live_;
    if (!op) return;
    std::vector<HWND> open;
    EnumThreadWindows(GetCurrentThreadId(), CollectDialog, reinterpret_cast<LPARAM>(&open));
    if (open.empty()) return;   // no dialog up: nothing is stuck on the operator
    ++op->stalls_;
    std::string captions;
    for (HWND w : open) captions += " \"" + WindowText(w) + "\"";
    ADD_FAILURE() << "dialog(s)" << captions << " still open " << op->stallMs_
                  << " ms after the last move: the script or the dialog is stuck; ending them";
    // Topmost first, so a message box goes before the dialog that owns it.
    for (HWND w : open) EndDialog(w, 0);
}

DWORD WINAPI Operator::Watchdog(LPVOID self)
{
    auto* op = static_cast<Operator*>(self);
    if (WaitForSingleObject(op->done_, kWatchdogMs) != WAIT_TIMEOUT) return 0;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    fprintf(stderr, "\noperator watchdog: %s.%s still running after %lu ms with an Operator live;"
                    " a dialog or the library hangs without pumping messages\n",
            test ? test->test_suite_name() : "?", test ? test->name() : "?",
            static_cast<unsigned long>(kWatchdogMs));
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return 0;
}

Operator& Operator::Then(Step step)
{
    steps_.push_back(std::move(step));
    return *this;
}

LRESULT CALLBACK Operator::Hook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && live_) live_->Activated(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void Operator::Activated(HWND window)
{
    // Only dialogs and message boxes: an owner window activated again when a
    // dialog closes is not the operator's business.
    if (ClassOf(window) != "#32770") return;
    ++activations_;
    ArmStallTimer();
    captions_.push_back(WindowText(window));
    if (steps_.empty()) {
        ++unscripted_;
        PostMessageA(window, WM_CLOSE, 0, 0);
        return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    step(window);
}

// ---- Moves ------------------------------------------------------------------

void Click(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    if (!button) { ADD_FAILURE() << "no control " << id; return; }
    if (!Shown(dialog, id)) { ADD_FAILURE() << "control " << id << " is hidden"; return; }
    if (!IsWindowEnabled(button)) { ADD_FAILURE() << "control " << id << " is disabled"; return; }
    PostMessageA(button, BM_CLICK, 0, 0);
}

void PressKey(HWND dialog, UINT virtualKey)
{
    // Where the operator's keystroke goes: the focus, inside the dialog.
    HWND focus = GetFocus();
    HWND target = focus && (focus == dialog || IsChild(dialog, focus)) ? focus : dialog;
    UINT scan = MapVirtualKeyA(virtualKey, 0);
    PostMessageA(target, WM_KEYDOWN, virtualKey, 1 | (scan << 16));
    PostMessageA(target, WM_KEYUP, virtualKey, 1 | (scan << 16) | 0xC0000000u);
}

void CloseCommand(HWND dialog)
{
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void Type(HWND dialog, int id, const std::string& text)
{
    HWND edit = GetDlgItem(dialog, id);
    if (!edit) { ADD_FAILURE() << "no control " << id; return; }
    PostMessageA(edit, EM_SETSEL, 0, -1);
    PostMessageA(edit, WM_CLEAR, 0, 0);
    for (char c : text) PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void ChooseComboItem(HWND dialog, int id, int index)
{
    HWND combo = GetDlgItem(dialog, id);
    if (!combo) { ADD_FAILURE() << "no control " << id; return; }
    // CB_SETCURSEL notifies no one; an operator's choice sends CBN_SELCHANGE.
    PostMessageA(combo, CB_SETCURSEL, index, 0);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

namespace {

void CALLBACK RunLater(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    auto found = LaterQueue().find(id);
    if (found == LaterQueue().end()) return;
    std::function<void()> later = std::move(found->second);
    LaterQueue().erase(found);
    Operator::Moved();
    later();
}

}  // namespace

void Later(std::function<void()> later)
{
    // A thread timer fires only when the queue holds nothing else, so every
    // move posted before runs first.  The modal loop dispatches it.
    UINT_PTR id = SetTimer(nullptr, 0, 0, RunLater);
    if (!id) { ADD_FAILURE() << "SetTimer failed"; return; }
    LaterQueue()[id] = std::move(later);
}

// ---- Readers ------------------------------------------------------------------

std::string WindowText(HWND window)
{
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window)
{
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string ControlText(HWND dialog, int id)
{
    return WindowText(GetDlgItem(dialog, id));
}

bool Shown(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control && (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE);
}

bool Enabled(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control && IsWindowEnabled(control);
}

bool Checked(HWND dialog, int id)
{
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

std::vector<std::string> ComboItems(HWND dialog, int id)
{
    std::vector<std::string> items;
    LRESULT count = SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, i, 0);
        std::string text(length > 0 ? length + 1 : 1, '\0');
        SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
        text.resize(lstrlenA(text.c_str()));
        items.push_back(text);
    }
    return items;
}

int ComboSelection(HWND dialog, int id)
{
    return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
}

// ---- Owner --------------------------------------------------------------------

DialogOwner::DialogOwner(int x, int y, int width, int height)
{
    window_ = CreateWindowA("STATIC", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width, height,
                            nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(window_, nullptr) << "no owner window: is there a display?";
}

DialogOwner::~DialogOwner()
{
    if (window_) DestroyWindow(window_);
}

// ---- Screenshot ---------------------------------------------------------------

bool SaveScreenshot(HWND window, const std::string& bmpPath)
{
    // A window just activated may not be on the X server's screen yet: let
    // Wine take in its display events (any PeekMessage does) and paint, but
    // dispatch only paints so no scripted move runs early.  Then paint
    // everything once more and copy the window's area off the screen.
    for (int round = 0; round < 5; ++round) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(20);
    }
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;   // bottom-up, as BMP files store rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(memory, old);
    }
    DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    DWORD imageSize = stride * height;
    if (ok) {
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;   // "BM"
        file.bfOffBits = sizeof file + sizeof info.bmiHeader;
        file.bfSize = file.bfOffBits + imageSize;
        info.bmiHeader.biSizeImage = imageSize;
        FILE* out = fopen(bmpPath.c_str(), "wb");
        ok = out && fwrite(&file, sizeof file, 1, out) == 1 &&
             fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
             fwrite(bits, 1, imageSize, out) == imageSize;
        if (out && fclose(out) != 0) ok = false;
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}
