// features.h - which optional features the job's driver has shown: batch
// detection, scan-ahead, a paper-source choice.
//
// A driver without one of them fails every call about its tags, as drivers
// answer tags they cannot do; for it nothing went wrong.  A failure is worth
// the operator's attention only where the driver has shown the feature in
// this job: a read of one of its tags succeeded, or its choice list offers
// it.  Elsewhere a failed read keeps its quiet default.
#ifndef FEATURES_H
#define FEATURES_H

#include <stdint.h>
#include "tevrajob.h"

// Reads a tag through the driver door; a read that succeeds shows the
// feature behind the tag.  The driver's own result.
int32_t ReadFeatureTag(TevraJob* job, int32_t tag, int32_t* value);

// A value of the tag's choice list, read elsewhere: one that offers the
// feature shows it.
void NoteFeatureChoice(TevraJob* job, int32_t tag, int32_t value);

// True when the driver has shown the feature behind `tag` in this job.  The
// first time a failure asks and nothing has shown it, the driver is asked:
// the feature's choice list, and the tag read again, each up to three times.
// A driver found without it is not asked again in this job (a later read
// that succeeds still shows the feature).
bool HasFeature(TevraJob* job, int32_t tag);

#endif
