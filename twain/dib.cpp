// dib.cpp - the image of one side: a native transfer's packed DIB, or a
// memory transfer's strips gathered into one.  The host gets a packed DIB
// either way and frees it.
#include "adapter.h"
#include "dibformat.h"

namespace {

int32_t FailureOutcome(TevraTwain* tw)
{
    switch (Condition(tw)) {
    case TWCC_PAPERJAM: return TevraTwainJam;
    case TWCC_PAPERDOUBLEFEED: return TevraTwainDoubleFeed;
    default: return TevraTwainTransferFailed;
    }
}

bool PackedDib(HGLOBAL h)
{
    if (!h || GlobalSize(h) < sizeof(BITMAPINFOHEADER)) return false;
    const auto* head = static_cast<const BITMAPINFOHEADER*>(GlobalLock(h));
    bool ok = head && head->biSize >= sizeof(BITMAPINFOHEADER) && head->biWidth > 0 && head->biHeight != 0;
    if (head) GlobalUnlock(h);
    return ok;
}

int32_t NativeTransfer(TevraTwain* tw, HGLOBAL* dib)
{
    // The DIB's handle comes back in a TW_HANDLE: pointer-sized, so a 64-bit
    // source's handle arrives whole (the same 32 bits as ever in 32-bit).
    TW_HANDLE handle = nullptr;
    TW_UINT16 rc = Twain(tw, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    HGLOBAL h = static_cast<HGLOBAL>(handle);
    switch (rc) {
    case TWRC_XFERDONE:
        if (!PackedDib(h)) {
            if (h) GlobalFree(h);
            return TevraTwainBadImage;
        }
        *dib = h;
        return TevraTwainScanned;
    case TWRC_CANCEL:
        if (h) GlobalFree(h);
        return TevraTwainCancelled;
    default:
        return FailureOutcome(tw);
    }
}

// ---- memory transfer: strips into a packed DIB -----------------------------

struct Dib {
    HGLOBAL handle = nullptr;
    BYTE* bits = nullptr;
    LONG width = 0, height = 0, stride = 0, bpp = 0;
    ~Dib()
    {
        if (bits) GlobalUnlock(handle);
        if (handle) GlobalFree(handle);
    }
    HGLOBAL Release()
    {
        if (bits) GlobalUnlock(handle);
        HGLOBAL h = handle;
        handle = nullptr;
        bits = nullptr;
        return h;
    }
};

bool MakeDib(Dib& d, const TW_IMAGEINFO& info, bool vanilla)
{
    d.width = info.ImageWidth;
    d.height = info.ImageLength;
    d.bpp = info.BitsPerPixel;
    if (d.width <= 0 || d.height <= 0 || d.width > 65535 || d.height > 65535) return false;
    if (info.Compression != TWCP_NONE || (d.bpp != 1 && d.bpp != 8 && d.bpp != 24)) return false;
    uint32_t colours = DibDefaultColours(static_cast<uint32_t>(d.bpp));
    d.stride = static_cast<LONG>(DibStride(static_cast<uint64_t>(d.width), static_cast<uint32_t>(d.bpp)));
    SIZE_T header = sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD);
    d.handle = GlobalAlloc(GHND, header + static_cast<SIZE_T>(d.stride) * d.height);
    if (!d.handle) return false;
    BYTE* p = static_cast<BYTE*>(GlobalLock(d.handle));
    DibFillHeader(reinterpret_cast<BITMAPINFOHEADER*>(p), d.width, d.height, static_cast<WORD>(d.bpp),
                  colours, info.XResolution.Whole, info.YResolution.Whole);
    auto* palette = reinterpret_cast<RGBQUAD*>(p + sizeof(BITMAPINFOHEADER));
    for (uint32_t i = 0; i < colours; ++i) {
        // Chocolate: the zero pixel is black; vanilla: white.
        BYTE level = static_cast<BYTE>(i * 255 / (colours - 1));
        if (vanilla) level = static_cast<BYTE>(255 - level);
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = level;
    }
    d.bits = p + header;
    return true;
}

// A strip's rows land bottom-up, as a DIB keeps them; colour samples come
// red first and go blue first.
void CopyStrip(Dib& d, const TW_IMAGEMEMXFER& x, const BYTE* data)
{
    LONG rowBytes = (static_cast<LONG>(x.Columns) * d.bpp + 7) / 8;
    LONG offset = static_cast<LONG>(x.XOffset) * d.bpp / 8;
    if (offset >= d.stride) return;
    if (rowBytes > d.stride - offset) rowBytes = d.stride - offset;
    TW_UINT32 rows = x.Rows;
    if (x.BytesWritten / x.BytesPerRow < rows) rows = x.BytesWritten / x.BytesPerRow;
    for (TW_UINT32 i = 0; i < rows; ++i) {
        LONG y = static_cast<LONG>(x.YOffset + i);
        if (y >= d.height) break;
        const BYTE* src = data + i * x.BytesPerRow;
        BYTE* dst = d.bits + static_cast<SIZE_T>(d.height - 1 - y) * d.stride + offset;
        if (d.bpp == 24) {
            for (LONG k = 0; k + 2 < rowBytes; k += 3) {
                dst[k] = src[k + 2];
                dst[k + 1] = src[k + 1];
                dst[k + 2] = src[k];
            }
        } else {
            CopyMemory(dst, src, rowBytes);
        }
    }
}

int32_t MemoryTransfer(TevraTwain* tw, HGLOBAL* dib)
{
    TW_IMAGEINFO info = {};
    if (Twain(tw, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS) return FailureOutcome(tw);
    Dib d;
    if (!MakeDib(d, info, tw->can.vanilla)) return TevraTwainBadImage;
    TW_SETUPMEMXFER setup = {};
    if (Twain(tw, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS) return FailureOutcome(tw);
    DWORD size = setup.Preferred ? setup.Preferred : setup.MaxBufSize;
    if (size < setup.MinBufSize) size = setup.MinBufSize;
    if (size == 0 || size > (16u << 20)) size = 64 * 1024;
    BYTE* buffer = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size));
    if (!buffer) return TevraTwainTransferFailed;

    // Bounded twice: a strip must bring rows, and the whole takes no longer
    // than any other wait.
    int32_t outcome = TevraTwainTimeout;
    DWORD start = GetTickCount();
    for (LONG strips = 0; strips <= d.height + 16 && GetTickCount() - start < tw->timeout; ++strips) {
        TW_IMAGEMEMXFER x = {};
        x.Compression = TWON_DONTCARE16;
        x.BytesPerRow = x.Columns = x.Rows = x.XOffset = x.YOffset = x.BytesWritten = TWON_DONTCARE32;
        x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        x.Memory.Length = size;
        x.Memory.TheMem = buffer;
        TW_UINT16 rc = Twain(tw, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) {
            if (x.BytesPerRow && x.Rows != TWON_DONTCARE32 && x.BytesWritten <= size) CopyStrip(d, x, buffer);
            if (rc == TWRC_XFERDONE) { outcome = TevraTwainScanned; break; }
            continue;
        }
        outcome = rc == TWRC_CANCEL ? TevraTwainCancelled : FailureOutcome(tw);
        break;
    }
    LocalFree(buffer);
    if (outcome == TevraTwainScanned) *dib = d.Release();
    return outcome;
}

}  // namespace

int32_t TransferImage(TevraTwain* tw, HGLOBAL* dib)
{
    return tw->xferMech == TWSX_MEMORY ? MemoryTransfer(tw, dib) : NativeTransfer(tw, dib);
}
