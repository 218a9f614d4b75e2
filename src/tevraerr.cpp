// tevraerr.cpp - the default error callback: a modal dialog that shows the
// message of the job's status, offers the buttons that status allows and
// hands the operator's choice back to the caller.
#include "support.h"
#include "tevradlg.h"
#include "tevrajob.h"

namespace {

// Button bits of a status row.
const uint32_t kRescan = 1, kIgnore = 2, kCancel = 4, kRetry = 8, kContinue = 16;
const UINT kEndsAtOnce = 0;   // message id of statuses that need no dialog

struct StatusRow { int32_t status; UINT message; uint32_t buttons; };
const StatusRow kStatusRows[] = {
    // status                 message                 buttons
    { StatusDialogFailed,     IDS_DIALOG_FAILED,      kRetry | kCancel },
    { StatusInvalidParameter, IDS_INVALID_PARAMETER,  kCancel },
    { StatusDriverFailure,    IDS_DRIVER_FAILURE,     kIgnore | kCancel },
    { StatusExtraPages,       IDS_EXTRA_PAGES,        kRescan | kIgnore | kCancel },
    { StatusMissingPages,     IDS_MISSING_PAGES,      kRescan | kIgnore | kCancel },
    { StatusNoMemory,         IDS_NO_MEMORY,          kRetry | kCancel },
    { StatusNotRunning,       kEndsAtOnce,            0 },
    { StatusNoParentWindow,   IDS_NO_PARENT_WINDOW,   kCancel },
    { StatusUnknownTag,       IDS_UNKNOWN_TAG,        kCancel },
    { StatusSaveFailed,       IDS_SAVE_FAILED,        kIgnore | kCancel },
    { StatusLoadFailed,       IDS_LOAD_FAILED,        kIgnore | kCancel },
    { 0,                      kEndsAtOnce,            0 },
    { 2,                      kEndsAtOnce,            0 },
};
// A status set by the host that the library does not know.
const StatusRow kUnknownStatus = { 0, IDS_UNKNOWN_ERROR, kRetry | kCancel };

// The first bit of a row that the set holds names the button's text; a
// button with none of its bits is hidden.
struct ButtonRow { int id; uint32_t bit; UINT text; uint32_t altBit; UINT altText; };
const ButtonRow kButtons[] = {
    // button          bit       text        else bit    else text
    { IDC_ERRRETRY,    kRescan,  IDS_RESCAN, kRetry,     IDS_RETRY },
    { IDC_ERRIGNORE,   kIgnore,  IDS_IGNORE, kContinue,  IDS_CONTINUE },
    { IDC_ERRCANCEL,   kCancel,  IDS_CANCEL, 0,          0 },
};

struct CommandRow { int id; int result; };
const CommandRow kErrorCommands[] = {   // WM_COMMAND: what the dialog ends with
    // command        ends with
    { IDOK,           TevraContinue },
    { IDIGNORE,       TevraContinue },
    { IDC_ERRIGNORE,  TevraContinue },
    { IDCANCEL,       IDCANCEL },       // Escape and the close box come here
    { IDC_ERRCANCEL,  IDCANCEL },
    { IDRETRY,        TevraRetry },
    { IDC_ERRRETRY,   TevraRetry },
};

// Room for the message with the driver's text after it; the caption passes
// through the same area.
const int kMessageAreaSize = 320;

const StatusRow& FindStatus(int32_t status)
{
    for (const StatusRow& r : kStatusRows)
        if (r.status == status) return r;
    return kUnknownStatus;
}

uint32_t ButtonsFor(const TevraJob* job, int32_t status, const StatusRow& row)
{
    // The driver's "cancel only" code leaves the operator nothing to ignore.
    if (status == StatusDriverFailure && IsDriverCode(job->DriverError, DriverCodeCancelOnly))
        return kCancel;
    return row.buttons;
}

void ShowButtons(HWND dlg, TevraJob* job, uint32_t buttons)
{
    int firstShown = 0;
    bool defaultShown = false;
    for (const ButtonRow& b : kButtons) {
        HWND button = GetDlgItem(dlg, b.id);
        UINT text = (buttons & b.bit) ? b.text : (buttons & b.altBit) ? b.altText : 0;
        if (!text) {
            ShowWindow(button, SW_HIDE);
            continue;
        }
        SetWindowTextA(button, LoadText(text, job->TextBuffer, sizeof job->TextBuffer));
        if (!firstShown) firstShown = b.id;
        if (b.id == IDC_ERRIGNORE) defaultShown = true;
    }
    // Return presses the default button even when it is hidden: with Ignore
    // gone it would still answer "ignore".  Hand the default to a button the
    // operator can see.
    if (!defaultShown && firstShown) SendMessageA(dlg, DM_SETDEFID, firstShown, 0);
}

void ShowMessage(HWND dlg, TevraJob* job, int32_t status, UINT message)
{
    char area[kMessageAreaSize];
    lstrcpynA(area, LoadText(message, job->TextBuffer, sizeof job->TextBuffer), sizeof area);
    if (status == StatusDriverFailure && job->DriverError < 0) {
        // The driver's text goes on its own line, cut to the room that is left.
        int length = lstrlenA(area);
        if (length < kMessageAreaSize - 2) {
            area[length++] = '\n';
            area[length] = '\0';
            FormatDriverError(0, job->Driver, job->DriverError, area + length,
                              kMessageAreaSize - length);
        }
    }
    SetDlgItemTextA(dlg, IDC_ERRTEXT, area);
}

// Marks a dialog this procedure has set up, beside whatever the window's
// owner keeps in its own data.
const char kInitialised[] = "TevraErrorDlgUp";

INT_PTR InitErrorDialog(HWND dlg, TevraJob* job)
{
    // Set up once: a second WM_INITDIALOG would find the status already
    // taken and end the report with "continue" on its own.
    if (GetPropA(dlg, kInitialised)) return FALSE;
    SetPropA(dlg, kInitialised, reinterpret_cast<HANDLE>(1));
    PrepareDialog(dlg);
    // A dialog ended here must not take the focus: setting it would activate
    // the window and show it for a moment.
    // Opened by a host without a job, or with something that cannot be one:
    // nothing to report.  A job is the host's handle, so only memory that
    // is not there at all can be told from one.
    if (!WritableMemory(job, sizeof *job)) {
        EndDialog(dlg, IDCANCEL);
        return FALSE;
    }
    // Reported once: the status is gone whatever the operator chooses.
    int32_t status = job->Status;
    job->Status = 0;

    const StatusRow& row = FindStatus(status);
    if (row.message == kEndsAtOnce) {
        EndDialog(dlg, TevraContinue);
        return FALSE;
    }

    // A long title is cut to the area it travels in.
    char caption[kMessageAreaSize];
    lstrcpynA(caption, job->Title ? job->Title : "", sizeof caption);
    SetWindowTextA(dlg, caption);

    ShowButtons(dlg, job, ButtonsFor(job, status, row));
    ShowMessage(dlg, job, status, row.message);
    return TRUE;            // the platform focuses the first visible button
}

}  // namespace

extern "C" INT_PTR WINAPI TevraErrorDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        return InitErrorDialog(dlg, reinterpret_cast<TevraJob*>(lParam));
    case WM_DESTROY:
        RemovePropA(dlg, kInitialised);
        return FALSE;
    case WM_COMMAND:
        for (const CommandRow& c : kErrorCommands) {
            if (c.id != LOWORD(wParam)) continue;
            EndDialog(dlg, c.result);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

extern "C" LONG WINAPI TevraErrorDlg(TevraJob* job)
{
    if (!job) return StatusInvalidParameter;
    int32_t entryStatus = job->Status;
    // A template with WS_VISIBLE is shown after WM_INITDIALOG even when the
    // dialog ended there, so the bare template would flash on screen.  A
    // status that needs no dialog is settled here instead, as the dialog
    // procedure would settle it.
    if (FindStatus(entryStatus).message == kEndsAtOnce) {
        job->Status = 0;
        return TevraContinue;
    }
    INT_PTR result = DialogBoxParamA(ModuleInstance, "TEVRAERRORDLG", job->ParentWindow,
                                     TevraErrorDlgProc, reinterpret_cast<LPARAM>(job));
    // The platform answers 0 for a dead owner and -1 for other failures; a 0
    // would send page preparation round its loop again with no dialog shown.
    if (result <= 0) return StatusDialogFailed;
    if (result == IDCANCEL) return entryStatus;
    return static_cast<LONG>(result);
}
