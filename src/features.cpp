// features.cpp - what the job has learnt about the optional features of its
// driver (see features.h).
#include "features.h"
#include "driver.h"

namespace {

enum : uint32_t {
    FeatureSeparators = 1u << 0,
    FeatureScanAhead = 1u << 1,
    FeaturePaperSource = 1u << 2,
};

bool SeparatorMode(int32_t value) { int32_t mode = value & 0xFFFF; return mode >= 1 && mode <= 6; }
bool Nonzero(int32_t value) { return value != 0; }
bool AnyValue(int32_t) { return true; }

struct FeatureRow {
    int32_t tag;
    uint32_t feature;
    int32_t listTag;                 // whose allowed values tell
    bool (*offers)(int32_t value);   // an allowed value that is the feature
};

// tag that shows it    feature             list            offered by a listed
const FeatureRow kFeatures[] = {
    { TagBatchDetect,    FeatureSeparators,  TagBatchDetect, SeparatorMode },   // mode 1 to 6
    { TagSeparatorFound, FeatureSeparators,  TagBatchDetect, SeparatorMode },
    { TagScanAhead,      FeatureScanAhead,   TagScanAhead,   Nonzero },         // scan-ahead on
    { TagPaperSource,    FeaturePaperSource, TagPaperSource, AnyValue },
};

const FeatureRow* FindFeature(int32_t tag)
{
    for (const FeatureRow& row : kFeatures)
        if (row.tag == tag) return &row;
    return nullptr;
}

// What one driver showed says nothing about the next: a job given another
// pipe (tag 7) starts over.
void FollowDriver(TevraJob* job)
{
    if (job->FeatureDriver == job->Driver) return;
    job->FeatureDriver = job->Driver;
    job->FeaturesShown = 0;
    job->FeaturesMissing = 0;
}

enum class Listed { Offers, Not, NoAnswer };

Listed AskList(DriverPipe* driver, const FeatureRow& row)
{
    int32_t count = 0;
    if (DriverChoiceCount(driver, row.listTag, &count) < 0) return Listed::NoAnswer;
    bool answered = true;
    for (int32_t index = 0; index < (count & 0xFFFF); ++index) {
        int32_t value = 0;
        if (DriverChoice(driver, row.listTag, index, &value) < 0) {
            answered = false;
            continue;
        }
        if (row.offers(value)) return Listed::Offers;
    }
    return answered ? Listed::Not : Listed::NoAnswer;
}

// A driver without the feature fails every call about it, a flaky line
// seldom three in a row: the tag is read again, and a list that does not
// answer asked again, before the driver counts as without it.
const int kAsks = 3;

}   // namespace

static void Shown(TevraJob* job, const FeatureRow* row)
{
    if (!row) return;
    FollowDriver(job);
    job->FeaturesShown |= row->feature;
}

int32_t ReadFeatureTag(TevraJob* job, int32_t tag, int32_t* value)
{
    int32_t rc = DriverGet(job->Driver, tag, value);
    if (rc >= 0) Shown(job, FindFeature(tag));
    return rc;
}

void NoteFeatureChoice(TevraJob* job, int32_t tag, int32_t value)
{
    const FeatureRow* row = FindFeature(tag);
    if (row && row->listTag == tag && row->offers(value)) Shown(job, row);
}

bool HasFeature(TevraJob* job, int32_t tag)
{
    const FeatureRow* row = FindFeature(tag);
    if (!row) return true;   // not optional: every failure counts
    // Without a pipe there is no driver to lack anything: every call fails,
    // and the host hears of it.
    if (!job->Driver || !job->Driver->Entry) return true;
    FollowDriver(job);
    if (job->FeaturesShown & row->feature) return true;
    if (job->FeaturesMissing & row->feature) return false;
    bool listAnswered = false;
    for (int ask = 0; ask < kAsks; ++ask) {
        if (!listAnswered) {
            Listed listed = AskList(job->Driver, *row);
            if (listed == Listed::Offers) {
                Shown(job, row);
                return true;
            }
            listAnswered = listed == Listed::Not;
        }
        int32_t value = 0;
        if (ReadFeatureTag(job, tag, &value) >= 0) return true;   // shown by this read
    }
    job->FeaturesMissing |= row->feature;
    return false;
}
