// The page state and options files through the host's eyes: what a save
// writes, what a load gives back, the rules for keys that are missing, and
// how values are read as numbers.  Every test works on a real file of its own
// in the Wine temp directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "fakedriver.h"
#include "host.h"
#include "tevra.h"

namespace {

using testing::ElementsAreArray;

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
    { "Zeros",
      { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
      { "0", "0", "0", "0", "0", "0", "0", "0", "0", "0" } },
    // Ten digits and the most negative value need every byte of a 32-bit
    // decimal: a read cut to nine characters would lose them.
    { "Extremes",
      { INT_MIN, INT_MAX, 1234567890, -1000000000, -999999999, 2147483646, INT_MIN + 1,
        INT_MAX, INT_MIN, 1000000000 },
      { "-2147483648", "2147483647", "1234567890", "-1000000000", "-999999999", "2147483646",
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
    saved.SetAll({ 12, 10, 13, 1, 2, 3, 0, 40, 0x105, 25 });
    ASSERT_EQ(0, TevraPageSaveState(saved, ini.Path(), kHostPage));
    ASSERT_EQ(0, TevraSaveOptions(saved, ini.Path(), kHostOptions));

    const char* const text[] = { "12", "10", "13", "1", "2", "3", "0", "40", "261", "25" };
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
      "Tevra Page=-3\nTevra Stop=2\nTevra Next=4\nTevra Front=1\nTevra Mode=2\n"
      "Tevra Batch=12\nTevra Scanahead=0\n",
      0, { -3, 2, 4, 1, 2, 12, 0, 11, 12, 13 } },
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
      "Tevra Page=20\nTevra Stop=19\nTevra Next=21\n",
      0, { 20, 19, 21, 0, 0, 4, 3, 11, 12, 13 } },
    { "StateModeMissingClearsFront", TevraPageLoadState, kPageSection,
      "Tevra Page=20\nTevra Stop=19\nTevra Next=21\nTevra Front=5\nTevra Batch=2\n",
      0, { 20, 19, 21, 0, 0, 2, 3, 11, 12, 13 } },
    { "StateFrontMissing", TevraPageLoadState, kPageSection,
      "Tevra Page=-20\nTevra Stop=19\nTevra Next=21\nTevra Mode=2\nTevra Scanahead=1\n",
      0, { -20, 19, 21, 0, 2, 4, 1, 11, 12, 13 } },
    { "StateMissingMarkerIsMissing", TevraPageLoadState, kPageSection,
      "Tevra Page=20\nTevra Stop=!@def@!\nTevra Next=21\n",
      StatusLoadFailed, { 1, 0, 1, 6, 5, 4, 3, 11, 12, 13 } },
    { "StateEmptyIsMissing", TevraPageLoadState, kPageSection,
      "Tevra Page=20\nTevra Stop=\nTevra Next=21\n",
      StatusLoadFailed, { 1, 0, 1, 6, 5, 4, 3, 11, 12, 13 } },
    { "StateEmptyOptionalKeys", TevraPageLoadState, kPageSection,
      "Tevra Page=20\nTevra Stop=19\nTevra Next=21\nTevra Front=1\nTevra Mode=\n"
      "Tevra Batch=!@def@!\nTevra Scanahead=\n",
      0, { 20, 19, 21, 0, 0, 4, 3, 11, 12, 13 } },
    // Only the marker itself means missing; a value that merely starts like
    // it is text that is not a number.
    { "StateMarkerPrefixIsAValue", TevraPageLoadState, kPageSection,
      "Tevra Page=!@def@!x\nTevra Stop=19\nTevra Next=21\n",
      0, { 0, 19, 21, 0, 0, 4, 3, 11, 12, 13 } },
    { "StateTextIsZero", TevraPageLoadState, kPageSection,
      "Tevra Page=abc\nTevra Stop=none\nTevra Next=21\nTevra Mode=two\n",
      0, { 0, 0, 21, 0, 0, 4, 3, 11, 12, 13 } },
    // Values cut to nine characters by earlier versions load as written.
    { "StateCutValuesOfOldFiles", TevraPageLoadState, kPageSection,
      "Tevra Page=-21474836\nTevra Stop=123456789\nTevra Next=214748364\n"
      "Tevra Front=1\nTevra Mode=1\nTevra Batch=-99999999\nTevra Scanahead=1\n",
      0, { -21474836, 123456789, 214748364, 1, 1, -99999999, 1, 11, 12, 13 } },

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

// How a value's text becomes a number, seen through "Tevra Page".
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
        ini.Write(std::string("[Tevra Page State]\nTevra Page=") + row.text + "\nTevra Stop=0\nTevra Next=1\n");
        Job job;
        ASSERT_EQ(0, TevraPageLoadState(job, ini.Path(), nullptr));
        EXPECT_EQ(row.want, job.host.Get(TevraTagPage));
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

}  // namespace
