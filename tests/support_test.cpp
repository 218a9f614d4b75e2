// The support layer where its results matter to callers and the DLL's
// exports cannot reach them: the fit rule of string loading, the fallback
// text and its placeholder, number and driver-error texts within their
// bounds.  The layer is internal, so its source is compiled in here and its
// strings come from the built TEVRA.DLL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "../src/support.cpp"

HINSTANCE ModuleInstance = LoadLibraryA("TEVRA.DLL");

namespace {

const char kSentinel = static_cast<char>(0xCC);

// A buffer of `size` bytes followed by guard bytes that must stay untouched.
struct Guarded {
    explicit Guarded(int size) : size(size) { memset(bytes, kSentinel, sizeof bytes); }
    char* Data() { return bytes; }
    bool GuardIntact() const
    {
        for (int i = size; i < static_cast<int>(sizeof bytes); ++i)
            if (bytes[i] != kSentinel) return false;
        return true;
    }
    int size;
    char bytes[400];
};

// String 2012 is "Tevra Page State": 16 characters, 17 bytes with the end.
TEST(LoadResText, NonzeroOnlyWhenTheWholeTextFits)
{
    struct FitCase { int size; bool loads; };
    const FitCase kCases[] = {
        // size  loads
        { 17,    true },
        { 64,    true },
        { 16,    false },   // would lose the last character
        { 1,     false },
    };
    for (const FitCase& c : kCases) {
        SCOPED_TRACE(c.size);
        Guarded buffer(c.size);
        int loaded = LoadResText(ModuleInstance, 2012, buffer.Data(), c.size);
        EXPECT_EQ(c.loads, loaded != 0);
        if (c.loads) {
            EXPECT_STREQ("Tevra Page State", buffer.Data());
        }
        EXPECT_TRUE(buffer.GuardIntact());
    }
    char text[64];
    EXPECT_EQ(0, LoadResText(ModuleInstance, 2004, text, sizeof text)) << "no such string";
}

TEST(LoadText, MissingStringNamesItsId)
{
    char text[256];
    EXPECT_STREQ("Tevra: Failed to load string 2004 from resource.", LoadText(2004, text, sizeof text));
    EXPECT_STREQ("Cancel", LoadText(2007, text, sizeof text));
    // Too long for the buffer: the fallback in its place, cut to fit.
    EXPECT_STREQ("Tevra: Failed to lo", LoadText(1014, text, 20));
}

TEST(FillStringId, OnlyTheFirstPlaceholderIsFilled)
{
    struct FillCase { const char* pattern; UINT id; int size; const char* want; };
    const FillCase kCases[] = {
        // pattern                                   id     size  text
        { "Tevra: Failed to load string %d.",        1014,  64,   "Tevra: Failed to load string 1014." },
        // Directives a translation might carry are text, never read as arguments.
        { "%s %n %x: %d %d 100%",                    7,     64,   "%s %n %x: 7 %d 100%" },
        { "no placeholder %",                        7,     64,   "no placeholder %" },
        { "%d",                                      2036,  3,    "20" },   // the id cut too
        { "cut %d here",                             5,     6,    "cut 5" },
        { "",                                        5,     8,    "" },
    };
    for (const FillCase& c : kCases) {
        SCOPED_TRACE(c.pattern);
        Guarded buffer(c.size);
        EXPECT_STREQ(c.want, FillStringId(buffer.Data(), c.size, c.pattern, c.id));
        EXPECT_TRUE(buffer.GuardIntact());
    }
}

TEST(LoadFailureText, CutToTheBuffer)
{
    for (int size : { 1, 10, 31, 32, 47, 48, 256 }) {
        SCOPED_TRACE(size);
        Guarded buffer(size);
        std::string want = std::string("Tevra: Failed to load string 1998 from resource.").substr(0, size - 1);
        EXPECT_EQ(want, LoadFailureText(buffer.Data(), size, 1998));
        EXPECT_TRUE(buffer.GuardIntact());
    }
}

TEST(FormatNumber, SignPaddingAndEnd)
{
    struct NumberCase { int32_t value; int digits; const char* want; };
    const NumberCase kCases[] = {
        // value         min digits  text
        { 0,             0,          "0" },
        { 7,             2,          "07" },
        { 42,            2,          "42" },
        { 123,           2,          "123" },
        { -5,            2,          "-05" },
        { 2147483647,    0,          "2147483647" },
        { INT32_MIN,     0,          "-2147483648" },
    };
    for (const NumberCase& c : kCases) {
        char text[16];
        memset(text, kSentinel, sizeof text);
        char* end = FormatNumber(text, c.value, c.digits);
        EXPECT_STREQ(c.want, text) << c.value;
        EXPECT_EQ(text + strlen(c.want), end) << c.value;
    }
}

TEST(FormatDriverError, NamesTheCodeWithinItsSize)
{
    char text[64];
    FormatDriverError(0, nullptr, -4500, text, sizeof text);
    EXPECT_STREQ("Driver error -4500 (0xFFFFEE6C)", text);
    for (int size : { 1, 5, 20 }) {
        Guarded buffer(size);
        FormatDriverError(0, nullptr, INT32_MIN, buffer.Data(), size);
        EXPECT_EQ(std::string("Driver error -2147483648 (0x80000000)").substr(0, size - 1), buffer.Data());
        EXPECT_TRUE(buffer.GuardIntact()) << size;
    }
}

TEST(LoadVersionText, AlwaysTerminated)
{
    char text[64];
    memset(text, kSentinel, sizeof text);
    LoadVersionText(ModuleInstance, -128, text, sizeof text);
    EXPECT_THAT(text, testing::StartsWith("TEVRA Version "));
    // A module without version strings leaves an empty line, not garbage.
    memset(text, kSentinel, sizeof text);
    LoadVersionText(GetModuleHandleA("kernel32.dll"), -130, text, sizeof text);
    EXPECT_STREQ("", text);
}

TEST(AllocBlock, ZeroFilled)
{
    unsigned char* block = static_cast<unsigned char*>(AllocBlock(4096, 1));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(0, block[i]) << "byte " << i;
    FreeBlock(block);
    FreeBlock(nullptr);
}

INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A dead owner must give -1: 0 is a value a dialog may end with.
TEST(ShowDialog, CannotShowGivesMinusOne)
{
    HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(owner);
    EXPECT_EQ(-1, ShowDialog(ModuleInstance, "TEVRAERRORDLG", owner, QuietDialog, 0));
    EXPECT_EQ(-1, ShowDialog(ModuleInstance, "NOSUCHDLG", nullptr, QuietDialog, 0));
}

}  // namespace
