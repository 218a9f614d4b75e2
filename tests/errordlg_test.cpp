// The default error dialog in a real window: what the operator is shown for
// each status, what each of the operator's moves returns to the caller, and
// the dialog's behaviour when it cannot open or its texts cannot be loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include "fakedriver.h"
#include "operator.h"
#include "pe.h"
#include "tagread.h"
#include "tevra.h"

namespace {

const int kRetryButton = 202, kIgnoreButton = 203, kCancelButton = 204, kMessage = 205;

// An owner the dialog can disable while it runs, like a host's main window.
class OwnerWindow {
public:
    OwnerWindow()
        : window_(CreateWindowExA(0, "STATIC", "Scanning host", WS_OVERLAPPEDWINDOW,
                                  0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr)) {}
    ~OwnerWindow() { DestroyWindow(window_); }
    HWND Handle() const { return window_; }
private:
    HWND window_;
};

// A job on the fake driver with its owner, status and driver error set.
class ErrorJob {
public:
    ErrorJob(int32_t status, int32_t driverError = 0, HWND owner = nullptr)
        : job_(TevraCreateJob(driver_.Pipe(), owner ? owner : owner_.Handle()))
    {
        EXPECT_NE(job_, nullptr);
        Set(TevraTagStatus, status);
        Set(TevraTagDriverError, driverError);
    }
    ~ErrorJob() { TevraFreeJob(job_); }
    TevraJob* Job() const { return job_; }
    void Set(LONG tag, LONG_PTR value) { EXPECT_EQ(0, TevraTagSet(job_, tag, value)) << "tag " << tag; }
    LONG_PTR Get(LONG tag) const
    {
        LONG rc = 0;
        LONG_PTR value = ReadTag(job_, tag, &rc);
        EXPECT_EQ(0, rc);
        return value;
    }
    HWND Owner() const { return owner_.Handle(); }
private:
    FakeDriver driver_;
    OwnerWindow owner_;
    TevraJob* job_;
};

LONG_PTR Text(const char* text) { return reinterpret_cast<LONG_PTR>(text); }

// What the operator sees: the caption, the message and each button (null
// when the button is hidden).
struct Seen {
    std::string caption, message;
    const char *retry, *ignore, *cancel;
};

Seen Read(HWND dlg)
{
    static std::string texts[3];
    const int ids[3] = { kRetryButton, kIgnoreButton, kCancelButton };
    const char* buttons[3];
    for (int i = 0; i < 3; ++i) {
        texts[i] = ControlText(dlg, ids[i]);
        buttons[i] = Shown(dlg, ids[i]) ? texts[i].c_str() : nullptr;
    }
    return { WindowText(dlg), ControlText(dlg, kMessage), buttons[0], buttons[1], buttons[2] };
}

void ExpectButton(const char* want, const char* got, const char* which)
{
    if (!want) EXPECT_EQ(got, nullptr) << which << " should be hidden, shows " << got;
    else if (!got) ADD_FAILURE() << which << " hidden, should show " << want;
    else EXPECT_STREQ(want, got) << which;
}

const char kExtraPages[] =
    "Extra pages found in stack after turnover. A double feed may have occurred when scanning "
    "the fronts. Select 'Rescan' to delete both the fronts and the backs of the current stack "
    "and rescan them.";
const char kMissingPages[] =
    "Not enough pages found in stack after turnover. A double feed may have occurred while "
    "scanning the backs. Select 'Rescan' to delete the backs of the current stack and rescan them.";

struct StatusCase {
    const char* name;
    int32_t status, driverError;
    const char* message;
    const char *retry, *ignore, *cancel;   // null: hidden
};
const StatusCase kStatusCases[] = {
    // name               status  driver error            message                                       202       203       204
    { "DialogFailed",     -1,     0,                      "Failed to display dialog box.",              "Retry",  nullptr,  "Cancel" },
    { "InvalidParameter", -2,     0,                      "Invalid parameter detected.",                nullptr,  nullptr,  "Cancel" },
    { "DriverNoMemory",   -3,     -4500,                  "VESK driver error occurred:\nDriver error -4500 (0xFFFFEE6C)",
                                                                                                        nullptr,  "Ignore", "Cancel" },
    { "DriverCancelOnly", -3,     -4526,                  "VESK driver error occurred:\nDriver error -4526 (0xFFFFEE52)",
                                                                                                        nullptr,  nullptr,  "Cancel" },
    { "DriverCancelHigh", -3,     int32_t(0xEE520007),    "VESK driver error occurred:\nDriver error -296615929 (0xEE520007)",
                                                                                                        nullptr,  nullptr,  "Cancel" },
    { "DriverLowOnly",    -3,     int32_t(0x0000EE52),    "VESK driver error occurred:",                nullptr,  "Ignore", "Cancel" },
    { "DriverNoCode",     -3,     0,                      "VESK driver error occurred:",                nullptr,  "Ignore", "Cancel" },
    { "ExtraPages",       -4,     0,                      kExtraPages,                                  "Rescan", "Ignore", "Cancel" },
    { "MissingPages",     -5,     0,                      kMissingPages,                                "Rescan", "Ignore", "Cancel" },
    { "NoMemory",         -6,     0,                      "Not enough memory.",                         "Retry",  nullptr,  "Cancel" },
    { "NoParentWindow",   -8,     0,                      "No parent window handle given.",             nullptr,  nullptr,  "Cancel" },
    { "UnknownTag",       -9,     0,                      "Unknown tag value.",                         nullptr,  nullptr,  "Cancel" },
    { "SaveFailed",       -10,    0,                      "Failed to save Tevra tags in initialization file.",
                                                                                                        nullptr,  "Ignore", "Cancel" },
    { "LoadFailed",       -11,    0,                      "Failed to retrieve Tevra tags from initialization file.",
                                                                                                        nullptr,  "Ignore", "Cancel" },
    { "HostStatusOne",    1,      0,                      "An unknown error has occurred.",             "Retry",  nullptr,  "Cancel" },
    { "UnknownNegative",  -12,    0,                      "An unknown error has occurred.",             "Retry",  nullptr,  "Cancel" },
};

class ErrorDialogShows : public testing::TestWithParam<StatusCase> {};

// Shows the status's message and buttons under the host's title; Cancel
// hands the status back, and the status is cleared as soon as it opens.
TEST_P(ErrorDialogShows, MessageAndButtons)
{
    const StatusCase& c = GetParam();
    ErrorJob job(c.status, c.driverError);
    job.Set(TevraTagTitle, Text("Scan Station 3"));
    Operator op;
    LONG statusWhileOpen = 0x5A5A;
    bool ownerEnabled = true;
    op.Then([&](HWND dlg) {
        Seen shown = Read(dlg);
        EXPECT_EQ("Scan Station 3", shown.caption);
        EXPECT_EQ(c.message, shown.message);
        ExpectButton(c.retry, shown.retry, "button 202");
        ExpectButton(c.ignore, shown.ignore, "button 203");
        ExpectButton(c.cancel, shown.cancel, "button 204");
        statusWhileOpen = job.Get(TevraTagStatus);
        ownerEnabled = IsWindowEnabled(job.Owner()) != 0;
        Click(dlg, kCancelButton);
    });
    EXPECT_EQ(c.status, TevraErrorDlg(job.Job()));
    EXPECT_EQ(1, op.Activations());
    EXPECT_EQ(0, op.Unscripted());
    EXPECT_EQ(0, statusWhileOpen);
    EXPECT_FALSE(ownerEnabled) << "the owner stays usable under a modal dialog";
    EXPECT_EQ(0, job.Get(TevraTagStatus));
}

INSTANTIATE_TEST_SUITE_P(Statuses, ErrorDialogShows, testing::ValuesIn(kStatusCases),
    [](const testing::TestParamInfo<StatusCase>& i) { return std::string(i.param.name); });

// How each of the operator's moves ends the dialog for a status offering all
// three buttons.
struct MoveCase {
    const char* name;
    void (*move)(HWND dlg);
    LONG result;
};
const MoveCase kMoveCases[] = {
    // name          move                                                   result
    { "Rescan",      [](HWND d) { Click(d, kRetryButton); },                TevraRetry },
    { "Ignore",      [](HWND d) { Click(d, kIgnoreButton); },               TevraContinue },
    { "Cancel",      [](HWND d) { Click(d, kCancelButton); },               StatusMissingPages },
    { "Escape",      [](HWND d) { PressKey(d, VK_ESCAPE); },                StatusMissingPages },
    { "CloseBox",    [](HWND d) { CloseCommand(d); },                       StatusMissingPages },
    // Return presses the default button, Ignore.
    { "Return",      [](HWND d) { PressKey(d, VK_RETURN); },                TevraContinue },
    // Standard command ids a host's code may send: Abort means nothing.
    { "CommandOk",   [](HWND d) { PostMessageA(d, WM_COMMAND, IDOK, 0); },  TevraContinue },
    { "CommandIgnore", [](HWND d) { PostMessageA(d, WM_COMMAND, IDIGNORE, 0); }, TevraContinue },
    { "CommandRetry", [](HWND d) { PostMessageA(d, WM_COMMAND, IDRETRY, 0); }, TevraRetry },
    { "AbortThenRetry", [](HWND d) {
          PostMessageA(d, WM_COMMAND, IDABORT, 0);
          PostMessageA(d, WM_COMMAND, MAKEWPARAM(kRetryButton, BN_CLICKED), 0); },  TevraRetry },
};

class ErrorDialogMove : public testing::TestWithParam<MoveCase> {};

TEST_P(ErrorDialogMove, EndsWithChoice)
{
    const MoveCase& c = GetParam();
    ErrorJob job(StatusMissingPages);
    Operator op;
    op.Then(c.move);
    EXPECT_EQ(c.result, TevraErrorDlg(job.Job()));
    EXPECT_EQ(0, op.Unscripted());
    EXPECT_EQ(0, job.Get(TevraTagStatus));
}

INSTANTIATE_TEST_SUITE_P(Moves, ErrorDialogMove, testing::ValuesIn(kMoveCases),
    [](const testing::TestParamInfo<MoveCase>& i) { return std::string(i.param.name); });

// Return never answers with a button that is not shown: with Ignore hidden
// the default passes to the first button on show.
TEST(ErrorDialog, ReturnPressesAShownButton)
{
    struct ReturnCase { int32_t status, driverError; LONG result; };
    const ReturnCase kCases[] = {
        // status               driver error          result
        { StatusDriverFailure,  DriverCodeCancelOnly, StatusDriverFailure },   // Cancel only
        { StatusUnknownTag,     0,                    StatusUnknownTag },      // Cancel only
        { StatusNoMemory,       0,                    TevraRetry },            // Retry, Cancel
        { StatusSaveFailed,     0,                    TevraContinue },         // Ignore, Cancel
    };
    for (const ReturnCase& c : kCases) {
        SCOPED_TRACE(c.status);
        ErrorJob job(c.status, c.driverError);
        Operator op;
        op.Then([](HWND dlg) { PressKey(dlg, VK_RETURN); });
        EXPECT_EQ(c.result, TevraErrorDlg(job.Job()));
    }
}

// Statuses that are no problem, or that page preparation returns without
// asking, end at once with 5: no window is ever activated.
TEST(ErrorDialog, NoProblemEndsAtOnce)
{
    for (int32_t status : { StatusNotRunning, 0, 2 }) {
        SCOPED_TRACE(status);
        ErrorJob job(status);
        Operator op;
        EXPECT_EQ(TevraContinue, TevraErrorDlg(job.Job()));
        EXPECT_EQ(0, op.Activations());
        EXPECT_EQ(0, job.Get(TevraTagStatus));
    }
}

TEST(ErrorDialog, NoTitleGivesEmptyCaption)
{
    ErrorJob job(StatusNoMemory);
    Operator op;
    op.Then([](HWND dlg) {
        EXPECT_EQ("", WindowText(dlg));
        Click(dlg, kCancelButton);
    });
    EXPECT_EQ(StatusNoMemory, TevraErrorDlg(job.Job()));
}

// A title longer than the area that carries it is cut, not written past it.
TEST(ErrorDialog, LongTitleIsCut)
{
    std::string title(400, 'T');
    for (size_t i = 0; i < title.size(); i += 10) title[i] = static_cast<char>('0' + i / 10 % 10);
    ErrorJob job(StatusNoMemory);
    job.Set(TevraTagTitle, Text(title.c_str()));
    Operator op;
    op.Then([&](HWND dlg) {
        EXPECT_EQ(title.substr(0, 319), WindowText(dlg));
        EXPECT_EQ("Not enough memory.", ControlText(dlg, kMessage));
        Click(dlg, kRetryButton);
    });
    EXPECT_EQ(TevraRetry, TevraErrorDlg(job.Job()));
}

// A dialog that cannot open must not answer 0: page preparation would take
// that for "try the sheet dialog again" and loop with no window ever shown.
TEST(ErrorDialog, CannotOpenGivesDialogFailed)
{
    HWND deadOwner;
    {
        OwnerWindow gone;
        deadOwner = gone.Handle();
    }
    ErrorJob job(StatusExtraPages, 0, deadOwner);
    Operator op;
    EXPECT_EQ(StatusDialogFailed, TevraErrorDlg(job.Job()));
    EXPECT_EQ(0, op.Activations());
    EXPECT_EQ(StatusExtraPages, job.Get(TevraTagStatus)) << "never opened, so nothing was reported";
}

// With the string table out of reach every text names the string it stands
// for, so the operator still has buttons to press.
int WINAPI NoString(HINSTANCE, UINT, LPWSTR, int) { return 0; }
int WINAPI NoStringA(HINSTANCE, UINT, LPSTR, int) { return 0; }

TEST(ErrorDialog, UnloadableTextsNameTheirStrings)
{
    ImportPatch wide(TevraModule(), "user32.dll", "LoadStringW", reinterpret_cast<void*>(&NoString));
    ImportPatch narrow(TevraModule(), "user32.dll", "LoadStringA", reinterpret_cast<void*>(&NoStringA));
    ASSERT_TRUE(wide.Active() || narrow.Active());
    ErrorJob job(StatusExtraPages);
    Operator op;
    op.Then([](HWND dlg) {
        Seen shown = Read(dlg);
        EXPECT_EQ("Tevra: Failed to load string 1014 from resource.", shown.message);
        ExpectButton("Tevra: Failed to load string 2009 from resource.", shown.retry, "button 202");
        ExpectButton("Tevra: Failed to load string 2008 from resource.", shown.ignore, "button 203");
        ExpectButton("Tevra: Failed to load string 2007 from resource.", shown.cancel, "button 204");
        Click(dlg, kIgnoreButton);
    });
    EXPECT_EQ(TevraContinue, TevraErrorDlg(job.Job()));
}

// The picture in the README: status -4 as the operator sees it.
TEST(ErrorDialog, Screenshot)
{
    ErrorJob job(StatusExtraPages);
    job.Set(TevraTagTitle, Text("Scan Station 3"));
    Operator op;
    bool saved = false;
    op.Then([&](HWND dlg) {
        Later([&saved, dlg] {
            saved = SaveScreenshot(dlg, TEVRA_BUILD_DIR "/errordlg.bmp");
            Click(dlg, kCancelButton);
        });
    });
    EXPECT_EQ(StatusExtraPages, TevraErrorDlg(job.Job()));
    EXPECT_TRUE(saved);
}

}  // namespace
