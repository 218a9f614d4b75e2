/*
 * twain.c - a TEVRA host that scans through TWAIN: TEVRATWAIN.DLL speaks for
 * a TWAIN data source as the job's driver pipe and as the host's scanner.
 * The source is the simulated one, TEVRASIM.DS, installed where the manager
 * loads a source from (under Wine: C:\windows\twain_32\sane.ds, or twain_64
 * for a 64-bit program).  Its own sheet callback plays the operator: a stack
 * of four sheets in a duplex feeder, both sides in one pass, then the end of
 * the job.
 *
 * Exit status 0 when every side was filed once under its own sheet and side.
 */
#include <stdio.h>
#include <windows.h>
#include "tevra.h"
#include "tevratwain.h"
#include "simtwain.h"

#define STACK   4               /* sheets the operator puts in the feeder */

static SimTwainApi sim;         /* the simulated source's control side */
static int stacks, filed[STACK + 1][2], sides;

/* Sheet callback: the first call loads the stack; the next ends the job. */
static LONG WINAPI SheetCallback(TevraJob *job)
{
    LONG next = 1;
    if (stacks++ > 0) return TevraStop;
    TevraTagGet(job, TevraTagNext, &next);
    sim.Load(next, STACK, NULL, 0);                 /* operator: a stack in the feeder */
    TevraTagSet(job, TevraTagUseFeeder, 1);
    TevraTagSet(job, TevraTagPage, next);
    TevraTagSet(job, TevraTagPagesToScan, -1);     /* all sheets, until the tray is empty */
    return TevraScan;
}

/* A real host writes the image to a file; this one reads the sheet and side
 * the simulator drew into it and checks the library numbered it so. */
static void FileImage(LONG page, HGLOBAL dib)
{
    SimTwainSide side;
    LONG sheet = page < 0 ? -page : page;
    void *bits = GlobalLock(dib);
    if (bits && SimTwainDecodeDib(bits, GlobalSize(dib), &side) && side.Sheet == sheet &&
        side.Back == (page < 0) && sheet <= STACK)
        filed[sheet][side.Back]++;
    GlobalUnlock(dib);
    sides++;
}

/* Loads the simulated source from where the manager finds it, before the
 * manager does, so what this program scripts is there when it opens it. */
static int BindSource(void)
{
    char ds[MAX_PATH];
    UINT n = GetWindowsDirectoryA(ds, MAX_PATH - 20);
    if (!n || n >= MAX_PATH - 20) return 0;
    lstrcatA(ds, SIMTWAIN_WINE_DS);             /* twain_32 or twain_64 */
    if (!SimTwainBind(LoadLibraryA(ds), &sim)) return 0;
    sim.Reset(NULL);                                /* feeder, flatbed, duplex, paper sensing */
    return 1;
}

int main(void)
{
    TevraTwain *tw;
    TevraJob *job;
    DriverPipe *pipe;
    LONG status, finish = 0, sheet, right = 1;

    if (!BindSource()) {
        fprintf(stderr, "twain: the simulated source is not installed as sane.ds\n");
        return 1;
    }
    /* No owner window: the adapter makes a hidden one for the source's
     * events, and this host's own sheet callback shows no dialog. */
    status = TevraTwainOpen(NULL, SIMTWAIN_PRODUCT_NAME, &tw);
    if (status != TevraTwainOk) {
        fprintf(stderr, "twain: TevraTwainOpen answered %ld\n", status);
        return 1;
    }
    pipe = TevraTwainPipe(tw);
    pipe->Entry(pipe->Context, MsgSetTag, TagPaperSource, PaperSourceDuplex);
    job = TevraCreateJob(pipe, NULL);
    if (!job) {
        TevraTwainClose(tw);
        return 1;
    }
    TevraTagSet(job, TevraTagSheetDlgFn, (LONG_PTR)SheetCallback);

    TevraStartJob(job);
    while (TevraPagePrepare(job) == TevraScan) {
        LONG page;
        HGLOBAL dib;
        TevraTagGet(job, TevraTagPage, &page);     /* the side this image is */
        status = TevraTwainAcquire(tw, &dib);       /* 0 and a packed DIB, or -4464 */
        if (status == 0) {
            FileImage(page, dib);
            GlobalFree(dib);
        }
        TevraPageCheck(job, status);                /* -4464: the same side comes again */
        finish = TevraPageFinish(job);
        if (finish != 0) break;                     /* the operator gave up at a report */
    }
    TevraFreeJob(job);
    TevraTwainClose(tw);

    for (sheet = 1; sheet <= STACK; sheet++)
        right = right && filed[sheet][0] == 1 && filed[sheet][1] == 1;
    right = right && sides == 2 * STACK && finish == 0;
    printf("filed %d sides through TWAIN, %ld protocol violations; every side once: %s\n", sides,
           sim.Violations(), right ? "yes" : "NO");
    return right && sim.Violations() == 0 ? 0 : 1;
}
