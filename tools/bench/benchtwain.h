// benchtwain.h - the TWAIN figure of the benchmark: a turnover job through
// TEVRA.DLL, TEVRATWAIN.DLL, the platform's TWAIN manager and TEVRASIM.DS
// with a feed time per side, against the source's rated speed.
#ifndef BENCHTWAIN_H
#define BENCHTWAIN_H

#include <stdint.h>
#include <string>

struct TwainFigures {
    bool ran = false;
    std::string why;                 // when it did not run
    int64_t sides = 0, wrong = 0;    // delivered; not the side the job asked for
    int64_t passes = 0, enables = 0, managerCalls = 0, violations = 0, refused = 0, errors = 0;
    bool ended = false;              // the job ended as a job should
    double seconds = 0, perMinute = 0, rated = 0;
    double Ratio() const { return rated > 0 ? perMinute / rated : 0; }
    double EnablesPerPass() const { return passes ? static_cast<double>(enables) / passes : 0; }
    double CallsPerSide() const { return sides ? static_cast<double>(managerCalls) / sides : 0; }
};

// Stacks of stackSize sheets, each scanned fronts then backs (turnover).
TwainFigures RunTwainBench(int stacks, int stackSize, long feedMicros);

#endif
