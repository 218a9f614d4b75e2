// dibformat.h - the packed-DIB layout as both TWAIN ends build it: the
// adapter (memory-transfer strips gathered into a DIB) and the simulated
// source (its native-transfer images).  Sizes are 64-bit: at 24 bits a
// 65,535-pixel square already passes 32 bits.
#ifndef TEVRA_DIBFORMAT_H
#define TEVRA_DIBFORMAT_H

#include <windows.h>
#include <stdint.h>

// Bytes of one row: whole DWORDs, as every DIB row is padded.
inline uint64_t DibStride(uint64_t width, uint32_t bitCount)
{
    return (width * bitCount + 31) / 32 * 4;
}

// Colour-table entries a BI_RGB DIB of this depth carries by default.
inline uint32_t DibDefaultColours(uint32_t bitCount)
{
    return bitCount <= 8 ? 1u << bitCount : 0u;
}

// A bottom-up BI_RGB header; dpi as whole dots per inch (0 unknown).
inline void DibFillHeader(BITMAPINFOHEADER* head, LONG width, LONG height, WORD bitCount,
                          DWORD colours, long dpiX, long dpiY)
{
    head->biSize = sizeof(BITMAPINFOHEADER);
    head->biWidth = width;
    head->biHeight = height;
    head->biPlanes = 1;
    head->biBitCount = bitCount;
    head->biCompression = BI_RGB;
    head->biSizeImage = static_cast<DWORD>(DibStride(static_cast<uint64_t>(width), bitCount) *
                                           static_cast<uint64_t>(height));
    head->biXPelsPerMeter = static_cast<LONG>(dpiX * 10000L / 254);
    head->biYPelsPerMeter = static_cast<LONG>(dpiY * 10000L / 254);
    head->biClrUsed = colours;
    head->biClrImportant = 0;
}

#endif
