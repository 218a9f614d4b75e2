// TEVRA.DLL's resources read back the way Windows reads them: strings with
// LoadString, dialog templates parsed from FindResource, the version block
// with GetFileVersionInfo / VerQueryValue, and the manifest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <windows.h>
#include "tevra.h"   // the version macros only

namespace {

// Loaded as a host loads it; the tests read, never run, its code.
HMODULE Dll()
{
    // The module is loaded on the first call and never freed, so resource pointers handed out by
    // the tests stay valid for the whole run. A failed load is kept as null, which the resource
    // calls take to mean the test program itself.
    static HMODULE module = LoadLibraryA("TEVRA.DLL");
    return module;
}

// Works out to 0x0409 (sublanguage 1 shifted left by 10, plus language 9), the same number the
// version block tests look for.
const WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// ---- String table ---------------------------------------------------------

struct StringRow { UINT id; const char* text; };
// Both string tests work from this table, so a string added to the library needs a row here. Texts
// are compared unformatted, with their %d and & in place. 2032 and 2035 share a text, as do 2034
// and 2036, so only the number tells those apart.
const StringRow kStrings[] = {
    // id    text (128 and 130 are checked against the version block)
    { 1011, "Failed to display dialog box." },
    { 1012, "Invalid parameter detected." },
    { 1013, "VESK driver error occurred:" },
    { 1014, "Extra pages found in stack after turnover. A double feed may have occurred when "
            "scanning the fronts. Select 'Rescan' to delete both the fronts and the backs of the "
            "current stack and rescan them." },
    { 1015, "Not enough pages found in stack after turnover. A double feed may have occurred "
            "while scanning the backs. Select 'Rescan' to delete the backs of the current stack "
            "and rescan them." },
    { 1016, "Not enough memory." },
    { 1017, "No parent window handle given." },
    { 1018, "Unknown tag value." },
    { 1019, "You must enter a number in the sheet count box before continuing." },
    { 1020, "The number of pages must be between 1 and 9999." },
    { 1021, "Remove pages in feeder to scan from the flatbed. Select 'OK' to continue or "
            "'Cancel' to change settings." },
    { 1022, "An unknown error has occurred." },
    { 1023, "Add pages to the feeder and select 'OK' to begin scanning. Select 'Cancel' to "
            "change settings." },
    { 1024, "Failed to save Tevra tags in initialization file." },
    { 1025, "Failed to retrieve Tevra tags from initialization file." },
    { 1026, "Page count must be an even number when scanning in duplex mode." },
    { 1027, "The scanner did not report which paper source it is set to. Choose the paper source to scan from, then continue." },
    { 1028, "The backs of a turned-over stack are scanned one side at a time. Choose a single-sided paper source to scan them." },
    { 1998, "&Back of sheet %d, batch %d" },
    { 1999, "&Front of sheet %d, batch %d" },
    { 2001, "Page Count Error" },
    { 2002, "&Front of sheet %d" },
    { 2003, "&Back of sheet %d" },
    { 2005, "&Start Scanning" },
    { 2006, "Paper Source Problem" },
    { 2007, "Cancel" },
    { 2008, "Ignore" },
    { 2009, "Rescan" },
    { 2010, "Retry" },
    { 2011, "Continue" },
    { 2012, "Tevra Page State" },
    { 2013, "Tevra Options" },
    { 2014, "Flatbed" },
    { 2015, "Feeder (single sided)" },
    { 2016, "Feeder" },
    { 2017, "Feeder (double sided)" },
    { 2018, "Flatbed Transparency" },
    { 2019, "Automatic" },
    { 2030, "None" },
    { 2031, "Detect and Scan Separator, Continue Scanning" },
    { 2032, "Detect and Skip Separator, Continue Scanning" },
    { 2033, "Detect and Scan Separator, Stop Scanning" },
    { 2034, "Detect and Skip Separator, Stop Scanning" },
    { 2035, "Detect and Skip Separator, Continue Scanning" },
    { 2036, "Detect and Skip Separator, Stop Scanning" },
};

// A missing string and an empty one both come back as "", so the result alone can't tell them
// apart. Up to 511 characters fit; the longest row, 1014, has 194.
std::string LoadString8(UINT id)
{
    char text[512];
    // The filler makes stray bytes visible: if the returned length ran past the real text, 0xCC
    // characters would show up in the comparison.
    memset(text, 0xCC, sizeof text);
    int length = LoadStringA(Dll(), id, text, sizeof text);
    return length > 0 ? std::string(text, length) : std::string();
}

TEST(Strings, EveryTextByItsNumber)
{
    // Stops here on a failed load, since a null module would make every row fail against the test
    // program's own resources.
    ASSERT_NE(Dll(), nullptr);
    for (const StringRow& s : kStrings) EXPECT_EQ(s.text, LoadString8(s.id)) << "string " << s.id;
}

// Nothing beyond the table: a stray entry would be a text no code shows.
TEST(Strings, NoOtherEntries)
{
    // These two contain version data, so only their presence is checked here;
    // AboutStringsMatchTheBlock checks their text.
    std::set<UINT> want = { 128, 130 };
    for (const StringRow& s : kStrings) want.insert(s.id);
    std::set<UINT> found;
    // String numbers are 16 bits wide, so this loop tries every possible one.
    for (UINT id = 0; id < 0x10000; ++id) {
        const WCHAR* raw = nullptr;
        // With a buffer size of 0, LoadStringW copies nothing: it stores a pointer to the resource
        // text in raw and returns the length. Strings are stored in blocks of 16, and an unused
        // slot has length 0, so the filler slots of a block are not counted as entries.
        if (LoadStringW(Dll(), id, reinterpret_cast<LPWSTR>(&raw), 0) > 0) found.insert(id);
    }
    EXPECT_EQ(want, found);
}

// ---- Every resource is US English --------------------------------------------

struct ResourceName { std::string type, name; WORD language; };

// A resource name is either a string or a number packed into the pointer, and a packed number must
// not be dereferenced. Type 5 becomes "#5", while a real string is copied, so the result outlives
// the enumeration.
std::string NameOf(LPCSTR name)
{
    return IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<UINT_PTR>(name)) : name;
}

// Innermost of three nested enumerations: OnType calls OnName for each type, which calls this for
// each name. The list pointer travels through all three as a LONG_PTR. A resource present in two
// languages is recorded twice, so the foreign copy is seen too.
BOOL CALLBACK OnLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR list)
{
    reinterpret_cast<std::vector<ResourceName>*>(list)->push_back({ NameOf(type), NameOf(name), language });
    return TRUE;
}
BOOL CALLBACK OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR list)
{
    // Passing the inner result on means that an inner enumeration that fails also ends the outer
    // one.
    return EnumResourceLanguagesA(module, type, name, OnLanguage, list);
}
BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR list)
{
    return EnumResourceNamesA(module, type, OnName, list);
}

TEST(Resources, AllUsEnglishAndNothingElse)
{
    std::vector<ResourceName> all;
    EnumResourceTypesA(Dll(), OnType, reinterpret_cast<LONG_PTR>(&all));
    std::set<std::string> kinds;
    for (const ResourceName& r : all) {
        EXPECT_EQ(kUsEnglish, r.language) << r.type << " " << r.name;
        // Type 6 is the string table, whose names are block numbers, id / 16 + 1: string 1011 lies
        // in block 64. Blocks come and go with the ids, so only their language is checked here and
        // NoOtherEntries covers the contents.
        if (r.type != "#6") kinds.insert(r.type + " " + r.name);   // string blocks vary
    }
    // Types 5, 16 and 24 are dialogs, version block and manifest. Any further resource, such as an
    // icon, fails the test until it is listed here.
    const std::set<std::string> kWant = { "#5 TEVRAERRORDLG", "#5 TEVRASHEETDLG", "#16 #1", "#24 #2" };
    EXPECT_EQ(kWant, kinds);
}

// ---- Dialog templates ------------------------------------------------------------

struct Control {
    // A classic template holds a 16-bit id, so an id of -1 reads as 65535; the extended form holds
    // 32 bits and gives -1.
    int id;
    std::string cls, text;
    int x, y, cx, cy;
    DWORD style, exStyle;
    // ElementsAreArray compares controls with this, so every field must match exactly.
    bool operator==(const Control& o) const {
        return id == o.id && cls == o.cls && text == o.text && x == o.x && y == o.y &&
               cx == o.cx && cy == o.cy && style == o.style && exStyle == o.exStyle;
    }
};
// Lets a failed match print readable controls instead of raw bytes. It has to stay in the
// namespace of Control to be found, and it sets the stream back to decimal for whatever is printed
// next.
std::ostream& operator<<(std::ostream& os, const Control& c)
{
    return os << "{" << c.id << " " << c.cls << " \"" << c.text << "\" " << c.x << "," << c.y << ","
              << c.cx << "," << c.cy << " style 0x" << std::hex << c.style << " ex 0x" << c.exStyle
              << std::dec << "}";
}

// Positions and sizes are in dialog units, as stored. An absent menu, class or caption is "", and
// without DS_SETFONT the font stays "" and the point size 0.
struct Template {
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, cls, caption, font;
    int pointSize = 0;
    std::vector<Control> controls;
};

// Reads a template as the dialog manager does: the classic DLGTEMPLATE, or
// DLGTEMPLATEEX when the second word is 0xFFFF.
class TemplateReader {
public:
    // The reader borrows the pointer, which must lead to a complete template: only the counts and
    // terminators in the data tell it where to stop. The position is never reset, so one reader
    // reads one template.
    explicit TemplateReader(const BYTE* p) : p_(p) {}
    Template Read()
    {
        Template t;
        // In a classic template this word is the upper half of the style. For kDialogStyle that is
        // 0x90C8, so the two forms can't be confused here. Word only peeks; reading still starts
        // at offset 0.
        bool extended = Word(2) == 0xFFFF;
        if (extended) {
            Skip(4 + 4);                        // version, signature, help id
            // The extended form stores the extended style first, the classic form the style first.
            // The same swap applies to each control below.
            t.exStyle = Dword(); t.style = Dword();
        } else {
            t.style = Dword(); t.exStyle = Dword();
        }
        int count = Next();
        t.x = Short(); t.y = Short(); t.cx = Short(); t.cy = Short();
        t.menu = SzOrOrd(); t.cls = SzOrOrd(); t.caption = Sz();
        // The font fields exist only with this style bit. Reading them without it would consume
        // the start of the first control and shift everything after it.
        if (t.style & DS_SETFONT) {
            t.pointSize = Next();
            if (extended) Skip(4);              // weight, italic, charset
            t.font = Sz();
        }
        for (int i = 0; i < count; ++i) {
            // Each control starts on a 4-byte boundary counted from the template's start, while
            // the strings before it end on any even offset.
            Align(4);
            Control c = {};
            if (extended) {
                Skip(4);                        // help id
                c.exStyle = Dword(); c.style = Dword();
            } else {
                c.style = Dword(); c.exStyle = Dword();
            }
            c.x = Short(); c.y = Short(); c.cx = Short(); c.cy = Short();
            c.id = extended ? static_cast<int>(Dword()) : Next();
            // The order of the reads from here on is the layout itself: class, text, then the
            // length of the creation data.
            c.cls = ClassName(SzOrOrd());
            c.text = SzOrOrd();
            WORD extra = Next();
            // The creation data is not compared, but it must be stepped over or the next control
            // would be read from the wrong place.
            Skip(extra);
            t.controls.push_back(c);
        }
        return t;
    }

private:
    // Takes a byte offset and leaves the position alone, which lets Read and SzOrOrd look ahead
    // before choosing a form.
    WORD Word(size_t at) const { return *reinterpret_cast<const WORD*>(p_ + at); }
    WORD Next() { WORD w = Word(at_); at_ += 2; return w; }
    // Coordinates are signed: a stored 0xFFFE means -2, not 65534.
    short Short() { return static_cast<short>(Next()); }
    // The low word comes first: 0x00C0 then 0x90C8 gives 0x90C800C0. The first Next must be a
    // statement of its own, because the order of two calls within one expression is not fixed.
    DWORD Dword() { DWORD d = Next(); return d | static_cast<DWORD>(Next()) << 16; }
    void Skip(size_t n) { at_ += n; }
    // Rounds up to a multiple of n, which must be a power of two: for n = 4, 50 becomes 52 and 52
    // stays.
    void Align(size_t n) { at_ = (at_ + n - 1) & ~(n - 1); }
    std::string Sz()
    {
        std::string s;
        // The terminator is consumed too, leaving the position at the next field. Characters above
        // 0xFF turn into '?', so they can't pass for a plain letter.
        for (WORD c; (c = Next()) != 0;) s += static_cast<char>(c < 0x100 ? c : '?');
        return s;
    }
    std::string SzOrOrd()
    {
        // 0xFFFF marks a number in place of text: 0xFFFF, 0x0080 gives "#128". A lone zero word
        // falls through to Sz and gives "", the form of an absent menu or class.
        if (Word(at_) == 0xFFFF) { Skip(2); return "#" + std::to_string(Next()); }
        return Sz();
    }
    // A standard class may be stored as a number or as a name in any case; both end up as the same
    // lower-case word, so the expected tables need one spelling. An unlisted number stays as it
    // is, such as "#200".
    static std::string ClassName(std::string name)
    {
        static const std::map<std::string, std::string> kAtoms = {
            { "#128", "button" }, { "#129", "edit" }, { "#130", "static" },
            { "#131", "listbox" }, { "#132", "scrollbar" }, { "#133", "combobox" } };
        auto atom = kAtoms.find(name);
        if (atom != kAtoms.end()) return atom->second;
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return name;
    }
    const BYTE* p_;
    // Kept as an offset rather than a moving pointer because Align counts from the template's
    // start.
    size_t at_ = 0;
};

Template LoadTemplate(const char* name)
{
    // Type 5 is a dialog.
    HRSRC found = FindResourceExA(Dll(), MAKEINTRESOURCEA(5), name, kUsEnglish);
    EXPECT_NE(found, nullptr) << name;
    // An empty template lets the caller go on and fail its comparisons instead of reading through
    // null. ASSERT can't be used in a function that returns a value.
    if (!found) return {};
    return TemplateReader(static_cast<const BYTE*>(LockResource(LoadResource(Dll(), found)))).Read();
}

// Equals 0x90C800C0. DS_SETFONT has to be part of it, or the font checks in ExpectFrame would have
// nothing to read.
const DWORD kDialogStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
const DWORD kShown = WS_CHILD | WS_VISIBLE;

void ExpectFrame(const Template& t, int x, int y, int cx, int cy, const char* caption)
{
    EXPECT_EQ(kDialogStyle, t.style);
    EXPECT_EQ(0u, t.exStyle);
    EXPECT_EQ(x, t.x); EXPECT_EQ(y, t.y); EXPECT_EQ(cx, t.cx); EXPECT_EQ(cy, t.cy);
    EXPECT_EQ("", t.menu);
    EXPECT_EQ("", t.cls);
    EXPECT_EQ(caption, t.caption);
    EXPECT_EQ(8, t.pointSize);
    // Dialog units scale with the font, so another font would change the size on screen even with
    // equal coordinates.
    EXPECT_EQ("Helv", t.font);
}

TEST(Templates, ErrorDialog)
{
    // The order of the rows matters as well: it is the order in which controls are created and
    // reached with Tab.
    const Control kWant[] = {
        // id   class     text                 x    y   w    h   style
        { 202, "button", "&Retry/Rescan",     10,  68, 64,  14, kShown | WS_TABSTOP | BS_PUSHBUTTON, 0 },
        { 203, "button", "&Ignore/Continue",  80,  68, 64,  14, kShown | WS_TABSTOP | BS_DEFPUSHBUTTON, 0 },
        { 204, "button", "Cancel",           150,  68, 64,  14, kShown | WS_TABSTOP | BS_PUSHBUTTON, 0 },
        { 201, "static", "",                   4,   6, 216, 58, kShown | SS_GRAYFRAME, 0 },
        { 205, "static", "Text",               6,   8, 212, 54, kShown | WS_GROUP | SS_LEFT, 0 },
    };
    Template t = LoadTemplate("TEVRAERRORDLG");
    ExpectFrame(t, 6, 18, 224, 88, "Tevra Error");
    EXPECT_THAT(t.controls, testing::ElementsAreArray(kWant));
}

TEST(Templates, SheetDialog)
{
    // Order and WS_GROUP carry behaviour here. A radio group runs from one WS_GROUP to the next,
    // so 103/104 and 112/113 exclude each other only within their pair; without WS_GROUP on 105
    // all four would be one group. The & in label 109 leads to combo box 110 because it comes
    // next. SS_NOPREFIX on 108 shows an & in its text as it is.
    const Control kWant[] = {
        // id   class       text                           x    y    w    h   style
        { 111, "button",   "Continue &Scanning",          112,  34,  82, 16, kShown | WS_TABSTOP | BS_DEFPUSHBUTTON, 0 },
        { 117, "button",   "S&top Scanning",              112,  54,  82, 16, kShown | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON, 0 },
        { 120, "button",   "&Help...",                    112,  74,  82, 16, kShown | WS_TABSTOP | BS_PUSHBUTTON, 0 },
        { 124, "button",   "&Options >>",                 112,  94,  82, 16, kShown | WS_TABSTOP | BS_PUSHBUTTON, 0 },
        { 101, "button",   "Next Page",                     4,  30, 104, 36, kShown | WS_GROUP | BS_GROUPBOX, 0 },
        { 103, "button",   "&Front of sheet 17",            8,  40,  98, 10, kShown | WS_TABSTOP | BS_AUTORADIOBUTTON, 0 },
        { 104, "button",   "&Back of sheet 6",              8,  52,  98, 10, kShown | WS_TABSTOP | BS_AUTORADIOBUTTON, 0 },
        { 105, "button",   "Page Count",                    4,  70, 104, 40, kShown | WS_GROUP | BS_GROUPBOX, 0 },
        { 112, "button",   "&All sheets in stack",          8,  82,  96, 10, kShown | WS_TABSTOP | BS_AUTORADIOBUTTON, 0 },
        { 113, "button",   "&Number of pages:",             8,  94,  73, 10, kShown | WS_TABSTOP | BS_AUTORADIOBUTTON, 0 },
        { 119, "edit",     "",                             82,  94,  22, 12, kShown | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0 },
        { 102, "button",   "Scanning Options",              4, 116, 190, 80, kShown | WS_GROUP | BS_GROUPBOX, 0 },
        { 109, "static",   "&Paper Source:",               10, 128,  76,  8, kShown | WS_GROUP | SS_LEFT, 0 },
        { 110, "combobox", "",                             10, 138, 180, 48, kShown | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 0 },
        { 114, "static",   "Batch &Detection:",            10, 152,  76,  8, kShown | SS_LEFT, 0 },
        { 115, "combobox", "",                             10, 162, 180, 50, kShown | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 0 },
        { 118, "static",   "Batch Number:",               110, 152,  58,  8, kShown | SS_RIGHT, 0 },
        { 121, "static",   "888",                         172, 152,  16,  8, kShown | SS_LEFT, 0 },
        { 116, "button",   "S&canAhead",                   12, 178,  70, 10, kShown | WS_TABSTOP | BS_AUTOCHECKBOX, 0 },
        { 106, "static",   "Prepare Scanner:",              4,   4,  94,  8, kShown | WS_GROUP | SS_LEFT, 0 },
        { 107, "static",   "",                              4,  14, 190, 12, kShown | SS_GRAYFRAME, 0 },
        { 108, "static",   "Fujitsu M3096G / Kodak 9200",   6,  16, 186,  8, kShown | WS_GROUP | SS_LEFT | SS_NOPREFIX, 0 },
        { 122, "static",   "",                            184,   2,  10,  8, WS_CHILD | WS_GROUP | SS_LEFT, 0 },   // hidden
        { 128, "static",   "10.76",                       150, 184,  24,  8, kShown | WS_GROUP | SS_RIGHT, 0 },
        { 125, "static",   "IPM",                         176, 176,  15,  8, kShown | SS_LEFT, 0 },
        { 126, "static",   "222.22",                      150, 176,  24,  8, kShown | SS_RIGHT, 0 },
        { 127, "static",   "IPM",                         176, 184,  15,  8, kShown | SS_LEFT, 0 },
        { 129, "static",   "Last stack:",                  90, 176,  57,  8, kShown | SS_RIGHT, 0 },
        { 130, "static",   "Overall:",                     90, 184,  57,  8, kShown | SS_RIGHT, 0 },
    };
    Template t = LoadTemplate("TEVRASHEETDLG");
    ExpectFrame(t, 62, 24, 198, 200, "(application name)");
    EXPECT_THAT(t.controls, testing::ElementsAreArray(kWant));
}

// ---- Version block ------------------------------------------------------------

// version.dll is reached at run time so the tests need no extra import library.
template <class F> F Proc(HMODULE module, const char* name)
{
    // F must spell out WINAPI, since a wrong calling convention would break the call on 32-bit
    // x86. The step through void* avoids a warning about casting between function types. A missing
    // function gives null.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class VersionBlock {
public:
    // Failures don't throw or report here: they leave data_ empty, and Loaded then returns false.
    VersionBlock()
    {
        HMODULE version = LoadLibraryA("version.dll");
        auto size = Proc<DWORD (WINAPI*)(LPCSTR, LPDWORD)>(version, "GetFileVersionInfoSizeA");
        auto info = Proc<BOOL (WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID)>(version, "GetFileVersionInfoA");
        query_ = Proc<BOOL (WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT)>(version, "VerQueryValueA");
        char path[MAX_PATH];
        // The version functions take a file, not a module, so this asks for the path the library
        // was really loaded from.
        GetModuleFileNameA(Dll(), path, sizeof path);
        DWORD handle = 0;
        data_.resize(size ? size(path, &handle) : 0);
        // The empty check comes first so that info is not called when the size was 0 or could not
        // be asked for.
        if (data_.empty() || !info(path, 0, static_cast<DWORD>(data_.size()), data_.data())) data_.clear();
    }
    bool Loaded() const { return !data_.empty() && query_; }
    // The result points into data_ and is valid only as long as this object lives. On failure it
    // is null and the length is 0.
    const void* Value(const std::string& path, UINT* length) const
    {
        void* value = nullptr;
        *length = 0;
        if (!Loaded() || !query_(data_.data(), path.c_str(), &value, length)) return nullptr;
        return value;
    }
    std::string Text(const char* entry) const
    {
        UINT length = 0;
        // The path names the string table by language and code page in hex: 0409 is US English and
        // 04E4 is 1252, the pair the Translation entry must hold.
        const char* v = static_cast<const char*>(Value(std::string("\\StringFileInfo\\040904E4\\") + entry, &length));
        // The marker keeps an absent entry apart from one that is present but empty;
        // NamesTheLibrary checks for both.
        return v ? std::string(v) : std::string("<missing>");
    }
private:
    std::vector<BYTE> data_;
    BOOL (WINAPI* query_)(LPCVOID, LPCSTR, LPVOID*, PUINT) = nullptr;
};

TEST(Version, NamesTheLibrary)
{
    VersionBlock block;
    ASSERT_TRUE(block.Loaded());
    struct Entry { const char* name; const char* value; };
    const Entry kEntries[] = {
        // entry               value
        { "FileDescription",   "Batch Scanning Library" },
        { "InternalName",      "TEVRA" },
        { "OriginalFilename",  "TEVRA.DLL" },
        { "ProductName",       "TEVRA" },
    };
    for (const Entry& e : kEntries) EXPECT_EQ(e.value, block.Text(e.name)) << e.name;
    // Only presence is checked for these; the next test compares FileVersion and LegalCopyright
    // with other sources.
    for (const char* e : { "CompanyName", "LegalCopyright", "LegalTrademarks", "FileVersion", "ProductVersion" }) {
        std::string value = block.Text(e);
        EXPECT_NE("<missing>", value) << e;
        EXPECT_NE("", value) << e;
    }

    UINT length = 0;
    auto* translation = static_cast<const WORD*>(block.Value("\\VarFileInfo\\Translation", &length));
    ASSERT_NE(translation, nullptr);
    // Four bytes are exactly one language and code page pair; a second translation would make it
    // eight.
    ASSERT_EQ(4u, length);
    EXPECT_EQ(0x0409, translation[0]);
    EXPECT_EQ(1252, translation[1]);

    auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block.Value("\\", &length));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(static_cast<DWORD>(VFT_DLL), fixed->dwFileType);
    // The upper half names the underlying system and may differ: 0x00040004 passes just like
    // 0x00000004.
    EXPECT_EQ(static_cast<DWORD>(VOS__WINDOWS32), fixed->dwFileOS & 0xFFFF);
}

// The About box's lines come from strings 128 and 130: they must say what the
// version block says.
TEST(Version, AboutStringsMatchTheBlock)
{
    VersionBlock block;
    ASSERT_TRUE(block.Loaded());
    UINT length = 0;
    auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block.Value("\\", &length));
    ASSERT_NE(fixed, nullptr);
    std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                          std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                          std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                          std::to_string(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, block.Text("FileVersion"));
    EXPECT_EQ("TEVRA Version " + numbers, LoadString8(128));
    EXPECT_EQ(block.Text("LegalCopyright"), LoadString8(130));
}

// Hosts compare tevra.h's version with the DLL's block: both must tell the same.
TEST(Version, HeaderTellsTheBlocksVersion)
{
    VersionBlock block;
    UINT length = 0;
    auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block.Value("\\", &length));
    // Also covers a block that did not load, for which Value returns null.
    ASSERT_NE(fixed, nullptr);
    // The header is held to the first two numbers only; the last two may change without touching
    // it.
    EXPECT_EQ(TEVRA_VERSION_MAJOR, HIWORD(fixed->dwFileVersionMS));
    EXPECT_EQ(TEVRA_VERSION_MINOR, LOWORD(fixed->dwFileVersionMS));
}

// ---- Manifest ------------------------------------------------------------------

TEST(Manifest, RunsAsInvoker)
{
    // Type 24 is a manifest, and 2 is the number Windows reserves for the manifest of a DLL.
    HRSRC found = FindResourceExA(Dll(), MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(2), kUsEnglish);
    ASSERT_NE(found, nullptr);
    const char* data = static_cast<const char*>(LockResource(LoadResource(Dll(), found)));
    // Resource data has no terminating zero, so the length must come from SizeofResource.
    std::string xml(data, SizeofResource(Dll(), found));
    EXPECT_THAT(xml, testing::HasSubstr("<trustInfo"));
    // Extra spaces between the attributes are accepted, but not another order or a line break. The
    // pattern stops before the tag's end, so either way of closing it matches.
    EXPECT_THAT(xml, testing::ContainsRegex("<requestedExecutionLevel +level=\"asInvoker\" +uiAccess=\"false\""));
}

}  // namespace
