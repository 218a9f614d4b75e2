// caps.cpp - capability negotiation with the containers the standard
// defines, and what the source can do as found once at open.
#include <stddef.h>
#include "adapter.h"

namespace {

int ItemSize(TW_UINT16 type)
{
    // item type     size
    static const struct { TW_UINT16 type; int size; } kSizes[] = {
        { TWTY_INT8, 1 }, { TWTY_UINT8, 1 }, { TWTY_INT16, 2 }, { TWTY_UINT16, 2 },
        { TWTY_BOOL, 2 }, { TWTY_INT32, 4 }, { TWTY_UINT32, 4 }, { TWTY_FIX32, 4 },
        { TWTY_HANDLE, 4 }, { TWTY_STR32, 34 }, { TWTY_STR255, 256 },
    };
    for (const auto& row : kSizes)
        if (row.type == type) return row.size;
    return 0;
}

// One item as a 32-bit value; signed types keep their sign (-1 stays -1).
TW_UINT32 ReadItem(TW_UINT16 type, const void* p)
{
    switch (type) {
    case TWTY_INT8: return static_cast<TW_UINT32>(static_cast<TW_INT32>(*static_cast<const TW_INT8*>(p)));
    case TWTY_UINT8: return *static_cast<const TW_UINT8*>(p);
    case TWTY_INT16: return static_cast<TW_UINT32>(static_cast<TW_INT32>(*static_cast<const TW_INT16*>(p)));
    case TWTY_UINT16:
    case TWTY_BOOL: return *static_cast<const TW_UINT16*>(p);
    case TWTY_FIX32: return static_cast<TW_UINT32>(static_cast<TW_INT32>(static_cast<const TW_FIX32*>(p)->Whole));
    default: return *static_cast<const TW_UINT32*>(p);
    }
}

// A read container, released on every path.
struct Container {
    TevraTwain* tw;
    TW_HANDLE handle = nullptr;
    void* data = nullptr;
    Container(TevraTwain* t, TW_HANDLE h) : tw(t), handle(h)
    {
        if (handle) data = MemLock(tw, handle);
    }
    ~Container()
    {
        if (data) MemUnlock(tw, handle);
        MemFree(tw, handle);   // the application frees what MSG_GET gave
    }
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
};

// Reads a capability with msg; calls take(value) for each value offered
// (current only: the current value alone).  False when the source fails.
template <class F> bool ReadCap(TevraTwain* tw, TW_UINT16 cap, TW_UINT16 msg, bool currentOnly, F take)
{
    TW_CAPABILITY c = {};
    c.Cap = cap;
    c.ConType = TWON_DONTCARE16;
    TW_UINT16 rc = Twain(tw, DG_CONTROL, DAT_CAPABILITY, msg, &c);
    Container box(tw, c.hContainer);
    if (rc != TWRC_SUCCESS || !box.data) return false;
    switch (c.ConType) {
    case TWON_ONEVALUE: {
        const auto* one = static_cast<const TW_ONEVALUE*>(box.data);
        take(ReadItem(one->ItemType, &one->Item));
        return true;
    }
    case TWON_ENUMERATION: {
        const auto* e = static_cast<const TW_ENUMERATION*>(box.data);
        int size = ItemSize(e->ItemType);
        if (!size) return false;
        for (TW_UINT32 i = 0; i < e->NumItems && i < 64; ++i)
            if (!currentOnly || i == e->CurrentIndex) take(ReadItem(e->ItemType, e->ItemList + i * size));
        return true;
    }
    case TWON_ARRAY: {
        const auto* a = static_cast<const TW_ARRAY*>(box.data);
        int size = ItemSize(a->ItemType);
        if (!size) return false;
        for (TW_UINT32 i = 0; i < a->NumItems && i < 64; ++i) {
            take(ReadItem(a->ItemType, a->ItemList + i * size));
            if (currentOnly) break;
        }
        return true;
    }
    case TWON_RANGE: {
        const auto* r = static_cast<const TW_RANGE*>(box.data);
        if (currentOnly) { take(r->CurrentValue); return true; }
        TW_UINT32 step = r->StepSize ? r->StepSize : 1;
        int n = 0;
        for (TW_UINT32 v = r->MinValue; v <= r->MaxValue && n < 64; v += step, ++n) take(v);
        return true;
    }
    }
    return false;
}

// MSG_SET with a container the application made; it frees it again.
bool SendSet(TevraTwain* tw, TW_UINT16 cap, TW_UINT16 conType, TW_HANDLE container)
{
    TW_CAPABILITY c = {};
    c.Cap = cap;
    c.ConType = conType;
    c.hContainer = container;
    TW_UINT16 rc = Twain(tw, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
    MemFree(tw, container);
    return rc == TWRC_SUCCESS || rc == TWRC_CHECKSTATUS;
}

}  // namespace

bool CapGet(TevraTwain* tw, TW_UINT16 cap, TW_UINT32* value, TW_UINT16 msg)
{
    bool got = false;
    auto take = [&](TW_UINT32 v) { *value = v; got = true; };
    // Sources of TWAIN 1.x may know only MSG_GET.
    if (ReadCap(tw, cap, msg, true, take) && got) return true;
    return msg != MSG_GET && ReadCap(tw, cap, MSG_GET, true, take) && got;
}

bool CapValues(TevraTwain* tw, TW_UINT16 cap, TW_UINT32* values, int size, int* count)
{
    *count = 0;
    return ReadCap(tw, cap, MSG_GET, false, [&](TW_UINT32 v) {
        if (*count < size) values[(*count)++] = v;
    });
}

bool CapSet(TevraTwain* tw, TW_UINT16 cap, TW_UINT16 type, TW_UINT32 value, TW_UINT32* accepted)
{
    TW_HANDLE h = MemAlloc(tw, sizeof(TW_ONEVALUE));
    auto* one = static_cast<TW_ONEVALUE*>(MemLock(tw, h));
    if (!one) { MemFree(tw, h); return false; }
    one->ItemType = type;
    one->Item = ItemSize(type) == 2 ? (value & 0xFFFFu) : value;
    MemUnlock(tw, h);
    if (!SendSet(tw, cap, TWON_ONEVALUE, h)) return false;
    // What counts is what the source took, which may be a nearby value.
    return CapGet(tw, cap, accepted);
}

bool CapSetArray(TevraTwain* tw, TW_UINT16 cap, const TW_UINT16* values, int count)
{
    SIZE_T size = offsetof(TW_ARRAY, ItemList) + sizeof(TW_UINT16) * (count ? count : 1);
    TW_HANDLE h = MemAlloc(tw, static_cast<TW_UINT32>(size));
    auto* a = static_cast<TW_ARRAY*>(MemLock(tw, h));
    if (!a) { MemFree(tw, h); return false; }
    a->ItemType = TWTY_UINT16;
    a->NumItems = count;
    CopyMemory(a->ItemList, values, sizeof(TW_UINT16) * count);
    MemUnlock(tw, h);
    return SendSet(tw, cap, TWON_ARRAY, h);
}

namespace {

bool Offers(const TW_UINT32* values, int count, TW_UINT32 v)
{
    for (int i = 0; i < count; ++i)
        if (values[i] == v) return true;
    return false;
}

// Whether a boolean capability takes `value`: the offered list when the
// source gives one, else a set and read back, then the old value again.
bool BoolTakes(TevraTwain* tw, TW_UINT16 cap, bool current, bool value)
{
    if (current == value) return true;
    TW_UINT32 values[4];
    int count = 0;
    if (CapValues(tw, cap, values, 4, &count) && count > 1) return Offers(values, count, value);
    TW_UINT32 accepted = current;
    bool takes = CapSet(tw, cap, TWTY_BOOL, value, &accepted) && (accepted != 0) == value;
    if (takes) CapSet(tw, cap, TWTY_BOOL, current, &accepted);
    return takes;
}

// Capabilities only a document feeder has.
bool HasFeederCapability(TevraTwain* tw)
{
    static const TW_UINT16 kFeederCaps[] = { CAP_FEEDERLOADED, CAP_AUTOFEED, CAP_AUTOSCAN, CAP_DUPLEXENABLED };
    TW_UINT32 v = 0;
    for (TW_UINT16 cap : kFeederCaps)
        if (CapGet(tw, cap, &v)) return true;
    return false;
}

}  // namespace

void LearnAbilities(TevraTwain* tw)
{
    SourceAbilities& can = tw->can;
    can = SourceAbilities();
    TW_UINT32 v = 0;

    if (CapGet(tw, CAP_FEEDERENABLED, &v)) {
        bool on = v != 0;
        can.feederSwitch = true;
        can.feeder = BoolTakes(tw, CAP_FEEDERENABLED, on, true);
        can.flatbed = BoolTakes(tw, CAP_FEEDERENABLED, on, false);
    } else {
        // No switch between feeder and glass: a feeder where the source
        // speaks of one, else a flatbed.
        can.feeder = HasFeederCapability(tw);
        can.flatbed = !can.feeder;
    }
    TW_UINT32 enabled = 0;
    can.duplex = can.feeder && CapGet(tw, CAP_DUPLEX, &v, MSG_GET) && v != TWDX_NONE &&
                 CapGet(tw, CAP_DUPLEXENABLED, &enabled);
    TW_UINT32 detectable = 1;
    bool loadedReadable = CapGet(tw, CAP_FEEDERLOADED, &v);
    bool detectKnown = CapGet(tw, CAP_PAPERDETECTABLE, &detectable, MSG_GET);
    can.paperSensing = can.feeder && loadedReadable && (!detectKnown || detectable != 0);

    // Scan-ahead is CAP_AUTOSCAN's: CAP_AUTOFEED only says whether the
    // feeder feeds by itself, and off it waits for CAP_FEEDPAGE.
    can.scanAhead = can.feeder && CapGet(tw, CAP_AUTOSCAN, &v);
    can.autoFeed = can.feeder && CapGet(tw, CAP_AUTOFEED, &v);
    can.ownInterface = CapGet(tw, CAP_UICONTROLLABLE, &v) && v == 0;
    can.patchCodes = CapGet(tw, ICAP_PATCHCODEDETECTIONENABLED, &v);
    can.extImageInfo = CapGet(tw, ICAP_EXTIMAGEINFO, &v);

    TW_UINT32 values[8];
    int count = 0;
    if (CapValues(tw, CAP_DOUBLEFEEDDETECTION, values, 8, &count)) {
        for (int i = 0; i < count; ++i) can.doubleFeed[i] = static_cast<TW_UINT16>(values[i]);
        if (!count) can.doubleFeed[count++] = TWDF_ULTRASONIC;   // offered, but off now
        can.doubleFeedMethods = count;
    }
    if (CapValues(tw, ICAP_XFERMECH, values, 8, &count)) {
        // A one-value answer names only the current mechanism; native is
        // the one every source must have.
        can.native = count <= 1 || Offers(values, count, TWSX_NATIVE);
        can.memory = Offers(values, count, TWSX_MEMORY);
    } else {
        can.native = true;
    }
    can.vanilla = CapGet(tw, ICAP_PIXELFLAVOR, &v) && v == TWPF_VANILLA;
}
