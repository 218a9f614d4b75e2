/* A host of the TWAIN adapter built against the installed package through
 * Tevra::twain: it calls every export, so the link proves the import
 * library resolves each, and an open of a source that is not there answers
 * a status with nothing left open.  Exits 0 when all is right. */
#include <stdio.h>
#include "tevratwain.h"

int main(void)
{
    TevraTwain *tw = (TevraTwain *)1;
    HGLOBAL image = (HGLOBAL)1;
    int failures = 0;
    LONG status = TevraTwainOpen(NULL, "No Such Scanner", &tw);

    failures += status >= 0 || tw != NULL;
    failures += GetModuleHandleA("twain_32.dll") != NULL;   /* the manager was let go */
    failures += TevraTwainSelect(NULL, NULL, 0) != TevraTwainBadArgument;
    failures += TevraTwainPipe(NULL) != NULL;
    failures += TevraTwainAcquire(NULL, &image) != TevraTwainBadArgument || image != NULL;
    failures += TevraTwainClose(NULL) != TevraTwainBadArgument;
    failures += lstrcmpA(TevraTwainConditionText(20), "TWCC_PAPERJAM: the paper jammed in the feeder") != 0;
    printf("twainlink: open answered %ld; %s\n", (long)status, failures ? "FAILED" : "ok");
    return failures != 0;
}
