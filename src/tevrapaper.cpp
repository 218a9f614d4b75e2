// tevrapaper.cpp - paper check and rescan coordination.
#include "tevrajob.h"

extern "C" LONG WINAPI TevraCheckForPage(TevraJob* job, LONG preparing)
{
    (void)preparing;
    return job ? 0 : StatusInvalidParameter;
}

extern "C" LONG WINAPI TevraPageCheck(TevraJob* job, LONG status)
{
    (void)job;
    return status;
}
