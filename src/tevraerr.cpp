// tevraerr.cpp - the default error callback and its dialog.
#include "tevrajob.h"

// Until the dialog exists the operator cannot be asked: give up.
extern "C" LONG WINAPI TevraErrorDlg(TevraJob* job)
{
    return job ? StatusDialogFailed : StatusInvalidParameter;
}

extern "C" INT_PTR WINAPI TevraErrorDlgProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}
