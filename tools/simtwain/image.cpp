// image.cpp - the simulated source's images: one 8-bit grey page per side,
// naming the sheet and face in large text, a patch-code mark on separators,
// and the side code of simtwain.h in the top rows for tests to read.
#include "source.h"
#include "dibformat.h"
#include <stdio.h>
#include <string.h>
#include <utility>

namespace simtwain {

namespace {

const int kWidth = SIMTWAIN_WIDTH;
const int kHeight = SIMTWAIN_HEIGHT;

void Text(HDC dc, int height, int y, const char* text)
{
    HFONT font = CreateFontA(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, "Arial");
    HGDIOBJ old = SelectObject(dc, font);
    RECT r = {0, y, kWidth, y + height + 8};
    DrawTextA(dc, text, -1, &r, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
}

// The page as GDI draws it, into a 32-bit top-down bitmap; false when GDI
// could not (the page then stays blank but for its code).
bool Draw(const SimTwainSide& side, std::vector<DWORD>* rgb)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = kWidth;
    bi.bmiHeader.biHeight = -kHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!bmp) {
        if (dc) DeleteDC(dc);
        return false;
    }
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT all = {0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));

    char line[32];
    snprintf(line, sizeof line, "%ld", static_cast<long>(side.Sheet));
    Text(dc, 30, 24, "SHEET");
    Text(dc, 96, 60, line);
    Text(dc, 44, 170, side.Back ? "BACK" : "FRONT");
    // A back is framed twice, so the face shows even in a thumbnail.
    HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 4, 12, kWidth - 4, kHeight - 4);
    if (side.Back) Rectangle(dc, 10, 18, kWidth - 10, kHeight - 10);
    SelectObject(dc, brush);
    SelectObject(dc, pen);
    if (side.Separator) {
        // The patch: broad black bars across the foot of the page.
        Text(dc, 24, 222, "SEPARATOR");
        for (int x = 30; x + 16 <= kWidth - 30; x += 32) {
            RECT bar = {x, 256, x + 16, kHeight - 20};
            FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
    }
    GdiFlush();
    const DWORD* px = static_cast<const DWORD*>(bits);
    rgb->assign(px, px + kWidth * kHeight);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    return true;
}

}  // namespace

void DrawSide(const SimTwainSide& side, std::vector<BYTE>* pixels)
{
    pixels->assign(static_cast<size_t>(kWidth) * kHeight, 255);
    std::vector<DWORD> rgb;
    if (Draw(side, &rgb))
        for (size_t i = 0; i < pixels->size(); ++i)
            (*pixels)[i] = static_cast<BYTE>(((rgb[i] & 0xFF) + ((rgb[i] >> 8) & 0xFF) + ((rgb[i] >> 16) & 0xFF)) / 3);
    unsigned long code = SimTwainSideCode(&side);
    for (int row = 0; row < SIMTWAIN_CODE_ROWS; ++row) {
        BYTE* line = pixels->data() + static_cast<size_t>(row) * kWidth;
        memset(line, 255, kWidth);
        for (int bit = 0; bit < SIMTWAIN_CODE_BITS; ++bit)
            if (code & (1ul << (SIMTWAIN_CODE_BITS - 1 - bit)))
                memset(line + bit * SIMTWAIN_CODE_CELL, 0, SIMTWAIN_CODE_CELL);
    }
}

int PixelBits(const SimTwainConfig& c)
{
    // pixels habit:  grey  bw  rgb  palette
    static const int kBits[] = { 8, 1, 24, 8 };
    LONG p = c.Habits.Pixels;
    return kBits[p >= 0 && p < 4 ? p : 0];
}

BYTE PaletteLevel(int index)
{
    return static_cast<BYTE>(255 - index);   // white first: no grey ramp to guess
}

size_t RowBytes(const SimTwainConfig& c)
{
    return (static_cast<size_t>(kWidth) * PixelBits(c) + 7) / 8;
}

// Black-and-white is 0 for black (TWAIN's chocolate), colour red first.
void PackRow(const SimTwainConfig& c, const BYTE* grey, BYTE* out)
{
    switch (c.Habits.Pixels) {
    case SimPixelsBw1:
        memset(out, 0, RowBytes(c));
        for (int x = 0; x < kWidth; ++x)
            if (grey[x] >= 128) out[x / 8] |= static_cast<BYTE>(0x80u >> (x % 8));
        break;
    case SimPixelsRgb24:
        for (int x = 0; x < kWidth; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = grey[x];
        break;
    case SimPixelsPalette8:
        for (int x = 0; x < kWidth; ++x) out[x] = static_cast<BYTE>(255 - grey[x]);
        break;
    default:
        memcpy(out, grey, kWidth);
        break;
    }
}

HGLOBAL PackDib(const SimTwainConfig& c, const std::vector<BYTE>& pixels)
{
    const int bits = PixelBits(c);
    const int colours = bits == 24 ? 0 : 1 << bits;
    const size_t header = sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD);
    const size_t stride = static_cast<size_t>(DibStride(kWidth, bits));
    HGLOBAL h = GlobalAlloc(GHND, header + stride * kHeight);
    if (!h) return nullptr;
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    DibFillHeader(reinterpret_cast<BITMAPINFOHEADER*>(p), kWidth, kHeight, static_cast<WORD>(bits), colours,
                  SIMTWAIN_DPI, SIMTWAIN_DPI);   // bottom-up, as native transfers are
    RGBQUAD* palette = reinterpret_cast<RGBQUAD*>(p + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < colours; ++i) {
        BYTE level = c.Habits.Pixels == SimPixelsPalette8 ? PaletteLevel(i)
                                                         : static_cast<BYTE>(i * 255 / (colours - 1));
        palette[i].rgbBlue = palette[i].rgbGreen = palette[i].rgbRed = level;
    }
    for (int y = 0; y < kHeight; ++y) {
        BYTE* row = p + header + stride * (kHeight - 1 - y);
        PackRow(c, pixels.data() + static_cast<size_t>(y) * kWidth, row);
        // A DIB keeps colour blue first.
        if (bits == 24)
            for (int x = 0; x < kWidth; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    }
    GlobalUnlock(h);
    return h;
}

}  // namespace simtwain
