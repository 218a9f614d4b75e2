// dlgstation.cpp - the common start of the sheet dialog tests.
#include "dlgstation.h"

// The member initializers have already built host on driver and owner, so these settings reach the
// driver afterwards.
DialogStation::DialogStation()
{
    driver.SetTag(TagCapabilities, CapFeeder | CapFlatbed | CapPaperSensing);
    driver.SetTag(TagPaperSource, PaperSourceFeeder);
    driver.SetChoices(TagPaperSource, {PaperSourceFlatbed, PaperSourceFeeder});
    driver.SetChoices(TagScanAhead, {0, 1});
}

// Writes all three tags every time, so Sheet(2, 3) also puts an earlier stop back to 0.
void DialogStation::Sheet(int32_t page, int32_t next, int32_t stop)
{
    host.Set(TevraTagPage, page);
    host.Set(TevraTagNext, next);
    host.Set(TevraTagStop, stop);
}

LONG DialogStation::Run()
{
    return TevraSheetDlg(host.Job());
}
