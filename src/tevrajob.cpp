// tevrajob.cpp - the job record: module entry, creation, reset, start and
// release, and the tag interface through which hosts reach its fields.
#include <stddef.h>
#include <string.h>
#include "tevrajob.h"

HINSTANCE ModuleInstance;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reason;
    (void)reserved;
    ModuleInstance = instance;   // every notification carries the same handle
    return TRUE;
}

int32_t Report(TevraJob* job, int32_t status)
{
    job->Status = status;
    // Tag 11 takes any word: a host that cleared it has no one to ask, so the
    // status itself is the answer, as the error dialog's Cancel gives it.  A
    // report raised from inside the error callback (an unknown tag read
    // there, say) gets the same answer: asking the callback again from inside
    // itself would never end.
    if (!job->ErrorDlgFn || job->InErrorCallback) return status;
    job->InErrorCallback = 1;
    int32_t answer = job->ErrorDlgFn(job);
    job->InErrorCallback = 0;
    return answer;
}

int32_t ReportDriverFailure(TevraJob* job, int32_t driverResult)
{
    job->DriverError = driverResult;
    return Report(job, StatusDriverFailure);
}

// ---- lifecycle -----------------------------------------------------------

// Gives every field its default.  The previous contents are not read: this
// also initialises a freshly allocated, uncleared block.
static void InitRecord(TevraJob* job)
{
    memset(job, 0, sizeof *job);
    job->Page = 1;
    job->Next = 1;
    job->PagesToScan = -1;
    job->UseFeeder = 1;
    job->Batch = 1;
    job->BacksEnabled = 1;
    job->BatchDetectEnabled = 1;
    job->ScanAhead = -1;
    job->PaperSource = -1;
    job->SheetDlgFn = TevraSheetDlg;
    job->ErrorDlgFn = TevraErrorDlg;
    job->ParentWindow = GetFocus();
}

static void FreeText(char*& text)
{
    if (text) LocalFree(text);
    text = nullptr;
}

// The texts a record owns.
static void ReleaseTexts(TevraJob* job)
{
    FreeText(job->Title);
    FreeText(job->HelpFile);
}

// The other block a record owns: its stack's separator table.
void ReleaseSeparators(TevraJob* job)
{
    StackSeparators& t = job->Separators;
    if (t.Rows) LocalFree(t.Rows);
    memset(&t, 0, sizeof t);
}

static TevraJob* AllocRecord()
{
    void* block = LocalAlloc(LMEM_FIXED, sizeof(TevraJob));
    if (!block) return nullptr;
    TevraJob* job = static_cast<TevraJob*>(block);
    InitRecord(job);
    return job;
}

extern "C" TevraJob* WINAPI TevraCreateJob(DriverPipe* driver, HWND window)
{
    TevraJob* job = AllocRecord();
    if (!job) return nullptr;      // no record, so no callback to tell
    job->Driver = driver;
    job->ParentWindow = window;
    return job;
}

extern "C" LONG WINAPI TevraNewJob(TevraJob** out)
{
    if (!out) return StatusInvalidParameter;
    *out = AllocRecord();
    return *out ? 0 : StatusNoMemory;
}

extern "C" LONG WINAPI TevraFreeJob(TevraJob* job)
{
    if (!job) return 0;
    ReleaseTexts(job);
    ReleaseSeparators(job);
    LocalFree(job);
    return 0;
}

// A job in use may hold text copies and a separator table: release them, or
// a reset would leak.
extern "C" LONG WINAPI TevraSetDefault(TevraJob* job)
{
    if (!job) return StatusInvalidParameter;
    ReleaseTexts(job);
    ReleaseSeparators(job);
    InitRecord(job);
    return 0;
}

extern "C" LONG WINAPI TevraStartJob(TevraJob* job)
{
    if (!job) return StatusInvalidParameter;
    job->RunState = 1;
    return 0;
}

// Same effect as starting: a host that aborted a page carries on from here.
extern "C" LONG WINAPI TevraPageAbort(TevraJob* job)
{
    return TevraStartJob(job);
}

// ---- tags ------------------------------------------------------------------

enum class TagKind {
    Word,       // a number: stored and read as a 32-bit word
    Pointer,    // an address or handle: stored and read pointer-sized
    RunState,   // stored only when 0 to 2
    Text,       // private copy in, text copied out
    TextArea,   // read gives the address of TextBuffer; not settable
};

struct TagRow {
    int32_t tag;
    size_t offset;
    TagKind kind;
};

#define FIELD(name) offsetof(TevraJob, name)
// tag  field                        kind
static constexpr TagRow kTags[] = {
    {  1, FIELD(RunState),           TagKind::RunState },
    {  2, FIELD(PagesToScan),        TagKind::Word },
    {  3, FIELD(UseFeeder),          TagKind::Word },
    {  4, FIELD(Page),               TagKind::Word },
    {  5, FIELD(Stop),               TagKind::Word },
    {  6, FIELD(Next),               TagKind::Word },
    {  7, FIELD(Driver),             TagKind::Pointer },
    {  8, FIELD(DriverError),        TagKind::Word },
    {  9, FIELD(Status),             TagKind::Word },
    { 10, FIELD(SheetDlgFn),         TagKind::Pointer },
    { 11, FIELD(ErrorDlgFn),         TagKind::Pointer },
    { 12, FIELD(ParentWindow),       TagKind::Pointer },
    { 13, FIELD(AutoDone),           TagKind::Word },
    { 14, FIELD(AutoStart),          TagKind::Word },
    { 15, FIELD(StartPoll),          TagKind::Word },
    { 16, FIELD(RescanFn),           TagKind::Pointer },
    { 17, FIELD(Title),              TagKind::Text },
    { 18, FIELD(TextBuffer),         TagKind::TextArea },
    { 19, FIELD(Front),              TagKind::Word },
    { 20, FIELD(Mode),               TagKind::Word },
    { 21, FIELD(HelpFile),           TagKind::Text },
    { 22, FIELD(HelpContext),        TagKind::Word },
    { 23, FIELD(BacksEnabled),       TagKind::Word },
    { 24, FIELD(PaperPresentEx),     TagKind::Word },
    { 25, FIELD(StackStarted),       TagKind::Word },
    { 26, FIELD(ScanAhead),          TagKind::Word },
    { 27, FIELD(Batch),              TagKind::Word },
    { 28, FIELD(PaperPresent),       TagKind::Word },
    { 29, FIELD(BatchOptions),       TagKind::Word },
    { 30, FIELD(FeederOptions),      TagKind::Word },
    { 31, FIELD(ClientValue),        TagKind::Pointer },
    { 32, FIELD(RescanJobFn),        TagKind::Pointer },
    { 33, FIELD(BatchDetectEnabled), TagKind::Word },
};
#undef FIELD

static constexpr size_t kTagCount = sizeof kTags / sizeof kTags[0];

static constexpr bool TagsInOrder()
{
    for (size_t i = 0; i < kTagCount; ++i)
        if (kTags[i].tag != static_cast<int32_t>(i + 1)) return false;
    return true;
}
static_assert(TagsInOrder(), "kTags is indexed by tag - 1");
static_assert(sizeof(LONG_PTR) == sizeof(void*), "pointer tags carry whole addresses");

// Unsigned compare: 0 and negative tags are unknown too.
static const TagRow* FindTag(int32_t tag)
{
    uint32_t index = static_cast<uint32_t>(tag) - 1u;
    return index < kTagCount ? &kTags[index] : nullptr;
}

static unsigned char* FieldOf(TevraJob* job, const TagRow& row)
{
    return reinterpret_cast<unsigned char*>(job) + row.offset;
}

static int32_t SetText(TevraJob* job, char*& field, const char* text)
{
    FreeText(field);
    if (!text) return 0;   // a null text clears the field; it reads back empty
    field = static_cast<char*>(LocalAlloc(LMEM_FIXED, lstrlenA(text) + 1));
    if (!field) return Report(job, StatusNoMemory);   // the old text is gone
    lstrcpyA(field, text);
    return 0;
}

extern "C" LONG WINAPI TevraTagSet(TevraJob* job, LONG tag, LONG_PTR value)
{
    if (!job) return StatusInvalidParameter;
    const TagRow* row = FindTag(tag);
    if (!row || row->kind == TagKind::TextArea) return Report(job, StatusUnknownTag);

    unsigned char* field = FieldOf(job, *row);
    switch (row->kind) {
    case TagKind::RunState:
        if (value < 0 || value > 2) return StatusInvalidParameter;   // no report
        break;
    case TagKind::Text:
        return SetText(job, *reinterpret_cast<char**>(field),
                       reinterpret_cast<const char*>(value));
    default:
        break;
    }
    if (row->kind == TagKind::Pointer) {
        memcpy(field, &value, sizeof value);
        return 0;
    }
    int32_t word = static_cast<int32_t>(value);   // numbers keep their low 32 bits
    memcpy(field, &word, sizeof word);
    return 0;
}

// out is a 32-bit cell for a number tag and a pointer-sized one for the
// pointer tags, except for the text tags, where the host provides room for
// the whole text: the call carries no size.  A null out is the
// host's own mistake, refused before anything is written or reported: an
// error callback that read tags the same way would come back here.
extern "C" LONG WINAPI TevraTagGet(TevraJob* job, LONG tag, void* out)
{
    if (!job || !out) return StatusInvalidParameter;
    const TagRow* row = FindTag(tag);
    if (!row) {
        int32_t zero = 0;
        memcpy(out, &zero, sizeof zero);
        return Report(job, StatusUnknownTag);
    }

    unsigned char* field = FieldOf(job, *row);
    switch (row->kind) {
    case TagKind::Text: {
        const char* text = *reinterpret_cast<char**>(field);
        lstrcpyA(static_cast<char*>(out), text ? text : "");
        return 0;
    }
    case TagKind::TextArea: {
        LONG_PTR address = reinterpret_cast<LONG_PTR>(job->TextBuffer);
        memcpy(out, &address, sizeof address);
        return 0;
    }
    case TagKind::Pointer:
        memcpy(out, field, sizeof(LONG_PTR));
        return 0;
    default:
        memcpy(out, field, sizeof(int32_t));
        return 0;
    }
}
