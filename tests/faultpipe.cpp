// faultpipe.cpp - the failing pipe: draws per call, forwards the rest.
#include "faultpipe.h"
#include <string.h>

FaultPipe::FaultPipe(DriverPipe* inner, unsigned long seed, int perMille)
    : inner_(inner), rng_(seed), perMille_(perMille)
{
    pipe_.Entry = &FaultPipe::Entry;
    pipe_.Reserved = 0;
    pipe_.Context = reinterpret_cast<LONG_PTR>(this);
}

LONG WINAPI FaultPipe::Entry(LONG_PTR context, LONG msg, LONG tag, LONG_PTR value)
{
    return reinterpret_cast<FaultPipe*>(context)->Handle(msg, tag, value);
}

// Half the time every bit, otherwise a small number that could pass for a
// real answer (a paper source, a separator mode, a found flag).
void FaultPipe::Scribble(int32_t msg, LONG_PTR value)
{
    if (!value) return;
    if (msg == MsgGetScannerName) {
        memset(reinterpret_cast<char*>(value), '?', ScannerNameSize);
        return;
    }
    if (msg != MsgGetTag && msg != MsgGetChoiceCount && msg != MsgGetChoice && msg != MsgPaperStatus)
        return;
    int32_t garbage = rng_() % 2 ? -1 : static_cast<int32_t>(rng_() % 8);
    *reinterpret_cast<int32_t*>(value) = garbage;
}

int32_t FaultPipe::Handle(int32_t msg, int32_t tag, LONG_PTR value)
{
    int call = calls_++;
    if (static_cast<int>(rng_() % 1000) >= perMille_)
        return inner_->Entry(inner_->Context, msg, tag, value);
    int32_t rc = rng_() % 2 ? -4526 : -1 - static_cast<int32_t>(rng_() % 5000);
    faults_.push_back({call, msg, tag, rc});
    Scribble(msg, value);
    return rc;
}
