// Whole jobs on drivers that each lack one optional feature, through the
// host's calling rhythm with its own callbacks: such a driver fails every
// call about the feature, and nothing went wrong.  No report, and every
// side filed once under its own number.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "lacking.h"
#include "simhost.h"
#include "simscan.h"

namespace {

using simscan::Scanner;
using simscan::Sheets;
using testing::IsEmpty;

struct LackPlan {
    const char* name;
    Method method;
    std::vector<int> sizes;         // one stack each, sheets numbered on
    std::vector<int> separators;    // separator sheets among them
    std::vector<int32_t> counts;    // fronts to scan of each, 0 all
    int32_t mode;                   // 3: fronts, then backs, to the last sheet
    bool scanAhead;
    int32_t batchDetect;            // what the operator picks
};
const LackPlan kPlans[] = {
    // name                 method               stacks     separators counts    mode ahead  detect
    { "TurnoverCounted",    Method::Turnover,    {4, 3},    {},        {3, 0},   0,   true,  3 },
    { "TurnoverModeThree",  Method::Turnover,    {3, 2},    {},        {},       3,   true,  1 },
    { "TurnoverSeparator",  Method::Turnover,    {6},       {3},       {},       0,   true,  3 },
    { "FrontsCounted",      Method::FrontsOnly,  {5, 2},    {},        {2, 0},   0,   true,  4 },
    { "FrontsCountOne",     Method::FrontsOnly,  {3, 2},    {},        {1, 0},   0,   true,  0 },
    { "FrontsSeparator",    Method::FrontsOnly,  {6},       {3},       {},       0,   true,  4 },
    { "DoubleSided",        Method::DoubleSided, {3, 2},    {},        {},       0,   true,  3 },
};

// The operator picks no separator mode on a scanner without batch
// detection: its separator sheets are plain sheets to it.
JobPlan Plan(const LackPlan& p, const LackingDriver& d)
{
    JobPlan plan;
    plan.method = p.method;
    int first = 1;
    for (int size : p.sizes) {
        plan.stacks.push_back(Sheets(first, size, p.separators));
        first += size;
    }
    plan.counts = p.counts;
    plan.mode = p.mode;
    if (p.mode == 3) plan.front = first;
    plan.scanAhead = p.scanAhead;
    plan.batchDetect = LacksTag(d, TagBatchDetect) ? 0 : p.batchDetect;
    return plan;
}

struct LackCase {
    LackingDriver driver;
    LackPlan plan;
};

std::vector<LackCase> Cases()
{
    std::vector<LackCase> out;
    for (const LackingDriver& d : LackingDrivers())
        for (const LackPlan& p : kPlans)
            if (p.method != Method::DoubleSided || SetsPaperSource(d)) out.push_back({d, p});
    return out;
}

class LackingFeature : public testing::TestWithParam<LackCase> {};

TEST_P(LackingFeature, NoReportEverySideOnce)
{
    const LackCase& c = GetParam();
    Scanner scanner(Lacking(c.driver));
    SetHabits(c.driver, scanner);
    JobPlan plan = Plan(c.plan, c.driver);
    SimHost host(scanner, plan);
    SimHost::Outcome out = host.Run();
    EXPECT_EQ(TevraStop, out.last);
    EXPECT_FALSE(out.runaway);
    EXPECT_THAT(host.errors, IsEmpty());
    std::map<PageKey, simscan::Side> expected = SimHost::Expected(plan);
    EXPECT_THAT(host.Check(expected), IsEmpty());
    // Separators found are scanned too, each side once, and filed nowhere.
    int separatorSides = 0;
    if (plan.batchDetect != 0)
        for (const auto& stack : plan.stacks)
            for (const simscan::Sheet& sheet : stack)
                if (sheet.separator) separatorSides += plan.method == Method::FrontsOnly ? 1 : 2;
    EXPECT_EQ(static_cast<int>(expected.size()) + separatorSides, host.scans);
    EXPECT_FALSE(scanner.PaperInPath());
}

INSTANTIATE_TEST_SUITE_P(All, LackingFeature, testing::ValuesIn(Cases()),
    [](const testing::TestParamInfo<LackCase>& i) {
        return std::string(i.param.driver.name) + "_" + i.param.plan.name;
    });

}  // namespace
