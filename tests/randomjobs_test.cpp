// Many whole jobs drawn at random from a seed: stack sizes, double feeds,
// separators, repeated pages, driver failures, a driver that lacks an
// optional feature, and the operator's answers.  Every job must end within a
// bounded number of calls, and every side it delivered must be filed under
// its own number (all of them, unless the operator gave up); a job whose
// calls fail only for a feature the driver lacks reports no driver failure.
//
// The same jobs run again behind a pipe that fails 2 % and 6 % of all driver
// calls.  There a side may be filed wrong only after the operator was told
// of a fault and chose to go on (answered 5 to a report).
//
// Replay or soak: --seed=S picks the first job's seed, --jobs=N (or the
// environment variable TEVRA_SOAK_JOBS) the number of jobs.  A failing job
// prints its seed; --seed=<that> --jobs=1 runs it alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include "faultpipe.h"
#include "lacking.h"
#include "simhost.h"
#include "simscan.h"

namespace {

using simscan::Scanner;

// A "--name=value" number from the program's own command line, else 0 and
// false (gtest leaves flags it does not know alone).
bool CommandLineNumber(const char* name, unsigned long* value)
{
    std::string line = GetCommandLineA();
    std::string key = std::string("--") + name + "=";
    size_t at = line.find(key);
    if (at == std::string::npos) return false;
    *value = strtoul(line.c_str() + at + key.size(), nullptr, 10);
    return true;
}

unsigned long JobCount()
{
    unsigned long n = 0;
    if (CommandLineNumber("jobs", &n)) return n;
    const char* env = getenv("TEVRA_SOAK_JOBS");
    if (env && *env) return strtoul(env, nullptr, 10);
    return 300;
}

unsigned long FirstSeed()
{
    unsigned long seed = 0;
    return CommandLineNumber("seed", &seed) ? seed : 20261222;
}

// One job drawn from its seed: the plan, the faults armed on the scanner,
// and the operator's habits.
struct RandomJob {
    JobPlan plan;
    int sheets = 0;
    bool failures = false;     // driver failures scripted during the job
    int giveUpPercent = 0;     // chance of Cancel at each report
};

class Dice {
public:
    explicit Dice(unsigned long seed) : rng_(seed) {}
    int Upto(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(int percent) { return Upto(1, 100) <= percent; }
private:
    std::mt19937 rng_;
};

// noDoubleFeeds: for an operator who may let a driver failure pass.  A
// double feed on a turnover shows only at its stack's end, and a failed
// check there that the operator ignores or cancels leaves it unseen: that
// operator was told, though after the sides were filed.
RandomJob Draw(Dice& dice, Scanner& scanner, bool noDoubleFeeds = false)
{
    RandomJob job;
    JobPlan& plan = job.plan;
    int kind = dice.Upto(0, 9);
    plan.method = kind < 6 ? Method::Turnover : kind < 8 ? Method::FrontsOnly : Method::DoubleSided;
    int stacks = dice.Upto(1, 3);
    int id = 1;
    for (int s = 0; s < stacks; ++s) {
        int size = dice.Upto(1, 8);
        plan.stacks.push_back(simscan::Sheets(id, size));
        id += size;
    }
    job.sheets = id - 1;
    plan.scanAhead = dice.Chance(40);
    plan.plainRescan = dice.Chance(30);

    // How the job ends: by the operator, or by a mode the plan allows.
    if (plan.method == Method::Turnover) {
        int m = dice.Upto(0, 2);
        if (m == 1) { plan.mode = 3; plan.front = job.sheets + 1; }
        if (m == 2 && stacks == 1) plan.mode = 2;
    }

    // Turnover: double feeds (one per stack at most: two in one stack can
    // cancel out, which no turnover check can see), and separators anywhere,
    // the stack turned over whole.
    if (plan.method == Method::Turnover) {
        job.failures = dice.Chance(30);
        if (!job.failures && !noDoubleFeeds) {
            for (const auto& stack : plan.stacks)
                if (dice.Chance(50)) scanner.DoubleFeedAt(stack[dice.Upto(0, static_cast<int>(stack.size()) - 1)].id, dice.Chance(50));
        }
        if (dice.Chance(50)) {
            plan.batchDetect = dice.Upto(0, 6);
            plan.batchOptions = dice.Upto(0, 1);
            for (auto& stack : plan.stacks)
                for (auto& sheet : stack) sheet.separator = dice.Chance(20);
        }
    } else {
        if (plan.method == Method::FrontsOnly && dice.Chance(20)) {
            plan.mode = 1;
            plan.front = job.sheets + 1;
        } else if (dice.Chance(60)) {
            plan.batchDetect = dice.Upto(0, 6);
            plan.batchOptions = dice.Upto(0, 1);
            for (auto& stack : plan.stacks)
                for (auto& sheet : stack) sheet.separator = dice.Chance(15);
        }
        job.failures = dice.Chance(30);
    }

    // Page counts, the rest of the pile set aside, where no separator can
    // stop a stack early.  A count of 1 only without scan-ahead: see
    // WholeJob.DISABLED_OnePageStackWithScanAhead for what happens with it.
    if (plan.method != Method::DoubleSided && plan.batchDetect == 0) {
        for (const auto& stack : plan.stacks) {
            int size = static_cast<int>(stack.size());
            bool counted = dice.Chance(25) && !(plan.scanAhead && size == 1);
            plan.counts.push_back(counted ? dice.Upto(plan.scanAhead ? 2 : 1, size) : 0);
        }
    }

    for (int n = dice.Upto(0, 2); n > 0; --n)
        scanner.RepeatAt(dice.Upto(1, job.sheets),
                         dice.Chance(50) ? DriverCodeRepeatPage : static_cast<int32_t>(0xEE900000u | dice.Upto(0, 0xFFFF)));
    job.giveUpPercent = dice.Chance(20) ? 10 : 0;
    return job;
}

// Driver traffic of the fault runs, summed over their jobs.
struct FaultFigures {
    long jobs = 0, calls = 0, failed = 0;
};

// Runs one job from its seed, with faultPerMille of its driver calls failing;
// returns what went wrong, empty when nothing.
// One scanner in five lacks an optional feature: with it nothing is to be
// reported, and under faults no side may be misfiled silently all the same.
const LackingDriver* DrawLacking(unsigned long seed)
{
    Dice dice(seed * 40503u + 17);
    const std::vector<LackingDriver>& drivers = LackingDrivers();
    if (!dice.Chance(20)) return nullptr;
    return &drivers[static_cast<size_t>(dice.Upto(0, static_cast<int>(drivers.size()) - 1))];
}

bool LacksTag(const LackingDriver* d, int32_t tag)
{
    return d && LacksTag(*d, tag);
}

std::vector<std::string> RunJob(unsigned long seed, int faultPerMille = 0, FaultFigures* figures = nullptr)
{
    Dice dice(seed);
    const LackingDriver* lacking = DrawLacking(seed);
    Scanner scanner(lacking ? Lacking(*lacking) : Scanner::Config());
    if (lacking) SetHabits(*lacking, scanner);
    // Under faults, half the operators retry every failure and never give
    // up: their jobs must come out whole, double feeds and all.
    bool patient = faultPerMille && Dice(~seed).Chance(50);
    RandomJob job = Draw(dice, scanner, faultPerMille && !patient);
    if (patient) job.giveUpPercent = 0;
    // The operator knows what the scanner cannot do: no separator mode on
    // one without batch detection (its separator sheets are plain sheets to
    // it), and only fronts on one whose feeder cannot be set to both sides.
    if (LacksTag(lacking, TagBatchDetect)) job.plan.batchDetect = 0;
    if (LacksTag(lacking, TagPaperSource) && job.plan.method == Method::DoubleSided)
        job.plan.method = Method::FrontsOnly;
    FaultPipe faults(scanner.Pipe(), seed * 2654435761u + faultPerMille, faultPerMille);
    SimHost host(scanner, job.plan, faults.Pipe());
    bool gaveUp = false;
    int32_t gaveUpOn = 0;
    int backsRescans = 0;
    host.answer = [&](int32_t status) -> int32_t {
        if (job.giveUpPercent && dice.Chance(job.giveUpPercent)) {
            gaveUp = true;
            gaveUpOn = status;
            return status;   // Cancel gives the status back
        }
        // Under faults the operator mostly retries, so that most jobs have
        // to come out right.
        if (status == StatusDriverFailure) return patient || dice.Chance(faultPerMille ? 75 : 50) ? TevraRetry : TevraContinue;
        // A fault let pass may leave the job expecting backs the stack does
        // not have: after a few rescans of them this operator lets it be.
        if (status == StatusMissingPages && !patient && ++backsRescans > 4) return TevraContinue;
        if (status == StatusExtraPages || status == StatusMissingPages) return TevraRetry;
        gaveUp = true;
        return -1;
    };
    if (job.failures) {
        host.beforePrepare = [&](int) {
            if (!dice.Chance(15)) return;
            int32_t rc = dice.Chance(50) ? -4526 : -1 - dice.Upto(0, 5000);
            if (dice.Chance(50))
                scanner.FailNext(MsgPaperStatus, rc, Scanner::AnyTag, dice.Upto(1, 3));
            else
                scanner.FailNext(MsgGetTag, rc, TagCapabilities, dice.Upto(1, 3));
        };
    }

    // Every stack may be scanned twice (a rescan), each side once more for a
    // repeat, plus the operator's stacks and the end.
    const int bound = 4 * 2 * job.sheets + 4 + 3 * static_cast<int>(job.plan.stacks.size()) + 4;
    host.maxReports = host.maxSheetCalls = 4 * bound;
    SimHost::Outcome out = host.Run(bound);
    if (figures) {
        ++figures->jobs;
        figures->calls += faults.Calls();
        figures->failed += static_cast<long>(faults.Faults().size());
    }

    std::vector<std::string> problems;
    std::ostringstream os;
    const int callBound = 100 * out.prepares;   // no side needs nearly as many
    if (out.runaway) {
        os << "no end after " << out.prepares << " preparations";
        problems.push_back(os.str());
    } else if (host.sheetCalls > host.maxSheetCalls || static_cast<int>(host.errors.size()) > host.maxReports) {
        os << "asked the operator " << host.sheetCalls << " times and reported " << host.errors.size() << " times";
        problems.push_back(os.str());
    } else if (faults.Calls() > callBound) {
        os << faults.Calls() << " driver calls in " << out.prepares << " preparations";
        problems.push_back(os.str());
    } else if (!gaveUp && out.last != TevraStop) {
        os << "ended with " << out.last << " though the operator never gave up";
        problems.push_back(os.str());
    } else if (gaveUp && out.last >= 0) {
        os << "went on to " << out.last << " after the operator gave up";
        problems.push_back(os.str());
    } else if (!faultPerMille && !job.failures &&
               std::count(host.errors.begin(), host.errors.end(), StatusDriverFailure) != 0) {
        os << "reported a driver failure, though no call failed but for a feature the driver lacks";
        problems.push_back(os.str());
    }
    // A stack reported as double fed and not rescanned holds sides under
    // wrong numbers: the report told the host so, and there is nothing to
    // check.  Otherwise whatever was filed must be right.
    if (gaveUpOn != StatusExtraPages && gaveUpOn != StatusMissingPages) {
        // Mode 2 ends the job after the first backs pass, also where a
        // stopping separator ended that stack's fronts early.
        int32_t detect = job.plan.batchDetect & 0xFFFF;
        bool stopping = detect == 3 || detect == 4 || detect == 6;
        bool separators = false;
        for (const auto& stack : job.plan.stacks)
            for (const auto& sheet : stack) separators = separators || sheet.separator;
        bool complete = !gaveUp && !out.runaway && !(job.plan.mode == 2 && stopping && separators);
        std::map<PageKey, simscan::Side> expected = SimHost::Expected(job.plan);
        for (const std::string& p : faultPerMille ? host.CheckTold(expected, complete) : host.Check(expected, complete))
            problems.push_back(p);
    }
    if (!problems.empty()) {
        std::ostringstream plan;
        plan << "driver " << (lacking ? lacking->name : "with every feature")
             << ", method " << static_cast<int>(job.plan.method) << ", mode " << job.plan.mode
             << ", stacks";
        for (const auto& stack : job.plan.stacks) plan << " " << stack.size();
        plan << ", batch detect " << job.plan.batchDetect << "/" << job.plan.batchOptions
             << ", separators";
        for (const auto& stack : job.plan.stacks)
            for (const auto& sheet : stack)
                if (sheet.separator) plan << " " << sheet.id;
        plan << ", scan-ahead " << job.plan.scanAhead
             << ", counts";
        for (int32_t c : job.plan.counts) plan << " " << c;
        plan << ", failures " << job.failures
             << ", reports";
        for (int32_t e : host.errors) plan << " " << e;
        plan << ", answers";
        for (int32_t a : host.answers) plan << " " << a;
        if (faultPerMille) {
            plan << ", faults (call msg tag)";
            for (const FaultPipe::Fault& f : faults.Faults()) plan << " " << f.call << ":" << f.msg << ":" << f.tag;
        }
        plan << ", deletions";
        for (const Deletion& d : host.deletions) plan << " " << d;
        plan << ", asked";
        for (const PageKey& k : host.asked) plan << " " << k.first << ":" << k.second;
        problems.insert(problems.begin(), plan.str());
    }
    return problems;
}

TEST(RandomJobs, EverySideFiledOnceAndEveryJobEnds)
{
    const unsigned long first = FirstSeed(), jobs = JobCount();
    int failed = 0;
    for (unsigned long i = 0; i < jobs; ++i) {
        unsigned long seed = first + i;
        std::vector<std::string> problems = RunJob(seed);
        if (problems.empty()) continue;
        std::ostringstream os;
        os << "job seed " << seed << " (replay: --seed=" << seed << " --jobs=1)";
        for (const std::string& p : problems) os << "\n  " << p;
        ADD_FAILURE() << os.str();
        if (++failed >= 10) break;   // enough to go on with
    }
}

// Two shares of failing calls, every message and tag alike.  The figures
// line is for soak runs (--jobs=N): jobs, calls, calls failed.
TEST(RandomJobs, DriverFaultsNeverMisfileSilently)
{
    const unsigned long first = FirstSeed(), jobs = JobCount();
    for (int perMille : {20, 60}) {
        FaultFigures figures;
        int failed = 0;
        for (unsigned long i = 0; i < jobs && failed < 10; ++i) {
            unsigned long seed = first + i;
            std::vector<std::string> problems = RunJob(seed, perMille, &figures);
            if (problems.empty()) continue;
            std::ostringstream os;
            os << "faults " << perMille / 10 << " %, job seed " << seed << " (replay: --seed=" << seed << " --jobs=1)";
            for (const std::string& p : problems) os << "\n  " << p;
            ADD_FAILURE() << os.str();
            ++failed;
        }
        printf("faults %d %%: %ld jobs, %ld driver calls, %ld failed, %d jobs misfiled silently\n",
               perMille / 10, figures.jobs, figures.calls, figures.failed, failed);
    }
}

}  // namespace
