// testmain.cpp - the entry point of every test program: GoogleTest's run,
// then a wait until no thread of the process is still starting.
//
// GoogleTest watches each thread that touches one of its thread-locals
// (SCOPED_TRACE, a failed assertion, an expectation) from a thread of its
// own, started at that first touch.  A suite whose last trace comes a moment
// before its end leaves that thread still starting as the process exits, and
// under Wine the exit's kill signal then reaches it before it has a thread
// block: the whole process dies of SIGSEGV after every case has passed.  A
// thread that has run its attach notification is past that point, so the
// program ends only once every thread it has counts as attached.
#include <windows.h>
#include <tlhelp32.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

volatile LONG gAttached;   // threads past their attach notification, main thread not counted

void NTAPI CountThreads(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&gAttached);
    if (reason == DLL_THREAD_DETACH) InterlockedDecrement(&gAttached);
}

int ThreadsOfProcess()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

// Bounded: a thread that never attaches costs two seconds, never a hang.
void WaitForStartingThreads()
{
    const DWORD start = GetTickCount();
    while (ThreadsOfProcess() - 1 > gAttached && GetTickCount() - start < 2000) Sleep(1);
}

}  // namespace

// The loader calls every callback between .CRT$XLA and .CRT$XLZ for each
// thread of the program.
extern "C" __attribute__((section(".CRT$XLT"), used))
const PIMAGE_TLS_CALLBACK kTestThreadCounter = CountThreads;

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    int result = RUN_ALL_TESTS();
    WaitForStartingThreads();
    return result;
}
