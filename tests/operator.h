// operator.h - an operator for the library's modal dialogs in real windows.
//
// An Operator hooks window activation on the calling thread (WH_CBT).  Each
// time a dialog-class window ("#32770") of this thread is activated (a dialog
// when it opens, a message box, the dialog again when a message box closes)
// the next scripted step runs with that window.  Steps read what is shown and post
// their moves, so the moves land inside the dialog's own modal loop:
//
//     Operator op;
//     op.Then([](HWND dlg) {
//         EXPECT_EQ("Tevra Error", WindowText(dlg));
//         Click(dlg, 204);
//     });
//     LONG result = TevraErrorDlg(job);
//     EXPECT_EQ(1, op.Activations());
//
// A window activated when no step is left is closed (WM_CLOSE) so a test
// never hangs; it is counted in Unscripted(), which a test expects to be 0.
//
// A test fails fast instead of waiting for the runner's timeout: a dialog
// left open with no move for `stallMs` fails the test and is ended (every
// dialog of the thread, message boxes first), and a Later move that never
// ran because its dialog closed first fails the test too.  As a last resort
// a watchdog thread ends the process, with the test's name, when one
// Operator lives longer than a minute (a hang that pumps no messages).
#ifndef OPERATOR_H
#define OPERATOR_H

#include <windows.h>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class Operator {
public:
    using Step = std::function<void(HWND window)>;

    static constexpr int kStallMs = 10000;

    explicit Operator(int stallMs = kStallMs);
    ~Operator();
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    // Queues a step for the next activation.
    Operator& Then(Step step);

    int Activations() const { return activations_; }
    int Unscripted() const { return unscripted_; }
    int Stalls() const { return stalls_; }
    // A move ran: the stall delay starts again (Later moves call it).
    static void Moved();
    // Captions of the windows in the order they were activated.
    const std::vector<std::string>& Captions() const { return captions_; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    static void CALLBACK Stalled(HWND, UINT, UINT_PTR, DWORD);
    static DWORD WINAPI Watchdog(LPVOID self);
    void Activated(HWND window);
    void ArmStallTimer();

    HHOOK hook_ = nullptr;
    int stallMs_;
    UINT_PTR stallTimer_ = 0;
    HANDLE done_ = nullptr, watchdog_ = nullptr;
    int stalls_ = 0;
    std::deque<Step> steps_;
    std::vector<std::string> captions_;
    int activations_ = 0;
    int unscripted_ = 0;
    static Operator* live_;
};

// ---- Moves (posted: they take effect once the modal loop reads them) ----

// Clicks a button; a hidden or disabled button fails the test instead, since
// an operator could not click it (and BM_CLICK on a disabled button can hang).
void Click(HWND dialog, int id);
// A key pressed on the control with the focus (Escape, Return).
void PressKey(HWND dialog, UINT virtualKey);
// The close command of the window's system menu.
void CloseCommand(HWND dialog);
// Replaces an edit box's text by typing it.
void Type(HWND dialog, int id, const std::string& text);
// Chooses a drop-down list entry, with the notification a mouse choice sends.
void ChooseComboItem(HWND dialog, int id, int index);
// Runs `later` inside the modal loop once the moves posted so far are done.
void Later(std::function<void()> later);

// ---- Readers --------------------------------------------------------------

std::string WindowText(HWND window);
std::string ClassOf(HWND window);
std::string ControlText(HWND dialog, int id);
bool Shown(HWND dialog, int id);     // the control's own visibility
bool Enabled(HWND dialog, int id);
bool Checked(HWND dialog, int id);
std::vector<std::string> ComboItems(HWND dialog, int id);
int ComboSelection(HWND dialog, int id);   // CB_ERR when none

// ---- Owner ------------------------------------------------------------------

// A visible top-level window to own a dialog, at a place the test chooses.
class DialogOwner {
public:
    explicit DialogOwner(int x = 100, int y = 100, int width = 640, int height = 480);
    ~DialogOwner();
    DialogOwner(const DialogOwner&) = delete;
    DialogOwner& operator=(const DialogOwner&) = delete;
    HWND Handle() const { return window_; }
private:
    HWND window_;
};

// ---- Screenshot -----------------------------------------------------------

// Saves what the screen shows of a window as a 24-bit BMP file; true on
// success.  Convert it for the docs with `convert x.bmp docs/x.png`.
bool SaveScreenshot(HWND window, const std::string& bmpPath);

#endif
