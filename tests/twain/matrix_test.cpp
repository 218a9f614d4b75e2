// The compatibility matrix: whole jobs through TEVRATWAIN.DLL on every
// profile of TEVRASIM.DS, each profile a habit real sources have within the
// standard.  Every physical side is filed once under its batch, sheet and
// side, or the operator hears of the trouble before any side is misfiled;
// a job with nothing wrong reports nothing, and no triplet is ever sent in a
// state the standard does not allow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ctype.h>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>
#include "twainhost.h"
#include "twainproto.h"

namespace {

using simscan::Sheets;
using testing::IsEmpty;

enum class Paper { Feeder, Duplex, Flatbed };

struct MatrixJob {
    const char* name;
    Method method;
    Paper paper;
    std::vector<int> sizes;          // stacks, sheets numbered on
    std::vector<int> separators;     // separator sheet ids
    std::vector<int32_t> counts;     // page count per stack (0 all)
    int fault, faultSheet;           // armed on the sheet's front (back: faultBack)
    bool faultBack;
    bool ahead;                      // the operator ticks scan-ahead
    bool memory;                     // memory transfers
    bool detect;                     // the source's double-feed detection stays on
};

using M = Method;
using P = Paper;
const MatrixJob kJobs[] = {
    // name                   method          paper        sizes    seps  counts fault                    at back   ahead  memory detect
    { "Turnover",             M::Turnover,    P::Feeder,   {5},     {},   {},    0,                       0, false, false, false, true  },
    { "TurnoverScanAhead",    M::Turnover,    P::Feeder,   {4, 3},  {},   {},    0,                       0, false, true,  false, true  },
    { "TurnoverMemory",       M::Turnover,    P::Feeder,   {3},     {},   {},    0,                       0, false, false, true,  true  },
    { "Duplex",               M::DoubleSided, P::Duplex,   {3, 2},  {},   {},    0,                       0, false, false, false, true  },
    { "Flatbed",              M::FrontsOnly,  P::Flatbed,  {3},     {},   {},    0,                       0, false, false, false, true  },
    { "PageCount",            M::FrontsOnly,  P::Feeder,   {5},     {},   {3},   0,                       0, false, false, false, true  },
    { "PageCountScanAhead",   M::FrontsOnly,  P::Feeder,   {5},     {},   {3},   0,                       0, false, true,  false, true  },
    { "TurnoverPageCount",    M::Turnover,    P::Feeder,   {5, 3},  {},   {3},   0,                       0, false, false, false, true  },
    { "TurnoverPageCountAhead", M::Turnover,  P::Feeder,   {5, 3},  {},   {3},   0,                       0, false, true,  false, true  },
    { "SeparatorFrontsOnly",  M::FrontsOnly,  P::Feeder,   {6},     {4},  {},    0,                       0, false, false, false, true  },
    { "SeparatorDuplex",      M::DoubleSided, P::Duplex,   {5},     {3},  {},    0,                       0, false, false, false, true  },
    { "DoubleFeedRescan",     M::Turnover,    P::Feeder,   {5},     {},   {},    SimFaultDoubleFeed,      2, false, false, false, false },
    { "DoubleFeedDetected",   M::Turnover,    P::Feeder,   {5},     {},   {},    SimFaultDoubleFeed,      2, false, false, false, true  },
    { "Jam",                  M::Turnover,    P::Feeder,   {5},     {},   {},    SimFaultJam,             3, false, false, false, true  },
    { "JamOnABack",           M::Turnover,    P::Feeder,   {4},     {},   {},    SimFaultJam,             2, true,  false, false, true  },
    { "JamDuplex",            M::DoubleSided, P::Duplex,   {3},     {},   {},    SimFaultJam,             2, false, false, false, true  },
    { "TransferFailure",      M::Turnover,    P::Feeder,   {5},     {},   {},    SimFaultTransferFailure, 3, false, false, false, true  },
    { "TransferFailureAhead", M::FrontsOnly,  P::Feeder,   {5},     {},   {},    SimFaultTransferFailure, 3, false, true,  false, true  },
    { "Cancel",               M::Turnover,    P::Feeder,   {4},     {},   {},    SimFaultCancel,          2, false, false, false, true  },
    { "CloseRequestFirst",    M::FrontsOnly,  P::Feeder,   {3},     {},   {},    SimFaultCloseRequest,    1, false, false, false, true  },
    { "CloseRequestMidStack", M::Turnover,    P::Feeder,   {4},     {},   {},    SimFaultCloseRequest,    3, false, false, false, true  },
};

void PrintTo(const MatrixJob& j, std::ostream* os) { *os << j.name; }

struct Profile {
    int index;
    std::string name;
    SimTwainConfig config;
};

// The source's own table, read once: a profile added there runs here.
const std::vector<Profile>& Profiles()
{
    static std::vector<Profile> profiles = [] {
        std::vector<Profile> out;
        const SimTwainApi* sim = SimSource();
        Profile p;
        char name[64];
        for (p.index = 0; sim && sim->Profile(p.index, &p.config, name, sizeof name); ++p.index) {
            p.name = name;
            out.push_back(p);
        }
        return out;
    }();
    return profiles;
}

std::vector<int> ProfileIndices()
{
    std::vector<int> out;
    for (size_t i = 0; i < Profiles().size(); ++i) out.push_back(static_cast<int>(i));
    return out;
}

bool Offers(const SimTwainConfig& c, const MatrixJob& job)
{
    switch (job.paper) {
    case P::Duplex: return c.Feeder && c.Duplex;
    case P::Flatbed: return c.Flatbed && !c.Habits.NoFeederEnabled;
    case P::Feeder: return c.Feeder != 0;
    }
    return false;
}

// Whether the job's separators can be seen: patch codes on a face the job
// scans.
bool SeesSeparators(const SimTwainConfig& c, const MatrixJob& job)
{
    if (!c.PatchCodes) return false;
    return job.method != M::FrontsOnly || c.Habits.PatchFaces != SimPatchBack;
}

// "moves-on-after-failure" as a test name: MovesOnAfterFailure.
std::string CamelCase(const std::string& name)
{
    std::string out;
    bool upper = true;
    for (char ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) { upper = true; continue; }
        out += upper ? static_cast<char>(toupper(static_cast<unsigned char>(ch))) : ch;
        upper = false;
    }
    return out;
}

bool OnlyMissing(const std::vector<std::string>& problems)
{
    for (const std::string& p : problems)
        if (p.compare(0, 8, "missing ") != 0) return false;
    return true;
}

using Cell = std::tuple<EventPath, int, MatrixJob>;
class Matrix : public testing::TestWithParam<Cell> {};

TEST_P(Matrix, EverySideOnceOrTheOperatorIsTold)
{
    const EventPath& path = std::get<0>(GetParam());
    const Profile& profile = Profiles().at(static_cast<size_t>(std::get<1>(GetParam())));
    const MatrixJob& job = std::get<2>(GetParam());
    SimTwainConfig config = profile.config;
    if (!Offers(config, job)) GTEST_SKIP() << profile.name << " has no paper path for " << job.name;
    if (!job.detect) config.DoubleFeedDetection = 0;
    const SimTwainApi& sim = *SimSource();
    UsePath(path, &config);
    Open open;
    ASSERT_EQ(TevraTwainOk, open.status);
    if (job.fault) sim.Arm(job.fault, job.faultSheet, job.faultBack);
    PipeSet(open.tw, TevraTwainTagTimeout, 1500);
    // A source that gives its memory transfers in tiles is asked for them.
    if (job.memory || config.Habits.TileColumns) PipeSet(open.tw, TevraTwainTagTransfer, TevraTwainMemory);

    JobPlan plan;
    plan.method = job.method;
    plan.counts = job.counts;
    plan.scanAhead = job.ahead;
    plan.batchDetect = job.separators.empty() ? 0 : 1;
    int first = 1;
    for (int size : job.sizes) {
        plan.stacks.push_back(Sheets(first, size, job.separators));
        first += size;
    }
    // What the sheet dialog offers is what the device has.
    int32_t caps = PipeGet(open.tw, TagCapabilities);
    EXPECT_EQ(config.Feeder != 0, (caps & CapFeeder) != 0);
    EXPECT_EQ(config.Flatbed != 0, (caps & CapFlatbed) != 0);
    TwainHost host(open.tw, plan, job.paper == P::Flatbed);
    host.separatorsSeen = SeesSeparators(config, job);
    int32_t end = host.Run(120);   // a job here asks for 40 sides at most
    std::vector<std::string> problems = host.Check();

    EXPECT_THAT(host.bad, IsEmpty()) << "images that show no side";
    bool reported = !host.errors.empty();
    if (reported) {
        // Told, then the operator went on: whatever is not filed is missing,
        // nothing is filed under another side's number.
        EXPECT_TRUE(OnlyMissing(problems)) << testing::PrintToString(problems);
    } else {
        EXPECT_EQ(TevraStop, end);
        EXPECT_THAT(problems, IsEmpty());
    }
    // Nothing wrong, nothing said; a fault is mended by the operator's
    // answers unless the side cannot be scanned again alone.
    bool lost = std::find(host.driverErrors.begin(), host.driverErrors.end(), TevraTwainErrBackLost) !=
                host.driverErrors.end();
    if (!job.fault) {
        EXPECT_THAT(host.errors, IsEmpty());
    } else if (!lost) {
        EXPECT_THAT(problems, IsEmpty());
    }
    // Scan-ahead reaches a source that has it, through CAP_AUTOSCAN.
    if (job.ahead && !config.Habits.AutoFeedOnly && job.counts.empty()) {
        EXPECT_GT(sim.EnablesWith(CAP_AUTOSCAN), 0);
    }
    ExpectCleanProtocol(open.tw);
}

INSTANTIATE_TEST_SUITE_P(Managers, Matrix,
    testing::Combine(testing::ValuesIn(ManagerPaths()), testing::ValuesIn(ProfileIndices()), testing::ValuesIn(kJobs)),
    [](const testing::TestParamInfo<Cell>& i) {
        return std::string(std::get<0>(i.param).name) +
               CamelCase(Profiles().at(static_cast<size_t>(std::get<1>(i.param))).name) + std::get<2>(i.param).name;
    });


// The matrix is only as good as the profiles it found.
TEST(MatrixProfiles, TheSourceNamesItsProfiles)
{
    ASSERT_NE(nullptr, SimSource()) << "TEVRASIM.DS not installed as sane.ds";
    EXPECT_GE(Profiles().size(), 20u);
}

}  // namespace
