// capability.cpp - capability negotiation of the simulated TWAIN source:
// the table of what it offers, and the standard containers in and out.
#include "source.h"
#include <string.h>
#include <algorithm>

namespace simtwain {

namespace {

using Values = std::vector<TW_UINT32>;
using Config = SimTwainConfig;

// Answers capability messages for the simulated source from one table, in which each row gives a
// capability's item type, its container shape and the functions of the configuration that decide
// whether it is offered, what it accepts and its default. Capability is the entry point: it finds
// the row, then either packs values into a newly allocated container or reads the host's
// container, checks it and stores the result in the source's caps map. ResetCaps fills that map
// with defaults, and Cap reads single values back through the same lookup. The feeder state and
// the capability list are worked out at each request instead of being taken from the map.
enum Shape { One, Enum, Array };   // the container MSG_GET answers with

struct CapRow {
    TW_UINT16 cap;
    TW_UINT16 type;
    Shape shape;
    bool writable;
    // Find, Current and ResetCaps call this pointer without a test, so a row that is offered
    // everywhere names Always.
    bool (*offered)(const Config&);       // null: always
    Values (*choices)(const Config&);     // what MSG_SET accepts (and MSG_GET lists)
    // Must yield at least one value unless the shape is Array, because Answer takes element 0 with
    // at(), which throws on an empty list.
    Values (*initial)(const Config&);     // the default
};

bool Always(const Config&) { return true; }
bool HasFeeder(const Config& c) { return c.Feeder != 0; }
// A blind sensor answers CAP_FEEDERLOADED while CAP_PAPERDETECTABLE says
// it cannot tell.
bool HasFeederLoaded(const Config& c)
{
    if (!c.Feeder) return false;
    if (c.Habits.FeederLoaded == SimFeederLoadedBlind) return true;
    return c.PaperSensing && c.Habits.FeederLoaded != SimFeederLoadedAbsent;
}
// Does not ask for a feeder: a flatbed-only source still offers the capability, with 0 as its
// single choice.
bool HasFeederEnabled(const Config& c) { return !c.Habits.NoFeederEnabled; }
bool HasAutoScan(const Config& c) { return c.Feeder && !c.Habits.AutoFeedOnly; }
bool HasDuplex(const Config& c) { return c.Feeder && c.Duplex; }
bool HasDoubleFeed(const Config& c) { return c.Feeder && c.DoubleFeedDetection; }
bool HasPatchCodes(const Config& c) { return c.PatchCodes != 0; }

Values Bool(const Config&) { return {0, 1}; }
Values True(const Config&) { return {1}; }
Values False(const Config&) { return {0}; }
// Empty because Allowed tests counts by range. It also makes Listed false for the count, so that
// is answered as one value.
Values AllCounts(const Config&) { return {}; }   // checked by ValidCount
Values MinusOne(const Config&) { return {static_cast<TW_UINT32>(-1)}; }
// Flatbed and feeder give {0, 1}; a feeder alone gives {1}, so a host cannot switch it off there.
Values FeederChoice(const Config& c)
{
    Values v;
    if (c.Flatbed) v.push_back(0);
    if (c.Feeder) v.push_back(1);
    return v;
}
Values FeederInitial(const Config& c) { return {c.Feeder ? 1u : 0u}; }
Values PaperDetectable(const Config& c)
{
    return {c.PaperSensing && c.Habits.FeederLoaded != SimFeederLoadedBlind ? 1u : 0u};
}
// Sources with the AutoFeedOnly habit do not offer CAP_AUTOSCAN and let a host switch automatic
// feeding both ways; the others accept only 1, and writing 0 gets TWCC_BADVALUE.
Values AutoFeedChoice(const Config& c) { return c.Habits.AutoFeedOnly ? Values{0, 1} : Values{1}; }
Values UiControllable(const Config& c) { return {c.Habits.OwnInterface == SimInterfaceOnly ? 0u : 1u}; }
Values XferMechs(const Config&) { return {TWSX_NATIVE, TWSX_MEMORY}; }
Values Native(const Config&) { return {TWSX_NATIVE}; }
Values PixelType(const Config& c)
{
    // pixels habit        ICAP_PIXELTYPE
    static const TW_UINT32 kTypes[] = { TWPT_GRAY, TWPT_BW, TWPT_RGB, TWPT_PALETTE };
    LONG p = c.Habits.Pixels;
    // A habit value outside 0 to 3 falls back to entry 0, gray, which keeps the index inside the
    // table.
    return {kTypes[p >= 0 && p < 4 ? p : 0]};
}
Values BitDepth(const Config& c) { return {static_cast<TW_UINT32>(PixelBits(c))}; }
// CAP_DUPLEX is offered on every source and answers TWDX_NONE without duplex, whereas
// CAP_DUPLEXENABLED disappears altogether.
Values DuplexKind(const Config& c) { return {c.Feeder && c.Duplex ? TW_UINT32(TWDX_1PASSDUPLEX) : TW_UINT32(TWDX_NONE)}; }
Values Ultrasonic(const Config&) { return {TWDF_ULTRASONIC}; }
Values NoCompression(const Config&) { return {TWCP_NONE}; }
Values Inches(const Config&) { return {TWUN_INCHES}; }
// TW_FIX32 holds its whole part in the first 16 bits, so on a little-endian machine a plain
// integer such as 300 reads as whole 300, fraction 0.
Values Dpi(const Config&) { return {SIMTWAIN_DPI}; }   // TW_FIX32 with no fraction
Values None(const Config&) { return {}; }

// Live values (the input tray, the list of capabilities) are filled in by
// Current(); their rows only say how they are shaped.
const CapRow kCaps[] = {
    // cap                             type          shape  writable offered          choices        default
    { CAP_XFERCOUNT,                   TWTY_INT16,   One,   true,  Always,          AllCounts,     MinusOne },
    { ICAP_COMPRESSION,                TWTY_UINT16,  Enum,  true,  Always,          NoCompression, NoCompression },
    { ICAP_PIXELTYPE,                  TWTY_UINT16,  Enum,  true,  Always,          PixelType,     PixelType },
    { ICAP_UNITS,                      TWTY_UINT16,  Enum,  true,  Always,          Inches,        Inches },
    { ICAP_XFERMECH,                   TWTY_UINT16,  Enum,  true,  Always,          XferMechs,     Native },
    { CAP_FEEDERENABLED,               TWTY_BOOL,    One,   true,  HasFeederEnabled, FeederChoice, FeederInitial },
    { CAP_FEEDERLOADED,                TWTY_BOOL,    One,   false, HasFeederLoaded, Bool,          False },
    { CAP_SUPPORTEDCAPS,               TWTY_UINT16,  Array, false, Always,          None,          None },
    { CAP_AUTOFEED,                    TWTY_BOOL,    One,   true,  HasFeeder,       AutoFeedChoice, True },
    { CAP_INDICATORS,                  TWTY_BOOL,    One,   true,  Always,          Bool,          True },
    { CAP_PAPERDETECTABLE,             TWTY_BOOL,    One,   false, Always,          Bool,          PaperDetectable },
    { CAP_UICONTROLLABLE,              TWTY_BOOL,    One,   false, Always,          UiControllable, UiControllable },
    { CAP_DEVICEONLINE,                TWTY_BOOL,    One,   false, Always,          True,          True },
    { CAP_AUTOSCAN,                    TWTY_BOOL,    One,   true,  HasAutoScan,     Bool,          False },
    { CAP_DUPLEX,                      TWTY_UINT16,  One,   false, Always,          DuplexKind,    DuplexKind },
    { CAP_DUPLEXENABLED,               TWTY_BOOL,    One,   true,  HasDuplex,       Bool,          False },
    { CAP_DOUBLEFEEDDETECTION,         TWTY_UINT16,  Array, true,  HasDoubleFeed,   Ultrasonic,    Ultrasonic },
    { ICAP_XRESOLUTION,                TWTY_FIX32,   Enum,  true,  Always,          Dpi,           Dpi },
    { ICAP_YRESOLUTION,                TWTY_FIX32,   Enum,  true,  Always,          Dpi,           Dpi },
    { ICAP_BITDEPTH,                   TWTY_UINT16,  Enum,  true,  Always,          BitDepth,      BitDepth },
    { ICAP_EXTIMAGEINFO,               TWTY_BOOL,    One,   true,  Always,          Bool,          False },
    { ICAP_PATCHCODEDETECTIONENABLED,  TWTY_BOOL,    One,   true,  HasPatchCodes,   Bool,          False },
};

// A capability in the table that this configuration does not offer looks the same to callers as an
// unknown one: both give null.
const CapRow* Find(const Source& s, TW_UINT16 cap)
{
    for (const CapRow& row : kCaps)
        if (row.cap == cap) return row.offered(s.config) ? &row : nullptr;
    return nullptr;
}

size_t ItemSize(TW_UINT16 type)
{
    switch (type) {
    case TWTY_INT8: case TWTY_UINT8: return 1;
    case TWTY_INT16: case TWTY_UINT16: case TWTY_BOOL: return 2;
    // Every other type counts as 4 bytes, which fits the 32-bit integers and TW_FIX32. A row with
    // a longer type, such as a string, would need its own case here and in ReadItem.
    default: return 4;
    }
}

// Items travel as 32 bits here; signed 16-bit ones sign-extended, so -1 is
// -1 whether a host reads the word as 16 or 32 bits.
TW_UINT32 ReadItem(const BYTE* p, TW_UINT16 type)
{
    switch (type) {
    case TWTY_INT8: return static_cast<TW_UINT32>(static_cast<TW_INT32>(*reinterpret_cast<const TW_INT8*>(p)));
    case TWTY_UINT8: return *p;
    // memcpy because an item in a packed container need not be aligned. The word 0xFFFF becomes
    // 0xFFFFFFFF here, but stays 0x0000FFFF when the type is unsigned.
    case TWTY_INT16: { TW_INT16 v; memcpy(&v, p, 2); return static_cast<TW_UINT32>(static_cast<TW_INT32>(v)); }
    case TWTY_UINT16: case TWTY_BOOL: { TW_UINT16 v; memcpy(&v, p, 2); return v; }
    default: { TW_UINT32 v; memcpy(&v, p, 4); return v; }
    }
}

void WriteItem(BYTE* p, TW_UINT16 type, TW_UINT32 v)
{
    memcpy(p, &v, ItemSize(type));   // little-endian: the low bytes
}

Values Current(const Source& s, const CapRow& row)
{
    if (row.cap == CAP_FEEDERLOADED) {
        bool blind = s.config.Habits.FeederLoaded == SimFeederLoadedBlind;
        // Read from the scanner at each request, so it follows the paper as it moves. A blind
        // sensor, or no scanner, reads as an empty feeder.
        return {!blind && s.scanner && s.scanner->FeederCount() > 0 ? 1u : 0u};
    }
    if (row.cap == CAP_SUPPORTEDCAPS) {
        Values v;
        // Uses the same offered test as Find, so the list names exactly the capabilities that Find
        // will accept.
        for (const CapRow& r : kCaps)
            if (r.offered(s.config)) v.push_back(r.cap);
        return v;
    }
    auto it = s.caps.find(row.cap);
    // Falls back to the default when nothing is stored for this capability.
    return it == s.caps.end() ? row.initial(s.config) : it->second;
}

// Allocates the container the host frees; false when memory ran out.
bool Put(pTW_CAPABILITY cap, TW_UINT16 conType, size_t size, BYTE** out)
{
    // On success the block is left locked for filling, so each caller has to unlock
    // cap->hContainer before it returns.
    TW_HANDLE h = SourceAlloc(size);
    if (!h) return false;
    cap->ConType = conType;
    cap->hContainer = h;
    *out = static_cast<BYTE*>(SourceLock(h));
    return *out != nullptr;
}

Result PutOne(pTW_CAPABILITY cap, TW_UINT16 type, TW_UINT32 value)
{
    BYTE* p = nullptr;
    if (!Put(cap, TWON_ONEVALUE, sizeof(TW_ONEVALUE), &p)) return Fail(TWCC_LOWMEMORY);
    pTW_ONEVALUE one = reinterpret_cast<pTW_ONEVALUE>(p);
    one->ItemType = type;
    // Signed 16-bit items stay sign-extended (see ReadItem).
    bool whole = type == TWTY_INT16 || ItemSize(type) == 4;
    // Item is 32 bits wide whatever the type, so the unused high bits of short unsigned types are
    // cleared. A count of -1 goes out as 0xFFFFFFFF, a TWTY_UINT16 value keeps its low 16 bits.
    one->Item = whole ? value : value & (ItemSize(type) == 2 ? 0xFFFFu : 0xFFu);
    SourceUnlock(cap->hContainer);
    return Ok();
}

Result PutArray(pTW_CAPABILITY cap, TW_UINT16 type, const Values& values)
{
    BYTE* p = nullptr;
    // Sized from the start of ItemList: three 16-bit items take 6 bytes after the header. An empty
    // list still gets room for one item, while NumItems says 0.
    size_t size = offsetof(TW_ARRAY, ItemList) + ItemSize(type) * std::max<size_t>(values.size(), 1);
    if (!Put(cap, TWON_ARRAY, size, &p)) return Fail(TWCC_LOWMEMORY);
    pTW_ARRAY a = reinterpret_cast<pTW_ARRAY>(p);
    a->ItemType = type;
    a->NumItems = static_cast<TW_UINT32>(values.size());
    for (size_t i = 0; i < values.size(); ++i) WriteItem(a->ItemList + i * ItemSize(type), type, values[i]);
    SourceUnlock(cap->hContainer);
    return Ok();
}

Result PutEnum(pTW_CAPABILITY cap, TW_UINT16 type, const Values& list, TW_UINT32 current, TW_UINT32 initial)
{
    BYTE* p = nullptr;
    size_t size = offsetof(TW_ENUMERATION, ItemList) + ItemSize(type) * std::max<size_t>(list.size(), 1);
    if (!Put(cap, TWON_ENUMERATION, size, &p)) return Fail(TWCC_LOWMEMORY);
    pTW_ENUMERATION e = reinterpret_cast<pTW_ENUMERATION>(p);
    e->ItemType = type;
    e->NumItems = static_cast<TW_UINT32>(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        WriteItem(e->ItemList + i * ItemSize(type), type, list[i]);
        // The container holds positions, not values. With the transfer mechanisms {native,
        // memory}, memory set and native the default, CurrentIndex is 1 and DefaultIndex 0.
        if (list[i] == current) e->CurrentIndex = static_cast<TW_UINT32>(i);
        if (list[i] == initial) e->DefaultIndex = static_cast<TW_UINT32>(i);
    }
    SourceUnlock(cap->hContainer);
    return Ok();
}

// A list of choices a one-value capability may answer as an enumeration.
bool Listed(const Source& s, const CapRow& row)
{
    // CAP_FEEDERENABLED counts as listed on a source with both flatbed and feeder, but not on one
    // with a single choice.
    return row.shape == Enum || (row.shape == One && row.writable && row.choices(s.config).size() > 1);
}

// Answers with the values in the shape MSG_GET (all) or the single-value
// messages (current, default, reset) use; a source that answers the current
// value as an enumeration lists every choice there too.
Result Answer(const Source& s, const CapRow& row, pTW_CAPABILITY cap, const Values& values, bool all)
{
    // Arrays leave first because they may be empty, and the at(0) calls below would throw on them.
    if (row.shape == Array) return PutArray(cap, row.type, values);
    if (!all && s.config.Habits.CurrentAsEnum && Listed(s, row))
        return PutEnum(cap, row.type, row.choices(s.config), values.at(0), row.initial(s.config).at(0));
    if (all && row.shape == Enum)
        return PutEnum(cap, row.type, row.choices(s.config), values.at(0), row.initial(s.config).at(0));
    return PutOne(cap, row.type, values.at(0));
}

// What a host's container asks for; false when it is not a container.
bool ReadContainer(const TW_CAPABILITY& cap, Values* out)
{
    if (!cap.hContainer) return false;
    const BYTE* p = static_cast<const BYTE*>(SourceLock(cap.hContainer));
    if (!p) return false;
    bool ok = true;
    if (cap.ConType == TWON_ONEVALUE) {
        const TW_ONEVALUE* one = reinterpret_cast<const TW_ONEVALUE*>(p);
        // Decoded by the item type the host wrote, not the row's, so a host may send a 16-bit
        // value as a 32-bit item.
        out->push_back(ReadItem(reinterpret_cast<const BYTE*>(&one->Item), one->ItemType));
    } else if (cap.ConType == TWON_ENUMERATION) {
        const TW_ENUMERATION* e = reinterpret_cast<const TW_ENUMERATION*>(p);
        // Only the current item counts as the request; the rest of the host's list is ignored.
        // With NumItems 0 no index passes.
        ok = e->CurrentIndex < e->NumItems;
        if (ok) out->push_back(ReadItem(e->ItemList + e->CurrentIndex * ItemSize(e->ItemType), e->ItemType));
    } else if (cap.ConType == TWON_ARRAY) {
        const TW_ARRAY* a = reinterpret_cast<const TW_ARRAY*>(p);
        // The count comes from the host's memory, so it is limited before the loop trusts it; a
        // longer array is refused whole.
        ok = a->NumItems <= 64;
        for (TW_UINT32 i = 0; ok && i < a->NumItems; ++i)
            out->push_back(ReadItem(a->ItemList + i * ItemSize(a->ItemType), a->ItemType));
    } else {
        ok = false;
    }
    // Failures above set ok instead of returning, so that every path after a successful lock
    // reaches this unlock.
    SourceUnlock(cap.hContainer);
    return ok;
}

bool Allowed(const Source& s, const CapRow& row, const Values& values)
{
    // Everything but an array takes exactly one value. An array may be empty, which is how a host
    // clears CAP_DOUBLEFEEDDETECTION.
    if (row.shape != Array && values.size() != 1) return false;
    const Values choices = row.choices(s.config);
    for (size_t i = 0; i < values.size(); ++i) {
        TW_UINT32 v = values[i];
        if (row.cap == CAP_XFERCOUNT) {
            TW_INT32 n = static_cast<TW_INT32>(v);
            bool refused = s.config.Habits.XferCount == SimXferCountRefused;
            // -1 passes under every habit. Other counts must lie in 1 to 32767, so 0 is refused;
            // 40000 arrives from Set as -25536 and is refused too.
            if (n != -1 && (refused || n < 1 || n > 32767)) return false;
            continue;
        }
        if (std::find(choices.begin(), choices.end(), v) == choices.end()) return false;
        // Searches only the items before this one, so in {2, 2} the second 2 is refused as a
        // duplicate.
        if (std::find(values.begin(), values.begin() + i, v) != values.begin() + i) return false;
    }
    return true;
}

Result Set(Source& s, const CapRow& row, const TW_CAPABILITY& cap)
{
    // Comes before the container is read, so a read-only capability gives this code whatever the
    // host sent.
    if (!row.writable) return Fail(TWCC_CAPBADOPERATION);
    Values values;
    if (!ReadContainer(cap, &values)) return Fail(TWCC_BADVALUE);
    // Hosts write -1 as 0xFFFF or as 0xFFFFFFFF whatever the item type says.
    if (row.cap == CAP_XFERCOUNT && values.size() == 1)
        values[0] = static_cast<TW_UINT32>(static_cast<TW_INT32>(static_cast<TW_INT16>(values[0] & 0xFFFF)));
    if (!Allowed(s, row, values)) return Fail(TWCC_BADVALUE);
    // Stored only after the whole request has passed, so a refused MSG_SET leaves the earlier
    // value in force.
    s.caps[row.cap] = values;
    return Ok();
}

TW_INT32 SupportBits(const CapRow& row)
{
    TW_INT32 bits = TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT;
    // Mirrors Set and the MSG_RESET case, which both turn down read-only rows; a change to one
    // must be made in the other.
    if (row.writable) bits |= TWQC_SET | TWQC_RESET;
    return bits;
}

}  // namespace

// Clearing first drops entries for capabilities that the configuration no longer offers.
void ResetCaps(Source& s)
{
    s.caps.clear();
    for (const CapRow& row : kCaps)
        if (row.offered(s.config)) s.caps[row.cap] = row.initial(s.config);
}

// Gives 0 both for a capability that is not offered and for an empty array; CapOffered tells the
// first case apart. Of an array, only the first value is returned.
TW_UINT32 Cap(const Source& s, TW_UINT16 id)
{
    const CapRow* row = Find(s, id);
    if (!row) return 0;
    Values v = Current(s, *row);
    return v.empty() ? 0 : v[0];
}

bool CapOffered(const Source& s, TW_UINT16 id)
{
    return Find(s, id) != nullptr;
}

Result Capability(Source& s, TW_UINT16 msg, pTW_CAPABILITY cap)
{
    if (!cap) return Fail(TWCC_BADVALUE);
    const CapRow* row = Find(s, cap->Cap);
    if (!row) return Fail(TWCC_CAPUNSUPPORTED);
    // TWAIN 1.x sources know only MSG_GET, MSG_SET and MSG_RESET.
    bool newer = msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT || msg == MSG_QUERYSUPPORT;
    // Tested after the lookup, so a capability that is not offered answers TWCC_CAPUNSUPPORTED
    // even to these messages.
    if (newer && s.config.Habits.CurrentRefused) return Fail(TWCC_BADPROTOCOL);
    switch (msg) {
    case MSG_GET:
        return Answer(s, *row, cap, Current(s, *row), true);
    case MSG_GETCURRENT:
        return Answer(s, *row, cap, Current(s, *row), false);
    case MSG_GETDEFAULT:
        // Passes the default as the current value, so in an enumeration both indices point at it.
        return Answer(s, *row, cap, row->initial(s.config), false);
    case MSG_QUERYSUPPORT:
        // The answer is a bit mask in a TWTY_INT32 item, whatever type the capability itself has.
        return PutOne(cap, TWTY_INT32, static_cast<TW_UINT32>(SupportBits(*row)));
    case MSG_SET:
        return Set(s, *row, *cap);
    case MSG_RESET:
        if (!row->writable) return Fail(TWCC_CAPBADOPERATION);
        s.caps[row->cap] = row->initial(s.config);
        // A reset also hands back a new container, holding the value now in force, which the host
        // has to free.
        return Answer(s, *row, cap, Current(s, *row), false);
    default:
        return Fail(TWCC_CAPBADOPERATION);
    }
}

}  // namespace simtwain
