/*
 * host.c - a complete TEVRA host as a console program.  It scans a stack of
 * paper with the library's own sheet and error dialogs, files every side
 * under its batch and sheet, deletes what a rescan replaces, and keeps its
 * place in an INI file, so the next run goes on where this one ended.
 *
 *     host [INIFILE]          (default: station.ini in the current folder)
 *
 * The scanner is the simulated one (SIMSCAN.DLL): the lines marked "driver"
 * are where a real host calls its own scanner driver, and the lines marked
 * "operator" stand for what a person does at the scanner.  Exit status 0
 * when the job ended normally, every side was filed and the state saved.
 */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
#include "tevra.h"
#include "simscanc.h"

#define TITLE       "My Capture"
#define STACK       6           /* sheets the operator puts in the feeder */
#define MAX_FILED   (4 * STACK)

static SimScanner *scanner;     /* driver: the host's scanner */

/* What the host filed.  A real host keeps image files; this one keeps the
 * side the simulator says it scanned, so it can check where each one went. */
typedef struct Filed {
    LONG batch, page;           /* where the library numbered it */
    SimScanImage image;         /* what the scanner really fed */
} Filed;
static Filed filed[MAX_FILED];
static int filedCount;

/* Page-range callback: before a stack is scanned again, the library has the
 * host delete what it already holds of it, sides first..last of the current
 * batch (signed sheet numbers, -n the back of sheet n, first <= last). */
static LONG WINAPI DeletePages(TevraJob *job, LONG op, LONG first, LONG last)
{
    LONG batch = 0;
    int i = 0;

    if (op != RescanOpDelete) return 0;     /* begin and end: nothing to lock */
    if (TevraTagGet(job, TevraTagBatch, &batch) != 0) return 1;   /* refuse */
    while (i < filedCount) {
        if (filed[i].batch == batch && filed[i].page >= first && filed[i].page <= last)
            filed[i] = filed[--filedCount];
        else
            i++;
    }
    return 0;                               /* 0 is success */
}

/* Scans the side the library named and files it.  Returns the status for
 * TevraPageCheck: 0, or -4464 when no image came (a misfeed, a jam, a
 * transfer error), so that the library asks for the same side again rather
 * than counting it as scanned and moving on. */
static LONG ScanSide(LONG batch, LONG page)
{
    SimScanImage image;
    LONG rc = SimScanAcquire(scanner, &image);          /* driver: acquire */

    if (rc != 0 || !image.Scanned || filedCount == MAX_FILED) {
        printf("  batch %ld, %s of sheet %ld: no image (%ld), asked again\n",
               batch, page < 0 ? "back" : "front", labs(page), rc);
        return DriverCodeRepeatPage;
    }
    filed[filedCount].batch = batch;
    filed[filedCount].page = page;
    filed[filedCount].image = image;
    filedCount++;
    return 0;
}

/* With the simulator the host can check its own filing: the stack was
 * loaded with sheet ids equal to the sheet numbers the library hands out. */
static int FiledRight(void)
{
    int i;
    if (filedCount != 2 * STACK) return 0;
    for (i = 0; i < filedCount; i++)
        if (filed[i].image.Sheet != labs(filed[i].page) || filed[i].image.Back != (filed[i].page < 0))
            return 0;
    return 1;
}

/* The DLL tells its version in its version block; it must be the major
 * version this program was built against and at least its minor. */
static int LibraryVersionFits(void)
{
    char path[MAX_PATH];
    DWORD unused = 0, size;
    void *block;
    VS_FIXEDFILEINFO *info;
    UINT length = 0;
    int major, minor, fits = 0;
    HMODULE dll = GetModuleHandleA("TEVRA.DLL");

    if (!dll || !GetModuleFileNameA(dll, path, sizeof path)) return 0;
    size = GetFileVersionInfoSizeA(path, &unused);
    block = size ? malloc(size) : NULL;
    if (block && GetFileVersionInfoA(path, 0, size, block) &&
        VerQueryValueA(block, "\\", (void **)&info, &length) && length >= sizeof *info) {
        major = HIWORD(info->dwFileVersionMS);
        minor = LOWORD(info->dwFileVersionMS);
        fits = major == TEVRA_VERSION_MAJOR && minor >= TEVRA_VERSION_MINOR;
        printf("TEVRA.DLL %d.%d, built against %d.%d\n", major, minor,
               TEVRA_VERSION_MAJOR, TEVRA_VERSION_MINOR);
    }
    free(block);
    return fits;
}

/* The job refers to its owner window until it is freed: keep it open. */
static LRESULT CALLBACK OwnerProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CLOSE) return 0;
    return DefWindowProcA(window, msg, wParam, lParam);
}

/* A console program has no window of its own (GetActiveWindow() is NULL
 * there), and the library's dialogs need an owner to centre on and to
 * disable while they are up: the host's main window. */
static HWND MakeOwnerWindow(void)
{
    WNDCLASSA wc = {0};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_APPWORKSPACE + 1);
    wc.lpszClassName = "MyCaptureMain";
    if (!RegisterClassA(&wc)) return NULL;
    return CreateWindowA(wc.lpszClassName, TITLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                         CW_USEDEFAULT, CW_USEDEFAULT, 480, 360, NULL, NULL, wc.hInstance, NULL);
}

/* Between pages nothing else pumps the owner window's messages. */
static void PumpMessages(void)
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

int main(int argc, char **argv)
{
    char ini[MAX_PATH];
    SimScanConfig config;
    HWND owner;
    TevraJob *job;
    LONG go, finish, page, batch, next = 1, repeats = 0;
    int saved, right;

    /* The profile functions put a bare name in the Windows folder. */
    if (!GetFullPathNameA(argc > 1 ? argv[1] : "station.ini", sizeof ini, ini, NULL)) return 2;
    if (!LibraryVersionFits()) {
        fprintf(stderr, "host: this TEVRA.DLL is not the version the host was built for\n");
        return 1;
    }

    SimScanDefaultConfig(&config);
    config.PaperSource = PaperSourceDuplex;         /* operator: double-sided feeder */
    scanner = SimScanCreate(&config);               /* driver: open the scanner */
    owner = MakeOwnerWindow();
    job = scanner && owner ? TevraCreateJob(SimScanPipe(scanner), owner) : NULL;
    if (!job) {
        fprintf(stderr, "host: no scanner, window or job\n");
        return 1;
    }
    TevraTagSet(job, TevraTagTitle, (LONG_PTR)TITLE);   /* both dialogs' caption */
    TevraTagSet(job, TevraTagRescanJobFn, (LONG_PTR)DeletePages);

    /* Go on where the last run ended.  A first run has no file: the load
     * answers -11 and leaves the position at sheet 1.  Missing options keep
     * their defaults. */
    if (TevraPageLoadState(job, ini, NULL) == 0) {
        TevraTagGet(job, TevraTagNext, &next);
        TevraTagGet(job, TevraTagBatch, &batch);
        printf("going on at batch %ld, sheet %ld, from %s\n", batch, next, ini);
    } else {
        printf("no page state in %s: starting at sheet 1\n", ini);
    }
    TevraLoadOptions(job, ini, NULL);

    SimScanLoadSheets(scanner, next, STACK);        /* operator: a stack in the feeder */
    SimScanFailAcquire(scanner, SimScanNoPaper, 1); /* and the first feed misses */

    TevraStartJob(job);
    while ((go = TevraPagePrepare(job)) == TevraScan) {
        TevraTagGet(job, TevraTagBatch, &batch);
        TevraTagGet(job, TevraTagPage, &page);      /* +n front, -n back of sheet n */
        if (TevraPageCheck(job, ScanSide(batch, page)) == DriverCodeRepeatPage)
            repeats++;                              /* the same side comes again */
        finish = TevraPageFinish(job);
        if (finish != 0) {                          /* the operator gave up at a report */
            go = finish;
            break;
        }
        PumpMessages();
    }
    /* go is 2 when the job is over (the operator pressed Stop Scanning, or
     * the job's mode ended it), else the negative status it was given up with. */
    if (go != TevraStop) printf("job given up with status %ld\n", go);

    /* Saved whatever the end: the position is where the next run goes on.
     * The saves fail when the folder is missing or not writable. */
    saved = TevraPageSaveState(job, ini, NULL) == 0;
    saved = TevraSaveOptions(job, ini, NULL) == 0 && saved;
    if (!saved) fprintf(stderr, "host: cannot save the page state to %s\n", ini);

    right = FiledRight();
    printf("filed %d sides, %ld asked again; every side in its place: %s\n", filedCount, repeats,
           right ? "yes" : "NO");
    TevraFreeJob(job);
    DestroyWindow(owner);
    SimScanDestroy(scanner);                        /* driver: close the scanner */
    return go == TevraStop && saved && right ? 0 : 1;
}
