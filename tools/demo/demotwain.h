// demotwain.h - the demo station's scanner: the simulated scanner's own
// driver pipe by default, or (tevrademo --twain) the same paper model as a
// TWAIN data source, TEVRASIM.DS, reached through the platform's TWAIN
// manager and TEVRATWAIN.DLL.  The station moves paper and scans sides the
// same way either way.
#ifndef DEMOTWAIN_H
#define DEMOTWAIN_H

#include <string>
#include <vector>
#include "simscan.h"
#include "simdsm.h"
#include "simtwain.h"
#include "tevratwain.h"

class DemoScanner {
public:
    explicit DemoScanner(const simscan::Scanner::Config& config) : direct_(config) {}
    ~DemoScanner();
    DemoScanner(const DemoScanner&) = delete;
    DemoScanner& operator=(const DemoScanner&) = delete;

    // From here on through TWAIN: installs TEVRASIM.DS where the manager
    // looks (C:\windows\twain_32\sane.ds, twain_64 for 64-bit) when it is
    // not there, scripts it, opens it through TEVRATWAIN.DLL; through the
    // simulated TWAIN 2 manager (callbacks) with twain2, else the platform's.
    // False with the reason in *why.
    bool UseTwain(bool twain2, std::string* why);

    DriverPipe* Pipe();
    simscan::Scanner::Scan Acquire();
    void Load(const std::vector<simscan::Sheet>& sheets);
    std::vector<simscan::Sheet> TakeOut();
    void Restack(bool backs);
    void DoubleFeedAt(int sheet);
    void SetTag(int32_t tag, int32_t value);
    // What went through TWAIN, for the summary; empty without it.
    std::string Summary() const;

private:
    simscan::Scanner direct_;
    TevraTwain* tw_ = nullptr;
    SimTwainApi sim_ = {};
    SimDsmApi dsm_ = {};                  // the simulated TWAIN 2 manager, where used
    bool twain2_ = false;
    std::vector<simscan::Sheet> trays_;   // sheets in the source's trays (TWAIN)
};

#endif
