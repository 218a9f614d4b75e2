// The simulated TWAIN source on its own: DS_Entry called as a manager would,
// with a stand-in manager entry that records the source's signals.  The
// state rules, capability negotiation, the sides of the paper model through
// both transfer mechanisms, patch codes and the faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "simtwain.h"
#include "twainproto.h"

// Sides compare and print in test messages; they live beside the type.
bool operator==(const SimTwainSide& a, const SimTwainSide& b)
{
    // Each field counts, so a separator sheet decoded as {2, 0, 1} differs from F(2), which is {2,
    // 0, 0}. A test that expects a separator has to say so through the second argument of F or B.
    return a.Sheet == b.Sheet && a.Back == b.Back && a.Separator == b.Separator;
}

// Puts readable sides into failure messages: B(3) prints as "back 3", and {2, 0, 1} as "front 2
// (separator)". gtest finds it by argument-dependent lookup, which is why it stands outside the
// unnamed namespace.
std::ostream& operator<<(std::ostream& os, const SimTwainSide& s)
{
    return os << (s.Back ? "back " : "front ") << s.Sheet << (s.Separator ? " (separator)" : "");
}

namespace {

using testing::ElementsAre;

// ---- a stand-in manager ---------------------------------------------------------

std::vector<TW_UINT16> g_signals;   // MSG_ of every DG_CONTROL/DAT_NULL the source sent

// Runs inside the DS_Entry call that raises the signal, so a test can look at g_signals as soon as
// that call returns. The callback gets no pointer to the test, hence the global record. Other
// triplets are answered with success and not recorded.
TW_UINT16 WINAPI FakeDsm(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF)
{
    if (dg == DG_CONTROL && dat == DAT_NULL) g_signals.push_back(msg);
    return TWRC_SUCCESS;
}

SimTwainSide F(LONG sheet, LONG sep = 0) { return {sheet, 0, sep}; }
SimTwainSide B(LONG sheet, LONG sep = 0) { return {sheet, 1, sep}; }

// What a capability answer held.
struct Answer {
    // The return code of the capability call itself. When it is not TWRC_SUCCESS the other fields
    // keep their defaults, so a test must check rc before it reads anything into a zero in
    // current.
    TW_UINT16 rc = TWRC_FAILURE;
    TW_UINT16 conType = 0, itemType = 0;
    // Filled for each of the three container kinds Get reads. A single value appears here as well
    // as in current, so before and after answers can be compared by items alone.
    std::vector<TW_UINT32> items;
    TW_UINT32 current = 0;   // the value (one value) or the current item (enumeration)
};

// Knows two widths only: 2 bytes for the three 16-bit types named here, 4 for whatever else. A
// capability with 8-bit items, strings or frames needs its own width here before Get or SetArray
// can handle it.
size_t ItemSize(TW_UINT16 type)
{
    return type == TWTY_UINT16 || type == TWTY_INT16 || type == TWTY_BOOL ? 2 : 4;
}

// TW_ONEVALUE carries a 16-bit value in a 32-bit field, so the upper half may hold zeros or a sign
// extension. Masking makes 0xFFFF and 0xFFFFFFFF compare equal for a TWTY_INT16 of -1, while
// 32-bit types are compared whole.
TW_UINT32 ItemSizeMask(TW_UINT16 type)
{
    return ItemSize(type) == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

// Copies the item's low bytes into a zeroed word, which relies on Windows being little-endian.
// There is no sign extension: a TWTY_INT16 of -1 comes out as 0x0000FFFF. Using memcpy also avoids
// reading a wider type at an unaligned address in the packed list.
TW_UINT32 Item(const TW_UINT8* p, TW_UINT16 type)
{
    TW_UINT32 v = 0;
    memcpy(&v, p, ItemSize(type));
    return v;
}

// ---- the source, loaded and bound -------------------------------------------------

class Source {
public:
    // A constructor has no result to report failure with, so it only stores what it found. The
    // fixture's SetUp asks Loaded() before anything goes through entry_ or api.
    Source()
    {
        module_ = LoadLibraryA("TEVRASIM.DS");
        entry_ = module_ ? reinterpret_cast<DSENTRYPROC>(reinterpret_cast<void*>(GetProcAddress(module_, "DS_Entry")))
                         : nullptr;
        bound_ = SimTwainBind(module_, &api);
        memset(&app_, 0, sizeof app_);
        app_.Id = 1;
        lstrcpynA(app_.ProductName, "DS test", sizeof app_.ProductName);
        // The record of signals outlives the test object. gtest builds a new fixture for each
        // test, so clearing here keeps one test's signals out of the next test's expectations.
        g_signals.clear();
    }
    ~Source() { if (module_) FreeLibrary(module_); }
    bool Loaded() const { return entry_ && bound_; }

    // Sends a triplet the way the manager would, always with this application as origin. It needs
    // a source that loaded, since entry_ is null otherwise. A call without an origin has to use
    // the entry directly.
    TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return entry_(&app_, dg, dat, msg, data);
    }
    TW_UINT16 Condition()
    {
        // Ask right after the call in question, before another triplet can change the status. The
        // check is an EXPECT because the ASSERT macros return without a value and so compile only
        // in void functions. The other helpers that return something follow the same rule.
        TW_STATUS st = {};
        EXPECT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_STATUS, MSG_GET, &st));
        return st.ConditionCode;
    }

    // State 4, with the stand-in manager's entry handed over as a TWAIN 2
    // manager does (manager: false leaves the source without one).
    void Open(bool manager = true)
    {
        if (manager) {
            // Goes to the source before MSG_OPENDS, so it knows where to send signals from the
            // start. Only DSM_Entry is filled and the memory functions stay null. Handles must
            // then be plain global memory, which is also what the tests lock and free.
            TW_ENTRYPOINT ep = {};
            ep.Size = sizeof ep;
            ep.DSM_Entry = FakeDsm;
            ASSERT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &ep));
        }
        TW_IDENTITY self = {};
        self.Id = 2;
        // A failed ASSERT here leaves only this helper, and the calling test runs on. Its later
        // expectations can then fail as a consequence, so read the first failure in the log first.
        ASSERT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &self));
        ASSERT_EQ(4, api.State());
    }
    // Enables without the source's interface, from state 4. Where it lands depends on the paper:
    // state 6 if a side is ready, state 5 if the source has to wait. For that reason the state is
    // left for the caller to check.
    void Enable()
    {
        TW_USERINTERFACE ui = {FALSE, FALSE, nullptr};
        ASSERT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui));
    }
    // Ends the current side and gives the number still pending. Zero puts the source back in state
    // 5, where it must be disabled or signal again; anything else leaves it in state 6 for the
    // next side. The value may be 0xFFFF, for "unknown", so treat it as zero or nonzero.
    TW_UINT16 EndXfer()
    {
        TW_PENDINGXFERS p = {};
        EXPECT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p));
        return p.Count;
    }
    // A native transfer; the image's code must name the side it came from.
    TW_UINT16 Native(SimTwainSide* side)
    {
        TW_HANDLE dib = nullptr;
        TW_UINT16 rc = Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
        // On a failure or a cancel there is no image to free, and *side keeps whatever the caller
        // had in it. Callers must look at the return code before they trust the side.
        if (rc != TWRC_XFERDONE) return rc;
        EXPECT_NE(nullptr, dib);
        // The application owns the handle after the transfer, so it is unlocked and freed here
        // whether or not the decoding worked. GlobalSize may exceed the size asked for at
        // allocation, so it is an upper bound for the decoder and not the exact image size.
        SIZE_T size = GlobalSize(dib);
        EXPECT_EQ(1, SimTwainDecodeDib(GlobalLock(dib), size, side));
        GlobalUnlock(dib);
        GlobalFree(dib);
        return rc;
    }
    // Transfers every side the enable gives, ending each; their codes.
    std::vector<SimTwainSide> Session()
    {
        std::vector<SimTwainSide> sides;
        // The state drives the loop: EndXfer leaves 6 while sides are pending and 5 when none are.
        // Called in state 5 it returns an empty list. A failed transfer leaves the zeroed side in
        // the list, so it shows up in the comparison as "front 0".
        while (api.State() == 6) {
            SimTwainSide side = {};
            EXPECT_EQ(TWRC_XFERDONE, Native(&side));
            sides.push_back(side);
            EndXfer();
        }
        return sides;
    }

    // Sends MSG_SET with a one-value container. The value is given as raw bits, so -1 for a
    // TWTY_INT16 is passed as 0xFFFF. The container belongs to this helper and is freed after the
    // call, so the source has to take its copy during the call.
    TW_UINT16 SetOne(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 value)
    {
        // GHND gives movable, zeroed memory. The handle is no pointer until it is locked, and it
        // is unlocked again before the call so that the source can lock it for itself.
        TW_CAPABILITY c = {cap, TWON_ONEVALUE, GlobalAlloc(GHND, sizeof(TW_ONEVALUE))};
        pTW_ONEVALUE one = static_cast<pTW_ONEVALUE>(GlobalLock(c.hContainer));
        one->ItemType = type;
        one->Item = value;
        GlobalUnlock(c.hContainer);
        TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        GlobalFree(c.hContainer);
        return rc;
    }
    TW_UINT16 SetArray(TW_UINT16 cap, TW_UINT16 type, std::vector<TW_UINT32> values)
    {
        // Four bytes per value is the widest ItemSize, so the block is large enough for 16-bit
        // items too. An empty list still gets the header and goes out with NumItems 0.
        TW_CAPABILITY c = {cap, TWON_ARRAY, GlobalAlloc(GHND, sizeof(TW_ARRAY) + 4 * values.size())};
        pTW_ARRAY a = static_cast<pTW_ARRAY>(GlobalLock(c.hContainer));
        a->ItemType = type;
        a->NumItems = static_cast<TW_UINT32>(values.size());
        // Items are packed at their own width, not as 32-bit words: two TWTY_UINT16 values land at
        // offsets 0 and 2. The copy takes the low bytes of each value.
        for (size_t i = 0; i < values.size(); ++i) memcpy(a->ItemList + i * ItemSize(type), &values[i], ItemSize(type));
        GlobalUnlock(c.hContainer);
        TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        GlobalFree(c.hContainer);
        return rc;
    }
    // Serves each request that answers with a container: besides MSG_GET the tests use it for the
    // current and default values, MSG_RESET and MSG_QUERYSUPPORT. The container is allocated by
    // the source and freed here, after its contents are copied to the Answer.
    Answer Get(TW_UINT16 cap, TW_UINT16 msg = MSG_GET)
    {
        Answer a;
        // Leaves the choice of container to the source, which writes its choice back to ConType.
        // The branches below depend on that value.
        TW_CAPABILITY c = {cap, TWON_DONTCARE16, nullptr};
        a.rc = Call(DG_CONTROL, DAT_CAPABILITY, msg, &c);
        if (a.rc != TWRC_SUCCESS || !c.hContainer) return a;
        a.conType = c.ConType;
        const TW_UINT8* p = static_cast<const TW_UINT8*>(GlobalLock(c.hContainer));
        if (c.ConType == TWON_ONEVALUE) {
            const TW_ONEVALUE* one = reinterpret_cast<const TW_ONEVALUE*>(p);
            a.itemType = one->ItemType;
            a.current = one->Item;
            a.items.push_back(one->Item);
        } else if (c.ConType == TWON_ENUMERATION) {
            const TW_ENUMERATION* e = reinterpret_cast<const TW_ENUMERATION*>(p);
            a.itemType = e->ItemType;
            // The stride follows the item type, so the third TWTY_UINT16 is read at offset 4.
            for (TW_UINT32 i = 0; i < e->NumItems; ++i) a.items.push_back(Item(e->ItemList + i * ItemSize(e->ItemType), e->ItemType));
            // at() makes a CurrentIndex outside the list throw, which gtest reports as a failed
            // test, instead of reading past the vector.
            a.current = a.items.at(e->CurrentIndex);
        } else if (c.ConType == TWON_ARRAY) {
            const TW_ARRAY* ar = reinterpret_cast<const TW_ARRAY*>(p);
            a.itemType = ar->ItemType;
            // An array has no current item, so current stays 0 here. Tests of array capabilities
            // must look at items.
            for (TW_UINT32 i = 0; i < ar->NumItems; ++i) a.items.push_back(Item(ar->ItemList + i * ItemSize(ar->ItemType), ar->ItemType));
        }
        GlobalUnlock(c.hContainer);
        GlobalFree(c.hContainer);
        return a;
    }

    // The direct line to the simulator, beside TWAIN: it loads paper, arms faults and reads
    // counters without sending a triplet. Tests use it to set the scene and to check what the
    // triplets did to the paper.
    SimTwainApi api = {};

private:
    HMODULE module_ = nullptr;
    DSENTRYPROC entry_ = nullptr;
    LONG bound_ = 0;
    TW_IDENTITY app_;
};

// A fresh source for each test; a test that does not break the state rules
// on purpose must end with no violation counted.
class SimTwain : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // null entry point.
        ASSERT_TRUE(ds.Loaded()) << "TEVRASIM.DS did not load or lacks an export";
        ds.api.Reset(nullptr);
    }
    void TearDown() override
    {
        if (!expectViolations) {
            EXPECT_EQ(0, ds.api.Violations());
        }
    }
    // Starts from the defaults, so an edit names only what it changes. Call it before Open: Reset
    // takes the source back to closed, and a session opened earlier would be lost.
    void Config(void (*edit)(SimTwainConfig&))
    {
        SimTwainConfig c;
        ds.api.Defaults(&c);
        edit(c);
        ds.api.Reset(&c);
    }
    Source ds;
    bool expectViolations = false;
};

// ---- identity ------------------------------------------------------------------------

TEST_F(SimTwain, NamesItselfToAManagerThatHasNotOpenedIt)
{
    TW_IDENTITY id = {};
    // A number the manager would have assigned. The source may fill in the rest of the identity
    // but has to leave this one alone, which the check for 77 below proves.
    id.Id = 77;
    // The manager lists sources with no origin of its own.
    HMODULE m = GetModuleHandleA("TEVRASIM.DS");
    // ds.Call always passes an application as origin, so the entry is fetched again to pass a null
    // one. GetModuleHandleA adds no reference to the module; the handle stays valid because ds
    // holds the library loaded.
    DSENTRYPROC entry = reinterpret_cast<DSENTRYPROC>(reinterpret_cast<void*>(GetProcAddress(m, "DS_Entry")));
    ASSERT_EQ(TWRC_SUCCESS, entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id));
    EXPECT_STREQ(SIMTWAIN_PRODUCT_NAME, id.ProductName);
    EXPECT_EQ(77u, id.Id);
    // Masked, because the source may support further groups or set flag bits in the same field.
    EXPECT_EQ(DG_CONTROL | DG_IMAGE, id.SupportedGroups & (DG_CONTROL | DG_IMAGE));
    EXPECT_EQ(3, ds.api.State());
}

// ---- the state rules -------------------------------------------------------------------

struct StateCase {
    // Becomes the last part of the test's name, so it must be unique in its table and consist of
    // letters, digits and underscores. The same holds for the other case tables.
    const char* name;
    int state;                 // where the source is when the triplet comes
    TW_UINT32 dg;
    TW_UINT16 dat, msg;
};

// Each row is a triplet that is wrong only for its state. MSG_SET on a capability, for example,
// works in state 4 and is listed for 5, 6 and 7. A new row needs no other change, provided the
// test below can reach its state and gives its data the fields it needs.
const StateCase kWrongStates[] = {
    // name                 state dg          dat                  msg
    { "CapGetUnopened",      3, DG_CONTROL, DAT_CAPABILITY,      MSG_GET },
    { "EnableUnopened",      3, DG_CONTROL, DAT_USERINTERFACE,   MSG_ENABLEDS },
    { "CloseUnopened",       3, DG_CONTROL, DAT_IDENTITY,        MSG_CLOSEDS },
    { "TransferUnopened",    3, DG_IMAGE,   DAT_IMAGENATIVEXFER, MSG_GET },
    { "OpenTwice",           4, DG_CONTROL, DAT_IDENTITY,        MSG_OPENDS },
    { "DisableNotEnabled",   4, DG_CONTROL, DAT_USERINTERFACE,   MSG_DISABLEDS },
    { "EventNotEnabled",     4, DG_CONTROL, DAT_EVENT,           MSG_PROCESSEVENT },
    { "ImageInfoOpen",       4, DG_IMAGE,   DAT_IMAGEINFO,       MSG_GET },
    { "EndXferOpen",         4, DG_CONTROL, DAT_PENDINGXFERS,    MSG_ENDXFER },
    { "SetWhileEnabled",     5, DG_CONTROL, DAT_CAPABILITY,      MSG_SET },
    { "ResetCapEnabled",     5, DG_CONTROL, DAT_CAPABILITY,      MSG_RESET },
    { "EnableTwice",         5, DG_CONTROL, DAT_USERINTERFACE,   MSG_ENABLEDS },
    { "CloseEnabled",        5, DG_CONTROL, DAT_IDENTITY,        MSG_CLOSEDS },
    { "TransferUnsignalled", 5, DG_IMAGE,   DAT_IMAGENATIVEXFER, MSG_GET },
    { "MemoryUnsignalled",   5, DG_IMAGE,   DAT_IMAGEMEMXFER,    MSG_GET },
    { "EndXferUnsignalled",  5, DG_CONTROL, DAT_PENDINGXFERS,    MSG_ENDXFER },
    { "SetReady",            6, DG_CONTROL, DAT_CAPABILITY,      MSG_SET },
    { "DisableReady",        6, DG_CONTROL, DAT_USERINTERFACE,   MSG_DISABLEDS },
    { "CloseReady",          6, DG_CONTROL, DAT_IDENTITY,        MSG_CLOSEDS },
    { "ExtInfoBeforeImage",  6, DG_IMAGE,   DAT_EXTIMAGEINFO,    MSG_GET },
    { "SecondNative",        7, DG_IMAGE,   DAT_IMAGENATIVEXFER, MSG_GET },
    { "MemoryAfterNative",   7, DG_IMAGE,   DAT_IMAGEMEMXFER,    MSG_GET },
    { "ResetXfersMidImage",  7, DG_CONTROL, DAT_PENDINGXFERS,    MSG_RESET },
    { "DisableMidImage",     7, DG_CONTROL, DAT_USERINTERFACE,   MSG_DISABLEDS },
    { "SetMidImage",         7, DG_CONTROL, DAT_CAPABILITY,      MSG_SET },
    { "SetupMemMidImage",    7, DG_CONTROL, DAT_SETUPMEMXFER,    MSG_GET },
};

class SimTwainState : public SimTwain, public testing::WithParamInterface<StateCase> {};

TEST_P(SimTwainState, RefusesATripletOutOfStateAndCountsIt)
{
    const StateCase& c = GetParam();
    expectViolations = true;
    // Builds up the state step by step. Paper is loaded before the enable only for 6 and above:
    // with an empty tray the source has nothing to signal and stays in 5. State 7 is a native
    // transfer that has not been ended.
    if (c.state >= 4) ds.Open();
    if (c.state >= 6) ds.api.Load(1, 2, nullptr, 0);
    if (c.state >= 5) ds.Enable();
    if (c.state == 7) {
        SimTwainSide side;
        ASSERT_EQ(TWRC_XFERDONE, ds.Native(&side));
    }
    ASSERT_EQ(c.state, ds.api.State());

    // Room for whatever the triplet would write, had the door let it through.
    union {
        // The members share one block, so a single pointer serves each kind of triplet, and the
        // 512 bytes leave a margin. If a refusal ever fails to happen, the source writes into this
        // block and the test fails on its expectations, not on a damaged stack.
        TW_IDENTITY identity;
        TW_CAPABILITY cap;
        TW_USERINTERFACE ui;
        TW_EVENT event;
        TW_PENDINGXFERS pending;
        TW_IMAGEINFO info;
        TW_SETUPMEMXFER setup;
        TW_IMAGEMEMXFER mem;
        TW_EXTIMAGEINFO ext;
        TW_HANDLE handle;
        BYTE room[512];
    } data;
    memset(&data, 0, sizeof data);
    BYTE strip[SIMTWAIN_WIDTH * 8];
    MSG message = {};
    // Set before the fields below because the union shares their bytes. Written after pEvent, it
    // would overwrite the low bytes of that pointer.
    data.cap.Cap = CAP_XFERCOUNT;
    if (c.dat == DAT_IMAGEMEMXFER) {
        data.mem.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        data.mem.Memory.Length = sizeof strip;
        data.mem.Memory.TheMem = strip;
    }
    if (c.dat == DAT_EVENT) data.event.pEvent = &message;
    if (c.dat == DAT_EXTIMAGEINFO) data.ext.NumInfos = 1;
    if (c.dat == DAT_CAPABILITY && c.msg == MSG_SET) {
        // MSG_SET needs a real container, which SetOne builds. The value 1 is one the source takes
        // in state 4, so only the state can be the reason for the refusal.
        EXPECT_EQ(TWRC_FAILURE, ds.SetOne(CAP_XFERCOUNT, TWTY_INT16, 1));
    } else {
        EXPECT_EQ(TWRC_FAILURE, ds.Call(c.dg, c.dat, c.msg, &data));
    }
    // Asking for the status is itself a triplet. The count of exactly 1 below also shows that this
    // request is legal in each listed state and adds no violation.
    EXPECT_EQ(TWCC_SEQERROR, ds.Condition());
    EXPECT_EQ(1, ds.api.Violations());
    SimTwainCall last = {};
    ASSERT_EQ(1, ds.api.LastViolation(&last));
    EXPECT_EQ(c.dat, last.Dat);
    EXPECT_EQ(c.msg, last.Msg);
    // The state recorded with the violation is the one in which the triplet arrived.
    EXPECT_EQ(c.state, last.State);
    EXPECT_EQ(c.state, ds.api.State()) << "a refused triplet changes nothing";
}

// The generator names each test after its row, for example
// Triplets/SimTwainState.RefusesATripletOutOfStateAndCountsIt/OpenTwice, so one row can be picked
// with a gtest filter.
INSTANTIATE_TEST_SUITE_P(Triplets, SimTwainState, testing::ValuesIn(kWrongStates),
                         [](const testing::TestParamInfo<StateCase>& i) { return std::string(i.param.name); });

TEST_F(SimTwain, WalksTheStatesOfAWholeSessionWithoutAViolation)
{
    ds.Open();
    ds.api.Load(1, 1, nullptr, 0);
    ds.Enable();
    EXPECT_EQ(6, ds.api.State());
    TW_IMAGEINFO info = {};
    // Image information may be read once the transfer is ready. It is a look ahead only: the
    // native transfer that follows still finds the source in state 6.
    ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info));
    EXPECT_EQ(SIMTWAIN_WIDTH, info.ImageWidth);
    EXPECT_EQ(SIMTWAIN_HEIGHT, info.ImageLength);
    EXPECT_EQ(8, info.BitsPerPixel);
    EXPECT_EQ(TWPT_GRAY, info.PixelType);
    SimTwainSide side;
    ASSERT_EQ(TWRC_XFERDONE, ds.Native(&side));
    EXPECT_EQ(7, ds.api.State());
    EXPECT_EQ(0, ds.EndXfer());
    // The last side leads to state 5, not 4. The source stays enabled until the application
    // disables it, and only then may it be closed.
    EXPECT_EQ(5, ds.api.State());
    TW_USERINTERFACE ui = {};
    ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui));
    ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr));
    EXPECT_EQ(3, ds.api.State());
}

// ---- capabilities ------------------------------------------------------------------------

TEST_F(SimTwain, AnswersEachCapabilityInItsContainer)
{
    ds.Open();
    Answer count = ds.Get(CAP_XFERCOUNT);
    EXPECT_EQ(TWON_ONEVALUE, count.conType);
    EXPECT_EQ(TWTY_INT16, count.itemType);
    // The item is a signed 16-bit value in a 32-bit field: 0xFFFF, cut to 16 bits and cast, is -1,
    // which means no limit on the number of sides.
    EXPECT_EQ(-1, static_cast<TW_INT16>(count.current & 0xFFFF));

    Answer mech = ds.Get(ICAP_XFERMECH);
    EXPECT_EQ(TWON_ENUMERATION, mech.conType);
    EXPECT_THAT(mech.items, ElementsAre(TWSX_NATIVE, TWSX_MEMORY));
    EXPECT_EQ(static_cast<TW_UINT32>(TWSX_NATIVE), mech.current);

    Answer dfd = ds.Get(CAP_DOUBLEFEEDDETECTION);
    EXPECT_EQ(TWON_ARRAY, dfd.conType);
    EXPECT_THAT(dfd.items, ElementsAre(TWDF_ULTRASONIC));

    Answer duplex = ds.Get(CAP_DUPLEX);
    EXPECT_EQ(static_cast<TW_UINT32>(TWDX_1PASSDUPLEX), duplex.current);

    Answer caps = ds.Get(CAP_SUPPORTEDCAPS);
    EXPECT_EQ(TWON_ARRAY, caps.conType);
    for (TW_UINT16 cap : {CAP_XFERCOUNT, CAP_FEEDERENABLED, CAP_FEEDERLOADED, CAP_PAPERDETECTABLE, CAP_AUTOFEED,
                          CAP_AUTOSCAN, CAP_DUPLEX, CAP_DUPLEXENABLED, CAP_DOUBLEFEEDDETECTION, ICAP_XFERMECH,
                          ICAP_PIXELTYPE, ICAP_PATCHCODEDETECTIONENABLED, CAP_UICONTROLLABLE, CAP_INDICATORS})
        EXPECT_THAT(caps.items, testing::Contains(cap)) << "cap " << cap;

    Answer support = ds.Get(CAP_FEEDERLOADED, MSG_QUERYSUPPORT);
    // Compared whole, since a read-only capability must show no set or reset bit. The next check
    // masks its answer because there only those two bits matter.
    EXPECT_EQ(static_cast<TW_UINT32>(TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT), support.current);
    support = ds.Get(CAP_AUTOSCAN, MSG_QUERYSUPPORT);
    EXPECT_EQ(static_cast<TW_UINT32>(TWQC_SET | TWQC_RESET), support.current & (TWQC_SET | TWQC_RESET));
}

struct SetCase {
    const char* name;
    void (*config)(SimTwainConfig&);
    TW_UINT16 cap, type;
    // Raw bits in the width of type: 0xFFFF with TWTY_INT16 stands for -1.
    TW_UINT32 value;
    TW_UINT16 rc, cc;          // what MSG_SET answers
};

// Leaves the defaults as they are. The functions after it each switch off one part of the device,
// so a row's refusal can be traced to that part.
void AsIs(SimTwainConfig&) {}
void FlatbedOnly(SimTwainConfig& c) { c.Feeder = 0; }
void FeederOnly(SimTwainConfig& c) { c.Flatbed = 0; }
void Simplex(SimTwainConfig& c) { c.Duplex = 0; }
void NoSensing(SimTwainConfig& c) { c.PaperSensing = 0; }
void NoDoubleFeed(SimTwainConfig& c) { c.DoubleFeedDetection = 0; }

// Three kinds of refusal are kept apart. TWCC_BADVALUE means the capability exists but not with
// this value, TWCC_CAPUNSUPPORTED that the device lacks it, and TWCC_CAPBADOPERATION that it
// cannot be set. CAP_FEEDERLOADED shows the last two: read-only with paper sensing, unsupported
// without.
const SetCase kSets[] = {
    // name                   config        cap                          type         value              rc            cc
    { "CountThree",           AsIs,         CAP_XFERCOUNT,               TWTY_INT16,  3,                 TWRC_SUCCESS, TWCC_SUCCESS },
    { "CountAllAs16Bits",     AsIs,         CAP_XFERCOUNT,               TWTY_INT16,  0xFFFF,            TWRC_SUCCESS, TWCC_SUCCESS },
    { "CountZero",            AsIs,         CAP_XFERCOUNT,               TWTY_INT16,  0,                 TWRC_FAILURE, TWCC_BADVALUE },
    { "MemoryTransfer",       AsIs,         ICAP_XFERMECH,               TWTY_UINT16, TWSX_MEMORY,       TWRC_SUCCESS, TWCC_SUCCESS },
    { "FileTransfer",         AsIs,         ICAP_XFERMECH,               TWTY_UINT16, TWSX_FILE,         TWRC_FAILURE, TWCC_BADVALUE },
    { "FeederOff",            AsIs,         CAP_FEEDERENABLED,           TWTY_BOOL,   FALSE,             TWRC_SUCCESS, TWCC_SUCCESS },
    { "FeederOnFlatbedOnly",  FlatbedOnly,  CAP_FEEDERENABLED,           TWTY_BOOL,   TRUE,              TWRC_FAILURE, TWCC_BADVALUE },
    { "FeederOffFeederOnly",  FeederOnly,   CAP_FEEDERENABLED,           TWTY_BOOL,   FALSE,             TWRC_FAILURE, TWCC_BADVALUE },
    { "DuplexOn",             AsIs,         CAP_DUPLEXENABLED,           TWTY_BOOL,   TRUE,              TWRC_SUCCESS, TWCC_SUCCESS },
    { "DuplexOnSimplex",      Simplex,      CAP_DUPLEXENABLED,           TWTY_BOOL,   TRUE,              TWRC_FAILURE, TWCC_CAPUNSUPPORTED },
    { "AutoScanOn",           AsIs,         CAP_AUTOSCAN,                TWTY_BOOL,   TRUE,              TWRC_SUCCESS, TWCC_SUCCESS },
    { "FeederLoadedReadOnly", AsIs,         CAP_FEEDERLOADED,            TWTY_BOOL,   TRUE,              TWRC_FAILURE, TWCC_CAPBADOPERATION },
    { "LoadedWithoutSensing", NoSensing,    CAP_FEEDERLOADED,            TWTY_BOOL,   TRUE,              TWRC_FAILURE, TWCC_CAPUNSUPPORTED },
    { "PatchCodesOn",         AsIs,         ICAP_PATCHCODEDETECTIONENABLED, TWTY_BOOL, TRUE,             TWRC_SUCCESS, TWCC_SUCCESS },
    { "DoubleFeedNotOffered", NoDoubleFeed, CAP_DOUBLEFEEDDETECTION,     TWTY_UINT16, TWDF_ULTRASONIC,   TWRC_FAILURE, TWCC_CAPUNSUPPORTED },
    { "DoubleFeedByLength",   AsIs,         CAP_DOUBLEFEEDDETECTION,     TWTY_UINT16, TWDF_BYLENGTH,     TWRC_FAILURE, TWCC_BADVALUE },
    { "ColourPixels",         AsIs,         ICAP_PIXELTYPE,              TWTY_UINT16, TWPT_RGB,          TWRC_FAILURE, TWCC_BADVALUE },
    { "UnknownCapability",    AsIs,         0x7123,                      TWTY_UINT16, 1,                 TWRC_FAILURE, TWCC_CAPUNSUPPORTED },
};

class SimTwainSet : public SimTwain, public testing::WithParamInterface<SetCase> {};

TEST_P(SimTwainSet, KeepsWhatItAcceptsAndRefusesTheRest)
{
    const SetCase& c = GetParam();
    Config(c.config);
    ds.Open();
    // May fail itself when the capability is unsupported. The failed branch below compares the two
    // answers only if this one succeeded.
    Answer before = ds.Get(c.cap, MSG_GETCURRENT);
    ASSERT_EQ(c.rc, ds.SetOne(c.cap, c.type, c.value));
    EXPECT_EQ(c.cc, ds.Condition());
    Answer after = ds.Get(c.cap, MSG_GETCURRENT);
    if (c.rc == TWRC_SUCCESS) {
        TW_UINT32 mask = ItemSizeMask(c.type);
        // Both sides are masked to the item's width. For CountAllAs16Bits the mask is 0xFFFF, so
        // whatever the source leaves in the upper half does not matter.
        EXPECT_EQ(c.value & mask, after.current & mask);
        // A list names the value set as its current one, not its default.
        EXPECT_EQ(c.value & mask, ds.Get(c.cap, MSG_GET).current & mask);
        // MSG_RESET brings the default back.
        Answer reset = ds.Get(c.cap, MSG_RESET);
        ASSERT_EQ(TWRC_SUCCESS, reset.rc);
        EXPECT_EQ(ds.Get(c.cap, MSG_GETDEFAULT).current, reset.current);
    } else if (before.rc == TWRC_SUCCESS) {
        EXPECT_EQ(before.items, after.items) << "a refused value changes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Capabilities, SimTwainSet, testing::ValuesIn(kSets),
                         [](const testing::TestParamInfo<SetCase>& i) { return std::string(i.param.name); });

// Every profile is still a scanner: the fronts of a stack, each once, in
// order, through the transfer it offers natively.
TEST_F(SimTwain, EveryProfileScansAStack)
{
    SimTwainConfig c;
    char name[64];
    std::vector<std::string> names;
    // Profile returns 0 past the last entry, which ends the loop, so a new profile is tested
    // without a change here. After the loop names.size() is the first index without a profile, and
    // the final check asks for exactly that one.
    for (LONG i = 0; ds.api.Profile(i, &c, name, sizeof name); ++i) {
        SCOPED_TRACE(name);
        EXPECT_THAT(names, testing::Not(testing::Contains(std::string(name))));
        names.push_back(name);
        // Also closes the session of the profile before, which is why the loop needs no disable or
        // close.
        ds.api.Reset(&c);
        ds.Open();
        ds.api.Load(1, 3, nullptr, 0);
        // A profile with an interface habit is enabled with its interface shown. Without it such a
        // source answers TWRC_CHECKSTATUS or refuses, as the habit cases show, and the ASSERT
        // below would fail.
        TW_USERINTERFACE ui = {static_cast<TW_BOOL>(c.Habits.OwnInterface ? TRUE : FALSE), FALSE, nullptr};
        ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui));
        EXPECT_THAT(ds.Session(), ElementsAre(F(1), F(2), F(3)));
        EXPECT_EQ(0, ds.api.Violations());
    }
    EXPECT_THAT(names, testing::Contains(std::string("as-built")));
    EXPECT_EQ(0, ds.api.Profile(static_cast<LONG>(names.size()), &c, name, sizeof name));
}

// ---- habits: each one plays what it says --------------------------------------

// A source with one habit changed, three sheets in the tray, open (state 4).
void WithHabit(Source& ds, void (*habit)(SimTwainHabits&), void (*device)(SimTwainConfig&) = nullptr)
{
    // The habit is set before Reset and the paper is loaded after it, while the source is open but
    // not enabled. The checks can therefore still set capabilities or arm a fault before they
    // enable.
    SimTwainConfig c;
    ds.api.Defaults(&c);
    habit(c.Habits);
    if (device) device(c);
    ds.api.Reset(&c);
    ds.Open();
    ds.api.Load(1, 3, nullptr, 0);
}

// Hands the return code back where Source::Enable asserts success, for the cases in which a
// refusal or TWRC_CHECKSTATUS is the expected answer.
TW_UINT16 EnableWith(Source& ds, TW_BOOL showUi)
{
    TW_USERINTERFACE ui = {showUi, FALSE, nullptr};
    return ds.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
}

struct HabitCase {
    const char* name;
    // Plain function pointers: the lambdas in the table must capture nothing, and the check gets
    // the source as its argument.
    void (*habit)(SimTwainHabits&);
    void (*check)(Source&);
};

const HabitCase kHabits[] = {
    { "KeptFailedSideComesAgain", [](SimTwainHabits&) {}, [](Source& ds) {
        // The fault is armed for the first side. The second Native follows with no EndXfer
        // between, so a failed transfer must leave the source in state 6; otherwise the retry
        // would be refused and counted as a violation.
        ds.api.Arm(SimFaultTransferFailure, 1, 0);
        ds.Enable();
        SimTwainSide side = {};
        EXPECT_EQ(TWRC_FAILURE, ds.Native(&side));
        EXPECT_EQ(TWRC_XFERDONE, ds.Native(&side));
        EXPECT_EQ(F(1), side);
    } },
    { "DroppedFailedSideIsPassedOver", [](SimTwainHabits& h) { h.FailedSide = SimDropFailedSide; }, [](Source& ds) {
        ds.api.Arm(SimFaultTransferFailure, 1, 0);
        ds.Enable();
        SimTwainSide side = {};
        EXPECT_EQ(TWRC_FAILURE, ds.Native(&side));
        // Only one Native has been tried, so the one sheet in the output is the failed one. The
        // next image is then the front of sheet 2.
        EXPECT_EQ(1, ds.api.OutputCount()) << "the failed sheet went out";
        EXPECT_EQ(TWRC_XFERDONE, ds.Native(&side));
        EXPECT_EQ(F(2), side);
    } },
    { "PendingCountUnknown", [](SimTwainHabits& h) { h.PendingUnknown = 1; }, [](Source& ds) {
        ds.Enable();
        SimTwainSide side = {};
        ds.Native(&side);
        // 0xFFFF is -1 in 16 bits, which TWAIN uses for "more, number unknown". Two sheets are
        // still in the tray here.
        EXPECT_EQ(0xFFFF, ds.EndXfer());
    } },
    { "FeederLoadedAbsent", [](SimTwainHabits& h) { h.FeederLoaded = SimFeederLoadedAbsent; }, [](Source& ds) {
        EXPECT_EQ(TWRC_FAILURE, ds.Get(CAP_FEEDERLOADED).rc);
        EXPECT_EQ(1u, ds.Get(CAP_PAPERDETECTABLE).current);
    } },
    { "FeederLoadedBlind", [](SimTwainHabits& h) { h.FeederLoaded = SimFeederLoadedBlind; }, [](Source& ds) {
        EXPECT_EQ(0u, ds.Get(CAP_FEEDERLOADED).current) << "three sheets in the tray";
        // The source admits that it cannot sense paper. An application has to read this one before
        // it takes a FEEDERLOADED of 0 for an empty tray.
        EXPECT_EQ(0u, ds.Get(CAP_PAPERDETECTABLE).current);
    } },
    { "NoFeederEnabledStillFeeds", [](SimTwainHabits& h) { h.NoFeederEnabled = 1; }, [](Source& ds) {
        EXPECT_EQ(TWRC_FAILURE, ds.Get(CAP_FEEDERENABLED).rc);
        ds.Enable();
        EXPECT_THAT(ds.Session(), ElementsAre(F(1), F(2), F(3)));
    } },
    { "AutoFeedOffWaitsForFeedPage", [](SimTwainHabits& h) { h.AutoFeedOnly = 1; }, [](Source& ds) {
        EXPECT_EQ(TWRC_FAILURE, ds.Get(CAP_AUTOSCAN).rc);
        // With automatic feeding off the source waits to be told to feed. The enable succeeds, but
        // there is no side to offer, so it stays in state 5 and sends no signal, although three
        // sheets are loaded.
        ASSERT_EQ(TWRC_SUCCESS, ds.SetOne(CAP_AUTOFEED, TWTY_BOOL, FALSE));
        ds.Enable();
        EXPECT_EQ(5, ds.api.State());
        EXPECT_TRUE(g_signals.empty());
    } },
    { "InterfaceOnlyShowsItAnyway", [](SimTwainHabits& h) { h.OwnInterface = SimInterfaceOnly; }, [](Source& ds) {
        EXPECT_EQ(0u, ds.Get(CAP_UICONTROLLABLE).current);
        // TWRC_CHECKSTATUS says that the source is enabled but not as asked, here with its
        // interface on show.
        EXPECT_EQ(TWRC_CHECKSTATUS, EnableWith(ds, FALSE));
    } },
    { "InterfaceRequiredRefusesWithout", [](SimTwainHabits& h) { h.OwnInterface = SimInterfaceRequired; }, [](Source& ds) {
        EXPECT_EQ(TWRC_FAILURE, EnableWith(ds, FALSE));
        // Works from the same open session, so the refusal above must have left the source in
        // state 4.
        EXPECT_EQ(TWRC_SUCCESS, EnableWith(ds, TRUE));
    } },
    { "TransferCountRefused", [](SimTwainHabits& h) { h.XferCount = SimXferCountRefused; }, [](Source& ds) {
        EXPECT_EQ(TWRC_FAILURE, ds.SetOne(CAP_XFERCOUNT, TWTY_INT16, 2));
        EXPECT_EQ(TWRC_SUCCESS, ds.SetOne(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF));
    } },
    { "TransferCountIgnored", [](SimTwainHabits& h) { h.XferCount = SimXferCountIgnored; }, [](Source& ds) {
        ASSERT_EQ(TWRC_SUCCESS, ds.SetOne(CAP_XFERCOUNT, TWTY_INT16, 1));
        // The set is accepted and reads back as 1, so an application cannot tell from the
        // capability that the count will be ignored. It has to count the sides itself.
        EXPECT_EQ(1, static_cast<TW_INT16>(ds.Get(CAP_XFERCOUNT).current & 0xFFFF));
        ds.Enable();
        EXPECT_THAT(ds.Session(), ElementsAre(F(1), F(2), F(3))) << "it feeds on past its count";
    } },
    { "TwainOneKnowsOnlyGet", [](SimTwainHabits& h) { h.CurrentRefused = 1; }, [](Source& ds) {
        EXPECT_EQ(TWRC_FAILURE, ds.Get(ICAP_XFERMECH, MSG_GETCURRENT).rc);
        EXPECT_EQ(TWRC_SUCCESS, ds.Get(ICAP_XFERMECH, MSG_GET).rc);
    } },
    { "CurrentAsEnumeration", [](SimTwainHabits& h) { h.CurrentAsEnum = 1; }, [](Source& ds) {
        ASSERT_EQ(TWRC_SUCCESS, ds.SetOne(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY));
        Answer a = ds.Get(ICAP_XFERMECH, MSG_GETCURRENT);
        EXPECT_EQ(TWON_ENUMERATION, a.conType);
        // Get takes current from the list through CurrentIndex, so this holds only if the index
        // points at the value just set.
        EXPECT_EQ(static_cast<TW_UINT32>(TWSX_MEMORY), a.current);
    } },
    { "NoStopFeeder", [](SimTwainHabits& h) { h.NoStopFeeder = 1; }, [](Source& ds) {
        // Enabled first so that the source is in state 6, where MSG_STOPFEEDER is legal. The
        // failure then comes from the habit, and TearDown still finds no violation.
        ds.Enable();
        TW_PENDINGXFERS p = {};
        EXPECT_EQ(TWRC_FAILURE, ds.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_STOPFEEDER, &p));
    } },
    { "CloseRequestInPlaceOfTheSignal", [](SimTwainHabits&) {}, [](Source& ds) {
        ds.api.Arm(SimFaultCloseRequest, 1, 0);
        ds.Enable();
        // The close request replaces MSG_XFERREADY, so the source stays in state 5 with paper in
        // the tray. An application that waits only for the ready signal would wait forever.
        EXPECT_THAT(g_signals, ElementsAre(MSG_CLOSEDSREQ));
        EXPECT_EQ(5, ds.api.State());
    } },
    { "CloseRequestAtTheEndOfATransfer", [](SimTwainHabits&) {}, [](Source& ds) {
        // Armed for the second side, so the first one goes through normally. Ending it reports 0
        // pending, though two sheets are left, and the request follows the earlier ready signal.
        ds.api.Arm(SimFaultCloseRequest, 2, 0);
        ds.Enable();
        SimTwainSide side = {};
        ds.Native(&side);
        EXPECT_EQ(0, ds.EndXfer());
        EXPECT_THAT(g_signals, ElementsAre(MSG_XFERREADY, MSG_CLOSEDSREQ));
    } },
    { "EnableRefusedForAnOfflineDevice", [](SimTwainHabits&) {}, [](Source& ds) {
        ds.api.Arm(SimFaultEnableRefused, 1, 0);
        EXPECT_EQ(TWRC_FAILURE, EnableWith(ds, FALSE));
        EXPECT_EQ(TWCC_CHECKDEVICEONLINE, ds.Condition());
        EXPECT_EQ(TWRC_SUCCESS, EnableWith(ds, FALSE)) << "once";
    } },
};

class SimTwainHabit : public SimTwain, public testing::WithParamInterface<HabitCase> {};

TEST_P(SimTwainHabit, PlaysWhatItSays)
{
    WithHabit(ds, GetParam().habit);
    GetParam().check(ds);
}

INSTANTIATE_TEST_SUITE_P(Habits, SimTwainHabit, testing::ValuesIn(kHabits),
                         [](const testing::TestParamInfo<HabitCase>& i) { return std::string(i.param.name); });

// Each pixel habit: the native image's depth and colour table, and the side
// it shows.
TEST_F(SimTwain, EachPixelTypeGivesItsImage)
{
    struct { LONG pixels; TW_UINT16 type; WORD bits; } kCases[] = {
        { SimPixelsGrey8, TWPT_GRAY, 8 }, { SimPixelsBw1, TWPT_BW, 1 },
        { SimPixelsRgb24, TWPT_RGB, 24 }, { SimPixelsPalette8, TWPT_PALETTE, 8 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bits);
        SimTwainConfig config;
        ds.api.Defaults(&config);
        config.Habits.Pixels = c.pixels;
        ds.api.Reset(&config);
        ds.Open();
        EXPECT_EQ(c.type, ds.Get(ICAP_PIXELTYPE).current);
        EXPECT_EQ(c.bits, ds.Get(ICAP_BITDEPTH).current);
        ds.api.Load(1, 1, nullptr, 0);
        ds.Enable();
        TW_HANDLE dib = nullptr;
        // Calls the entry directly instead of using Native, because the bitmap header has to be
        // examined before the handle is freed.
        ASSERT_EQ(TWRC_XFERDONE, ds.Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib));
        const BITMAPINFOHEADER* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
        EXPECT_EQ(c.bits, h->biBitCount);
        SimTwainSide side = {};
        EXPECT_EQ(1, SimTwainDecodeDib(h, GlobalSize(dib), &side));
        EXPECT_EQ(F(1), side);
        GlobalUnlock(dib);
        GlobalFree(dib);
        ds.EndXfer();
        // Goes all the way back to state 3, since the next round opens the source again and a
        // second open in state 4 would be a violation.
        TW_USERINTERFACE ui = {};
        ds.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        ds.Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
    }
}

TEST_F(SimTwain, FeederLoadedFollowsTheInputTray)
{
    ds.Open();
    EXPECT_EQ(0u, ds.Get(CAP_FEEDERLOADED).current);
    ds.api.Load(1, 1, nullptr, 0);
    EXPECT_EQ(1u, ds.Get(CAP_FEEDERLOADED).current);
    // Capabilities are set before the enable, but reading them stays legal afterwards, as the
    // MSG_GET below relies on.
    ASSERT_EQ(TWRC_SUCCESS, ds.SetOne(CAP_AUTOSCAN, TWTY_BOOL, TRUE));
    ds.Enable();
    // Drawn into the paper path, the sheet has left the input tray.
    EXPECT_EQ(0u, ds.Get(CAP_FEEDERLOADED).current);
    EXPECT_EQ(1, ds.api.PaperInPath());
}

TEST_F(SimTwain, DoubleFeedDetectionSwitchesOffWithAnEmptyList)
{
    ds.Open();
    // An array with no items means that no method of detection is in use. It is a value of its
    // own, accepted as such, not a request for the default.
    ASSERT_EQ(TWRC_SUCCESS, ds.SetArray(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, {}));
    EXPECT_TRUE(ds.Get(CAP_DOUBLEFEEDDETECTION).items.empty());
    ASSERT_EQ(TWRC_SUCCESS, ds.SetArray(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, {TWDF_ULTRASONIC}));
    EXPECT_THAT(ds.Get(CAP_DOUBLEFEEDDETECTION).items, ElementsAre(TWDF_ULTRASONIC));
}

// ---- paper through the source ----------------------------------------------------------------

TEST_F(SimTwain, ADuplexFeedGivesEachSheetsFrontThenItsBack)
{
    ds.Open();
    ASSERT_EQ(TWRC_SUCCESS, ds.SetOne(CAP_DUPLEXENABLED, TWTY_BOOL, TRUE));
    ds.api.Load(1, 2, nullptr, 0);
    ds.Enable();
    EXPECT_THAT(ds.Session(), ElementsAre(F(1), B(1), F(2), B(2)));
    EXPECT_EQ(5, ds.api.State()) << "the last MSG_ENDXFER reports nothing pending";
    EXPECT_EQ(2, ds.api.OutputCount());
    // Four sides were transferred on one signal. After the first side the pending count tells the
    // application to go on, not a new MSG_XFERREADY.
    EXPECT_THAT(g_signals, ElementsAre(MSG_XFERREADY)) << "one signal per enable";
}

TEST_F(SimTwain, ATurnedOverStackGivesTheBacksLastSheetFirst)
{
    ds.Open();
    ds.api.Load(1, 3, nullptr, 0);
    ds.Enable();
    EXPECT_THAT(ds.Session(), ElementsAre(F(1), F(2), F(3)));
    TW_USERINTERFACE ui = {};
    ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui));
    // Puts the scanned stack back the other way up, as a user would for manual duplex. Sheet 3
    // came out last, so its back is now on top and the order is 3, 2, 1. Software that pairs
    // fronts and backs has to reverse the second pass.
    ds.api.TurnOver();
    ds.Enable();
    EXPECT_THAT(ds.Session(), ElementsAre(B(3), B(2), B(1)));
    EXPECT_EQ(2, ds.api.Enables());
}

TEST_F(SimTwain, TransferCountBoundsTheSidesOfAnEnable)
{
    ds.Open();
    ASSERT_EQ(TWRC_SUCCESS, ds.SetOne(CAP_XFERCOUNT, TWTY_INT16, 2));
    // Scan-ahead is on to make the limit meaningful: without it the source would have no reason to
    // draw a third sheet early.
    ASSERT_EQ(TWRC_SUCCESS, ds.SetOne(CAP_AUTOSCAN, TWTY_BOOL, TRUE));
    ds.api.Load(1, 5, nullptr, 0);
    ds.Enable();
    EXPECT_THAT(ds.Session(), ElementsAre(F(1), F(2)));
    // Scan-ahead stops with the count: no third sheet was drawn in.
    EXPECT_EQ(3, ds.api.FeederCount());
    EXPECT_EQ(0, ds.api.PaperInPath());
}

TEST_F(SimTwain, TheFlatbedGivesOneImagePerEnable)
{
    ds.Open();
    // With the feeder off the image comes from the glass. The tray is empty as well, so the side
    // can have no other origin.
    ASSERT_EQ(TWRC_SUCCESS, ds.SetOne(CAP_FEEDERENABLED, TWTY_BOOL, FALSE));
    ds.api.PlaceOnFlatbed(9, 0, 1);
    ds.Enable();
    EXPECT_THAT(ds.Session(), ElementsAre(B(9)));
}

TEST_F(SimTwain, SignalsWhenPaperArrivesAfterTheEnable)
{
    ds.Open();
    ds.Enable();
    EXPECT_EQ(5, ds.api.State());
    EXPECT_TRUE(g_signals.empty());
    // The change of state and the signal both happen inside this call, with no triplet from the
    // application between.
    ds.api.Load(4, 1, nullptr, 0);
    EXPECT_EQ(6, ds.api.State());
    EXPECT_THAT(g_signals, ElementsAre(MSG_XFERREADY));
}

TEST_F(SimTwain, WithoutAManagerEntryTheSignalComesThroughProcessEvent)
{
    ds.Open(false);
    ds.api.Load(1, 1, nullptr, 0);
    ds.Enable();
    MSG message = {};
    TW_EVENT event = {&message, MSG_NULL};
    ASSERT_EQ(TWRC_DSEVENT, ds.Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event));
    // Without a manager entry the source holds the signal until the application passes it a
    // message. It is delivered once: the second call gets TWRC_NOTDSEVENT. The same event
    // structure is reused, so MSG_NULL there shows that the source overwrote the old
    // MSG_XFERREADY.
    EXPECT_EQ(MSG_XFERREADY, event.TWMessage);
    EXPECT_EQ(TWRC_NOTDSEVENT, ds.Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event));
    EXPECT_EQ(MSG_NULL, event.TWMessage);
}

// Memory transfers in strips of several sizes give the native image's rows.
TEST_F(SimTwain, MemoryTransferDeliversTheNativeImageInStrips)
{
    ds.Open();
    ds.api.Load(1, 1, nullptr, 0);
    ds.Enable();
    TW_HANDLE dib = nullptr;
    // The native image is kept locked as the reference for the strip sizes below. It needs no
    // second copy, because the loop scans the same sheet again each time.
    ASSERT_EQ(TWRC_XFERDONE, ds.Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib));
    ds.EndXfer();
    const BYTE* packed = static_cast<const BYTE*>(GlobalLock(dib));
    // The pixels follow the 40-byte header and a full table of 256 four-byte colours, that is 1064
    // bytes into the block. This holds for the default 8-bit grey image only.
    const BYTE* native = packed + sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);

    for (TW_UINT32 rowsPerStrip : {1ul, 7ul, 64ul, static_cast<TW_UINT32>(SIMTWAIN_HEIGHT)}) {
        SCOPED_TRACE(rowsPerStrip);
        TW_USERINTERFACE ui = {};
        // Each round begins with the source still enabled from the one before, or from the native
        // transfer above. The transfer mechanism can be set only in state 4, so it has to be
        // disabled first.
        ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui));
        ASSERT_EQ(TWRC_SUCCESS, ds.SetOne(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY));
        TW_SETUPMEMXFER setup = {};
        ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup));
        // With one row per strip this requires the minimum buffer to be no larger than a single
        // row.
        EXPECT_LE(setup.MinBufSize, rowsPerStrip * SIMTWAIN_WIDTH);
        // Puts the sheet that was already scanned back into the tray, so this round has a side to
        // give.
        ds.api.Reload();
        ds.Enable();
        std::vector<BYTE> strip(rowsPerStrip * SIMTWAIN_WIDTH), image;
        TW_UINT16 rc = TWRC_SUCCESS;
        // TWRC_SUCCESS means that more strips follow, TWRC_XFERDONE marks the last one. The ASSERT
        // inside stops the test on any other answer.
        while (rc == TWRC_SUCCESS) {
            TW_IMAGEMEMXFER mem = {};
            mem.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
            mem.Memory.Length = static_cast<TW_UINT32>(strip.size());
            mem.Memory.TheMem = strip.data();
            rc = ds.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem);
            ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
            // The offset must equal the rows received so far. With strips of 7 rows the second
            // strip starts at 7 and the third at 14.
            EXPECT_EQ(image.size() / SIMTWAIN_WIDTH, mem.YOffset);
            // Only the bytes reported are kept, since the last strip may fill just part of the
            // buffer.
            image.insert(image.end(), strip.begin(), strip.begin() + mem.BytesWritten);
        }
        ds.EndXfer();
        ASSERT_EQ(static_cast<size_t>(SIMTWAIN_WIDTH * SIMTWAIN_HEIGHT), image.size());
        // Memory strips run top-down; the native DIB is bottom-up.
        for (int y = 0; y < SIMTWAIN_HEIGHT; ++y)
            ASSERT_EQ(0, memcmp(&image[y * SIMTWAIN_WIDTH], native + (SIMTWAIN_HEIGHT - 1 - y) * SIMTWAIN_WIDTH,
                                SIMTWAIN_WIDTH)) << "row " << y;
    }
    GlobalUnlock(dib);
    GlobalFree(dib);
}

TEST_F(SimTwain, ASeparatorSideCarriesItsPatchCode)
{
    const LONG separator = 2;
    for (TW_BOOL detect : {TRUE, FALSE}) {
        SCOPED_TRACE(detect);
        ds.api.Reset(nullptr);
        ds.Open();
        ASSERT_EQ(TWRC_SUCCESS, ds.SetOne(ICAP_PATCHCODEDETECTIONENABLED, TWTY_BOOL, detect));
        // Passes the separator sheets as a list, here one entry: the second of three sheets.
        ds.api.Load(1, 3, &separator, 1);
        ds.Enable();
        std::vector<TW_UINT16> codes;
        while (ds.api.State() == 6) {
            SimTwainSide side;
            ASSERT_EQ(TWRC_XFERDONE, ds.Native(&side));
            TW_EXTIMAGEINFO ext = {};
            // The structure has room for one item built in. Asking for more would need a larger
            // allocation.
            ext.NumInfos = 1;
            ext.Info[0].InfoID = TWEI_PATCHCODE;
            // Allowed only between the transfer and its end, in state 7. The call succeeds even
            // when there is no patch code, and the item's own ReturnCode tells whether a value
            // came back.
            ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET, &ext));
            codes.push_back(ext.Info[0].ReturnCode);
            if (ext.Info[0].ReturnCode == TWRC_SUCCESS) {
                EXPECT_EQ(static_cast<TW_UINTPTR>(TWPCH_PATCHT), ext.Info[0].Item);
            }
            // The separator mark in the image does not depend on detection. With detection off
            // sheet 2 still shows it, while the patch code is not available.
            EXPECT_EQ(side.Separator ? 1 : 0, side.Sheet == separator ? 1 : 0);
            ds.EndXfer();
        }
        TW_UINT16 found = detect ? TWRC_SUCCESS : TWRC_DATANOTAVAILABLE;
        EXPECT_THAT(codes, ElementsAre(TWRC_DATANOTAVAILABLE, found, TWRC_DATANOTAVAILABLE));
    }
}

// ---- faults --------------------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    LONG fault;
    bool detection;            // CAP_DOUBLEFEEDDETECTION on
    TW_UINT16 rc, cc;          // the transfer of sheet 2's front
    TW_UINT16 pending;         // MSG_ENDXFER after it: 0 or more (nonzero)
    // Empty for a fault that loses paper instead of holding it back.
    std::vector<SimTwainSide> after;   // what the source then gives, re-enabled where it stopped
};

// The pending column separates faults that stop the session from one that does not. After a
// transfer failure the source goes on in state 6, but after a jam, a cancel or a detected double
// feed it reports 0 and has to be enabled again. In each of these four rows sheet 2 is still
// delivered afterwards.
const FaultCase kFaults[] = {
    // name                   fault                    detect  rc             cc                    pending after
    { "Jam",                  SimFaultJam,             true,  TWRC_FAILURE,  TWCC_PAPERJAM,        0, {F(2), F(3)} },
    { "TransferFailure",      SimFaultTransferFailure, true,  TWRC_FAILURE,  TWCC_OPERATIONERROR,  1, {F(2), F(3)} },
    { "Cancel",               SimFaultCancel,          true,  TWRC_CANCEL,   TWCC_SUCCESS,         0, {F(2), F(3)} },
    { "DoubleFeedDetected",   SimFaultDoubleFeed,      true,  TWRC_FAILURE,  TWCC_PAPERDOUBLEFEED, 0, {F(2), F(3)} },
    // Undetected, the sheet below goes through behind sheet 2: its front is never seen.
    { "DoubleFeedUndetected", SimFaultDoubleFeed,      false, TWRC_XFERDONE, TWCC_SUCCESS,         0, {} },
};

class SimTwainFault : public SimTwain, public testing::WithParamInterface<FaultCase> {};

TEST_P(SimTwainFault, KeepsTheSideItCouldNotDeliver)
{
    const FaultCase& c = GetParam();
    ds.Open();
    if (!c.detection) {
        ASSERT_EQ(TWRC_SUCCESS, ds.SetArray(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, {}));
    }
    ds.api.Load(1, 3, nullptr, 0);
    // Armed for the second sheet, so the first transfer shows that the session was sound before
    // the fault.
    ds.api.Arm(c.fault, 2, 0);
    ds.Enable();
    SimTwainSide side = {};
    ASSERT_EQ(TWRC_XFERDONE, ds.Native(&side));
    EXPECT_EQ(F(1), side);
    ds.EndXfer();

    ASSERT_EQ(c.rc, ds.Native(&side));
    EXPECT_EQ(c.cc, ds.Condition());
    // The failed side is ended like a delivered one. Ending it must not discard it, as the list in
    // after proves.
    TW_UINT16 pending = ds.EndXfer();
    EXPECT_EQ(c.pending != 0, pending != 0) << pending;
    // Collects what the running session still gives. For TransferFailure that is F(2) and F(3),
    // and the enable below then finds an empty tray and adds nothing. For Jam this list is empty
    // and both sides come from the second enable.
    std::vector<SimTwainSide> after = ds.Session();
    if (ds.api.State() == 5) {
        TW_USERINTERFACE ui = {};
        ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui));
        ds.Enable();
        std::vector<SimTwainSide> more = ds.Session();
        after.insert(after.end(), more.begin(), more.end());
    }
    if (c.rc == TWRC_XFERDONE) {
        EXPECT_EQ(F(2), side);
        // Only sheets 2 and 3 were left in the tray, and one transfer emptied it. That is the sole
        // trace of the undetected double feed, since the transfer itself reports success.
        EXPECT_EQ(0, ds.api.FeederCount()) << "sheet 3 went through behind sheet 2";
    }
    EXPECT_EQ(c.after, after);
}

INSTANTIATE_TEST_SUITE_P(Faults, SimTwainFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

TEST_F(SimTwain, ASourceArmedNeverToSignalEndsTheSessionBeforeThatSide)
{
    ds.Open();
    ds.api.Load(1, 2, nullptr, 0);
    // Armed for the second side, so ending the first reports nothing pending although sheet 2 is
    // in the tray. The second enable then succeeds but gives no signal.
    ds.api.Arm(SimFaultNeverSignal, 2, 0);
    ds.Enable();
    EXPECT_THAT(ds.Session(), ElementsAre(F(1)));
    TW_USERINTERFACE ui = {};
    ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui));
    // Drops the ready signal of the first enable, so the check for an empty list speaks for the
    // second one only.
    g_signals.clear();
    ds.Enable();
    MSG message = {};
    TW_EVENT event = {&message, MSG_NULL};
    // A manager entry is set, so a signal would go there. Asking through the event as well rules
    // out one held back for this route.
    EXPECT_EQ(TWRC_NOTDSEVENT, ds.Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event));
    EXPECT_EQ(5, ds.api.State());
    EXPECT_TRUE(g_signals.empty());
    // The next enable signals again: the fault happened once.
    ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui));
    ds.Enable();
    EXPECT_THAT(ds.Session(), ElementsAre(F(2)));
}

// Three sheets with scan-ahead: sheet 1 transferred, sheet 2 drawn in ahead.
class SimTwainAhead : public SimTwain {
protected:
    void SetUp() override
    {
        // The base SetUp checks the load and resets the source, so it has to come before Open.
        SimTwain::SetUp();
        ds.Open();
        ASSERT_EQ(TWRC_SUCCESS, ds.SetOne(CAP_AUTOSCAN, TWTY_BOOL, TRUE));
        ds.api.Load(1, 3, nullptr, 0);
        ds.Enable();
        SimTwainSide side;
        ASSERT_EQ(TWRC_XFERDONE, ds.Native(&side));
        ASSERT_NE(0, ds.EndXfer());
        // The draw-ahead is already done when the first side ends, so the tests start in state 6
        // with one sheet in the path and one in the tray.
        ASSERT_EQ(1, ds.api.PaperInPath());
    }
};

TEST_F(SimTwainAhead, ResetEjectsWhatWasDrawnInAheadUnscanned)
{
    TW_PENDINGXFERS p = {};
    ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p));
    EXPECT_EQ(0, p.Count);
    EXPECT_EQ(5, ds.api.State());
    EXPECT_EQ(0, ds.api.PaperInPath());
    // The three sheets are accounted for: sheet 1 scanned and sheet 2 ejected are in the output,
    // and sheet 3 stays in the tray. FedCount stays at 1, so the ejected sheet does not count as
    // fed.
    EXPECT_EQ(2, ds.api.OutputCount());
    EXPECT_EQ(1, ds.api.FeederCount());
    EXPECT_EQ(1, ds.api.FedCount());
}

TEST_F(SimTwainAhead, StopFeederFinishesWhatIsInThePathAndFeedsNoMore)
{
    TW_PENDINGXFERS p = {};
    ASSERT_EQ(TWRC_SUCCESS, ds.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_STOPFEEDER, &p));
    // Unlike MSG_RESET, stopping the feeder keeps the source in state 6 while a drawn sheet waits,
    // so the application must go on transferring until nothing is pending.
    EXPECT_NE(0, p.Count) << "sheet 2 is already in the path";
    EXPECT_THAT(ds.Session(), ElementsAre(F(2)));
    EXPECT_EQ(1, ds.api.FeederCount());
    EXPECT_EQ(0, ds.api.PaperInPath());
}

}  // namespace
