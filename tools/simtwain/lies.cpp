// lies.cpp - the simulated source misbehaving: images whose fields do not
// match their memory, strips that point outside the image, pending counts
// that are not so, and refusals of any triplet.  No source should do these;
// some do, and the adapter must survive every one without misfiling a side.
#include "source.h"
#include <string.h>
#include <vector>

namespace simtwain {

namespace {

struct Lie { LONG kind, value, sheet, back; };
struct Refusal { TW_UINT32 dg; TW_UINT16 dat, msg; LONG left; TW_UINT16 cc; };

std::vector<Lie> g_lies;
std::vector<Lie> g_capabilityLies;   // for good: sheet holds the capability
std::vector<Refusal> g_refusals;
HGLOBAL g_lastImage;

bool IsSide(const Lie& l, const SimTwainSide& side)
{
    return l.sheet == side.Sheet && (l.back != 0) == (side.Back != 0);
}

// The lie of this kind armed at the side, taken (each lies once).
bool Take(LONG first, LONG last, const SimTwainSide& side, Lie* out)
{
    for (auto it = g_lies.begin(); it != g_lies.end(); ++it)
        if (it->kind >= first && it->kind <= last && IsSide(*it, side)) {
            *out = *it;
            g_lies.erase(it);
            return true;
        }
    return false;
}

// A DIB field that lies, in place.
void LieInHeader(BITMAPINFOHEADER* h, const Lie& l)
{
    switch (l.kind) {
    case SimLieDibHeaderSize: h->biSize = static_cast<DWORD>(l.value); break;
    case SimLieDibWidth: h->biWidth = l.value; break;
    case SimLieDibHeight: h->biHeight = l.value; break;
    case SimLieDibPlanes: h->biPlanes = static_cast<WORD>(l.value); break;
    case SimLieDibBitCount: h->biBitCount = static_cast<WORD>(l.value); break;
    case SimLieDibCompression: h->biCompression = static_cast<DWORD>(l.value); break;
    case SimLieDibColours: h->biClrUsed = static_cast<DWORD>(l.value); break;
    case SimLieDibSizeImage: h->biSizeImage = static_cast<DWORD>(l.value); break;
    default: break;
    }
}

void LieAboutImage(Source& s, TW_MEMREF data, Result* r)
{
    Lie l;
    if (r->rc != TWRC_XFERDONE || !Take(SimLieDibHeaderSize, SimLieNativeReturn, s.side, &l)) return;
    HGLOBAL* slot = static_cast<HGLOBAL*>(data);
    switch (l.kind) {
    case SimLieNativeNoHandle:
        GlobalFree(*slot);
        *slot = nullptr;
        return;
    case SimLieNativeReturn:
        r->rc = static_cast<TW_UINT16>(l.value);
        break;
    case SimLieDibBlockShort: {
        SIZE_T size = GlobalSize(*slot);
        SIZE_T cut = static_cast<SIZE_T>(l.value) < size ? size - l.value : 1;
        HGLOBAL smaller = GlobalReAlloc(*slot, cut, 0);
        if (smaller) *slot = smaller;
        break;
    }
    default:
        if (auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(*slot))) {
            LieInHeader(h, l);
            GlobalUnlock(*slot);
        }
        break;
    }
    g_lastImage = *slot;
}

void LieAboutStrip(Source& s, TW_MEMREF data, Result* r)
{
    Lie l;
    if ((r->rc != TWRC_SUCCESS && r->rc != TWRC_XFERDONE) || !Take(SimLieStripCompression, SimLieStripEarlyDone, s.side, &l))
        return;
    auto* x = static_cast<pTW_IMAGEMEMXFER>(data);
    TW_UINT32 v = static_cast<TW_UINT32>(l.value);
    switch (l.kind) {
    case SimLieStripCompression: x->Compression = static_cast<TW_UINT16>(v); break;
    case SimLieStripBytesPerRow: x->BytesPerRow = v; break;
    case SimLieStripColumns: x->Columns = v; break;
    case SimLieStripRows: x->Rows = v; break;
    case SimLieStripXOffset: x->XOffset = v; break;
    case SimLieStripYOffset: x->YOffset = v; break;
    case SimLieStripBytesWritten: x->BytesWritten = v; break;
    case SimLieStripEarlyDone:
        // The source thinks the image is over after this strip.
        s.memActive = false;
        s.transferDone = true;
        r->rc = TWRC_XFERDONE;
        break;
    default: break;
    }
}

// The side an image-information answer describes: the one under transfer,
// or in state 6 the next.
bool DescribedSide(Source& s, SimTwainSide* side)
{
    if (s.state == 7) {
        *side = s.side;
        return true;
    }
    return PeekSide(s, side);
}

void LieAboutInfo(Source& s, TW_MEMREF data, const Result& r)
{
    Lie l;
    SimTwainSide side;
    if (r.rc != TWRC_SUCCESS || !DescribedSide(s, &side)) return;
    auto* info = static_cast<pTW_IMAGEINFO>(data);
    // Several fields may lie in the same answer.
    while (Take(SimLieInfoCompression, SimLieInfoPlanar, side, &l)) {
        switch (l.kind) {
        case SimLieInfoCompression: info->Compression = static_cast<TW_UINT16>(l.value); break;
        case SimLieInfoBitsPerPixel: info->BitsPerPixel = static_cast<TW_INT16>(l.value); break;
        case SimLieInfoWidth: info->ImageWidth = l.value; break;
        case SimLieInfoLength: info->ImageLength = l.value; break;
        case SimLieInfoPlanar: info->Planar = static_cast<TW_BOOL>(l.value); break;
        default: break;
        }
    }
}

// After MSG_ENDXFER of the side: a count that is not so.  Claiming more
// than there is keeps the source in state 6 with nothing to give; claiming
// none ends the enable with paper still to scan.
void LieAboutPending(Source& s, TW_MEMREF data)
{
    Lie l;
    if (!Take(SimLiePendingCount, SimLiePendingCount, s.side, &l)) return;
    auto* p = static_cast<pTW_PENDINGXFERS>(data);
    if (p) p->Count = static_cast<TW_UINT16>(l.value);
    s.state = l.value ? 6 : 5;
    if (!l.value) s.awaiting = false;
}

// A capability read that answers the lie's value as a one value, whatever
// the source keeps.
void LieAboutCapability(TW_UINT16 msg, TW_MEMREF data, const Result& r)
{
    auto* cap = static_cast<pTW_CAPABILITY>(data);
    if (r.rc != TWRC_SUCCESS || (msg != MSG_GET && msg != MSG_GETCURRENT && msg != MSG_GETDEFAULT)) return;
    for (const Lie& l : g_capabilityLies) {
        if (static_cast<TW_UINT16>(l.sheet) != cap->Cap) continue;
        HGLOBAL one = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
        auto* v = one ? static_cast<pTW_ONEVALUE>(GlobalLock(one)) : nullptr;
        if (!v) return;
        v->ItemType = TWTY_UINT16;
        v->Item = static_cast<TW_UINT32>(l.value);
        GlobalUnlock(one);
        if (cap->hContainer) GlobalFree(cap->hContainer);
        cap->hContainer = one;
        cap->ConType = TWON_ONEVALUE;
    }
}

}  // namespace

bool Refuse(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, Result* r)
{
    for (auto it = g_refusals.begin(); it != g_refusals.end(); ++it) {
        if (it->dg != dg || it->dat != dat || it->msg != msg || --it->left > 0) continue;
        *r = Fail(it->cc);
        g_refusals.erase(it);
        return true;
    }
    return false;
}

void Distort(Source& s, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data, Result* r)
{
    if (!data) return;
    if (dat == DAT_CAPABILITY && !g_capabilityLies.empty()) LieAboutCapability(msg, data, *r);
    if (g_lies.empty()) return;
    if (dg == DG_IMAGE && dat == DAT_IMAGENATIVEXFER) LieAboutImage(s, data, r);
    if (dg == DG_IMAGE && dat == DAT_IMAGEMEMXFER) LieAboutStrip(s, data, r);
    if (dg == DG_IMAGE && dat == DAT_IMAGEINFO) LieAboutInfo(s, data, *r);
    if (dat == DAT_PENDINGXFERS && msg == MSG_ENDXFER && r->rc == TWRC_SUCCESS) LieAboutPending(s, data);
}

void ClearLies()
{
    g_lies.clear();
    g_capabilityLies.clear();
    g_refusals.clear();
    g_lastImage = nullptr;
}

}  // namespace simtwain

extern "C" {

void WINAPI SimTwainLie(LONG lie, LONG value, LONG sheet, LONG back)
{
    auto& list = lie == SimLieCapability ? simtwain::g_capabilityLies : simtwain::g_lies;
    list.push_back({lie, value, sheet, back});
}

void WINAPI SimTwainRefuse(LONG dg, LONG dat, LONG msg, LONG nth, LONG condition)
{
    simtwain::g_refusals.push_back({static_cast<TW_UINT32>(dg), static_cast<TW_UINT16>(dat),
                                    static_cast<TW_UINT16>(msg), nth > 0 ? nth : 1,
                                    static_cast<TW_UINT16>(condition)});
}

HGLOBAL WINAPI SimTwainLiedImage(void) { return simtwain::g_lastImage; }

}  // extern "C"
