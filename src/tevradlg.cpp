// tevradlg.cpp - the default sheet callback and its dialog.
#include "tevrajob.h"

extern "C" LONG WINAPI TevraSheetDlg(TevraJob* job)
{
    return job ? StatusDialogFailed : StatusInvalidParameter;
}

extern "C" INT_PTR WINAPI TevraSheetDlgProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}
