// The job record through the host's eyes: creation, defaults, reset, start
// and release, and the rules of the tag interface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "fakedriver.h"
#include "host.h"
#include "pe.h"
#include "tevra.h"

namespace {

// The status comes back apart from the value, so a stored -1, the default of TevraTagPagesToScan,
// is not mistaken for a failed read. A failed read is recorded with its tag number, and the test
// goes on with whatever value came back.
LONG_PTR TagOf(TevraJob* job, LONG tag)
{
    LONG rc = 0;
    LONG_PTR value = ReadTag(job, tag, &rc);
    EXPECT_EQ(0, rc) << "tag " << tag;
    return value;
}

std::string TextOf(TevraJob* job, LONG tag)
{
    char text[300];
    // The fill holds no zero byte, so the terminator must come from TevraTagGet; a get that wrote
    // nothing could not pass for an empty text. Texts read through here must fit 300 bytes with
    // their terminator.
    memset(text, 0xCC, sizeof text);
    EXPECT_EQ(0, TevraTagGet(job, tag, text));
    return text;
}

// The numeric defaults every new or reset job reads; tags 7 and 12 depend on
// how the job came to be and are checked beside this table.
struct DefaultRow { LONG tag; LONG_PTR value; };
const DefaultRow kDefaults[] = {
    // tag                          default
    { TevraTagRunState,             0 },
    { TevraTagPagesToScan,          -1 },
    { TevraTagUseFeeder,            1 },
    { TevraTagPage,                 1 },
    { TevraTagStop,                 0 },
    { TevraTagNext,                 1 },
    { TevraTagDriverError,          0 },
    { TevraTagStatus,               0 },
    { TevraTagSheetDlgFn,           Word(&TevraSheetDlg) },
    { TevraTagErrorDlgFn,           Word(&TevraErrorDlg) },
    { TevraTagAutoDone,             0 },
    { TevraTagAutoStart,            0 },
    { TevraTagStartPoll,            0 },
    { TevraTagRescanFn,             0 },
    { TevraTagFront,                0 },
    { TevraTagMode,                 0 },
    { TevraTagHelpContext,          0 },
    { TevraTagBacksEnabled,         1 },
    { TevraTagPaperPresentEx,       0 },
    { TevraTagStackStarted,         0 },
    { TevraTagScanAhead,            -1 },
    { TevraTagBatch,                1 },
    { TevraTagPaperPresent,         0 },
    { TevraTagBatchOptions,         0 },
    { TevraTagFeederOptions,        0 },
    { TevraTagClientValue,          0 },
    { TevraTagRescanJobFn,          0 },
    { TevraTagBatchDetectEnabled,   1 },
};

// Driver and window are parameters because a created job keeps what it was given, while a new or
// reset job has a null driver and the focus window. The ASSERT below leaves only this helper; the
// calling test carries on.
void ExpectDefaults(TevraJob* job, DriverPipe* driver, HWND window)
{
    for (const DefaultRow& row : kDefaults) EXPECT_EQ(row.value, TagOf(job, row.tag)) << "tag " << row.tag;
    EXPECT_EQ(Word(driver), TagOf(job, TevraTagDriver));
    EXPECT_EQ(Word(window), TagOf(job, TevraTagParentWindow));
    EXPECT_EQ("", TextOf(job, TevraTagTitle));
    EXPECT_EQ("", TextOf(job, TevraTagHelpFile));
    // Unlike title and help file, which are copied into the caller's buffer, this tag answers with
    // the address of the job's own text area.
    const char* area = reinterpret_cast<const char*>(TagOf(job, TevraTagTextBuffer));
    ASSERT_NE(area, nullptr);
    EXPECT_STREQ("", area);
}

// A window with the keyboard focus, so "the focus window" is not just null.
class FocusWindow {
public:
    FocusWindow()
    {
        // Without WS_VISIBLE the window stays off the screen, yet it can still hold this thread's
        // keyboard focus.
        hwnd_ = CreateWindowA("STATIC", "focus", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50,
                              nullptr, nullptr, nullptr, nullptr);
        SetFocus(hwnd_);
    }
    ~FocusWindow() { DestroyWindow(hwnd_); }
    HWND Handle() const { return hwnd_; }
private:
    HWND hwnd_;
};

TEST(JobLifecycle, CreateJobKeepsDriverAndWindow)
{
    FakeDriver driver;
    // A made-up handle is enough here: the test only expects the same word back.
    HWND window = reinterpret_cast<HWND>(0x4321);
    TevraJob* job = TevraCreateJob(driver.Pipe(), window);
    ASSERT_NE(job, nullptr);
    ExpectDefaults(job, driver.Pipe(), window);
    EXPECT_EQ(0, TevraFreeJob(job));
}

TEST(JobLifecycle, CreateJobKeepsANullWindow)
{
    // With a real focus window present, a null parent that was kept can be told from one replaced
    // by the focus window.
    FocusWindow focus;
    TevraJob* job = TevraCreateJob(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(0, TagOf(job, TevraTagParentWindow));
    TevraFreeJob(job);
}

TEST(JobLifecycle, NewJobTakesTheFocusWindow)
{
    FocusWindow focus;
    // The defaults check below means something only if the focus really landed on this window.
    ASSERT_EQ(focus.Handle(), GetFocus());
    TevraJob* job = nullptr;
    ASSERT_EQ(0, TevraNewJob(&job));
    ASSERT_NE(job, nullptr);
    ExpectDefaults(job, nullptr, focus.Handle());
    TevraFreeJob(job);
}

TEST(JobLifecycle, OutOfMemory)
{
    // A junk pointer rather than null, so the check below proves that a failed TevraNewJob writes
    // null into the caller's variable.
    TevraJob* job = reinterpret_cast<TevraJob*>(0x5A5A);
    {
        LocalMemoryWatch failure;
        EXPECT_EQ(StatusNoMemory, TevraNewJob(&job));
        EXPECT_EQ(nullptr, job);
        EXPECT_EQ(nullptr, TevraCreateJob(nullptr, nullptr));
        // One attempt for each of the two calls: failed allocations are counted, and neither call
        // tries again.
        EXPECT_EQ(2, failure.Allocs());
    }
}

TEST(JobLifecycle, SetDefaultAfterUse)
{
    FakeDriver driver;
    FocusWindow focus;
    TevraJob* job = TevraCreateJob(driver.Pipe(), reinterpret_cast<HWND>(0x99));
    ASSERT_NE(job, nullptr);
    TevraStartJob(job);
    // 777 differs from every default in the table, so a field the reset missed would show. Run
    // state takes only 0 to 2 and is moved off its default by TevraStartJob instead. From here
    // until the reset the error callback tag holds 777, which is no function, so no call in
    // between may raise an error.
    for (const DefaultRow& row : kDefaults)
        if (row.tag != TevraTagRunState) TevraTagSet(job, row.tag, 777);
    TevraTagSet(job, TevraTagTitle, Word("Capture"));
    TevraTagSet(job, TevraTagHelpFile, Word("capture.hlp"));
    char* area = reinterpret_cast<char*>(TagOf(job, TevraTagTextBuffer));
    // The area is filled through its address because setting this tag is refused as unknown.
    lstrcpyA(area, "left over");

    EXPECT_EQ(0, TevraSetDefault(job));
    // The reset does not go back to what TevraCreateJob was given: the driver becomes null and the
    // window 0x99 gives way to the focus window, as for TevraNewJob.
    ExpectDefaults(job, nullptr, focus.Handle());
    // The area is emptied in place, so an address the host fetched before the reset still holds.
    EXPECT_EQ(area, reinterpret_cast<char*>(TagOf(job, TevraTagTextBuffer)));
    TevraFreeJob(job);
}

// A reset releases the texts it held: over many rounds the process's heap
// use does not grow with the texts.
TEST(JobLifecycle, SetDefaultReleasesTexts)
{
    TevraJob* job = TevraCreateJob(nullptr, nullptr);
    std::string big(4000, 'x');
    // Watching starts after the job exists, so the job's own allocation is not in the counts but
    // its release is.
    LocalMemoryWatch watch(LocalMemoryWatch::Unlimited);
    for (int i = 0; i < 100; ++i) {
        TevraTagSet(job, TevraTagTitle, Word(big.c_str()));
        TevraTagSet(job, TevraTagHelpFile, Word(big.c_str()));
        TevraSetDefault(job);
    }
    // 100 rounds of two texts make 200 allocations, which leaves none for the reset itself.
    EXPECT_EQ(200, watch.Allocs());
    EXPECT_EQ(200, watch.Frees());
    TevraFreeJob(job);
    // The last reset already released both texts, so freeing the job adds exactly one release: 200
    // + 1.
    EXPECT_EQ(201, watch.Frees());
}

TEST(JobLifecycle, StartAndAbortSetRunStateOnly)
{
    FakeDriver driver;
    Host host(driver);
    // Page 5 is not the default 1, so a start or abort that reset the page would show.
    host.Set(TevraTagPage, 5);
    EXPECT_EQ(0, TevraStartJob(host.Job()));
    EXPECT_EQ(0, TevraStartJob(host.Job()));
    EXPECT_EQ(1, host.Get(TevraTagRunState));
    // Back to 0 first, so that the 1 read after TevraPageAbort is that call's doing and not left
    // from the start.
    host.Set(TevraTagRunState, 0);
    EXPECT_EQ(0, TevraPageAbort(host.Job()));
    EXPECT_EQ(1, host.Get(TevraTagRunState));
    EXPECT_EQ(5, host.Get(TevraTagPage));
    EXPECT_TRUE(driver.Calls().empty());
    EXPECT_TRUE(host.errorStatuses.empty());
}

// ---- tags ------------------------------------------------------------------

// Every settable numeric tag stores the word as it comes and reads it back.
TEST(Tags, WordsAreStoredUnchecked)
{
    FakeDriver driver;
    Host host(driver);
    const LONG kValues[] = {0, 7, -1, 0x7FFFFFFF, (LONG)0x80000000};
    // Run state has a range check and its own test below. Tag 33 is the highest known one; 34 is
    // among the unknown tags further down.
    for (LONG tag = 2; tag <= 33; ++tag) {
        // The two text tags take the word as the address of a string, so 7 or -1 would be followed
        // as a pointer; the text area cannot be set at all.
        if (tag == TevraTagTitle || tag == TevraTagHelpFile || tag == TevraTagTextBuffer) continue;
        if (tag == TevraTagErrorDlgFn) continue;   // must stay callable for the unknown-tag path
        for (LONG v : kValues) {
            ASSERT_EQ(0, TevraTagSet(host.Job(), tag, v)) << "tag " << tag;
            EXPECT_EQ(v, TagOf(host.Job(), tag)) << "tag " << tag;
        }
    }
    EXPECT_TRUE(host.errorStatuses.empty());
}

struct RunStateCase { LONG value; LONG result; LONG stored; };
TEST(Tags, RunStateRange)
{
    // The rows run in order on one job: the third stores 2, and the three refused values after it
    // must leave that 2 in place.
    const RunStateCase kCases[] = {
        // value  result                  stored
        {  0,     0,                      0 },
        {  1,     0,                      1 },
        {  2,     0,                      2 },
        {  3,     StatusInvalidParameter, 2 },
        { -1,     StatusInvalidParameter, 2 },
        { (LONG)0x80000000, StatusInvalidParameter, 2 },
    };
    FakeDriver driver;
    Host host(driver);
    // A marker in the status field: a refused run state is told by the return value alone, with
    // neither the status changed nor the error callback called.
    host.Set(TevraTagStatus, 0x5A5A);
    for (const RunStateCase& c : kCases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.result, TevraTagSet(host.Job(), TevraTagRunState, c.value));
        EXPECT_EQ(c.stored, TagOf(host.Job(), TevraTagRunState));
    }
    EXPECT_EQ(0x5A5A, host.Get(TevraTagStatus));
    EXPECT_TRUE(host.errorStatuses.empty());
}

struct UnknownCase { const char* name; bool set; LONG tag; };
const UnknownCase kUnknown[] = {
    // name         set    tag
    { "SetZero",    true,  0 },
    { "SetTextArea",true,  TevraTagTextBuffer },
    { "Set34",      true,  34 },
    { "SetNegative",true,  -1 },
    { "GetZero",    false, 0 },
    { "Get34",      false, 34 },
    { "GetNegative",false, (LONG)0x80000001 },
};

class UnknownTag : public testing::TestWithParam<UnknownCase> {};
TEST_P(UnknownTag, GoesToTheErrorCallback)
{
    const UnknownCase& c = GetParam();
    FakeDriver driver;
    Host host(driver);
    // The callback's answer becomes the result of the tag call, so -77 coming back shows that the
    // callback was asked and obeyed.
    host.ErrorAnswers({-77});
    char* area = reinterpret_cast<char*>(host.Pointer(TevraTagTextBuffer));
    lstrcpyA(area, "kept");
    LONG out = 0x5A5A;
    LONG result = c.set ? TevraTagSet(host.Job(), c.tag, 99) : TevraTagGet(host.Job(), c.tag, &out);
    EXPECT_EQ(-77, result);
    EXPECT_THAT(host.errorStatuses, testing::ElementsAre(StatusUnknownTag));
    // A get of an unknown tag still writes 0 to the answer word; in the set rows the word is not
    // passed and keeps its marker.
    EXPECT_EQ(c.set ? 0x5A5A : 0, out);
    EXPECT_STREQ("kept", area);
    EXPECT_EQ(area, reinterpret_cast<char*>(host.Pointer(TevraTagTextBuffer)));
}
INSTANTIATE_TEST_SUITE_P(All, UnknownTag, testing::ValuesIn(kUnknown),
                         [](const auto& i) { return std::string(i.param.name); });

class TextTag : public testing::TestWithParam<LONG> {};
TEST_P(TextTag, IsAPrivateCopy)
{
    const LONG tag = GetParam();
    FakeDriver driver;
    Host host(driver);
    char text[32] = "first";
    ASSERT_EQ(0, TevraTagSet(host.Job(), tag, Word(text)));
    lstrcpyA(text, "changed");
    EXPECT_EQ("first", TextOf(host.Job(), tag));
    // 29 characters after 5: the new text must get room of its own size, not be squeezed into the
    // old copy's.
    ASSERT_EQ(0, TevraTagSet(host.Job(), tag, Word("second, longer than the first")));
    EXPECT_EQ("second, longer than the first", TextOf(host.Job(), tag));
    ASSERT_EQ(0, TevraTagSet(host.Job(), tag, Word("")));
    EXPECT_EQ("", TextOf(host.Job(), tag));
    ASSERT_EQ(0, TevraTagSet(host.Job(), tag, 0));   // null clears
    EXPECT_EQ("", TextOf(host.Job(), tag));
    EXPECT_TRUE(host.errorStatuses.empty());
}

TEST_P(TextTag, CopiesExactlyTheTextAndItsTerminator)
{
    const LONG tag = GetParam();
    FakeDriver driver;
    Host host(driver);
    ASSERT_EQ(0, TevraTagSet(host.Job(), tag, Word("abc")));
    char out[8];
    memset(out, 0xCC, sizeof out);
    ASSERT_EQ(0, TevraTagGet(host.Job(), tag, out));
    // Four bytes take in the terminator; the fifth must still hold the fill, so nothing is written
    // past the text.
    EXPECT_EQ(0, memcmp(out, "abc", 4));
    EXPECT_EQ('\xCC', out[4]);
}

TEST_P(TextTag, OutOfMemoryLeavesTheFieldEmpty)
{
    const LONG tag = GetParam();
    FakeDriver driver;
    Host host(driver);
    ASSERT_EQ(0, TevraTagSet(host.Job(), tag, Word("old")));
    host.ErrorAnswers({-6});
    {
        // Only the set runs while allocation fails; the old text was stored before and the field
        // is read back after.
        LocalMemoryWatch failure;
        EXPECT_EQ(-6, TevraTagSet(host.Job(), tag, Word("new")));
    }
    EXPECT_THAT(host.errorStatuses, testing::ElementsAre(StatusNoMemory));
    // Neither "old" nor "new" remains: a failed set costs the job its previous text.
    EXPECT_EQ("", TextOf(host.Job(), tag));
}
INSTANTIATE_TEST_SUITE_P(TitleAndHelpFile, TextTag,
                         testing::Values(TevraTagTitle, TevraTagHelpFile));

TEST(Tags, ClientValueSurvivesEverything)
{
    FakeDriver driver;
    Host host(driver);
    host.Set(TevraTagClientValue, 0x13572468);
    TevraStartJob(host.Job());
    TevraPagePrepare(host.Job());
    TevraPageFinish(host.Job());
    // Tag 0 is unknown, so this takes the job through the error callback as well.
    TevraTagSet(host.Job(), 0, 0);
    EXPECT_EQ(0x13572468, host.Get(TevraTagClientValue));
}

}  // namespace
