// tagread.h - reads a job tag as a host of either width must: the
// pointer-sized tags (addresses and handles) into a LONG_PTR, the number
// tags into a LONG.  In the 32-bit build both cells are the same word.
#ifndef TAGREAD_H
#define TAGREAD_H

#include "tevra.h"

// The tags TevraTagGet writes pointer-sized.
bool PointerSizedTag(LONG tag);
// The tag's value, a number sign-extended; *rc gets TevraTagGet's result.
LONG_PTR ReadTag(TevraJob* job, LONG tag, LONG* rc = nullptr);

#endif
