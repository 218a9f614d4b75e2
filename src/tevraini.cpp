// tevraini.cpp - the page state and the automation options in INI files, and
// the library's decimal parser that reads their values.
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include "support.h"
#include "tevradlg.h"
#include "tevrajob.h"

namespace {

// Given as the default of every read: no value this library writes looks like
// it, so getting it back means the key is not in the file.
const char kMissing[] = "!@def@!";

// Room for any 32-bit signed decimal with its sign and terminator.  Reads get
// the same room as writes: a shorter read would cut the ten-digit and most
// negative values that a save writes, and the load would not give them back.
const int kValueSize = 12;

// A default section name is loaded into this much room.
const int kSectionSize = 40;

enum class IfMissing {
    Fail,               // the load fails here
    Zero,               // the field becomes 0
    ZeroWithFront,      // the field and Front become 0: a side without its mode means nothing
    Keep,               // the field keeps its value
    ZeroIsAbsent,       // the field becomes 0, and a 0 is saved as no key at all
    ZeroWithSeparator,  // the field and SeparatorSheet become 0: a batch of no separator means
                        // nothing; saved only while SeparatorSheet is
};

struct KeyRow {
    const char* key;
    int32_t TevraJob::*field;
    IfMissing missing;
};

// Written and read in this order; the needed keys come first, so a load that
// fails has read nothing else.
// key                       field                         when missing on load
const KeyRow kPageStateKeys[] = {
    { "Tevra Page",           &TevraJob::Page,              IfMissing::Fail },
    { "Tevra Stop",           &TevraJob::Stop,              IfMissing::Fail },
    { "Tevra Next",           &TevraJob::Next,              IfMissing::Fail },
    { "Tevra Front",          &TevraJob::Front,             IfMissing::Zero },
    { "Tevra Mode",           &TevraJob::Mode,              IfMissing::ZeroWithFront },
    { "Tevra Batch",          &TevraJob::Batch,             IfMissing::Keep },
    { "Tevra Scanahead",      &TevraJob::ScanAhead,         IfMissing::Keep },
    // The first sheet of a batch a separator opened, waiting for the backs
    // pass of the sheets before it: only a page state of the version that
    // split stacks at separators holds one.  Written back only while one
    // waits; a file without it has none waiting.
    { "Tevra Pendingbatch",   &TevraJob::PendingBatchStart, IfMissing::ZeroIsAbsent },
    // Written by the version before the stack's separator table: a separator
    // that opened a single-sided stack.  Still read, so that such a file loads
    // (a back there is no place for one), then let go: the table below keeps
    // what a rescan of that stack needs.  Never written again.
    { "Tevra Separatorsheet", &TevraJob::SeparatorSheet,    IfMissing::ZeroIsAbsent },
    { "Tevra Separatorbatch", &TevraJob::SeparatorBatch,    IfMissing::ZeroWithSeparator },
};

// The separators of the current single-sided stack: how many, how many the
// backs pass has still to reach, whether a stopping one ended the fronts,
// and, once the stack is turned over, the numbering its fronts ended with.
// Each is written only while it is not 0, so files of jobs without
// separators look as they always did.
const char kSeparatorCount[] = "Tevra Separators";
struct TableKey {
    const char* key;
    int32_t StackSeparators::*field;
    bool always, whileTurned;   // written even when 0: always, or while turned over
};
const TableKey kTableKeys[] = {
    // key                     field                          always whileTurned
    { "Tevra Separatorsleft", &StackSeparators::Left,        true,  false },
    { "Tevra Separatorstop",  &StackSeparators::StoppedAt,   false, false },
    { "Tevra Stackturned",    &StackSeparators::Turned,      false, false },
    { "Tevra Stackbatch",     &StackSeparators::TopBatch,    false, true },
    { "Tevra Stackstop",      &StackSeparators::TopStop,     false, true },
    { "Tevra Stacknext",      &StackSeparators::TopNext,     false, true },
};
// One group of keys per separator, "Tevra Separator 1 Batch" and on.
struct RowKey {
    const char* name;
    int32_t SeparatorRow::*field;
};
const RowKey kRowKeys[] = {
    { "Batch", &SeparatorRow::Batch },
    { "Sheet", &SeparatorRow::Sheet },
    { "First", &SeparatorRow::First },
    { "Flags", &SeparatorRow::Flags },
};
// No physical stack comes near it; a larger count is no table.
const int32_t kMostSeparators = 1 << 20;

const KeyRow kOptionKeys[] = {
    { "Auto Done",       &TevraJob::AutoDone,  IfMissing::Fail },
    { "Auto Start",      &TevraJob::AutoStart, IfMissing::Fail },
    { "Start Poll",      &TevraJob::StartPoll, IfMissing::Fail },
};

const char* ChooseSection(const char* given, UINT defaultId, char (&buffer)[kSectionSize])
{
    if (given) return given;
    return LoadText(defaultId, buffer, sizeof buffer);   // failure text in its place
}

// True, with *value set, when the key holds a value; an empty value counts as
// missing.
bool ReadKey(const char* file, const char* section, const char* key, int32_t* value)
{
    char text[kValueSize];
    DWORD placed = GetPrivateProfileStringA(section, key, kMissing, text, sizeof text, file);
    if (placed == 0 || strcmp(text, kMissing) == 0) return false;
    *value = ParseNumber(text);
    return true;
}

// Each value found is stored at once; the first needed key missing ends the
// load with what was stored before it left in place.
template <size_t N>
int32_t LoadKeys(TevraJob* job, const KeyRow (&rows)[N], const char* file, const char* section)
{
    for (const KeyRow& row : rows) {
        int32_t value;
        if (ReadKey(file, section, row.key, &value)) {
            job->*row.field = value;
            continue;
        }
        switch (row.missing) {
        case IfMissing::Fail:
            return StatusLoadFailed;
        case IfMissing::ZeroWithFront:
            job->Front = 0;
            job->*row.field = 0;
            break;
        case IfMissing::ZeroWithSeparator:
            job->SeparatorSheet = 0;
            job->*row.field = 0;
            break;
        case IfMissing::Zero:
        case IfMissing::ZeroIsAbsent:
            job->*row.field = 0;
            break;
        case IfMissing::Keep:
            break;
        }
    }
    return 0;
}

// Keys written before a failed write stay in the file; later ones are not
// attempted.  A key saved as absent is removed, so that what an earlier save
// left there does not outlive it.
template <size_t N>
int32_t SaveKeys(const TevraJob* job, const KeyRow (&rows)[N], const char* file, const char* section)
{
    for (const KeyRow& row : rows) {
        char text[kValueSize];
        FormatNumber(text, job->*row.field, 0);
        bool absent = (row.missing == IfMissing::ZeroIsAbsent && job->*row.field == 0) ||
                      (row.missing == IfMissing::ZeroWithSeparator && job->SeparatorSheet == 0);
        if (!WritePrivateProfileStringA(section, row.key, absent ? nullptr : text, file)) return StatusSaveFailed;
    }
    return 0;
}

void RowKeyName(char (&name)[48], int32_t row, const RowKey& key)
{
    snprintf(name, sizeof name, "Tevra Separator %d %s", static_cast<int>(row + 1), key.name);
}

bool WriteValue(const char* file, const char* section, const char* key, int32_t value, bool absent)
{
    char text[kValueSize];
    FormatNumber(text, value, 0);
    return WritePrivateProfileStringA(section, key, absent ? nullptr : text, file) != 0;
}

// Rows an earlier save wrote beyond the table's end are removed with it.
int32_t SaveSeparators(const TevraJob* job, const char* file, const char* section)
{
    const StackSeparators& t = job->Separators;
    int32_t before = 0;
    if (!ReadKey(file, section, kSeparatorCount, &before) || before < 0 || before > kMostSeparators) before = 0;
    if (!WriteValue(file, section, kSeparatorCount, t.Count, t.Count == 0)) return StatusSaveFailed;
    for (const TableKey& key : kTableKeys) {
        int32_t value = t.*key.field;
        bool written = t.Count != 0 && (key.always || value != 0 || (key.whileTurned && t.Turned));
        if (!WriteValue(file, section, key.key, value, !written)) return StatusSaveFailed;
    }
    int32_t rows = t.Count > before ? t.Count : before;
    for (int32_t i = 0; i < rows; ++i) {
        for (const RowKey& key : kRowKeys) {
            char name[48];
            RowKeyName(name, i, key);
            bool absent = i >= t.Count;
            if (!WriteValue(file, section, name, absent ? 0 : t.Rows[i].*key.field, absent)) return StatusSaveFailed;
        }
    }
    return 0;
}

// False when the file holds a table no stack can have: rows missing, a
// separator before its part's first sheet, parts that do not follow on.
bool LoadSeparators(TevraJob* job, const char* file, const char* section)
{
    StackSeparators& t = job->Separators;
    memset(&t, 0, sizeof t);
    int32_t count = 0;
    if (!ReadKey(file, section, kSeparatorCount, &count)) count = 0;
    if (count < 0 || count > kMostSeparators) return false;
    if (count == 0) return true;
    for (const TableKey& key : kTableKeys) {
        int32_t value = 0;
        if (ReadKey(file, section, key.key, &value)) t.*key.field = value;
    }
    for (int32_t i = 0; i < count; ++i) {
        SeparatorRow row = {0, 0, 0, 0};
        for (const RowKey& key : kRowKeys) {
            char name[48];
            RowKeyName(name, i, key);
            int32_t value = 0;
            if (!ReadKey(file, section, name, &value)) return false;
            row.*key.field = value;
        }
        if (!AppendSeparatorRow(job, row)) return false;
    }
    return SeparatorsReachable(*job);
}

// The profile functions carry names as counted wide strings of at most
// 32,767 characters with the terminator.  A longer file name does not reach
// them whole: they crash, or write the job into the system's own WIN.INI, as
// they do for a null name.  A longer section name comes back as other text.
const size_t kLongestName = 32766;

bool TooLong(const char* name)
{
    size_t length = 0;
    while (length <= kLongestName && name[length]) ++length;
    return length > kLongestName;
}

// A null file name would send the profile functions to WIN.INI: refuse it,
// and every name they cannot take, before any file is touched.
bool Refused(const TevraJob* job, const char* file, const char* section)
{
    return !job || !file || TooLong(file) || (section && TooLong(section));
}

// A position the sheet numbering can reach.  The next front and the first
// sheet of the stack (1 - Stop) are sheets; a front lies at or after the
// first sheet of its stack; a back lies before the end of the backs pass,
// which counts up to Stop, and its sheet's front has been reached (on a
// double-sided source a back follows its own front, so its sheet may be
// Next).  Page names a side, save where a mode 2 job rests at Stop after its
// backs pass and the next prepare ends it.  64-bit, so that no value of the
// file overflows here.
bool ReachablePosition(const TevraJob& job)
{
    const int64_t page = job.Page, stop = job.Stop, next = job.Next;
    if (next < 1 || stop > 0) return false;
    int32_t back = 0, batch = 0;
    if (page == stop) return job.Mode == 2 || (page <= 0 && EarlierBatchBack(&job, &back, &batch));
    if (page > 0) return page >= 1 - stop;
    return page < stop && -page <= next;
}

// A waiting batch begins at a sheet of its own (Page and Next at it), and
// it begins the moment the backs pass before it reaches Stop: no position
// rests at Stop while one waits.
bool ReachableWaitingBatch(const TevraJob& job)
{
    if (job.PendingBatchStart == 0) return true;
    return job.PendingBatchStart > 0 && job.Page != job.Stop;
}

// A separator that opened a batch stood at a front.
bool ReachableSeparator(const TevraJob& job)
{
    return job.SeparatorSheet >= 0;
}

// As a fresh job: nothing waits on a position that is gone.
void ResetPosition(TevraJob* job)
{
    job->Page = 1;
    job->Stop = 0;
    job->Next = 1;
    job->PendingBatchStart = 0;
    job->SeparatorSheet = 0;
    ClearSeparators(job);
}

}  // namespace

int32_t ParseNumber(const char* text)
{
    static const char kWhiteSpace[] = " \t\n\v\f\r";
    if (!text) return 0;
    while (*text && strchr(kWhiteSpace, *text)) ++text;
    bool negative = false;
    for (; *text == '-'; ++text) negative = !negative;
    // Unsigned, so that overflow wraps as 32-bit arithmetic does.
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

// The keys are read into a copy, so that a file whose position is no
// position changes nothing but the reset, as a file without one does.
extern "C" LONG WINAPI TevraPageLoadState(TevraJob* job, LPCSTR file, LPCSTR section)
{
    if (Refused(job, file, section)) return StatusInvalidParameter;
    char buffer[kSectionSize];
    TevraJob loaded = *job;
    memset(&loaded.Separators, 0, sizeof loaded.Separators);   // the job's table stays the job's
    const char* name = ChooseSection(section, IDS_PAGE_STATE_SECTION, buffer);
    int32_t rc = LoadKeys(&loaded, kPageStateKeys, file, name);
    if (rc == 0 && !LoadSeparators(&loaded, file, name)) rc = StatusLoadFailed;
    if (rc == 0 && !(ReachablePosition(loaded) && ReachableWaitingBatch(loaded) && ReachableSeparator(loaded)))
        rc = StatusLoadFailed;
    if (rc != 0) {
        // A position read only in part, or one the numbering never reaches,
        // would hand out side 0 or run from backs into fronts: start as a
        // fresh job.
        ReleaseSeparators(&loaded);
        ResetPosition(job);
        return rc;
    }
    for (const KeyRow& row : kPageStateKeys) job->*row.field = loaded.*row.field;
    job->SeparatorSheet = job->SeparatorBatch = 0;
    ReleaseSeparators(job);
    job->Separators = loaded.Separators;
    return 0;
}

extern "C" LONG WINAPI TevraPageSaveState(TevraJob* job, LPCSTR file, LPCSTR section)
{
    if (Refused(job, file, section)) return StatusInvalidParameter;
    char buffer[kSectionSize];
    const char* name = ChooseSection(section, IDS_PAGE_STATE_SECTION, buffer);
    int32_t rc = SaveKeys(job, kPageStateKeys, file, name);
    return rc ? rc : SaveSeparators(job, file, name);
}

extern "C" LONG WINAPI TevraLoadOptions(TevraJob* job, LPCSTR file, LPCSTR section)
{
    if (Refused(job, file, section)) return StatusInvalidParameter;
    char buffer[kSectionSize];
    return LoadKeys(job, kOptionKeys, file, ChooseSection(section, IDS_OPTIONS_SECTION, buffer));
}

extern "C" LONG WINAPI TevraSaveOptions(TevraJob* job, LPCSTR file, LPCSTR section)
{
    if (Refused(job, file, section)) return StatusInvalidParameter;
    char buffer[kSectionSize];
    return SaveKeys(job, kOptionKeys, file, ChooseSection(section, IDS_OPTIONS_SECTION, buffer));
}
