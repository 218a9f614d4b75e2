// Both dialogs under attack, in real windows: an owner window destroyed
// while a dialog is up, a host's own dialog handed to the library's dialog
// procedures with its own data in DWLP_USER and control 122, messages no
// operator sends, and the operator helper's own guard against a stuck test.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "dlgstation.h"
#include "pe.h"
#include "tevra.h"
#include "../src/tevradlg.h"

namespace {

// The job in the middle of a stack, paper in the feeder.
struct Station : DialogStation {
    Station()
    {
        driver.SetPaperStatus({PaperPresentBit});
        Sheet(5, 5);
        host.Set(TevraTagPagesToScan, 3);   // the count box in use
    }
};

// ---- the owner goes while a dialog is up ------------------------------------------

// Wherever the operator is when the host's window goes, the dialog goes with
// it and the callback answers -1, as a dialog that cannot be shown does:
// nothing is committed.
TEST(DeadOwner, SheetDialogAnswersDialogFailed)
{
    struct Case { const char* name; bool inMessageBox; };
    const Case kCases[] = { { "DialogUp", false }, { "MessageBoxUp", true } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Station st;
        HWND owner = st.owner.Handle();
        st.op.Then([&c, owner](HWND dlg) {
            if (!c.inMessageBox) {
                Later([owner] { DestroyWindow(owner); });
                return;
            }
            Type(dlg, IDC_PAGECOUNT, "0");
            Click(dlg, IDC_CONTINUE);
        });
        if (c.inMessageBox)
            st.op.Then([owner](HWND) { Later([owner] { DestroyWindow(owner); }); });
        EXPECT_EQ(StatusDialogFailed, st.Run());
        EXPECT_FALSE(IsWindow(owner));
        EXPECT_EQ(5, st.host.Get(TevraTagPage));
        EXPECT_EQ(3, st.host.Get(TevraTagPagesToScan));
        EXPECT_TRUE(st.driver.CallsOf(MsgSetTag).empty());
        EXPECT_EQ(0, st.op.Unscripted());
    }
}

TEST(DeadOwner, ErrorDialogAnswersDialogFailed)
{
    FakeDriver driver;
    DialogOwner owner;
    HWND window = owner.Handle();
    TevraJob* job = TevraCreateJob(driver.Pipe(), window);
    ASSERT_NE(job, nullptr);
    TevraTagSet(job, TevraTagStatus, StatusMissingPages);
    Operator op;
    op.Then([window](HWND) { Later([window] { DestroyWindow(window); }); });
    EXPECT_EQ(StatusDialogFailed, TevraErrorDlg(job));
    LONG status = 0x5A5A;
    TevraTagGet(job, TevraTagStatus, &status);
    EXPECT_EQ(0, status) << "the report was shown before the window went";
    TevraFreeJob(job);
}

// Through page preparation with both default dialogs: the host hears -1 at
// once, with no loop and no window left over.
TEST(DeadOwner, PagePreparationGivesUp)
{
    FakeDriver driver;
    driver.SetTag(TagCapabilities, CapFeeder | CapPaperSensing);
    driver.SetTag(TagPaperSource, PaperSourceFeeder);
    driver.SetChoices(TagPaperSource, {PaperSourceFeeder});
    DialogOwner owner;
    HWND window = owner.Handle();
    TevraJob* job = TevraCreateJob(driver.Pipe(), window);
    ASSERT_NE(job, nullptr);
    TevraStartJob(job);
    Operator op;
    op.Then([window](HWND) { Later([window] { DestroyWindow(window); }); });
    EXPECT_EQ(StatusDialogFailed, TevraPagePrepare(job));
    EXPECT_EQ(1, op.Activations()) << "only the sheet dialog could open";
    TevraFreeJob(job);
}

// ---- a host's own dialog -----------------------------------------------------------

// What a host's dialog keeps in DWLP_USER and hands over as its init value.
struct HostData {
    char bytes[512];
};

enum class Keeps { HostRecord, SmallNumber, NoAccessPage, ReadOnlyCode };

LONG_PTR hostValue = 0;

// The host's procedure: its own data first, then everything to the library.
INT_PTR CALLBACK HostSheetProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(dlg, DWLP_USER, hostValue);
        SetDlgItemTextA(dlg, IDC_STATEREF, "1234567");
    }
    return TevraSheetDlgProc(dlg, msg, wParam, msg == WM_INITDIALOG ? hostValue : lParam);
}

// Every message the library's procedure handles, as a host or another
// program might send them.
void SendEverything(HWND dlg)
{
    const WORD kCommands[] = { IDC_CONTINUE, IDOK, IDC_FRONT, IDC_BACK, IDC_ALLSHEETS,
                               IDC_NUMPAGES, IDC_HELPBUTTON, IDC_OPTIONS, 0, 3, 206, 0xFFFF };
    for (WORD id : kCommands) SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_PAPERSOURCE, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_PAPERSOURCE)));
    SendMessageA(dlg, WM_TIMER, 1965, 0);
    SendMessageA(dlg, WM_TIMER, 7, 0);
    SendMessageA(dlg, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    SendMessageA(dlg, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageA(dlg, 0x0019, 0, reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_OVERALLRATE)));
    SendMessageA(dlg, 0x0019, 0, 0);
    SendMessageA(dlg, WM_SYSCOMMAND, 5, 0);
    SendMessageA(dlg, WM_INITDIALOG, 0, hostValue);
}

TEST(HostDialog, SheetProcActsWithoutStateOnAHostsData)
{
    HostData host;
    memset(host.bytes, 0x5A, sizeof host.bytes);
    void* noAccess = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(noAccess, nullptr);
    struct Case { const char* name; LONG_PTR value; };
    const Case kCases[] = {
        { "HostRecord", reinterpret_cast<LONG_PTR>(&host) },
        { "SmallNumber", 0x10 },
        { "NoAccessPage", reinterpret_cast<LONG_PTR>(noAccess) },
        { "ReadOnlyCode", reinterpret_cast<LONG_PTR>(&TevraSheetDlgProc) },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        hostValue = c.value;
        DialogOwner owner;
        Operator op;
        op.Then([](HWND dlg) {
            Later([dlg] {   // once the dialog is active: some of these move the focus
                SendEverything(dlg);
                EXPECT_EQ(hostValue, GetWindowLongPtrA(dlg, DWLP_USER));
                EXPECT_EQ("1234567", ControlText(dlg, IDC_STATEREF));
                // Still the bare template: nothing was set up from the host's data.
                EXPECT_EQ("Fujitsu M3096G / Kodak 9200", ControlText(dlg, IDC_SCANNERNAME));
                EXPECT_TRUE(Enabled(dlg, IDC_CONTINUE));
                Click(dlg, IDC_STOPSCANNING);
            });
        });
        EXPECT_EQ(TevraStop, DialogBoxParamA(TevraModule(), "TEVRASHEETDLG", owner.Handle(),
                                             HostSheetProc, c.value));
        EXPECT_EQ(0, op.Unscripted()) << testing::PrintToString(op.Captions());
    }
    for (char b : host.bytes) ASSERT_EQ(0x5A, b) << "the host's data was written";
    VirtualFree(noAccess, 0, MEM_RELEASE);
}

// The error dialog's init value is the host's job handle; one that is no
// memory at all ends the dialog as a dialog without a job does.
TEST(HostDialog, ErrorProcGivenNoJob)
{
    void* noAccess = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(noAccess, nullptr);
    const LPARAM kValues[] = { 0, 0x10, reinterpret_cast<LPARAM>(noAccess) };
    for (LPARAM value : kValues) {
        SCOPED_TRACE(value);
        DialogOwner owner;
        Operator op;   // closes a window shown for a moment
        EXPECT_EQ(IDCANCEL, DialogBoxParamA(TevraModule(), "TEVRAERRORDLG", owner.Handle(),
                                            TevraErrorDlgProc, value));
    }
    VirtualFree(noAccess, 0, MEM_RELEASE);
}

// ---- messages no operator sends, to a live sheet dialog ----------------------------

int SystemMenuItems(HWND dlg) { return GetMenuItemCount(GetSystemMenu(dlg, FALSE)); }

// A second WM_INITDIALOG, whatever it carries, commands that name no control
// and foreign timers leave the dialog as it was: Continue still scans.
TEST(HostileMessages, LiveSheetDialogKeepsItsState)
{
    Station st;
    HostData host;
    memset(host.bytes, 0x5A, sizeof host.bytes);
    st.op.Then([&host](HWND dlg) { Later([&host, dlg] {
        std::string front = ControlText(dlg, IDC_FRONT);
        int items = SystemMenuItems(dlg);
        LONG_PTR record = GetWindowLongPtrA(dlg, DWLP_USER);
        for (LPARAM value : { LPARAM(0), LPARAM(0x10), reinterpret_cast<LPARAM>(&host), LPARAM(record) })
            SendMessageA(dlg, WM_INITDIALOG, 0, value);
        for (WORD id : { WORD(0), WORD(3), WORD(125), WORD(206), WORD(0xFFFF) })
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_PAPERSOURCE, CBN_DROPDOWN), 0);
        SendMessageA(dlg, WM_TIMER, 7, 0);
        EXPECT_EQ(record, GetWindowLongPtrA(dlg, DWLP_USER));
        EXPECT_EQ(front, ControlText(dlg, IDC_FRONT));
        EXPECT_EQ(items, SystemMenuItems(dlg)) << "set up a second time";
        Click(dlg, IDC_CONTINUE);
    }); });
    EXPECT_EQ(TevraScan, st.Run());
    EXPECT_EQ(3, st.host.Get(TevraTagPagesToScan));
    for (char b : host.bytes) ASSERT_EQ(0x5A, b) << "the host's data was written";
    EXPECT_EQ(0, st.op.Unscripted());
}

// The same for the error dialog: set up once, the report stands until the
// operator answers it.
TEST(HostileMessages, LiveErrorDialogKeepsItsReport)
{
    FakeDriver driver;
    DialogOwner owner;
    TevraJob* job = TevraCreateJob(driver.Pipe(), owner.Handle());
    ASSERT_NE(job, nullptr);
    TevraTagSet(job, TevraTagStatus, StatusMissingPages);
    Operator op;
    op.Then([job](HWND dlg) { Later([job, dlg] {
        std::string message = ControlText(dlg, 205);
        for (LPARAM value : { reinterpret_cast<LPARAM>(job), LPARAM(0), LPARAM(0x10) })
            SendMessageA(dlg, WM_INITDIALOG, 0, value);
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDABORT, BN_CLICKED), 0);
        EXPECT_TRUE(IsWindowVisible(dlg));
        EXPECT_EQ(message, ControlText(dlg, 205));
        Click(dlg, 204);
    }); });
    EXPECT_EQ(StatusMissingPages, TevraErrorDlg(job));
    EXPECT_EQ(0, op.Unscripted());
    TevraFreeJob(job);
}

// A source change announced with nothing chosen in the list is no choice:
// the unread source still has to be chosen before Continue goes on.
TEST(HostileMessages, SourceNotificationWithoutAChoice)
{
    Station st;
    st.driver.FailNext(MsgGetTag, -31, TagPaperSource);
    st.op.Then([](HWND dlg) { Later([dlg] {
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_PAPERSOURCE, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_PAPERSOURCE)));
        Click(dlg, IDC_CONTINUE);
    }); });
    st.op.Then([](HWND box) {   // the source is still to be chosen
        EXPECT_EQ("Paper Source Problem", WindowText(box));
        Click(box, IDOK);
    });
    st.op.Then([](HWND dlg) { Later([dlg] { Click(dlg, IDC_STOPSCANNING); }); });
    EXPECT_EQ(TevraStop, st.Run());
    EXPECT_EQ(5, st.host.Get(TevraTagPage)) << "nothing committed";
    EXPECT_EQ(3, st.host.Get(TevraTagPagesToScan));
    EXPECT_EQ(0, st.op.Unscripted());
}

// ---- the operator's own guard -------------------------------------------------------

// A script that makes no move fails the test within its delay and ends the
// dialog, rather than leaving the test to the runner's timeout.
LONG stalledResult = 0;
void RunStalledErrorDialog()
{
    FakeDriver driver;
    DialogOwner owner;
    TevraJob* job = TevraCreateJob(driver.Pipe(), owner.Handle());
    TevraTagSet(job, TevraTagStatus, StatusMissingPages);
    Operator op(300);
    op.Then([](HWND) {});   // looks, and does nothing
    stalledResult = TevraErrorDlg(job);
    TevraFreeJob(job);
}

// A check left for later never runs once the dialog has closed: that fails.
void RunEarlyClose()
{
    FakeDriver driver;
    DialogOwner owner;
    TevraJob* job = TevraCreateJob(driver.Pipe(), owner.Handle());
    TevraTagSet(job, TevraTagStatus, StatusMissingPages);
    {
        Operator op;
        op.Then([](HWND dlg) {
            Click(dlg, 204);
            Later([] {});
        });
        TevraErrorDlg(job);
    }
    TevraFreeJob(job);
}

TEST(OperatorGuard, StuckDialogFailsFast)
{
    EXPECT_NONFATAL_FAILURE(RunStalledErrorDialog(), "still open 300 ms after the last move");
    EXPECT_EQ(StatusDialogFailed, stalledResult);
}

TEST(OperatorGuard, MoveThatNeverRanFails)
{
    EXPECT_NONFATAL_FAILURE(RunEarlyClose(), "Later move(s) never ran");
}

}  // namespace
