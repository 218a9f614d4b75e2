// dib.cpp - the image of one side: a native transfer's packed DIB, or a
// memory transfer's strips gathered into one.  The host gets a packed DIB
// either way and frees it.  Nothing a source says about an image is taken
// on trust: every size is checked against the memory it describes, in
// 64-bit arithmetic, before a byte is read or written.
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

// ---- what the adapter can deliver ------------------------------------------

// pixel type     bit depths      by memory transfer (native DIBs carry 16 and 32 too)
struct FormatRow { TW_UINT32 pixelType; TW_UINT32 depths[3]; };
const FormatRow kFormats[] = {
    { TWPT_BW,      { 1, 0, 0 } },
    { TWPT_GRAY,    { 4, 8, 0 } },
    { TWPT_RGB,     { 24, 0, 0 } },
    { TWPT_PALETTE, { 1, 4, 8 } },
};

const FormatRow* FindFormat(TW_UINT32 pixelType)
{
    for (const FormatRow& row : kFormats)
        if (row.pixelType == pixelType) return &row;
    return nullptr;
}

bool DibDepth(TW_UINT32 depth)
{
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// A pixel type and depth this mechanism can hand over as a DIB.  A native
// DIB is the source's own packing, so any DIB depth of a DIB pixel type
// goes; strips are packed here, from the depths of the table only.
bool Deliverable(TW_UINT32 pixelType, TW_UINT32 depth, bool memory)
{
    const FormatRow* row = FindFormat(pixelType);
    if (!row) return false;
    if (!memory) return DibDepth(depth);
    for (TW_UINT32 d : row->depths)
        if (d && d == depth) return true;
    return false;
}

// ---- native transfer ---------------------------------------------------------

int32_t NativeTransfer(TevraTwain* tw, HGLOBAL* dib)
{
    TW_HANDLE handle = nullptr;   // pointer-sized: a 64-bit source writes all of it
    TW_UINT16 rc = Twain(tw, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    HGLOBAL h = static_cast<HGLOBAL>(handle);
    // GlobalSize tells a handle the source allocated from one it only
    // wrote: only the first may be freed.
    bool block = h && GlobalSize(h) != 0;
    // TWRC_SUCCESS is not the standard's answer, but an image that came
    // with it is the side all the same: dropping it would lose the side.
    if ((rc == TWRC_XFERDONE || rc == TWRC_SUCCESS) && block && ValidateHandle(h)) {
        if (rc != TWRC_XFERDONE) Log("native transfer answered %u with an image; taken", rc);
        *dib = h;
        return TevraTwainScanned;
    }
    if (block) GlobalFree(h);   // the application owns whatever came
    switch (rc) {
    case TWRC_XFERDONE:
    case TWRC_SUCCESS: return TevraTwainBadImage;
    case TWRC_CANCEL: return TevraTwainCancelled;
    case TWRC_FAILURE: return FailureOutcome(tw);
    default:
        Log("native transfer answered %u", rc);
        return TevraTwainTransferFailed;
    }
}

// ---- memory transfer: strips into a packed DIB -------------------------------

// The DIB under construction, and how much of each row has arrived.  Rows
// fill left to right: a strip (or tile) must start where its rows left
// off, so a row sent twice or a gap is a lie, not a picture.
struct Canvas {
    HGLOBAL handle = nullptr;
    BYTE* bits = nullptr;
    uint32_t* filled = nullptr;   // columns arrived, per row
    uint32_t width = 0, height = 0, bpp = 0;
    uint64_t stride = 0;
    ~Canvas()
    {
        if (filled) LocalFree(filled);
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
    bool Complete() const
    {
        for (uint32_t y = 0; y < height; ++y)
            if (filled[y] != width) return false;
        return true;
    }
};

// The largest DIB the adapter builds: a 32-bit process cannot hand over more.
constexpr uint64_t kMaxDibBytes = 0x7FFFFFFF;

// The image the source announces, as a DIB of the same layout; false for
// anything the adapter cannot pack (compressed, planar, an odd depth).
bool ImageLayoutOk(const TW_IMAGEINFO& info)
{
    if (info.ImageWidth <= 0 || info.ImageLength <= 0 || info.ImageWidth > 65535 || info.ImageLength > 65535)
        return false;
    if (info.Compression != TWCP_NONE) return false;
    if (info.PixelType == TWPT_RGB && info.Planar) return false;   // planes would land as pixels
    return Deliverable(static_cast<TW_UINT32>(info.PixelType), static_cast<TW_UINT32>(info.BitsPerPixel), true);
}

// A palette image's colours come from the source; otherwise a grey ramp
// in the source's flavour (chocolate: the zero pixel is black).
bool FillPalette(TevraTwain* tw, const TW_IMAGEINFO& info, RGBQUAD* palette, uint32_t colours)
{
    if (info.PixelType != TWPT_PALETTE) {
        for (uint32_t i = 0; i < colours; ++i) {
            BYTE level = static_cast<BYTE>(i * 255 / (colours - 1));
            if (tw->can.vanilla) level = static_cast<BYTE>(255 - level);
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = level;
        }
        return true;
    }
    TW_PALETTE8 source = {};
    if (Twain(tw, DG_IMAGE, DAT_PALETTE8, MSG_GET, &source) != TWRC_SUCCESS) return false;
    if (source.NumColors == 0 || source.NumColors > colours) return false;
    for (uint32_t i = 0; i < source.NumColors; ++i) {
        const TW_ELEMENT8& c = source.Colors[i];
        bool grey = source.PaletteType == TWPA_GRAY;
        palette[i].rgbRed = c.Channel1;
        palette[i].rgbGreen = grey ? c.Channel1 : c.Channel2;
        palette[i].rgbBlue = grey ? c.Channel1 : c.Channel3;
    }
    return true;
}

bool MakeCanvas(TevraTwain* tw, Canvas& d, const TW_IMAGEINFO& info)
{
    if (!ImageLayoutOk(info)) return false;
    d.width = static_cast<uint32_t>(info.ImageWidth);
    d.height = static_cast<uint32_t>(info.ImageLength);
    d.bpp = static_cast<uint32_t>(info.BitsPerPixel);
    uint32_t colours = DibDefaultColours(d.bpp);
    d.stride = DibStride(d.width, d.bpp);
    uint64_t header = sizeof(BITMAPINFOHEADER) + static_cast<uint64_t>(colours) * sizeof(RGBQUAD);
    uint64_t total = header + d.stride * d.height;
    if (total > kMaxDibBytes) return false;
    d.filled = static_cast<uint32_t*>(LocalAlloc(LPTR, d.height * sizeof(uint32_t)));
    d.handle = GlobalAlloc(GHND, static_cast<SIZE_T>(total));
    if (!d.filled || !d.handle) return false;
    BYTE* p = static_cast<BYTE*>(GlobalLock(d.handle));
    if (!p) return false;
    d.bits = p + header;
    DibFillHeader(reinterpret_cast<BITMAPINFOHEADER*>(p), static_cast<LONG>(d.width), static_cast<LONG>(d.height),
                  static_cast<WORD>(d.bpp), colours, info.XResolution.Whole, info.YResolution.Whole);
    return FillPalette(tw, info, reinterpret_cast<RGBQUAD*>(p + sizeof(BITMAPINFOHEADER)), colours);
}

// A strip the source says it wrote: every field against the image and the
// buffer, without overflow.  Columns and rows of 0 bring nothing (a last
// strip may), offsets never point outside the image.
bool StripFits(const Canvas& d, const TW_IMAGEMEMXFER& x, uint32_t bufferSize)
{
    if (x.Compression != TWCP_NONE) return false;
    if (x.Rows == 0 || x.Columns == 0) return x.Rows == 0 && x.BytesWritten == 0;
    uint64_t rowBytes = (static_cast<uint64_t>(x.Columns) * d.bpp + 7) / 8;
    if (static_cast<uint64_t>(x.XOffset) + x.Columns > d.width) return false;
    if (static_cast<uint64_t>(x.YOffset) + x.Rows > d.height) return false;
    if (x.BytesPerRow < rowBytes) return false;
    uint64_t needed = static_cast<uint64_t>(x.BytesPerRow) * (x.Rows - 1) + rowBytes;
    if (x.BytesWritten > bufferSize || needed > x.BytesWritten) return false;
    // Below a byte, a tile must start on a byte of the row.
    if (d.bpp < 8 && (static_cast<uint64_t>(x.XOffset) * d.bpp) % 8 != 0) return false;
    for (uint32_t i = 0; i < x.Rows; ++i)
        if (d.filled[x.YOffset + i] != x.XOffset) return false;
    return true;
}

// The strip's rows land bottom-up, as a DIB keeps them; colour samples
// come red first and go blue first.  Below a byte a tile ends mid-byte:
// its last byte is merged, not copied.
void CopyStrip(Canvas& d, const TW_IMAGEMEMXFER& x, const BYTE* data)
{
    uint64_t bitStart = static_cast<uint64_t>(x.XOffset) * d.bpp;
    uint64_t bits = static_cast<uint64_t>(x.Columns) * d.bpp;
    SIZE_T whole = static_cast<SIZE_T>(bits / 8);
    unsigned rest = static_cast<unsigned>(bits % 8);
    for (uint32_t i = 0; i < x.Rows; ++i) {
        uint32_t y = x.YOffset + i;
        const BYTE* src = data + static_cast<SIZE_T>(x.BytesPerRow) * i;
        BYTE* dst = d.bits + static_cast<SIZE_T>(d.stride * (d.height - 1 - y) + bitStart / 8);
        if (d.bpp == 24) {
            for (uint32_t k = 0; k < x.Columns; ++k) {
                dst[3 * k] = src[3 * k + 2];
                dst[3 * k + 1] = src[3 * k + 1];
                dst[3 * k + 2] = src[3 * k];
            }
        } else {
            CopyMemory(dst, src, whole);
            if (rest) {
                BYTE mask = static_cast<BYTE>(0xFF00u >> rest);
                dst[whole] = static_cast<BYTE>((dst[whole] & ~mask) | (src[whole] & mask));
            }
        }
        d.filled[y] += x.Columns;
    }
}

// The buffer the adapter offers: the source's preference within its own
// bounds.
DWORD BufferSize(const TW_SETUPMEMXFER& setup)
{
    DWORD size = setup.Preferred ? setup.Preferred : setup.MaxBufSize;
    if (size < setup.MinBufSize) size = setup.MinBufSize;
    if (size == 0 || size == TWON_DONTCARE32) size = 64 * 1024;
    return size;
}
constexpr DWORD kMaxBuffer = 16u << 20;

int32_t MemoryTransfer(TevraTwain* tw, HGLOBAL* dib)
{
    TW_IMAGEINFO info = {};
    if (Twain(tw, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS) return FailureOutcome(tw);
    Canvas d;
    if (!MakeCanvas(tw, d, info)) return TevraTwainBadImage;
    TW_SETUPMEMXFER setup = {};
    if (Twain(tw, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS) return FailureOutcome(tw);
    DWORD size = BufferSize(setup);
    if (size > kMaxBuffer) return TevraTwainBadImage;
    BYTE* buffer = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size));
    if (!buffer) return TevraTwainTransferFailed;

    // Bounded twice: a strip that brings no rows before the last is a lie,
    // and the whole takes no longer than any other wait.
    int32_t outcome = TevraTwainTimeout;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < tw->timeout) {
        TW_IMAGEMEMXFER x = {};
        x.Compression = TWON_DONTCARE16;
        x.BytesPerRow = x.Columns = x.Rows = x.XOffset = x.YOffset = x.BytesWritten = TWON_DONTCARE32;
        x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        x.Memory.Length = size;
        x.Memory.TheMem = buffer;
        TW_UINT16 rc = Twain(tw, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
            outcome = rc == TWRC_CANCEL ? TevraTwainCancelled : FailureOutcome(tw);
            break;
        }
        bool empty = x.Rows == 0 || x.Columns == 0;
        if (!StripFits(d, x, size) || (empty && rc != TWRC_XFERDONE)) {
            Log("strip refused: %lu columns, %lu rows at %lu,%lu, %lu bytes a row, %lu written",
                static_cast<unsigned long>(x.Columns), static_cast<unsigned long>(x.Rows),
                static_cast<unsigned long>(x.XOffset), static_cast<unsigned long>(x.YOffset),
                static_cast<unsigned long>(x.BytesPerRow), static_cast<unsigned long>(x.BytesWritten));
            outcome = TevraTwainBadImage;
            break;
        }
        if (!empty) CopyStrip(d, x, buffer);
        if (rc == TWRC_XFERDONE) {
            outcome = d.Complete() ? TevraTwainScanned : TevraTwainBadImage;
            break;
        }
    }
    LocalFree(buffer);
    if (outcome == TevraTwainScanned) *dib = d.Release();
    return outcome;
}

// The current value of a one-value capability, or fallback where the
// source does not say.
TW_UINT32 CurrentOr(TevraTwain* tw, TW_UINT16 cap, TW_UINT32 fallback)
{
    TW_UINT32 v = fallback;
    return CapGet(tw, cap, &v) ? v : fallback;
}

}  // namespace

bool ValidateDib(const void* block, uint64_t size)
{
    if (!block || size < sizeof(BITMAPINFOHEADER)) return false;
    const auto* head = static_cast<const BITMAPINFOHEADER*>(block);
    if (head->biSize < sizeof(BITMAPINFOHEADER) || head->biSize > size) return false;
    if (head->biWidth <= 0 || head->biHeight == 0 || head->biPlanes != 1) return false;
    uint32_t bpp = head->biBitCount;
    if (!DibDepth(bpp)) return false;
    bool fields = head->biCompression == BI_BITFIELDS;
    if (head->biCompression != BI_RGB && !(fields && (bpp == 16 || bpp == 32))) return false;
    // A table larger than the depth can index is not a palette.
    uint64_t colours = head->biClrUsed ? head->biClrUsed : DibDefaultColours(bpp);
    if (bpp <= 8 && colours > (1u << bpp)) return false;
    // The three masks follow a plain info header; larger headers hold them.
    uint64_t masks = fields && head->biSize == sizeof(BITMAPINFOHEADER) ? 3 * sizeof(DWORD) : 0;
    uint64_t offset = head->biSize + masks + colours * sizeof(RGBQUAD);
    if (offset > size) return false;
    int64_t rows = head->biHeight;
    uint64_t height = static_cast<uint64_t>(rows < 0 ? -rows : rows);
    uint64_t stride = DibStride(static_cast<uint64_t>(head->biWidth), bpp);
    uint64_t room = size - offset;
    if (height > room / stride) return false;
    // A host that trusts biSizeImage must not read past the block either.
    return head->biSizeImage <= room;
}

bool ValidateHandle(HGLOBAL h)
{
    SIZE_T size = GlobalSize(h);
    const void* p = size ? GlobalLock(h) : nullptr;
    bool ok = p && ValidateDib(p, size);
    if (p) GlobalUnlock(h);
    return ok;
}

bool ImageFormatOk(TevraTwain* tw, bool memory)
{
    // What a source does not say is taken as its standard default: grey,
    // and the image itself is checked all the same.
    TW_UINT32 type = CurrentOr(tw, ICAP_PIXELTYPE, TWPT_GRAY);
    TW_UINT32 depth = CurrentOr(tw, ICAP_BITDEPTH, type == TWPT_BW ? 1 : type == TWPT_RGB ? 24 : 8);
    return Deliverable(type, depth, memory);
}

bool ApplyImageFormat(TevraTwain* tw)
{
    // Every strip must come uncompressed; native DIBs are by definition.
    TW_UINT32 compression = TWCP_NONE;
    if (!CapSet(tw, ICAP_COMPRESSION, TWTY_UINT16, TWCP_NONE, &compression))
        compression = CurrentOr(tw, ICAP_COMPRESSION, TWCP_NONE);
    tw->imageUnsupported = compression != TWCP_NONE || !ImageFormatOk(tw, tw->xferMech == TWSX_MEMORY);
    if (tw->imageUnsupported) Log("the source's image format cannot be delivered");
    return !tw->imageUnsupported;
}

int32_t TransferImage(TevraTwain* tw, HGLOBAL* dib)
{
    return tw->xferMech == TWSX_MEMORY ? MemoryTransfer(tw, dib) : NativeTransfer(tw, dib);
}
