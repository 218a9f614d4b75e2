// The page state and options files through the host's eyes: what a save
// writes, what a load gives back, the rules for keys that are missing, and
// how values are read as numbers.  Every test works on a real file of its own
// in the Wine temp directory.
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include "fakedriver.h"
#include "host.h"
#include "simhost.h"
#include "simscan.h"
#include "tevra.h"

namespace {

using testing::ElementsAreArray;
using testing::IsEmpty;

const char kPageSection[] = "Tevra Page State";
const char kOptionsSection[] = "Tevra Options";

// A file of its own in the temp directory, removed afterwards.  Names are
// never reused within a run, so the profile service cannot answer from what it
// remembers of an earlier file.  The file exists (empty) until Remove or Write
// says otherwise.
class TempIni {
public:
    TempIni()
    {
        static int made = 0;
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        wsprintfA(path_, "%stevra-%lu-%d.ini", dir, GetCurrentProcessId(), ++made);
        std::ofstream(path_, std::ios::binary | std::ios::trunc);
    }
    ~TempIni() { DeleteFileA(path_); }
    TempIni(const TempIni&) = delete;
    TempIni& operator=(const TempIni&) = delete;

    const char* Path() const { return path_; }
    void Remove() { DeleteFileA(path_); }
    // Lines given with "\n"; the file gets the CR LF pairs Windows writes.
    void Write(const std::string& lines)
    {
        std::string text;
        for (char c : lines) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    }
    // One section with its lines, or no file at all when section is null.
    void Craft(const char* section, const char* lines)
    {
        if (section) Write(std::string("[") + section + "]\n" + lines);
        else Remove();
    }
    std::string Read() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    char path_[MAX_PATH];
};

// One "key=value" line of a file, with the section it stands in.
struct Entry {
    std::string section, key, value;
    bool operator==(const Entry& o) const { return section == o.section && key == o.key && value == o.value; }
};
std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << "[" << e.section << "] " << e.key << "=" << e.value;
}

std::string Trim(const std::string& s)
{
    size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Every key line of the file in file order; spacing around "=" is the
// profile service's business, so it is trimmed away.
std::vector<Entry> EntriesOf(const std::string& text)
{
    std::vector<Entry> entries;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        size_t eq = line.find('=');
        entries.push_back({ section, Trim(line.substr(0, eq)),
                            eq == std::string::npos ? "" : Trim(line.substr(eq + 1)) });
    }
    return entries;
}

// Every key the library writes, with the tag of its field.  The first seven
// are the page state, the last three the options, each in write order.
struct KeyTag { const char* key; LONG tag; };
const KeyTag kKeys[] = {
    // key               tag
    { "Tevra Page",      TevraTagPage },
    { "Tevra Stop",      TevraTagStop },
    { "Tevra Next",      TevraTagNext },
    { "Tevra Front",     TevraTagFront },
    { "Tevra Mode",      TevraTagMode },
    { "Tevra Batch",     TevraTagBatch },
    { "Tevra Scanahead", TevraTagScanAhead },
    { "Auto Done",       TevraTagAutoDone },
    { "Auto Start",      TevraTagAutoStart },
    { "Start Poll",      TevraTagStartPoll },
};
const size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];
const size_t kPageKeyCount = 7;

// A host's job, with an error callback that records any call.
struct Job {
    FakeDriver driver;
    Host host{driver};

    void SetAll(const LONG (&values)[kKeyCount])
    {
        for (size_t i = 0; i < kKeyCount; ++i) host.Set(kKeys[i].tag, values[i]);
    }
    std::vector<LONG> All() const
    {
        std::vector<LONG> values;
        for (const KeyTag& k : kKeys) values.push_back(host.Get(k.tag));
        return values;
    }
    operator TevraJob*() const { return host.Job(); }

    // The INI functions report by their result alone: no status stored, no
    // callback, no driver traffic.
    void ExpectUntold() const
    {
        EXPECT_EQ(0x5A5A, host.Get(TevraTagStatus));
        EXPECT_TRUE(host.errorStatuses.empty());
        EXPECT_TRUE(driver.Calls().empty());
    }
};

// The key lines a save of both sections leaves, texts in the order of kKeys.
std::vector<Entry> Saved(const char* pageSection, const char* optionsSection,
                         const char* const (&text)[kKeyCount])
{
    std::vector<Entry> entries;
    for (size_t i = 0; i < kKeyCount; ++i)
        entries.push_back({ i < kPageKeyCount ? pageSection : optionsSection, kKeys[i].key, text[i] });
    return entries;
}

// What a save leaves in the file for each job's values, and the same values
// after a load into a fresh job.
struct RoundTripCase {
    const char* name;
    LONG values[kKeyCount];     // in the order of kKeys
    const char* text[kKeyCount];
};
const RoundTripCase kRoundTrips[] = {
    { "Small",
      { 3, -2, 4, 1, 2, 5, 1, 30, 257, 10 },
      { "3", "-2", "4", "1", "2", "5", "1", "30", "257", "10" } },
    // Page 0 is a position only where a mode 2 job rests at Stop 0 after its
    // backs pass.
    { "Zeros",
      { 0, 0, 1, 0, 2, 0, 0, 0, 0, 0 },
      { "0", "0", "1", "0", "2", "0", "0", "0", "0", "0" } },
    // Ten digits and the most negative value need every byte of a 32-bit
    // decimal: a read cut to nine characters would lose them.  The position
    // is the farthest one the numbering reaches: the back of the last sheet.
    { "Extremes",
      { -INT_MAX, -1000000000, INT_MAX, INT_MIN, -999999999, 2147483646, INT_MIN + 1,
        INT_MAX, INT_MIN, 1000000000 },
      { "-2147483647", "-1000000000", "2147483647", "-2147483648", "-999999999", "2147483646",
        "-2147483647", "2147483647", "-2147483648", "1000000000" } },
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class IniRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(IniRoundTrip, SaveWritesEveryKeyAndLoadGivesItBack)
{
    const RoundTripCase& c = GetParam();
    TempIni ini;
    ini.Write("[Host]\nName=scanner 1\n");   // the host's own section survives
    Job saved;
    saved.SetAll(c.values);
    ASSERT_EQ(0, TevraPageSaveState(saved, ini.Path(), nullptr));
    ASSERT_EQ(0, TevraSaveOptions(saved, ini.Path(), nullptr));

    std::vector<Entry> want = { { "Host", "Name", "scanner 1" } };
    for (const Entry& e : Saved(kPageSection, kOptionsSection, c.text)) want.push_back(e);
    EXPECT_THAT(EntriesOf(ini.Read()), ElementsAreArray(want)) << ini.Read();

    Job loaded;
    ASSERT_EQ(0, TevraPageLoadState(loaded, ini.Path(), nullptr));
    ASSERT_EQ(0, TevraLoadOptions(loaded, ini.Path(), nullptr));
    EXPECT_THAT(loaded.All(), ElementsAreArray(c.values));
}

INSTANTIATE_TEST_SUITE_P(All, IniRoundTrip, testing::ValuesIn(kRoundTrips),
    [](const auto& i) { return std::string(i.param.name); });

// A second save replaces the values in place instead of adding lines.
TEST(IniSave, ReplacesEarlierValues)
{
    TempIni ini;
    Job job;
    job.SetAll({ 5, 4, 9, 1, 2, 3, 1, 100, 2, 50 });
    ASSERT_EQ(0, TevraPageSaveState(job, ini.Path(), nullptr));
    ASSERT_EQ(0, TevraSaveOptions(job, ini.Path(), nullptr));
    job.SetAll({ -7, 6, 8, 0, 1, 2, 0, 0, 1, 0 });
    ASSERT_EQ(0, TevraPageSaveState(job, ini.Path(), nullptr));
    ASSERT_EQ(0, TevraSaveOptions(job, ini.Path(), nullptr));

    const char* const text[] = { "-7", "6", "8", "0", "1", "2", "0", "0", "1", "0" };
    EXPECT_THAT(EntriesOf(ini.Read()), ElementsAreArray(Saved(kPageSection, kOptionsSection, text)));
}

// A host's section names are used as they are, for writing and reading; the
// default sections are then neither written nor read.
TEST(IniSection, HostNamesAreUsedUnchanged)
{
    const char kHostPage[] = "Station 4 Position";
    const char kHostOptions[] = "station 4 automation";
    TempIni ini;
    Job saved;
    saved.SetAll({ 12, -10, 13, 1, 2, 3, 0, 40, 0x105, 25 });
    ASSERT_EQ(0, TevraPageSaveState(saved, ini.Path(), kHostPage));
    ASSERT_EQ(0, TevraSaveOptions(saved, ini.Path(), kHostOptions));

    const char* const text[] = { "12", "-10", "13", "1", "2", "3", "0", "40", "261", "25" };
    EXPECT_THAT(EntriesOf(ini.Read()), ElementsAreArray(Saved(kHostPage, kHostOptions, text)));

    Job byDefault;
    EXPECT_EQ(StatusLoadFailed, TevraPageLoadState(byDefault, ini.Path(), nullptr));
    EXPECT_EQ(StatusLoadFailed, TevraLoadOptions(byDefault, ini.Path(), nullptr));

    Job loaded;
    ASSERT_EQ(0, TevraPageLoadState(loaded, ini.Path(), kHostPage));
    ASSERT_EQ(0, TevraLoadOptions(loaded, ini.Path(), kHostOptions));
    EXPECT_THAT(loaded.All(), ElementsAreArray(saved.All()));
}

// The job before each load: every field distinct from the file's values and
// from a fresh job's, so a touched field shows.  Order of kKeys.
const LONG kBefore[kKeyCount] = { 9, 8, 7, 6, 5, 4, 3, 11, 12, 13 };

typedef LONG (WINAPI *LoadFn)(TevraJob*, LPCSTR, LPCSTR);

struct LoadCase {
    const char* name;
    LoadFn load;
    const char* section;    // header of the file's only section; null: no file
    const char* lines;
    LONG want;
    // Page Stop Next Front Mode Batch ScanAhead, AutoDone AutoStart StartPoll
    LONG after[kKeyCount];
};
const LoadCase kLoads[] = {
    { "StateEveryKey", TevraPageLoadState, kPageSection,
      "Tevra Page=-3\nTevra Stop=-1\nTevra Next=4\nTevra Front=1\nTevra Mode=2\n"
      "Tevra Batch=12\nTevra Scanahead=0\n",
      0, { -3, -1, 4, 1, 2, 12, 0, 11, 12, 13 } },
    { "StateNoFile", TevraPageLoadState, nullptr, "",
      StatusLoadFailed, { 1, 0, 1, 6, 5, 4, 3, 11, 12, 13 } },
    { "StateNoSection", TevraPageLoadState, kOptionsSection,
      "Tevra Page=20\nTevra Stop=19\nTevra Next=21\n",
      StatusLoadFailed, { 1, 0, 1, 6, 5, 4, 3, 11, 12, 13 } },
    // Page was stored before Stop was found missing: it goes back to 1, and
    // the keys after the needed ones are not read.
    { "StateStopMissing", TevraPageLoadState, kPageSection,
      "Tevra Page=20\nTevra Next=21\nTevra Front=1\nTevra Mode=2\nTevra Batch=12\n",
      StatusLoadFailed, { 1, 0, 1, 6, 5, 4, 3, 11, 12, 13 } },
    { "StateNextMissing", TevraPageLoadState, kPageSection,
      "Tevra Page=20\nTevra Stop=19\nTevra Mode=2\n",
      StatusLoadFailed, { 1, 0, 1, 6, 5, 4, 3, 11, 12, 13 } },
    { "StatePageMissing", TevraPageLoadState, kPageSection,
      "Tevra Stop=19\nTevra Next=21\n",
      StatusLoadFailed, { 1, 0, 1, 6, 5, 4, 3, 11, 12, 13 } },
    { "StateNeededOnly", TevraPageLoadState, kPageSection,
      "Tevra Page=20\nTevra Stop=-19\nTevra Next=21\n",
      0, { 20, -19, 21, 0, 0, 4, 3, 11, 12, 13 } },
    { "StateModeMissingClearsFront", TevraPageLoadState, kPageSection,
      "Tevra Page=20\nTevra Stop=-19\nTevra Next=21\nTevra Front=5\nTevra Batch=2\n",
      0, { 20, -19, 21, 0, 0, 2, 3, 11, 12, 13 } },
    { "StateFrontMissing", TevraPageLoadState, kPageSection,
      "Tevra Page=-20\nTevra Stop=-5\nTevra Next=21\nTevra Mode=2\nTevra Scanahead=1\n",
      0, { -20, -5, 21, 0, 2, 4, 1, 11, 12, 13 } },
    { "StateMissingMarkerIsMissing", TevraPageLoadState, kPageSection,
      "Tevra Page=20\nTevra Stop=!@def@!\nTevra Next=21\n",
      StatusLoadFailed, { 1, 0, 1, 6, 5, 4, 3, 11, 12, 13 } },
    { "StateEmptyIsMissing", TevraPageLoadState, kPageSection,
      "Tevra Page=20\nTevra Stop=\nTevra Next=21\n",
      StatusLoadFailed, { 1, 0, 1, 6, 5, 4, 3, 11, 12, 13 } },
    { "StateEmptyOptionalKeys", TevraPageLoadState, kPageSection,
      "Tevra Page=20\nTevra Stop=-19\nTevra Next=21\nTevra Front=1\nTevra Mode=\n"
      "Tevra Batch=!@def@!\nTevra Scanahead=\n",
      0, { 20, -19, 21, 0, 0, 4, 3, 11, 12, 13 } },
    // Only the marker itself means missing; a value that merely starts like
    // it is text that is not a number.
    { "StateMarkerPrefixIsAValue", TevraPageLoadState, kPageSection,
      "Tevra Page=20\nTevra Stop=!@def@!x\nTevra Next=21\n",
      0, { 20, 0, 21, 0, 0, 4, 3, 11, 12, 13 } },
    { "StateTextIsZero", TevraPageLoadState, kPageSection,
      "Tevra Page=21\nTevra Stop=none\nTevra Next=21\nTevra Front=abc\nTevra Mode=two\n",
      0, { 21, 0, 21, 0, 0, 4, 3, 11, 12, 13 } },
    // Values cut to nine characters by earlier versions load as written.
    { "StateCutValuesOfOldFiles", TevraPageLoadState, kPageSection,
      "Tevra Page=-99999999\nTevra Stop=-1234567\nTevra Next=214748364\n"
      "Tevra Front=1\nTevra Mode=1\nTevra Batch=-99999999\nTevra Scanahead=1\n",
      0, { -99999999, -1234567, 214748364, 1, 1, -99999999, 1, 11, 12, 13 } },

    { "OptionsEveryKey", TevraLoadOptions, kOptionsSection,
      "Auto Done=300\nAuto Start=257\nStart Poll=5\n",
      0, { 9, 8, 7, 6, 5, 4, 3, 300, 257, 5 } },
    { "OptionsNoFile", TevraLoadOptions, nullptr, "",
      StatusLoadFailed, { 9, 8, 7, 6, 5, 4, 3, 11, 12, 13 } },
    { "OptionsNoSection", TevraLoadOptions, kPageSection,
      "Auto Done=300\nAuto Start=257\nStart Poll=5\n",
      StatusLoadFailed, { 9, 8, 7, 6, 5, 4, 3, 11, 12, 13 } },
    // What was read before the gap stays; nothing falls back to a default.
    { "OptionsStartPollMissing", TevraLoadOptions, kOptionsSection,
      "Auto Done=300\nAuto Start=257\n",
      StatusLoadFailed, { 9, 8, 7, 6, 5, 4, 3, 300, 257, 13 } },
    { "OptionsAutoStartMissing", TevraLoadOptions, kOptionsSection,
      "Auto Done=300\nStart Poll=5\n",
      StatusLoadFailed, { 9, 8, 7, 6, 5, 4, 3, 300, 12, 13 } },
    { "OptionsAutoDoneEmpty", TevraLoadOptions, kOptionsSection,
      "Auto Done=\nAuto Start=257\nStart Poll=5\n",
      StatusLoadFailed, { 9, 8, 7, 6, 5, 4, 3, 11, 12, 13 } },
    { "OptionsMissingMarkerIsMissing", TevraLoadOptions, kOptionsSection,
      "Auto Done=300\nAuto Start=257\nStart Poll=!@def@!\n",
      StatusLoadFailed, { 9, 8, 7, 6, 5, 4, 3, 300, 257, 13 } },
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class IniLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(IniLoad, AppliesTheMissingKeyRules)
{
    const LoadCase& c = GetParam();
    TempIni ini;
    ini.Craft(c.section, c.lines);
    Job job;
    job.SetAll(kBefore);
    job.host.Set(TevraTagStatus, 0x5A5A);

    EXPECT_EQ(c.want, c.load(job, ini.Path(), nullptr));
    EXPECT_THAT(job.All(), ElementsAreArray(c.after));
    job.ExpectUntold();
}

INSTANTIATE_TEST_SUITE_P(All, IniLoad, testing::ValuesIn(kLoads),
    [](const auto& i) { return std::string(i.param.name); });

// A loaded position must be one the sheet numbering can reach; any other
// is treated as a file without a page state: reset to sheet 1, the keys after
// the position left unread, and the load fails.
struct PositionCase {
    const char* name;
    LONG page, stop, next;
    const char* mode;   // value of "Tevra Mode"; null: no such key
    bool loads;
};
const PositionCase kPositions[] = {
    // name                   page       stop        next     mode   loads
    { "FirstFront",           1,         0,          1,       "0",   true },
    { "FrontOfLaterStack",    6,         -5,         6,       "0",   true },
    { "FrontBeforeItsStack",  2,         -5,         6,       "0",   false },
    { "PageZero",             0,         -3,         5,       "0",   false },
    { "PageZeroAtStopMode2",  0,         0,          4,       "2",   true },
    { "AtStopMode2",          -5,        -5,         9,       "2",   true },
    { "AtStopOtherMode",      -5,        -5,         9,       "3",   false },
    { "AtStopModeMissing",    0,         0,          4,       nullptr, false },
    { "StopAboveZero",        3,         1,          3,       "0",   false },
    { "FirstBackOfTurnover",  -7,        -5,         8,       "0",   true },
    { "DuplexBackOfNext",     -8,        -5,         8,       "0",   true },
    { "BackOfUnreachedSheet", -9,        -5,         8,       "0",   false },
    { "BackPastStackEnd",     -2,        -5,         8,       "0",   false },
    { "NextZero",             1,         0,          0,       "0",   false },
    { "NextNegative",         -1,        0,          -3,      "0",   false },
    // 1 - Stop and -Page of these overflow 32 bits.
    { "FrontFarBeforeStack",  INT_MAX,   INT_MIN,    1,       "0",   false },
    { "MostNegativeBack",     INT_MIN,   0,          INT_MAX, "0",   false },
    { "BackOfLastSheet",      -INT_MAX,  0,          INT_MAX, "1",   true },
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class IniPosition : public testing::TestWithParam<PositionCase> {};

TEST_P(IniPosition, OnlyAReachablePositionLoads)
{
    const PositionCase& c = GetParam();
    std::ostringstream lines;
    lines << "Tevra Page=" << c.page << "\nTevra Stop=" << c.stop << "\nTevra Next=" << c.next
          << "\nTevra Front=2\n";
    if (c.mode) lines << "Tevra Mode=" << c.mode << "\n";
    lines << "Tevra Batch=12\nTevra Scanahead=1\n";
    TempIni ini;
    ini.Craft(kPageSection, lines.str().c_str());
    Job job;
    job.SetAll(kBefore);
    job.host.Set(TevraTagStatus, 0x5A5A);

    EXPECT_EQ(c.loads ? 0 : StatusLoadFailed, TevraPageLoadState(job, ini.Path(), nullptr));
    std::vector<LONG> after = job.All();
    if (c.loads) {
        LONG mode = c.mode ? std::stol(c.mode) : 0;
        const LONG want[] = { c.page, c.stop, c.next, c.mode ? 2 : 0, mode, 12, 1, 11, 12, 13 };
        EXPECT_THAT(after, ElementsAreArray(want));
    } else {
        const LONG want[] = { 1, 0, 1, 6, 5, 4, 3, 11, 12, 13 };
        EXPECT_THAT(after, ElementsAreArray(want));
    }
    job.ExpectUntold();
}

INSTANTIATE_TEST_SUITE_P(All, IniPosition, testing::ValuesIn(kPositions),
    [](const auto& i) { return std::string(i.param.name); });

// A batch a separator opened on a turnover stack waits for the backs pass
// of the sheets before it; "Tevra Pendingbatch" holds its first sheet while
// it waits and is absent otherwise, so files saved with none waiting are
// as they always were.  Each file is loaded into a job with a batch of its
// own waiting, and that job is saved back into the same file.
const char kPendingKey[] = "Tevra Pendingbatch";
const char kBacksPass[] = "Tevra Page=-2\nTevra Stop=0\nTevra Next=3\nTevra Front=0\nTevra Mode=0\n";
const char kAtSeparator[] = "Tevra Page=3\nTevra Stop=0\nTevra Next=3\nTevra Front=0\nTevra Mode=0\n";
const char kRestingAtStop[] = "Tevra Page=0\nTevra Stop=0\nTevra Next=4\nTevra Front=0\nTevra Mode=2\n";

struct WaitingCase {
    const char* name;
    const char* position;
    const char* waiting;    // value of "Tevra Pendingbatch"; null: no such key
    bool loads;             // false: -11 and the fresh job's position
    const char* saved;      // the key's value after the save; null: absent
};
const WaitingCase kWaiting[] = {
    // name             position         waiting        loads  saved
    { "BacksPass",      kBacksPass,      "4",           true,  "4" },
    { "Restarting",     kBacksPass,      "1",           true,  "1" },
    { "AtSeparator",    kAtSeparator,    "4",           true,  "4" },
    { "LastSheet",      kBacksPass,      "2147483647",  true,  "2147483647" },
    { "Missing",        kBacksPass,      nullptr,       true,  nullptr },
    { "Zero",           kBacksPass,      "0",           true,  nullptr },
    { "Empty",          kBacksPass,      "",            true,  nullptr },
    { "MissingMarker",  kBacksPass,      "!@def@!",     true,  nullptr },
    { "Text",           kBacksPass,      "none",        true,  nullptr },
    // A batch cannot begin at a back, and one waiting begins as soon as its
    // backs pass reaches Stop.
    { "Negative",       kBacksPass,      "-4",          false, nullptr },
    { "RestingAtStop",  kRestingAtStop,  "5",           false, nullptr },
};

void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.name; }

class IniWaitingBatch : public testing::TestWithParam<WaitingCase> {};

TEST_P(IniWaitingBatch, LoadsAndSavesWithThePosition)
{
    const WaitingCase& c = GetParam();
    TempIni before;
    before.Craft(kPageSection, "Tevra Page=-5\nTevra Stop=-2\nTevra Next=7\nTevra Mode=0\nTevra Pendingbatch=9\n");
    Job job;
    ASSERT_EQ(0, TevraPageLoadState(job, before.Path(), nullptr));

    std::string lines = std::string(c.position) + "Tevra Batch=2\nTevra Scanahead=0\n";
    if (c.waiting) lines += std::string(kPendingKey) + "=" + c.waiting + "\n";
    TempIni ini;
    ini.Craft(kPageSection, lines.c_str());
    job.host.Set(TevraTagStatus, 0x5A5A);
    EXPECT_EQ(c.loads ? 0 : StatusLoadFailed, TevraPageLoadState(job, ini.Path(), nullptr));
    if (!c.loads) {
        const LONG fresh[] = { 1, 0, 1 };
        const LONG got[] = { job.host.Get(TevraTagPage), job.host.Get(TevraTagStop), job.host.Get(TevraTagNext) };
        EXPECT_THAT(got, ElementsAreArray(fresh));
    }
    job.ExpectUntold();

    ASSERT_EQ(0, TevraPageSaveState(job, ini.Path(), nullptr));
    std::vector<std::string> keys, wantKeys;
    std::string saved;
    for (const Entry& e : EntriesOf(ini.Read())) {
        keys.push_back(e.key);
        if (e.key == kPendingKey) saved = e.value;
    }
    for (size_t i = 0; i < kPageKeyCount; ++i) wantKeys.push_back(kKeys[i].key);
    if (c.saved) wantKeys.push_back(kPendingKey);
    EXPECT_THAT(keys, ElementsAreArray(wantKeys)) << ini.Read();
    if (c.saved) {
        EXPECT_EQ(c.saved, saved);
    }
}

INSTANTIATE_TEST_SUITE_P(All, IniWaitingBatch, testing::ValuesIn(kWaiting),
    [](const auto& i) { return std::string(i.param.name); });

// The operator stops at the turnover of a stack that held separators and
// the program exits; the next run loads the page state into a fresh job and
// scans the backs, each under its own front's batch, then whatever a
// stopping separator left in the feeder, in the new batch.
TEST(IniResume, StoppedAtTheTurnoverAfterASeparator)
{
    struct ResumeRow { int32_t detect; bool scanAhead; std::vector<int> separators; };
    const ResumeRow kRows[] = {
        // detect  scan-ahead  separators
        { 1,       false,      {3} },
        { 3,       true,       {3} },
        { 4,       false,      {5} },
        { 1,       true,       {2, 6} },
    };
    for (const ResumeRow& row : kRows) {
        for (int32_t options : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "separator mode " << row.detect << " at sheet "
                         << row.separators[0] << (options ? ", numbering runs on" : ""));
            JobPlan plan;
            plan.batchDetect = row.detect;
            plan.batchOptions = options;
            plan.scanAhead = row.scanAhead;
            plan.stacks = { simscan::Sheets(1, 8, row.separators) };
            simscan::Scanner scanner;
            SimHost host(scanner, plan);
            host.stopAtTurnover = true;
            ASSERT_EQ(TevraStop, host.Run(200).last);
            ASSERT_FALSE(host.stopAtTurnover) << "the job never reached the turnover";

            TempIni ini;
            ASSERT_EQ(0, TevraPageSaveState(host.Job(), ini.Path(), nullptr));
            host.NewJob();
            ASSERT_EQ(0, TevraPageLoadState(host.Job(), ini.Path(), nullptr));
            SimHost::Outcome out = host.Run(200);
            EXPECT_FALSE(out.runaway);
            EXPECT_EQ(TevraStop, out.last);
            EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
            EXPECT_THAT(host.errors, IsEmpty());
            EXPECT_EQ(1 + static_cast<LONG>(row.separators.size()), host.Get(TevraTagBatch));
        }
    }
}

// A stack that a separator opens at its first sheet, stopped at its
// turnover and resumed by a fresh job loaded from the page state.  The
// operator's Rescan of that stack, after a double feed on either pass, must
// file every side under its own batch and number: the separator is met again
// on a rescan of the fronts and opens the batch it opened before, and its
// back, left in the turned stack, is asked for under its front's number.
TEST(IniResume, RescanOfAStackASeparatorOpened)
{
    struct RescanRow {
        const char* name;
        std::vector<std::vector<simscan::Sheet>> stacks;
        int doubleFeedAt;
        std::vector<int32_t> reports;
        bool onFront = false;   // the double feed is on the fronts pass
    };
    const RescanRow kRows[] = {
        // name                 stacks                                                double feed  reports
        { "DoubleFeedOnBacks",  { simscan::Sheets(1, 6, {1}) },                       4,           {StatusMissingPages} },
        { "SecondStack",        { simscan::Sheets(1, 2), simscan::Sheets(3, 5, {3}) }, 5,          {StatusMissingPages} },
        // No double feed: the separator's back is part of the backs pass.
        { "SeparatorLeftIn",    { simscan::Sheets(1, 6, {1}) },                       0,           {} },
        { "LeftInSecondStack",  { simscan::Sheets(1, 2), simscan::Sheets(3, 5, {3}) }, 0,          {} },
        { "DoubleFeedOnFronts", { simscan::Sheets(1, 6, {1}) },                       3,           {StatusExtraPages}, true },
    };
    for (const RescanRow& row : kRows) {
        for (int32_t options : {0, 1}) {
            SCOPED_TRACE(testing::Message() << row.name << (options ? ", numbering runs on" : ""));
            JobPlan plan;
            plan.batchDetect = 1;
            plan.batchOptions = options;
            plan.stacks = row.stacks;
            simscan::Scanner scanner;
            if (row.doubleFeedAt) scanner.DoubleFeedAt(row.doubleFeedAt, !row.onFront);
            SimHost host(scanner, plan);
            // The operator stops at the turnover of the stack the separator opened.
            host.beforePrepare = [&host](int) {
                if (host.Get(TevraTagBatch) == 2 && host.Get(TevraTagPage) > 0) host.stopAtTurnover = true;
            };
            ASSERT_EQ(TevraStop, host.Run(200).last);
            ASSERT_FALSE(host.stopAtTurnover) << "the job never reached the turnover";

            TempIni ini;
            ASSERT_EQ(0, TevraPageSaveState(host.Job(), ini.Path(), nullptr));
            host.NewJob();
            host.beforePrepare = nullptr;
            ASSERT_EQ(0, TevraPageLoadState(host.Job(), ini.Path(), nullptr));
            SimHost::Outcome out = host.Run(200);
            EXPECT_FALSE(out.runaway);
            EXPECT_EQ(TevraStop, out.last);
            EXPECT_THAT(host.Check(SimHost::Expected(plan)), IsEmpty());
            EXPECT_THAT(host.errors, ElementsAreArray(row.reports));
            EXPECT_EQ(2, host.Get(TevraTagBatch));
        }
    }
}

// "Tevra Separatorsheet" and "Tevra Separatorbatch", written by the version
// before the stack's separator table, still load (a back is no place for a
// separator) and are never written again.  Each file is loaded and saved
// back into itself.
TEST(IniResume, SeparatorKeys)
{
    struct KeysRow { const char* name; const char* lines; bool loads; const char* saved; };
    const KeysRow kRows[] = {
        // name          separator lines                                           loads  saved
        { "Both",        "Tevra Separatorsheet=3\nTevra Separatorbatch=4\n",    true,  "" },
        { "Neither",     "",                                                      true,  "" },
        { "NoBatch",     "Tevra Separatorsheet=3\n",                             true,  "" },
        { "NoSheet",     "Tevra Separatorbatch=4\n",                             true,  "" },
        { "SheetZero",   "Tevra Separatorsheet=0\nTevra Separatorbatch=4\n",    true,  "" },
        { "Back",        "Tevra Separatorsheet=-3\nTevra Separatorbatch=4\n",   false, "" },
    };
    for (const KeysRow& row : kRows) {
        SCOPED_TRACE(row.name);
        TempIni ini;
        ini.Craft(kPageSection, (std::string(kBacksPass) + "Tevra Batch=4\nTevra Scanahead=0\n" + row.lines).c_str());
        Job job;
        job.host.Set(TevraTagStatus, 0x5A5A);
        EXPECT_EQ(row.loads ? 0 : StatusLoadFailed, TevraPageLoadState(job, ini.Path(), nullptr));
        job.ExpectUntold();
        ASSERT_EQ(0, TevraPageSaveState(job, ini.Path(), nullptr));
        std::string saved;
        for (const Entry& e : EntriesOf(ini.Read()))
            if (e.key == "Tevra Separatorsheet" || e.key == "Tevra Separatorbatch") saved += (saved.empty() ? "" : " ") + e.value;
        EXPECT_EQ(row.saved, saved) << ini.Read();
    }
}

// The table of a turned stack's separators: a file holding one a fronts pass
// can leave loads, and a save writes it back key for key; one no stack can
// have loads as a file without a page state.  Each file holds a stack from
// sheet 1 with a separator on sheet 5 of batch 1 and two sheets after it in
// batch 2, turned over.
TEST(IniResume, SeparatorTable)
{
    const std::string kTurned =
        "Tevra Front=0\nTevra Mode=0\nTevra Scanahead=0\nTevra Separators=1\n"
        "Tevra Stackturned=1\nTevra Stackbatch=2\nTevra Stackstop=0\nTevra Stacknext=3\n";
    const std::string kRow = "Tevra Separator 1 Batch=1\nTevra Separator 1 Sheet=5\n"
                             "Tevra Separator 1 First=1\nTevra Separator 1 Flags=1\n";
    const std::string kTop = "Tevra Page=-1\nTevra Stop=0\nTevra Next=3\nTevra Batch=2\nTevra Separatorsleft=1\n";
    const std::string kInside = "Tevra Page=-4\nTevra Stop=0\nTevra Next=5\nTevra Batch=1\nTevra Separatorsleft=0\n";
    struct TableRow { const char* name; std::string lines; bool loads; };
    const TableRow kRows[] = {
        { "InTheTop",            kTop + kTurned + kRow,                                   true },
        { "InAnEarlierBatch",    kInside + kTurned + kRow,                                true },
        { "BeforeTheTurnover",   "Tevra Page=3\nTevra Stop=0\nTevra Next=3\nTevra Batch=2\n"
                                 "Tevra Front=0\nTevra Mode=0\nTevra Scanahead=0\n"
                                 "Tevra Separators=1\nTevra Separatorsleft=1\n" + kRow,  true },
        { "AtTheEarlierBack",    "Tevra Page=0\nTevra Stop=0\nTevra Next=1\nTevra Batch=2\n"
                                 "Tevra Front=0\nTevra Mode=0\nTevra Scanahead=0\n"
                                 "Tevra Separators=1\nTevra Separatorsleft=1\n" + kRow,  true },
        { "RowMissing",          kTop + kTurned + "Tevra Separator 1 Batch=1\nTevra Separator 1 Sheet=5\n", false },
        { "CountNegative",       kTop + "Tevra Separators=-1\n",                          false },
        { "SeparatorBeforeItsPart", kTop + kTurned + "Tevra Separator 1 Batch=1\nTevra Separator 1 Sheet=5\n"
                                 "Tevra Separator 1 First=6\nTevra Separator 1 Flags=1\n", false },
        { "UnknownFlags",        kTop + kTurned + "Tevra Separator 1 Batch=1\nTevra Separator 1 Sheet=5\n"
                                 "Tevra Separator 1 First=1\nTevra Separator 1 Flags=4\n", false },
        { "LeftPastCount",       "Tevra Page=-1\nTevra Stop=0\nTevra Next=3\nTevra Batch=2\nTevra Separatorsleft=2\n"
                                 + kTurned + kRow,                                         false },
        { "InsideNotTurned",     kInside + "Tevra Separators=1\n" + kRow,                  false },
        { "InsideOtherBatch",    "Tevra Page=-4\nTevra Stop=0\nTevra Next=5\nTevra Batch=2\nTevra Separatorsleft=0\n"
                                 + kTurned + kRow,                                         false },
        { "TopNotAfterIt",       "Tevra Page=-1\nTevra Stop=-3\nTevra Next=5\nTevra Batch=2\nTevra Separatorsleft=1\n"
                                 "Tevra Front=0\nTevra Mode=0\nTevra Separators=1\n" + kRow, false },
    };
    for (const TableRow& row : kRows) {
        SCOPED_TRACE(row.name);
        TempIni ini;
        ini.Craft(kPageSection, row.lines.c_str());
        Job job;
        job.host.Set(TevraTagStatus, 0x5A5A);
        EXPECT_EQ(row.loads ? 0 : StatusLoadFailed, TevraPageLoadState(job, ini.Path(), nullptr));
        job.ExpectUntold();
        if (!row.loads) {
            const LONG fresh[] = { 1, 0, 1 };
            const LONG got[] = { job.host.Get(TevraTagPage), job.host.Get(TevraTagStop), job.host.Get(TevraTagNext) };
            EXPECT_THAT(got, ElementsAreArray(fresh));
            continue;
        }
        std::vector<Entry> before = EntriesOf(ini.Read());
        TempIni again;
        ASSERT_EQ(0, TevraPageSaveState(job, again.Path(), nullptr));
        std::vector<std::string> want, got;
        for (const Entry& e : before) want.push_back(e.key + "=" + e.value);
        for (const Entry& e : EntriesOf(again.Read())) got.push_back(e.key + "=" + e.value);
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_THAT(got, ElementsAreArray(want));
    }
}

// A save with fewer separators than the file held removes the rows past
// the table's end, and a save with none leaves the file as it always was.
TEST(IniResume, SeparatorTableShrinks)
{
    TempIni ini;
    ini.Craft(kPageSection, "Tevra Page=3\nTevra Stop=0\nTevra Next=3\nTevra Batch=3\n"
                            "Tevra Separators=2\nTevra Separatorsleft=2\n"
                            "Tevra Separator 1 Batch=1\nTevra Separator 1 Sheet=2\n"
                            "Tevra Separator 1 First=1\nTevra Separator 1 Flags=1\n"
                            "Tevra Separator 2 Batch=2\nTevra Separator 2 Sheet=4\n"
                            "Tevra Separator 2 First=1\nTevra Separator 2 Flags=1\n");
    Job job;
    ASSERT_EQ(0, TevraPageLoadState(job, ini.Path(), nullptr));
    TempIni other;
    other.Craft(kPageSection, "Tevra Page=1\nTevra Stop=0\nTevra Next=1\n");
    Job fresh;
    ASSERT_EQ(0, TevraPageLoadState(fresh, other.Path(), nullptr));
    ASSERT_EQ(0, TevraPageSaveState(fresh, ini.Path(), nullptr));
    for (const Entry& e : EntriesOf(ini.Read())) EXPECT_EQ(std::string::npos, e.key.find("Separator")) << e.key;
}

// A job holding a stack's separators loads a file without a position: the
// load fails, the job starts as a fresh one with no separators, and its own
// table is released once, with the job.
TEST(IniResume, FailedLoadDropsTheSeparators)
{
    TempIni table, broken;
    table.Craft(kPageSection, "Tevra Page=3\nTevra Stop=0\nTevra Next=3\nTevra Batch=2\n"
                              "Tevra Separators=1\nTevra Separatorsleft=1\n"
                              "Tevra Separator 1 Batch=1\nTevra Separator 1 Sheet=5\n"
                              "Tevra Separator 1 First=1\nTevra Separator 1 Flags=1\n");
    broken.Craft(kPageSection, "Tevra Stop=0\nTevra Next=3\n");
    for (int round = 0; round < 3; ++round) {
        Job job;
        ASSERT_EQ(0, TevraPageLoadState(job, table.Path(), nullptr));
        EXPECT_EQ(StatusLoadFailed, TevraPageLoadState(job, broken.Path(), nullptr));
        TempIni saved;
        ASSERT_EQ(0, TevraPageSaveState(job, saved.Path(), nullptr));
        for (const Entry& e : EntriesOf(saved.Read())) EXPECT_EQ(std::string::npos, e.key.find("Separator")) << e.key;
        ASSERT_EQ(0, TevraPageLoadState(job, table.Path(), nullptr));
        EXPECT_EQ(0, TevraSetDefault(job));
    }
}

// Files no host wrote: very long lines and section names, values past any
// 32-bit number, keys without values, options at the extremes.
const std::string kLongValue = "Tevra Page=" + std::string(200000, '9') + "\nTevra Stop=0\nTevra Next=1\n";
const std::string kLongSection = "[" + std::string(100000, 'S') + "]\nTevra Page=5\nTevra Stop=0\nTevra Next=5\n"
                                 "[Tevra Page State]\nTevra Page=3\nTevra Stop=0\nTevra Next=3\n";
const LoadCase kHostileLoads[] = {
    // Only the first eleven characters of a value are read: 99999999999 in
    // 32 bits.
    { "VeryLongValue", TevraPageLoadState, kPageSection, kLongValue.c_str(),
      0, { 1215752191, 0, 1, 0, 0, 4, 3, 11, 12, 13 } },
    { "PastAnyNumber", TevraPageLoadState, kPageSection,
      "Tevra Page=-99999999999999999999\nTevra Stop=99999999999\nTevra Next=1\n",
      StatusLoadFailed, { 1, 0, 1, 6, 5, 4, 3, 11, 12, 13 } },
    { "KeyWithoutValue", TevraPageLoadState, kPageSection,
      "Tevra Page\nTevra Stop=0\nTevra Next=1\n",
      StatusLoadFailed, { 1, 0, 1, 6, 5, 4, 3, 11, 12, 13 } },
    { "SpacesAndCase", TevraPageLoadState, "tevra PAGE state",
      "  TEVRA PAGE =  4  \nTevra Stop=-3\nTevra Next=4\n",
      0, { 4, -3, 4, 0, 0, 4, 3, 11, 12, 13 } },
    { "OptionsAtTheExtremes", TevraLoadOptions, kOptionsSection,
      "Auto Done=2147483647\nAuto Start=-2147483648\nStart Poll=99999999999\n",
      0, { 9, 8, 7, 6, 5, 4, 3, INT_MAX, INT_MIN, 1215752191 } },
};

INSTANTIATE_TEST_SUITE_P(Hostile, IniLoad, testing::ValuesIn(kHostileLoads),
    [](const auto& i) { return std::string(i.param.name); });

// A long section name in front of the real section, and a file of binary
// bytes that is no INI file at all.
TEST(IniHostile, LongSectionAndBinaryFile)
{
    TempIni ini;
    ini.Write(kLongSection);
    Job job;
    ASSERT_EQ(0, TevraPageLoadState(job, ini.Path(), nullptr));
    EXPECT_EQ(3, job.host.Get(TevraTagPage));
    EXPECT_EQ(3, job.host.Get(TevraTagNext));

    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
    std::ofstream(ini.Path(), std::ios::binary | std::ios::trunc) << bytes;
    job.host.Set(TevraTagPage, 9);
    EXPECT_EQ(StatusLoadFailed, TevraPageLoadState(job, ini.Path(), nullptr));
    EXPECT_EQ(1, job.host.Get(TevraTagPage));
    EXPECT_EQ(StatusLoadFailed, TevraLoadOptions(job, ini.Path(), nullptr));
}

// How a value's text becomes a number, seen through "Tevra Batch": no rule of
// the sheet numbering stands between its text and the field.
TEST(IniNumbers, ValuesReadAsDecimals)
{
    struct NumberRow { const char* text; LONG want; };
    const NumberRow kNumbers[] = {
        // text            value
        { "12",            12 },
        { "  -12",         -12 },       // the profile service or the parser skips the spaces
        { "--5",           5 },
        { "---5",          -5 },
        { "12abc",         12 },
        { "abc",           0 },
        { "+7",            0 },         // "+" is no sign
        { "- 5",           0 },
        { "5-3",           5 },
        { "007",           7 },
        { "-0",            0 },
        { "-2147483648",   INT_MIN },
        { "2147483647",    INT_MAX },
        { "2147483648",    INT_MIN },   // 32-bit arithmetic wraps
        { "4294967297",    1 },
        { "-4294967295",   1 },
    };
    for (const NumberRow& row : kNumbers) {
        SCOPED_TRACE(row.text);
        TempIni ini;
        ini.Write(std::string("[Tevra Page State]\nTevra Page=1\nTevra Stop=0\nTevra Next=1\nTevra Batch=") + row.text + "\n");
        Job job;
        ASSERT_EQ(0, TevraPageLoadState(job, ini.Path(), nullptr));
        EXPECT_EQ(row.want, job.host.Get(TevraTagBatch));
    }
}

// Where a file cannot be written, both saves fail and say so, at the first
// key: nothing reaches the file and the job is not told.
TEST(IniSave, UnwritableFileFails)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    const std::string noDir = std::string(dir) + "tevra-no-such-dir\\state.ini";
    // Held open with no sharing, as another program might hold it.
    TempIni locked;
    locked.Write("[Host]\nName=x\n");
    HANDLE lock = CreateFileA(locked.Path(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);

    struct Place { const char* name; std::string path; };
    const Place kPlaces[] = {
        { "MissingDirectory", noDir },
        { "LockedFile",       locked.Path() },
        { "Directory",        dir },
    };
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        Job job;
        job.host.Set(TevraTagStatus, 0x5A5A);
        EXPECT_EQ(StatusSaveFailed, TevraPageSaveState(job, place.path.c_str(), nullptr));
        EXPECT_EQ(StatusSaveFailed, TevraSaveOptions(job, place.path.c_str(), nullptr));
        job.ExpectUntold();
    }
    CloseHandle(lock);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(noDir.c_str()));
    EXPECT_EQ("[Host]\r\nName=x\r\n", locked.Read());
}

// No job, or no file name: refused before any file is touched.  The profile
// service would take a null file name to mean the system's WIN.INI.
TEST(IniRefuses, NullJobOrFileName)
{
    TempIni ini;
    ini.Remove();
    Job job;
    job.host.Set(TevraTagPage, 7);
    job.host.Set(TevraTagAutoDone, 9);

    struct Call { const char* name; LONG got; };
    const Call kCalls[] = {
        { "LoadStateNoJob",   TevraPageLoadState(nullptr, ini.Path(), nullptr) },
        { "SaveStateNoJob",   TevraPageSaveState(nullptr, ini.Path(), nullptr) },
        { "LoadOptionsNoJob", TevraLoadOptions(nullptr, ini.Path(), nullptr) },
        { "SaveOptionsNoJob", TevraSaveOptions(nullptr, ini.Path(), kOptionsSection) },
        { "LoadStateNoFile",  TevraPageLoadState(job, nullptr, nullptr) },
        { "SaveStateNoFile",  TevraPageSaveState(job, nullptr, nullptr) },
        { "LoadOptionsNoFile", TevraLoadOptions(job, nullptr, nullptr) },
        { "SaveOptionsNoFile", TevraSaveOptions(job, nullptr, nullptr) },
    };
    for (const Call& call : kCalls) EXPECT_EQ(StatusInvalidParameter, call.got) << call.name;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(ini.Path()));
    EXPECT_EQ(7, job.host.Get(TevraTagPage));
    EXPECT_EQ(9, job.host.Get(TevraTagAutoDone));

    char win[MAX_PATH];
    GetWindowsDirectoryA(win, sizeof win);
    char found[16];
    EXPECT_EQ(0u, GetPrivateProfileStringA(kPageSection, "Tevra Page", "", found, sizeof found,
                                           (std::string(win) + "\\win.ini").c_str()));
}

// A name of `length` characters for a file of the temp directory: steps
// into a folder and back out ("name\..\", which need not exist) fill it up,
// and the file's own name takes up what is left.  `file` gets the short name
// of that file.
std::string NameOfLength(size_t length, std::string* file = nullptr)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    const std::string leaf = "tevra-long-" + std::to_string(GetCurrentProcessId());
    const std::string away = std::string(200, 'd') + "\\..\\";
    std::string name = dir;
    while (name.size() + away.size() + leaf.size() + 5 <= length) name += away;
    while (name.size() + 2 + leaf.size() + 5 <= length) name += ".\\";
    std::string own = leaf + std::string(length - name.size() - leaf.size() - 4, 'x') + ".ini";
    if (file) *file = std::string(dir) + own;
    return name + own;
}

// The profile functions take names of at most 32,766 characters; a longer
// file name made them crash or write into WIN.INI, and a longer section name
// came back as other text.  Such names are refused as the null name is.
TEST(IniRefuses, NamesTooLongForTheProfileFunctions)
{
    std::string file;
    const std::string longest = NameOfLength(32766, &file);
    const std::string longer = NameOfLength(32767);
    const std::string huge = NameOfLength(70000);
    const std::string sectionLongest(32766, 's');
    const std::string sectionLonger(32767, 's');
    ASSERT_EQ(32766u, longest.size());
    ASSERT_EQ(32767u, longer.size());

    Job job;
    job.host.Set(TevraTagPage, 7);
    job.host.Set(TevraTagNext, 7);
    job.host.Set(TevraTagStatus, 0x5A5A);
    struct Call { const char* name; std::function<LONG()> call; };
    const Call kRefused[] = {
        { "SaveStateLongFile",   [&] { return TevraPageSaveState(job, longer.c_str(), nullptr); } },
        { "SaveStateHugeFile",   [&] { return TevraPageSaveState(job, huge.c_str(), nullptr); } },
        { "SaveOptionsLongFile", [&] { return TevraSaveOptions(job, longer.c_str(), nullptr); } },
        { "LoadStateLongFile",   [&] { return TevraPageLoadState(job, longer.c_str(), nullptr); } },
        { "LoadOptionsLongFile", [&] { return TevraLoadOptions(job, huge.c_str(), nullptr); } },
        { "SaveStateLongSection",   [&] { return TevraPageSaveState(job, longest.c_str(), sectionLonger.c_str()); } },
        { "SaveOptionsLongSection", [&] { return TevraSaveOptions(job, longest.c_str(), sectionLonger.c_str()); } },
        { "LoadStateLongSection",   [&] { return TevraPageLoadState(job, longest.c_str(), sectionLonger.c_str()); } },
        { "LoadOptionsLongSection", [&] { return TevraLoadOptions(job, longest.c_str(), sectionLonger.c_str()); } },
    };
    for (const Call& c : kRefused) EXPECT_EQ(StatusInvalidParameter, c.call()) << c.name;
    EXPECT_EQ(7, job.host.Get(TevraTagPage));
    job.ExpectUntold();

    // The longest names they take still work, there and back.
    ASSERT_EQ(0, TevraPageSaveState(job, longest.c_str(), sectionLongest.c_str()));
    ASSERT_EQ(0, TevraSaveOptions(job, longest.c_str(), nullptr));
    Job loaded;
    EXPECT_EQ(0, TevraPageLoadState(loaded, file.c_str(), sectionLongest.c_str()));
    EXPECT_EQ(0, TevraLoadOptions(loaded, longest.c_str(), nullptr));
    EXPECT_EQ(7, loaded.host.Get(TevraTagPage));
    DeleteFileA(file.c_str());

    char win[MAX_PATH];
    GetWindowsDirectoryA(win, sizeof win);
    char found[16];
    EXPECT_EQ(0u, GetPrivateProfileStringA(kPageSection, "Tevra Page", "", found, sizeof found,
                                           (std::string(win) + "\\win.ini").c_str()));
}

}  // namespace
