// tevrapage.cpp - page preparation and completion.
#include "tevrajob.h"

extern "C" LONG WINAPI TevraPagePrepare(TevraJob* job)
{
    return job ? StatusNotRunning : StatusInvalidParameter;
}

extern "C" LONG WINAPI TevraPageFinish(TevraJob* job)
{
    return job ? 0 : StatusInvalidParameter;
}
