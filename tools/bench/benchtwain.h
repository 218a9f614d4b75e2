// benchtwain.h - the TWAIN figures of the benchmark: a turnover job through
// TEVRA.DLL, TEVRATWAIN.DLL, a TWAIN manager and TEVRASIM.DS with a feed
// time per side, against the source's rated speed, along each path.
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

// A way through TWAIN for one figure.
struct TwainPath {
    const char* key;       // the figure's name on the script line
    const char* what;      // its heading
    bool twain2;           // the simulated TWAIN 2 manager, else the platform's
    long callbacks;        // SimDsm*: the callbacks it takes
    double busy;           // share of the feed time the host spends on each side before the next acquire
    bool scanAhead;        // the operator ticks scan-ahead
};

// Stacks of stackSize sheets, each scanned fronts then backs (turnover).
TwainFigures RunTwainBench(int stacks, int stackSize, long feedMicros, const TwainPath& path);

#endif
