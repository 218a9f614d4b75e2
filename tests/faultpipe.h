// faultpipe.h - a driver pipe in front of another that fails a seeded share
// of the calls passing through it, every message and tag alike, as a flaky
// cable or a driver under load would.  A failed call does not reach the
// driver behind; a failed read leaves garbage in its answer word.  The same
// seed fails the same calls of the same traffic, so a job replays exactly.
#ifndef FAULTPIPE_H
#define FAULTPIPE_H

#include <stdint.h>
#include <random>
#include <vector>
#include "tevra.h"

class FaultPipe {
public:
    // perMille of the calls fail (20 is 2 %).
    FaultPipe(DriverPipe* inner, unsigned long seed, int perMille);
    FaultPipe(const FaultPipe&) = delete;
    FaultPipe& operator=(const FaultPipe&) = delete;

    DriverPipe* Pipe() { return &pipe_; }

    struct Fault {
        int call;              // index in the traffic, from 0
        int32_t msg, tag, rc;
    };
    int Calls() const { return calls_; }
    const std::vector<Fault>& Faults() const { return faults_; }

private:
    static LONG WINAPI Entry(LONG_PTR context, LONG msg, LONG tag, LONG_PTR value);
    int32_t Handle(int32_t msg, int32_t tag, LONG_PTR value);
    void Scribble(int32_t msg, LONG_PTR value);

    DriverPipe pipe_;
    DriverPipe* inner_;
    std::mt19937 rng_;
    int perMille_;
    int calls_ = 0;
    std::vector<Fault> faults_;
};

#endif
