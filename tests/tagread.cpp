// tagread.cpp - which tags are pointer-sized, and reading a tag by its width.
#include "tagread.h"

// Sorts tags by the width of the cell TevraTagGet fills, so ReadTag can pass a matching one; a tag
// not listed counts as a LONG.
bool PointerSizedTag(LONG tag)
{
    switch (tag) {
    case TevraTagDriver:
    case TevraTagSheetDlgFn:
    case TevraTagErrorDlgFn:
    case TevraTagParentWindow:
    case TevraTagRescanFn:
    case TevraTagTextBuffer:
    case TevraTagClientValue:
    case TevraTagRescanJobFn:
        return true;
    default:
        return false;
    }
}

LONG_PTR ReadTag(TevraJob* job, LONG tag, LONG* rc)
{
    LONG result;
    LONG_PTR value = 0;
    if (PointerSizedTag(tag)) {
        result = TevraTagGet(job, tag, &value);
    } else {
        // Written straight into the zeroed 64-bit value, a LONG of -1 would read as 4294967295;
        // the assignment from number extends the sign.
        LONG number = 0;
        result = TevraTagGet(job, tag, &number);
        value = number;
    }
    if (rc) *rc = result;
    return value;
}
