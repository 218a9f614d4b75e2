// lacking.h - simulated scanners that each lack one optional feature, for
// whole-job tables: the tags the driver does not have (every call about
// them fails, as drivers answer a tag they cannot do) and what a failed read
// leaves in its answer word, chosen to pass for a real answer of the
// feature: a separator found in mode 3, scan-ahead on, the double-sided
// feeder.
#ifndef LACKING_H
#define LACKING_H

#include <stdint.h>
#include <string>
#include <vector>
#include "simscan.h"
#include "tevra.h"

struct LackingDriver {
    const char* name;
    std::vector<int32_t> lacks;
    bool sourceList;          // false: the paper-source list is empty
    int32_t poison;
    bool feederReset = true;  // false: MsgResetFeeder fails, a message it cannot do
};

inline const std::vector<LackingDriver>& LackingDrivers()
{
    static const std::vector<LackingDriver> drivers = {
        // name                 tags it lacks                         source list  failed read leaves
        { "NoBatchDetection",   {TagBatchDetect, TagSeparatorFound}, true,        3 },
        { "NoScanAhead",        {TagScanAhead},                      true,        1 },
        { "NoPaperSource",      {TagPaperSource},                    true,        PaperSourceDuplex },
        { "NoPaperSourceList",  {},                                  false,       PaperSourceDuplex },
        { "NoPageCount",        {TagPageCount},                      true,        2 },
        // Nothing drawn in, so nothing to put out.
        { "NoScanAheadNorReset", {TagScanAhead},                    true,        1,                 false },
    };
    return drivers;
}

inline bool LacksTag(const LackingDriver& d, int32_t tag)
{
    for (int32_t lacked : d.lacks)
        if (lacked == tag) return true;
    return false;
}

// The driver's habits that a Config cannot hold, set on its scanner.
inline void SetHabits(const LackingDriver& d, simscan::Scanner& scanner)
{
    scanner.SetPoison(d.poison);
    if (!d.feederReset) scanner.FailAlways(MsgResetFeeder, simscan::ErrUnknownMessage);
}

// A driver without a paper source cannot be set to the double-sided feeder.
inline bool SetsPaperSource(const LackingDriver& d)
{
    return !LacksTag(d, TagPaperSource);
}

// `config` with the driver's feature taken away.
inline simscan::Scanner::Config Lacking(const LackingDriver& d, simscan::Scanner::Config config = {})
{
    config.lacks = d.lacks;
    if (!d.sourceList) config.paperSources = {};
    return config;
}

#endif
