// tevraini.cpp - page state and options in INI files.
#include "tevrajob.h"

extern "C" LONG WINAPI TevraPageLoadState(TevraJob* job, LPCSTR, LPCSTR) { return job ? StatusLoadFailed : StatusInvalidParameter; }
extern "C" LONG WINAPI TevraPageSaveState(TevraJob* job, LPCSTR, LPCSTR) { return job ? StatusSaveFailed : StatusInvalidParameter; }
extern "C" LONG WINAPI TevraLoadOptions(TevraJob* job, LPCSTR, LPCSTR) { return job ? StatusLoadFailed : StatusInvalidParameter; }
extern "C" LONG WINAPI TevraSaveOptions(TevraJob* job, LPCSTR, LPCSTR) { return job ? StatusSaveFailed : StatusInvalidParameter; }
