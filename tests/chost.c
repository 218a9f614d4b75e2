/* A plain C host: creates, configures and frees a job through the import
 * library.  Exits 0 when every call answered as expected. */
#include <stdio.h>
#include <string.h>
#include "tevra.h"

static LONG WINAPI Entry(LONG_PTR context, LONG msg, LONG tag, LONG_PTR value)
{
    (void)context; (void)msg; (void)tag; (void)value;
    return 0;
}

int main(void)
{
    DriverPipe pipe = { Entry, 0, 0 };
    TevraJob *job = TevraCreateJob(&pipe, NULL);
    char title[64];
    LONG page = 0;
    int failures = 0;

    if (!job) { puts("chost: no job"); return 1; }
    failures += TevraTagSet(job, TevraTagTitle, (LONG_PTR)"C host") != 0;
    failures += TevraTagSet(job, TevraTagPage, 7) != 0;
    failures += TevraStartJob(job) != 0;
    failures += TevraTagGet(job, TevraTagPage, &page) != 0 || page != 7;
    failures += TevraTagGet(job, TevraTagTitle, title) != 0 || strcmp(title, "C host") != 0;
    failures += TevraFreeJob(job) != 0;
    printf("chost: %s\n", failures ? "FAILED" : "ok");
    return failures != 0;
}
