/*
 * turnover.c - a host with its own sheet callback in place of the sheet
 * dialog: double-sided scanning on a single-sided feeder by turnover, with
 * no window at all.  The callback plays the operator at the simulated
 * scanner (it loads each stack, turns it over for its backs, squares it up
 * again when the library asks for a rescan) and tells the library through
 * the job's tags which side comes next and how many sides the pass holds.
 *
 * Two double feeds: sheet 3 pulls sheet 4 along on the fronts pass of the
 * first stack (the backs pass ends with paper left over: -4, rescan the
 * stack), and sheet 8 pulls sheet 7 along on the backs pass of the second
 * (the feeder runs empty a back early: -5, rescan the backs).
 *
 * Exit status 0 when every side was filed under its own sheet and side.
 */
#include <stdio.h>
#include <stdlib.h>
#include "tevra.h"
#include "simscanc.h"

#define STACKS  2
#define STACK   5               /* sheets per stack */
#define SHEETS  (STACKS * STACK)

static SimScanner *scanner;
static SimScanImage sides[SHEETS + 1][2];  /* [sheet][1 for its back]: what was filed */
static int stacksLoaded;
static LONG stackFirst;                    /* the sheet the current stack began with */
static enum { NoStack, FrontsPass, BacksPass } pass;

static LONG Tag(TevraJob *job, LONG tag)
{
    LONG value = 0;
    TevraTagGet(job, tag, &value);
    return value;
}

/* What the sheet dialog's Continue would commit: the side to scan first and
 * the sides the pass holds (-1: all, until the feeder runs empty). */
static LONG StartPass(TevraJob *job, LONG page, LONG count)
{
    TevraTagSet(job, TevraTagUseFeeder, 1);
    TevraTagSet(job, TevraTagPage, page);
    TevraTagSet(job, TevraTagPagesToScan, count);
    return TevraScan;
}

/* Sheet callback: called whenever the library needs a new stack or pass. */
static LONG WINAPI SheetCallback(TevraJob *job)
{
    LONG page = Tag(job, TevraTagPage), next = Tag(job, TevraTagNext);
    LONG stop = Tag(job, TevraTagStop), count = Tag(job, TevraTagPagesToScan);

    if (pass == FrontsPass) {
        /* The fronts ran out: turn the stack over.  The backs come last
         * sheet first, and the count of backs is what lets the library
         * report the feeder running empty before the last one (-5). */
        SimScanTurnOver(scanner);
        pass = BacksPass;
        return StartPass(job, 1 - page, stop - (1 - page));
    }
    if (pass == BacksPass && page < 0 && count == 0) {
        /* Rescan of the backs (-5): the library has set Page to the back of
         * the stack's last sheet and the count to 0. */
        SimScanRestack(scanner, 1);
        return StartPass(job, page, stop - page);
    }
    if (pass == BacksPass && page == stackFirst) {
        /* Rescan of the whole stack (-4): Page and Next are back at its
         * first sheet and the count is 0.  Fronts again. */
        SimScanRestack(scanner, 0);
        pass = FrontsPass;
        return StartPass(job, page, -1);
    }
    /* The job's start, or a stack complete (Page = Next = 1 - Stop). */
    SimScanTakeOut(scanner);
    if (stacksLoaded == STACKS) return TevraStop;
    SimScanLoadSheets(scanner, next, STACK);
    stacksLoaded++;
    stackFirst = next;
    pass = FrontsPass;
    return StartPass(job, next, -1);
}

/* Error callback: the library stored a status in tag 9.  A suspected double
 * feed is rescanned; anything else gives up with its status. */
static LONG WINAPI ErrorCallback(TevraJob *job)
{
    LONG status = Tag(job, TevraTagStatus);
    printf("report %ld at side %ld: %s\n", status, Tag(job, TevraTagPage),
           status == StatusExtraPages || status == StatusMissingPages ? "rescan" : "give up");
    if (status == StatusExtraPages || status == StatusMissingPages) return TevraRetry;
    return status < 0 ? status : -1;
}

/* Page-range callback: forget the sides first..last before they are scanned again. */
static LONG WINAPI DeletePages(TevraJob *job, LONG op, LONG first, LONG last)
{
    LONG n;
    (void)job;
    if (op == RescanOpDelete)
        for (n = first; n <= last; n++)
            if (n != 0 && labs(n) <= SHEETS) sides[labs(n)][n < 0].Scanned = 0;
    return 0;
}

/* Scans the side named by Page and files it; -4464 asks for it again. */
static LONG ScanSide(TevraJob *job)
{
    SimScanImage image;
    LONG page = Tag(job, TevraTagPage);
    if (SimScanAcquire(scanner, &image) != 0 || !image.Scanned) return DriverCodeRepeatPage;
    if (page != 0 && labs(page) <= SHEETS) sides[labs(page)][page < 0] = image;
    return 0;
}

int main(void)
{
    SimScanConfig config;
    TevraJob *job;
    LONG go, finish, n;
    int wrong = 0;

    SimScanDefaultConfig(&config);
    config.PaperSource = PaperSourceFeeder;   /* single sided */
    scanner = SimScanCreate(&config);
    if (!scanner) return 1;
    SimScanDoubleFeedAt(scanner, 3, 0);       /* fronts pass: 3 pulls 4 along */
    SimScanDoubleFeedAt(scanner, 8, 1);       /* backs pass: 8 pulls 7 along */

    /* No owner window: the library's own dialogs are never used. */
    job = TevraCreateJob(SimScanPipe(scanner), NULL);
    if (!job) return 1;
    TevraTagSet(job, TevraTagSheetDlgFn, (LONG_PTR)SheetCallback);
    TevraTagSet(job, TevraTagErrorDlgFn, (LONG_PTR)ErrorCallback);
    TevraTagSet(job, TevraTagRescanJobFn, (LONG_PTR)DeletePages);

    TevraStartJob(job);
    while ((go = TevraPagePrepare(job)) == TevraScan) {
        TevraPageCheck(job, ScanSide(job));
        finish = TevraPageFinish(job);
        if (finish != 0) {
            go = finish;
            break;
        }
    }
    for (n = 1; n <= SHEETS; n++) {
        const SimScanImage *f = &sides[n][0], *b = &sides[n][1];
        wrong += !f->Scanned || f->Sheet != n || f->Back;
        wrong += !b->Scanned || b->Sheet != n || !b->Back;
    }
    printf("job ended with %ld; %d sheets, every side in its place: %s\n", go, SHEETS,
           wrong ? "NO" : "yes");
    TevraFreeJob(job);
    SimScanDestroy(scanner);
    return go == TevraStop && !wrong ? 0 : 1;
}
