// Images through the adapter as a host gets them: every pixel type the
// simulated source plays, native and in strips or tiles, arrives as a
// packed DIB showing its side; an image whose fields do not match its
// memory fails its side (no image, outcome TevraTwainBadImage) and is
// freed; a format the adapter cannot deliver is found before any sheet is
// fed.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "twainhost.h"
#include "twainproto.h"

namespace {

using simscan::Sheets;

constexpr int32_t kShortWait = 400;

// Opens the adapter on a source of this configuration with sheets 1 to 3
// in the feeder, fronts only.
struct FeederSource {
    bool fresh;
    Open open;
    FeederSource(const SimTwainConfig& config, bool memory) : fresh(Fresh(config))
    {
        if (open.status != TevraTwainOk) return;
        PipeSet(open.tw, TevraTwainTagTimeout, kShortWait);
        PipeSet(open.tw, TagPaperSource, PaperSourceFeeder);
        if (memory) PipeSet(open.tw, TevraTwainTagTransfer, TevraTwainMemory);
    }
    static bool Fresh(const SimTwainConfig& config)
    {
        SimSource()->Reset(&config);
        LoadStack(Sheets(1, 3));
        return true;
    }
    // One acquire: its status, and the sheet its image shows (0: none, -1:
    // an image that shows no side).
    LONG Acquire(int* sheet)
    {
        HGLOBAL image = nullptr;
        LONG status = TevraTwainAcquire(open.tw, &image);
        *sheet = 0;
        if (image) {
            simscan::Side side{};
            *sheet = DecodeSide(image, &side) && !side.back ? side.sheet : -1;
            GlobalFree(image);
        }
        return status;
    }
};

// ---- every pixel type the source plays, by every mechanism --------------------

struct FormatCase {
    const char* name;
    LONG pixels;       // SimPixels*
    LONG tile;         // tile columns (0: whole rows)
    bool memory;
};
const FormatCase kFormats[] = {
    // name                pixels             tile  memory
    { "GreyNative",        SimPixelsGrey8,    0,    false },
    { "GreyStrips",        SimPixelsGrey8,    0,    true },
    { "GreyTiles",         SimPixelsGrey8,    80,   true },
    { "BlackWhiteNative",  SimPixelsBw1,      0,    false },
    { "BlackWhiteStrips",  SimPixelsBw1,      0,    true },
    { "BlackWhiteTiles",   SimPixelsBw1,      80,   true },
    { "RgbNative",         SimPixelsRgb24,    0,    false },
    { "RgbStrips",         SimPixelsRgb24,    0,    true },
    { "RgbTiles",          SimPixelsRgb24,    80,   true },
    // The palette is not a grey ramp: only the source's own colours
    // (DAT_PALETTE8) show the side.
    { "PaletteNative",     SimPixelsPalette8, 0,    false },
    { "PaletteStrips",     SimPixelsPalette8, 0,    true },
    { "PaletteTiles",      SimPixelsPalette8, 80,   true },
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class TwainFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(TwainFormat, ShowsEverySide)
{
    const FormatCase& c = GetParam();
    ASSERT_NE(nullptr, SimSource());
    SimTwainConfig config;
    SimSource()->Defaults(&config);
    config.Habits.Pixels = c.pixels;
    config.Habits.TileColumns = c.tile;
    FeederSource f(config, c.memory);
    ASSERT_EQ(TevraTwainOk, f.open.status);
    std::vector<int> sheets;
    for (int i = 0; i < 3; ++i) {
        int sheet = 0;
        EXPECT_EQ(0, f.Acquire(&sheet));
        sheets.push_back(sheet);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3}), sheets);
    EXPECT_EQ(0, SimSource()->Violations());
}

INSTANTIATE_TEST_SUITE_P(All, TwainFormat, testing::ValuesIn(kFormats),
    [](const auto& i) { return std::string(i.param.name); });

// ---- images that lie ------------------------------------------------------------

struct LieCase {
    const char* name;
    bool memory;
    LONG lie, value;
    int32_t outcome;   // of the acquire the lie is in; TevraTwainScanned: the image is good
};
constexpr LONG kHuge = 0x7FFFFFFF;
constexpr LONG kAll = static_cast<LONG>(0xFFFFFFFF);   // TWON_DONTCARE32
const LieCase kLies[] = {
    // name                      memory lie                      value        outcome
    { "HeaderCore",              false, SimLieDibHeaderSize,     12,          TevraTwainBadImage },
    { "HeaderZero",              false, SimLieDibHeaderSize,     0,           TevraTwainBadImage },
    { "HeaderPastBlock",         false, SimLieDibHeaderSize,     kHuge,       TevraTwainBadImage },
    { "WidthZero",               false, SimLieDibWidth,          0,           TevraTwainBadImage },
    { "WidthNegative",           false, SimLieDibWidth,          -240,        TevraTwainBadImage },
    { "WidthOverflowing",        false, SimLieDibWidth,          kHuge,       TevraTwainBadImage },
    { "WidthPastBlock",          false, SimLieDibWidth,          241 * 4,     TevraTwainBadImage },
    { "HeightZero",              false, SimLieDibHeight,         0,           TevraTwainBadImage },
    { "HeightOverflowing",       false, SimLieDibHeight,         kHuge,       TevraTwainBadImage },
    { "HeightMostNegative",      false, SimLieDibHeight,         static_cast<LONG>(0x80000000), TevraTwainBadImage },
    { "HeightPastBlock",         false, SimLieDibHeight,         321,         TevraTwainBadImage },
    { "PlanesZero",              false, SimLieDibPlanes,         0,           TevraTwainBadImage },
    { "PlanesTwo",               false, SimLieDibPlanes,         2,           TevraTwainBadImage },
    { "BitCountZero",            false, SimLieDibBitCount,       0,           TevraTwainBadImage },
    { "BitCountSeven",           false, SimLieDibBitCount,       7,           TevraTwainBadImage },
    { "BitCountPastBlock",       false, SimLieDibBitCount,       24,          TevraTwainBadImage },
    { "BitCountPaletteTooBig",   false, SimLieDibBitCount,       1,           TevraTwainBadImage },
    { "CompressionRle",          false, SimLieDibCompression,    BI_RLE8,     TevraTwainBadImage },
    { "CompressionJpeg",         false, SimLieDibCompression,    BI_JPEG,     TevraTwainBadImage },
    { "BitfieldsAtEightBits",    false, SimLieDibCompression,    BI_BITFIELDS, TevraTwainBadImage },
    { "ColoursPastDepth",        false, SimLieDibColours,        257,         TevraTwainBadImage },
    { "ColoursOverflowing",      false, SimLieDibColours,        0x40000000,  TevraTwainBadImage },
    { "SizeImagePastBlock",      false, SimLieDibSizeImage,      kHuge,       TevraTwainBadImage },
    { "SizeImageZero",           false, SimLieDibSizeImage,      0,           TevraTwainScanned },
    { "BlockShortByOne",         false, SimLieDibBlockShort,     1,           TevraTwainBadImage },
    { "BlockShortByRows",        false, SimLieDibBlockShort,     4096,        TevraTwainBadImage },
    { "NoHandle",                false, SimLieNativeNoHandle,    0,           TevraTwainBadImage },
    // Return codes the standard does not give with an image: a good image
    // is kept, anything else freed.
    { "SuccessWithImage",        false, SimLieNativeReturn,      TWRC_SUCCESS, TevraTwainScanned },
    { "FailureWithImage",        false, SimLieNativeReturn,      TWRC_FAILURE, TevraTwainTransferFailed },
    { "CheckStatusWithImage",    false, SimLieNativeReturn,      TWRC_CHECKSTATUS, TevraTwainTransferFailed },
    { "CancelWithImage",         false, SimLieNativeReturn,      TWRC_CANCEL, TevraTwainCancelled },
    { "UnknownCodeWithImage",    false, SimLieNativeReturn,      77,          TevraTwainTransferFailed },
    // Strips: the first strip of the side.
    { "StripCompressed",         true,  SimLieStripCompression,  1,           TevraTwainBadImage },
    { "StripCompressionUnsaid",  true,  SimLieStripCompression,  0xFFFF,      TevraTwainBadImage },
    { "StripRowShort",           true,  SimLieStripBytesPerRow,  100,         TevraTwainBadImage },
    { "StripRowBytesHuge",       true,  SimLieStripBytesPerRow,  kAll,        TevraTwainBadImage },
    { "StripColumnsPastWidth",   true,  SimLieStripColumns,      241,         TevraTwainBadImage },
    { "StripColumnsUnsaid",      true,  SimLieStripColumns,      kAll,        TevraTwainBadImage },
    { "StripNoColumns",          true,  SimLieStripColumns,      0,           TevraTwainBadImage },
    { "StripRowsPastHeight",     true,  SimLieStripRows,         321,         TevraTwainBadImage },
    { "StripRowsOverflowing",    true,  SimLieStripRows,         kAll,        TevraTwainBadImage },
    { "StripXOffsetOne",         true,  SimLieStripXOffset,      1,           TevraTwainBadImage },
    { "StripXOffsetUnsaid",      true,  SimLieStripXOffset,      kAll,        TevraTwainBadImage },
    { "StripYOffsetUnsaid",      true,  SimLieStripYOffset,      kAll,        TevraTwainBadImage },
    { "StripYOffsetPastHeight",  true,  SimLieStripYOffset,      300,         TevraTwainBadImage },
    { "StripWrittenPastBuffer",  true,  SimLieStripBytesWritten, kAll,        TevraTwainBadImage },
    { "StripWrittenTooFew",      true,  SimLieStripBytesWritten, 10,          TevraTwainBadImage },
    { "StripDoneEarly",          true,  SimLieStripEarlyDone,    0,           TevraTwainBadImage },
    { "InfoCompressed",          true,  SimLieInfoCompression,   5,           TevraTwainBadImage },
    { "InfoBitsOdd",             true,  SimLieInfoBitsPerPixel,  7,           TevraTwainBadImage },
    { "InfoBitsSixteen",         true,  SimLieInfoBitsPerPixel,  16,          TevraTwainBadImage },
    { "InfoWidthHuge",           true,  SimLieInfoWidth,         kHuge,       TevraTwainBadImage },
    { "InfoWidthNotSent",        true,  SimLieInfoWidth,         1000,        TevraTwainBadImage },
    { "InfoLengthNegative",      true,  SimLieInfoLength,        -320,        TevraTwainBadImage },
    { "InfoLengthNotSent",       true,  SimLieInfoLength,        640,         TevraTwainBadImage },
};

void PrintTo(const LieCase& c, std::ostream* os) { *os << c.name; }

class TwainLyingImage : public testing::TestWithParam<LieCase> {};

TEST_P(TwainLyingImage, FailsTheSideAndFreesIt)
{
    const LieCase& c = GetParam();
    ASSERT_NE(nullptr, SimLies());
    SimTwainConfig config;
    SimSource()->Defaults(&config);
    FeederSource f(config, c.memory);
    ASSERT_EQ(TevraTwainOk, f.open.status);
    SimLies()->Lie(c.lie, c.value, 2, 0);
    int sheet = 0;
    ASSERT_EQ(0, f.Acquire(&sheet));
    EXPECT_EQ(1, sheet);
    LONG status = f.Acquire(&sheet);
    EXPECT_EQ(c.outcome, PipeGet(f.open.tw, TevraTwainTagOutcome));
    if (c.outcome == TevraTwainScanned) {
        EXPECT_EQ(0, status);
        EXPECT_EQ(2, sheet) << "the image came and was not kept";
    } else {
        EXPECT_EQ(DriverCodeRepeatPage, status);
        EXPECT_EQ(0, sheet);
        // The application owns what came: it was freed, not left behind.
        HGLOBAL lied = SimLies()->LiedImage();
        if (lied) { EXPECT_EQ(0u, GlobalSize(lied)) << "leaked"; }
    }
    EXPECT_EQ(0, PipeGet(f.open.tw, TevraTwainTagRefused));
}

INSTANTIATE_TEST_SUITE_P(All, TwainLyingImage, testing::ValuesIn(kLies),
    [](const auto& i) { return std::string(i.param.name); });

// An RGB image at the largest size the adapter takes is 65,535 rows of
// 196,608 bytes: 12.9 GB, past 32 bits.  Announced, it fails the side at
// once; no block is made of what the size wraps to, nor written past.
TEST(TwainLyingImage, SizePastThirtyTwoBitsFailsTheSide)
{
    ASSERT_NE(nullptr, SimLies());
    SimTwainConfig config;
    SimSource()->Defaults(&config);
    config.Habits.Pixels = SimPixelsRgb24;
    FeederSource f(config, true);
    ASSERT_EQ(TevraTwainOk, f.open.status);
    SimLies()->Lie(SimLieInfoWidth, 65535, 1, 0);
    SimLies()->Lie(SimLieInfoLength, 65535, 1, 0);
    int sheet = 0;
    EXPECT_EQ(DriverCodeRepeatPage, f.Acquire(&sheet));
    EXPECT_EQ(TevraTwainBadImage, PipeGet(f.open.tw, TevraTwainTagOutcome));
    EXPECT_EQ(0, sheet);
}

// ---- formats the adapter cannot deliver -------------------------------------------

struct UndeliverableCase {
    const char* name;
    TW_UINT16 cap;
    LONG value;
    bool memory;
    LONG open;          // TevraTwainOpen's status
};
const UndeliverableCase kUndeliverable[] = {
    // name                  capability        value  memory  open
    { "DepthNoDibHas",       ICAP_BITDEPTH,    48,    false,  TevraTwainNoFormat },
    { "PixelTypeCmyk",       ICAP_PIXELTYPE,   5,     false,  TevraTwainNoFormat },
    // Native DIBs carry 16-bit grey as the source packs it; strips cannot.
    { "DepthOnlyNative",     ICAP_BITDEPTH,    16,    true,   TevraTwainOk },
    { "CompressionKept",     ICAP_COMPRESSION, 6,     false,  TevraTwainOk },
};

TEST(TwainUndeliverable, FoundBeforeAnySheetIsFed)
{
    ASSERT_NE(nullptr, SimLies());
    for (const UndeliverableCase& c : kUndeliverable) {
        SCOPED_TRACE(c.name);
        SimSource()->Reset(nullptr);
        LoadStack(Sheets(1, 2));
        SimLies()->Lie(SimLieCapability, c.value, c.cap, 0);
        Open open;
        ASSERT_EQ(c.open, open.status);
        if (!open.tw) continue;
        PipeSet(open.tw, TagPaperSource, PaperSourceFeeder);
        if (c.memory) PipeSet(open.tw, TevraTwainTagTransfer, TevraTwainMemory);
        HGLOBAL image = nullptr;
        EXPECT_EQ(DriverCodeRepeatPage, TevraTwainAcquire(open.tw, &image));
        EXPECT_EQ(nullptr, image);
        EXPECT_EQ(TevraTwainUnsupportedFormat, PipeGet(open.tw, TevraTwainTagOutcome));
        EXPECT_EQ(0, SimSource()->Enables());
        EXPECT_EQ(2, SimSource()->FeederCount()) << "a sheet was fed";
    }
}

}  // namespace
