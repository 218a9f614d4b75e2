// The simulated TWAIN 2 manager on its own, called as an application calls
// it: the manager's states it enforces, the sources it finds, the event it
// keeps and wakes the owner for, the callback it makes, the memory it
// hands out.  What the adapter's tests rely on it to catch.
#include <gtest/gtest.h>
#include <vector>
#include "twainhost.h"
#include "twainproto.h"

namespace {

// Wakeup: the manager's own callbacks none, so the kept-event path is the one.
const EventPath& WakeupPath()
{
    for (size_t i = 0; i < kEventPathCount; ++i)
        if (kEventPaths[i].tag == TevraTwainPathWakeup && kEventPaths[i].events == SimEventsDs2) return kEventPaths[i];
    return kEventPaths[0];
}

// An application of a test's own on the simulated manager: its identity,
// its window, and the manager's entry.
class SimDsmApp : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, SimSource());
        UsePath(WakeupPath());
        ASSERT_NE(nullptr, SimManager());
        entry = reinterpret_cast<DSMENTRYPROC>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("TWAINDSM.DLL"), "DSM_Entry")));
        ASSERT_NE(nullptr, entry);
        owner = CreateWindowA("STATIC", "app", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        TwainFillIdentity(&app, "1.0", DG_CONTROL | DG_IMAGE | DF_APP2, "test", "test", "simdsm test");
    }
    void TearDown() override
    {
        if (enabled) Call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        if (opened) Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
        if (managerOpen) Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &owner);
        EXPECT_EQ(0, SimManager()->Open()) << "left open";
        DestroyWindow(owner);
    }
    TW_UINT16 Call(pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return entry(&app, dest, dg, dat, msg, data);
    }
    TW_UINT16 Condition(pTW_IDENTITY dest = nullptr)
    {
        TW_STATUS status = {};
        Call(dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }
    void OpenManager()
    {
        ASSERT_EQ(TWRC_SUCCESS, Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &owner));
        managerOpen = true;
    }
    void OpenSource()
    {
        lstrcpynA(source.ProductName, SIMTWAIN_PRODUCT_NAME, sizeof source.ProductName);
        ASSERT_EQ(TWRC_SUCCESS, Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source));
        opened = true;
    }
    void Enable()
    {
        ui.hParent = owner;
        ASSERT_EQ(TWRC_SUCCESS, Call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui));
        enabled = true;
    }

    DSMENTRYPROC entry = nullptr;
    HWND owner = nullptr;
    TW_IDENTITY app = {}, source = {};
    TW_USERINTERFACE ui = {};
    bool managerOpen = false, opened = false, enabled = false;
};

// Each triplet out of the manager's state fails with TWCC_SEQERROR and is
// counted; one it does not take for other reasons is not a violation.
TEST_F(SimDsmApp, RefusesWhatItsStateDoesNotAllow)
{
    EXPECT_EQ(TWRC_FAILURE, Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &owner));   // not open
    EXPECT_EQ(1, SimManager()->Violations());
    OpenManager();
    EXPECT_NE(0u, app.SupportedGroups & DF_DSM2) << "a DF_APP2 application hears of DF_DSM2";
    EXPECT_EQ(TWRC_FAILURE, Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &owner));    // open already
    TW_IDENTITY nowhere = {};
    nowhere.Id = 4242;
    TW_USERINTERFACE none = {};
    EXPECT_EQ(TWRC_FAILURE, Call(&nowhere, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &none));   // no such source open
    EXPECT_EQ(TWCC_SEQERROR, Condition());
    OpenSource();
    EXPECT_EQ(TWRC_FAILURE, Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &owner));   // a source still open
    EXPECT_EQ(4, SimManager()->Violations());
    TW_ENTRYPOINT wrongSize = {};
    wrongSize.Size = 4;
    EXPECT_EQ(TWRC_FAILURE, Call(nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &wrongSize));
    EXPECT_EQ(TWCC_BADVALUE, Condition());
    EXPECT_EQ(4, SimManager()->Violations());
}

// The source under the twain_32 folder is listed, and a DF_DS2 source gets
// the manager's entry points before it opens.
TEST_F(SimDsmApp, ListsTheTwain32FolderAndHandsEntryPoints)
{
    OpenManager();
    // Wine's prefix holds its own gphoto2.ds beside the simulated sane.ds.
    TW_IDENTITY id = {};
    int ours = 0, listed = 0;
    for (TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS && listed < 10;
         rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id), ++listed)
        ours += !lstrcmpA(SIMTWAIN_PRODUCT_NAME, id.ProductName);
    EXPECT_EQ(1, ours);
    EXPECT_LT(listed, 10) << "the list never ended";
    SimSource()->ClearCounts();
    OpenSource();
    std::vector<LONG> dats;
    SimTwainCall call = {};
    for (LONG i = 0; SimSource()->CallAt(i, &call); ++i) dats.push_back(call.Dat);
    std::vector<LONG> opening = {DAT_ENTRYPOINT, DAT_IDENTITY};
    EXPECT_EQ(opening, dats) << "DAT_ENTRYPOINT, then MSG_OPENDS";
    TW_ENTRYPOINT mine = {};
    mine.Size = sizeof mine;
    ASSERT_EQ(TWRC_SUCCESS, Call(nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &mine));
    TW_HANDLE h = mine.DSM_MemAllocate(16);
    EXPECT_EQ(1, SimManager()->LiveHandles());
    mine.DSM_MemFree(h);
    EXPECT_EQ(0, SimManager()->LiveHandles());
    HGLOBAL foreign = GlobalAlloc(GHND, 16);
    mine.DSM_MemFree(foreign);   // not the manager's: counted, left alone
    EXPECT_EQ(1, SimManager()->Violations());
    GlobalFree(foreign);
}

// Without a callback the source's event is kept, WM_NULL goes to the owner,
// and the next MSG_PROCESSEVENT hands the event out without the source.
TEST_F(SimDsmApp, KeepsTheEventAndWakesTheOwner)
{
    OpenManager();
    OpenSource();
    LoadStack(simscan::Sheets(1, 1));
    Enable();   // the source signals at once: paper is there
    EXPECT_EQ(1, SimManager()->Wakeups());
    MSG msg = {};
    EXPECT_TRUE(PeekMessageA(&msg, owner, WM_NULL, WM_NULL, PM_REMOVE)) << "no WM_NULL for the owner";
    LONG sourceCalls = SimSource()->Calls();
    TW_EVENT event = {&msg, MSG_NULL};
    EXPECT_EQ(TWRC_DSEVENT, Call(&source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event));
    EXPECT_EQ(MSG_XFERREADY, event.TWMessage);
    EXPECT_EQ(sourceCalls, SimSource()->Calls()) << "the kept event is the manager's to hand out";
    EXPECT_EQ(TWRC_NOTDSEVENT, Call(&source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event));
    EXPECT_EQ(1, SimManager()->HandedOut());
    TW_PENDINGXFERS pending = {};
    EXPECT_EQ(TWRC_SUCCESS, Call(&source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending));
    EXPECT_EQ(0, SimManager()->Violations());
}

TW_IDENTITY gCalledFrom;
TW_UINT16 gCalledWith;
TW_MEMREF gRefCon;
TW_UINT16 WINAPI Callback(pTW_IDENTITY origin, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF data)
{
    gCalledFrom = *origin;
    gCalledWith = msg;
    gRefCon = data;
    return TWRC_SUCCESS;
}

// A callback registered in state 4 gets the source's event with the
// source as origin and RefCon as data; registering once enabled is refused.
TEST_F(SimDsmApp, CallsTheCallbackRegisteredBeforeTheEnable)
{
    SimManager()->Reset(SimDsmCallbacks);
    OpenManager();
    OpenSource();
    TW_CALLBACK2 cb = {};
    cb.CallBackProc = reinterpret_cast<TW_MEMREF>(&Callback);
    cb.RefCon = 77;
    ASSERT_EQ(TWRC_SUCCESS, Call(&source, DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, &cb));
    gCalledWith = MSG_NULL;
    LoadStack(simscan::Sheets(1, 1));
    Enable();
    EXPECT_EQ(MSG_XFERREADY, gCalledWith);
    EXPECT_EQ(source.Id, gCalledFrom.Id);
    EXPECT_EQ(reinterpret_cast<TW_MEMREF>(77), gRefCon);
    EXPECT_EQ(1, SimManager()->CallbacksMade());
    EXPECT_EQ(0, SimManager()->Wakeups());
    EXPECT_EQ(TWRC_FAILURE, Call(&source, DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, &cb));
    EXPECT_EQ(1, SimManager()->Violations());
    TW_PENDINGXFERS pending = {};
    Call(&source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
}

}  // namespace
