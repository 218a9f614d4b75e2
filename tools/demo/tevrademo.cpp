// tevrademo.cpp - a scanning station on the simulated scanner: what a capture
// application does with TEVRA.DLL, with the library's own dialogs.
//
// The default run: a stack of a dozen sheets scanned double-sided on a
// single-sided feeder by turnover; sheet 5 double-feeds on the fronts, the
// backs pass finds the extra page and the operator rescans the stack; then a
// separator sheet starts batch 2.  Each side becomes a BMP named by batch,
// sheet and side, so the folder listed in name order is the document in
// reading order; the end of the run checks exactly that against what the
// simulator really fed.  A capture station never deletes earlier scans: a
// second run into the same folder resumes the numbering from the saved page
// state, feeds new sheets, keeps every earlier image, and the check covers
// them all (the folder's index says which side each earlier image holds).
//
// Unattended (the default) a scripted operator answers the real dialogs
// through window messages, and the job's auto start and auto done do their
// part; with --attended a person clicks.  Either way a stage hand moves the
// paper in the simulator when a dialog opens, as the operator's hands would.
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "demotwain.h"
#include "simscan.h"
#include "tevra.h"

namespace {

// Control ids of the library's dialog templates that the operator presses.
constexpr int kBackOfSheet = 104;       // sheet dialog: radio "Back of sheet N"
constexpr int kContinueScanning = 111;  // sheet dialog
constexpr int kErrorMessage = 205;      // error dialog: the message static
constexpr int kRetryRescan = 202;       // error dialog

constexpr char kTitle[] = "TEVRA Demo";
constexpr char kIniName[] = "tevrademo.ini";
constexpr char kIndexName[] = "tevrademo-index.txt";   // image -> the side it holds

// ---- options ----------------------------------------------------------------

struct Options {
    std::string out = "tevrademo-out";
    int sheets = 12;
    int doubleFeed = 5;       // 0: none
    bool attended = false;
    bool twain = false;       // through the TWAIN manager and TEVRATWAIN.DLL
    bool twain2 = false;      // through the simulated TWAIN 2 manager
};

void Usage(FILE* to)
{
    fprintf(to,
        "usage: tevrademo [--out DIR] [--sheets N] [--double-feed K] [--attended] [--twain] [--twain2] [--help]\n"
        "  --out DIR          output folder (default tevrademo-out); its tevrademo.ini\n"
        "                     keeps the page state and options between runs\n"
        "  --sheets N         sheets in batch 1, 2 to 500 (default 12)\n"
        "  --double-feed K    sheet that pulls the next one along on the fronts\n"
        "                     pass, 1 to N-1, or 0 for none (default 5)\n"
        "  --attended         a person answers the dialogs (needs a display)\n"
        "  --twain            the same station through the TWAIN manager: TEVRATWAIN.DLL\n"
        "                     and the simulated source TEVRASIM.DS (installed if missing)\n"
        "  --twain2           as --twain, through the build's simulated TWAIN 2 manager\n"
        "                     (TWAINDSM.DLL, events by callback) instead of the platform's\n");
}

bool ParseInt(const char* text, int low, int high, int* value)
{
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    *value = static_cast<int>(v);
    return true;
}

// 0 to go on, else the exit code.
int ParseOptions(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (a == "--help" || a == "-h") { Usage(stdout); return -1; }
        else if (a == "--attended") o->attended = true;
        else if (a == "--twain") o->twain = true;
        else if (a == "--twain2") o->twain = o->twain2 = true;
        else if (a == "--out" && value) { o->out = value; ++i; }
        else if (a == "--sheets" && value) { ok = ParseInt(value, 2, 500, &o->sheets); ++i; }
        else if (a == "--double-feed" && value) { ok = ParseInt(value, 0, 499, &o->doubleFeed); ++i; }
        else {
            bool takesValue = a == "--out" || a == "--sheets" || a == "--double-feed";
            fprintf(stderr, "tevrademo: %s '%s'\n", takesValue ? "missing value for" : "unknown option",
                    argv[i]);
            Usage(stderr);
            return 2;
        }
        if (!ok) {
            fprintf(stderr, "tevrademo: bad value '%s' for %s\n", argv[i], a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (o->doubleFeed >= o->sheets) {
        fprintf(stderr, "tevrademo: --double-feed must name a sheet below the last (1 to %d), or 0\n",
                o->sheets - 1);
        return 2;
    }
    return 0;
}

// ---- images -------------------------------------------------------------------

// A 24-bit DIB section drawn with GDI and written out as a BMP file.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~Canvas()
    {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return dc_; }
    bool Ok() const { return bitmap_ && bits_; }

    bool Save(const std::string& path) const
    {
        GdiFlush();   // GDI may still hold drawing for the section
        DWORD stride = (static_cast<DWORD>(width_) * 3 + 3) & ~3u;
        DWORD size = stride * static_cast<DWORD>(height_);
        BITMAPFILEHEADER file = {};
        BITMAPINFOHEADER head = {};
        file.bfType = 0x4D42;   // "BM"
        file.bfOffBits = sizeof file + sizeof head;
        file.bfSize = file.bfOffBits + size;
        head.biSize = sizeof head;
        head.biWidth = width_;
        head.biHeight = height_;
        head.biPlanes = 1;
        head.biBitCount = 24;
        head.biCompression = BI_RGB;
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return false;
        bool ok = fwrite(&file, sizeof file, 1, f) == 1 && fwrite(&head, sizeof head, 1, f) == 1 &&
                  fwrite(bits_, size, 1, f) == 1;
        return fclose(f) == 0 && ok;
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    void* bits_ = nullptr;
};

void TextAt(HDC dc, int x, int y, int height, int weight, const std::string& text)
{
    HFONT font = CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, "Arial");
    HGDIOBJ old = SelectObject(dc, font);
    TextOutA(dc, x, y, text.c_str(), static_cast<int>(text.size()));
    SelectObject(dc, old);
    DeleteObject(font);
}

// How the library numbered a side, and how it took a separator sheet.
std::string NumberingText(int batch, int32_t page)
{
    return "batch " + std::to_string(batch) + ", sheet " + std::to_string(page < 0 ? -page : page) +
           (page < 0 ? ", back" : ", front");
}

std::string SeparatorText(int batch)
{
    return "separator: begins batch " + std::to_string(batch);
}

// The page image: what the simulator fed, large, and how the library
// numbered it, below.  An earlier scan is never overwritten.
bool DrawSide(const std::string& path, const simscan::Side& side, const std::string& numbering)
{
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    Canvas c(200, 260);
    if (!c.Ok()) return false;
    HDC dc = c.Dc();
    RECT all = {0, 0, 200, 260};
    HBRUSH paper = CreateSolidBrush(side.separator ? RGB(255, 230, 150)
                                    : side.back ? RGB(225, 235, 255) : RGB(255, 255, 255));
    FillRect(dc, &all, paper);
    DeleteObject(paper);
    FrameRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    char line[64];
    snprintf(line, sizeof line, "%d", side.sheet);
    TextAt(dc, 20, 30, 90, FW_BOLD, line);
    TextAt(dc, 20, 125, 26, FW_BOLD,
           side.separator ? "separator" : side.back ? "back" : "front");
    TextAt(dc, 20, 160, 14, FW_NORMAL, "sheet as fed by the scanner");
    TextAt(dc, 20, 205, 16, FW_BOLD, numbering);
    TextAt(dc, 20, 225, 14, FW_NORMAL, "as numbered by TEVRA");
    return c.Save(path);
}

// The window as it is on the screen, into a BMP.
bool Screenshot(HWND window, const std::string& path)
{
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Canvas c(r.right - r.left, r.bottom - r.top);
    if (!c.Ok()) return false;
    HDC screen = GetDC(nullptr);
    BitBlt(c.Dc(), 0, 0, r.right - r.left, r.bottom - r.top, screen, r.left, r.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    return c.Save(path);
}

// ---- the station ----------------------------------------------------------------

// What the operator's hands do next time a sheet dialog opens.
enum class Stage {
    LoadBatch1,     // put the batch 1 stack in the feeder, fronts to the head
    TurnOver,       // fronts are out: turn the stack over for its backs
    Restack,        // a rescan was asked for: square the stack up, fronts first
    LoadBatch2,     // separator sheet and the batch 2 stack
    Done,           // nothing left: wait, auto done stops the job
};

// A single-sided feeder and a flatbed: with a double-sided source on offer
// the sheet dialog would not let the operator choose the backs.
simscan::Scanner::Config SingleSidedFeeder()
{
    simscan::Scanner::Config c;
    c.paperSources = {PaperSourceFlatbed, PaperSourceFeeder};
    return c;
}

struct Station {
    Options options;
    DemoScanner scanner{SingleSidedFeeder()};    // through TWAIN with --twain
    TevraJob* job = nullptr;
    std::string out;                             // full path of the folder
    Stage stage = Stage::LoadBatch1;
    std::vector<simscan::Sheet> batch1, batch2;  // batch2 begins with the separator
    std::map<std::string, simscan::Side> files;  // image file -> the side in it
    std::vector<std::pair<int, LONG>> separators; // batch and number each separator's front came under
    size_t kept = 0;                             // images of earlier runs
    int delivered = 0, passes = 0, rescans = 0, deleted = 0;
    int sheetDialogs = 0, errorDialogs = 0, shots = 0;
    bool lastWasSeparatorBatch = false;
    UINT_PTR stepTimer = 0;
    HWND pending = nullptr;                      // dialog the next step acts on
    std::vector<std::string> notes;              // what the operator did
};
Station* gStation;

std::string ImageName(int batch, int32_t page)
{
    char name[64];
    snprintf(name, sizeof name, "batch%02d-sheet%03d-%s.bmp", batch, page < 0 ? -page : page,
             page < 0 ? "2back" : "1front");
    return name;
}

std::string SeparatorName(int batch)
{
    char name[64];
    snprintf(name, sizeof name, "batch%02d-sheet000-0separator.bmp", batch);
    return name;
}

LONG Tag(TevraJob* job, LONG tag)
{
    LONG value = 0;
    TevraTagGet(job, tag, &value);
    return value;
}

void Click(HWND dlg, int id)
{
    HWND button = GetDlgItem(dlg, id);
    // A click on a disabled button goes nowhere and can leave a dialog hanging.
    if (button && IsWindowEnabled(button)) SendMessageA(button, BM_CLICK, 0, 0);
}

bool IsErrorDialog(HWND dlg)
{
    return GetDlgItem(dlg, kErrorMessage) && !GetDlgItem(dlg, kContinueScanning);
}

// The stage hand and, unattended, the operator: one step per dialog, taken
// once the dialog is up and painted.
void TakeStep(Station& s, HWND dlg)
{
    char shot[MAX_PATH];
    bool error = IsErrorDialog(dlg);
    snprintf(shot, sizeof shot, "%s\\screenshots\\dialog%02d-%s.bmp", s.out.c_str(), ++s.shots,
             error ? "error" : "sheet");
    if (!Screenshot(dlg, shot)) s.notes.push_back("could not save a screenshot");
    bool clicks = !s.options.attended;

    if (error) {
        // The only report this run expects is the double feed found after
        // the backs pass: rescan the stack.
        char text[512] = "";
        GetDlgItemTextA(dlg, kErrorMessage, text, sizeof text);
        text[strcspn(text, "\r\n")] = 0;   // its first line is enough here
        s.notes.push_back(std::string("error dialog: ") + text);
        if (clicks) Click(dlg, kRetryRescan);
        return;
    }
    switch (s.stage) {
    case Stage::LoadBatch1:
        // Paper arrives while the dialog waits: polling starts the stack.
        s.scanner.Load(s.batch1);
        s.notes.push_back("sheet dialog: loaded the stack; auto start");
        s.stage = Stage::TurnOver;
        break;
    case Stage::TurnOver: {
        // The whole stack, separator and all: the library asks for the
        // separator's back under its front's number, and this host drops it.
        s.scanner.Restack(true);   // backs to the head, last sheet first
        s.notes.push_back("sheet dialog: turned the stack over; back of sheet, continue");
        if (clicks) { Click(dlg, kBackOfSheet); Click(dlg, kContinueScanning); }
        s.stage = s.lastWasSeparatorBatch ? Stage::Done : Stage::LoadBatch2;
        break;
    }
    case Stage::Restack:
        s.scanner.Restack(false);
        s.notes.push_back("sheet dialog: squared the stack up for the rescan; continue");
        if (clicks) Click(dlg, kContinueScanning);
        s.stage = Stage::TurnOver;
        break;
    case Stage::LoadBatch2:
        s.scanner.TakeOut();   // batch 1, done, leaves the output tray
        s.scanner.Load(s.batch2);
        s.notes.push_back("sheet dialog: loaded the separator and the next batch's stack; auto start");
        s.lastWasSeparatorBatch = true;
        s.stage = Stage::TurnOver;
        break;
    case Stage::Done:
        s.notes.push_back("sheet dialog: nothing left to scan; auto done");
        break;
    }
}

VOID CALLBACK StepTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    Station& s = *gStation;
    KillTimer(nullptr, id);
    s.stepTimer = 0;
    HWND dlg = s.pending;
    s.pending = nullptr;
    if (dlg && IsWindow(dlg)) TakeStep(s, dlg);
}

// Catches each of the library's dialogs as it opens.  The step waits for a
// thread timer, which the dialog's own modal loop delivers once it runs.
LRESULT CALLBACK WatchDialogs(int code, WPARAM w, LPARAM l)
{
    if (code == HCBT_ACTIVATE && gStation && !gStation->pending) {
        HWND dlg = reinterpret_cast<HWND>(w);
        char caption[64] = "";
        GetWindowTextA(dlg, caption, sizeof caption);
        bool ours = GetDlgItem(dlg, kContinueScanning) || GetDlgItem(dlg, kErrorMessage);
        if (ours && !strcmp(caption, kTitle)) {
            gStation->pending = dlg;
            gStation->stepTimer = SetTimer(nullptr, 0, 150, StepTimer);
        }
    }
    return CallNextHookEx(nullptr, code, w, l);
}

// The default dialogs, counted on the way.
LONG WINAPI SheetStep(TevraJob* job)
{
    Station& s = *gStation;
    ++s.sheetDialogs;
    if (s.stage == Stage::Restack) ++s.rescans;
    LONG answer = TevraSheetDlg(job);
    if (answer == TevraScan) ++s.passes;
    return answer;
}

LONG WINAPI ErrorStep(TevraJob* job)
{
    Station& s = *gStation;
    ++s.errorDialogs;
    LONG status = Tag(job, TevraTagStatus);
    LONG answer = TevraErrorDlg(job);
    if (status == StatusExtraPages && answer == TevraRetry) s.stage = Stage::Restack;
    return answer;
}

// Deletes the images of a range that is to be scanned again.
LONG WINAPI DeleteRange(TevraJob* job, LONG op, LONG first, LONG last)
{
    Station& s = *gStation;
    if (op != RescanOpDelete) return 0;
    int batch = Tag(job, TevraTagBatch);
    for (LONG page = std::min(first, last); page <= std::max(first, last); ++page) {
        if (page == 0) continue;
        std::string name = ImageName(batch, page);
        if (!DeleteFileA((s.out + "\\" + name).c_str())) return 1;
        s.files.erase(name);
        ++s.deleted;
    }
    return 0;
}

// ---- the run ------------------------------------------------------------------

// The side just scanned was the separator that began the new batch: its
// image says so and is filed at the head of that batch.
bool FileSeparator(Station& s, int batch, int32_t page, int after)
{
    std::string from = ImageName(batch, page), to = SeparatorName(after);
    simscan::Side side = s.files[from];
    if (!DrawSide(s.out + "\\" + to, side, SeparatorText(after))) {
        fprintf(stderr, "tevrademo: cannot write %s (an earlier scan of that name stays)\n", to.c_str());
        return false;
    }
    DeleteFileA((s.out + "\\" + from).c_str());   // drawn by this run a moment ago
    s.files.erase(from);
    s.files[to] = side;
    return true;
}

// Prepare, scan one side, check, finish, until the job is over.
LONG RunJob(Station& s)
{
    for (;;) {
        LONG go = TevraPagePrepare(s.job);
        if (go != TevraScan) return go;
        int batch = Tag(s.job, TevraTagBatch);
        LONG page = Tag(s.job, TevraTagPage);
        simscan::Scanner::Scan scan = s.scanner.Acquire();
        bool separatorBack = std::find(s.separators.begin(), s.separators.end(),
                                       std::make_pair(batch, -page)) != s.separators.end();
        if (scan.status == 0 && scan.scanned && !separatorBack) {
            // Filed before the finish: a rescan the finish starts deletes it.
            std::string name = ImageName(batch, page);
            if (!DrawSide(s.out + "\\" + name, scan.side, NumberingText(batch, page))) {
                fprintf(stderr, "tevrademo: cannot write %s (an earlier scan of that name stays)\n",
                        name.c_str());
                return StatusSaveFailed;
            }
            s.files[name] = scan.side;
            ++s.delivered;
        }
        // A side that did not arrive is asked for again under its number.
        TevraPageCheck(s.job, scan.status == 0 ? 0 : DriverCodeRepeatPage);
        LONG finished = TevraPageFinish(s.job);
        if (finished < 0) return finished;
        int after = Tag(s.job, TevraTagBatch);
        if (after != batch && page > 0 && scan.status == 0 && scan.scanned) {
            s.separators.push_back({batch, page});
            if (!FileSeparator(s, batch, page, after)) return StatusSaveFailed;
        }
    }
}

std::vector<std::string> ListImages(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "\\batch*.bmp").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName); while (FindNextFileA(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// Every physical side once, in reading order, earlier runs' sheets
// included: each sheet's front then its back, the separator's front alone.
// Sheet ids grow from run to run, so reading order is id order.
bool CheckFolder(Station& s, size_t* count)
{
    std::map<int, bool> sheets;   // id -> separator
    for (const auto& f : s.files) sheets[f.second.sheet] = f.second.separator;
    for (const auto* batch : {&s.batch1, &s.batch2})
        for (const simscan::Sheet& sheet : *batch) sheets[sheet.id] = sheet.separator;
    std::vector<simscan::Side> want;
    for (const auto& sheet : sheets) {
        want.push_back({sheet.first, false, sheet.second});
        if (!sheet.second) want.push_back({sheet.first, true, false});
    }
    std::vector<std::string> names = ListImages(s.out);
    *count = names.size();
    bool ok = names.size() == want.size();
    for (size_t i = 0; i < names.size(); ++i) {
        auto f = s.files.find(names[i]);
        bool right = f != s.files.end() && i < want.size() && f->second == want[i];
        if (!right) {
            printf("  out of place: %s\n", names[i].c_str());
            ok = false;
        }
    }
    return ok;
}

// The screenshots show this run's dialogs; the scans are never cleared.
void ClearOldScreenshots(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    std::string base = folder + "\\screenshots\\";
    HANDLE h = FindFirstFileA((base + "dialog*.bmp").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do DeleteFileA((base + found.cFileName).c_str()); while (FindNextFileA(h, &found));
    FindClose(h);
}

// The folder's index: one line per image, "name sheet back separator".
void LoadIndex(Station& s)
{
    FILE* f = fopen((s.out + "\\" + kIndexName).c_str(), "r");
    if (!f) return;
    char name[64];
    int sheet = 0, back = 0, separator = 0;
    while (fscanf(f, "%63s %d %d %d", name, &sheet, &back, &separator) == 4)
        s.files[name] = {sheet, back != 0, separator != 0};
    fclose(f);
    s.kept = s.files.size();
}

bool SaveIndex(const Station& s)
{
    FILE* f = fopen((s.out + "\\" + kIndexName).c_str(), "w");
    if (!f) return false;
    for (const auto& e : s.files)
        fprintf(f, "%s %d %d %d\n", e.first.c_str(), e.second.sheet, e.second.back ? 1 : 0,
                e.second.separator ? 1 : 0);
    return fclose(f) == 0;
}

// New sheets follow the highest id the folder already holds.
int FirstNewSheet(const Station& s)
{
    int highest = 0;
    for (const auto& f : s.files) highest = std::max(highest, f.second.sheet);
    return highest + 1;
}

HWND MakeOwnerWindow()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    wc.lpszClassName = "TevraDemoMain";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    HWND w = CreateWindowA("TevraDemoMain", "TEVRA Demo - capture station",
                           WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 640, 480,
                           nullptr, nullptr, wc.hInstance, nullptr);
    return w;
}

}  // namespace

int main(int argc, char** argv)
{
    Station s;
    int rc = ParseOptions(argc, argv, &s.options);
    if (rc) return rc < 0 ? 0 : rc;
    gStation = &s;
    std::string noTwain;
    if (s.options.twain && !s.scanner.UseTwain(s.options.twain2, &noTwain)) {
        fprintf(stderr, "tevrademo: no TWAIN: %s\n", noTwain.c_str());
        return 1;
    }

    char full[MAX_PATH];
    if (!GetFullPathNameA(s.options.out.c_str(), sizeof full, full, nullptr)) {
        fprintf(stderr, "tevrademo: bad output folder '%s'\n", s.options.out.c_str());
        return 2;
    }
    s.out = full;
    CreateDirectoryA(s.out.c_str(), nullptr);
    CreateDirectoryA((s.out + "\\screenshots").c_str(), nullptr);
    DWORD attributes = GetFileAttributesA(s.out.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        fprintf(stderr, "tevrademo: cannot use output folder '%s'\n", s.out.c_str());
        return 1;
    }
    ClearOldScreenshots(s.out);
    std::string ini = s.out + "\\" + kIniName;
    bool resumed = GetFileAttributesA(ini.c_str()) != INVALID_FILE_ATTRIBUTES;
    LoadIndex(s);
    if ((!ListImages(s.out).empty() || s.kept) && !resumed) {
        // Numbering from sheet 1 again would file new sides under the
        // names of earlier scans.
        fprintf(stderr, "tevrademo: %s holds earlier scans but no page state (%s); "
                "give another --out\n", s.out.c_str(), kIniName);
        return 1;
    }

    // Batch 1, then a separator sheet and three more sheets for batch 2,
    // numbered on from what the folder already holds.
    int first = FirstNewSheet(s);
    s.batch1 = simscan::Sheets(first, s.options.sheets);
    int separator = first + s.options.sheets;
    s.batch2 = simscan::Sheets(separator, 4, {separator});
    if (s.options.doubleFeed) s.scanner.DoubleFeedAt(first - 1 + s.options.doubleFeed);
    s.scanner.SetTag(TagBatchDetect, 1);   // detect and scan separator, continue

    HWND owner = MakeOwnerWindow();
    s.job = TevraCreateJob(s.scanner.Pipe(), owner);
    if (!s.job) { fprintf(stderr, "tevrademo: no memory for a job\n"); return 1; }
    TevraTagSet(s.job, TevraTagTitle, reinterpret_cast<LONG_PTR>(kTitle));
    TevraTagSet(s.job, TevraTagSheetDlgFn, reinterpret_cast<LONG_PTR>(&SheetStep));
    TevraTagSet(s.job, TevraTagErrorDlgFn, reinterpret_cast<LONG_PTR>(&ErrorStep));
    TevraTagSet(s.job, TevraTagRescanJobFn, reinterpret_cast<LONG_PTR>(&DeleteRange));
    // Auto start covers this feeder (level 1) and one with a double-sided
    // source (level 3); poll every 0.3 s; stop by itself after 5 s idle.  A person needs time
    // to click the back of the sheet before paper in the feeder starts the
    // stack, so attended runs leave auto start off and wait longer.
    TevraTagSet(s.job, TevraTagAutoStart, s.options.attended ? 0 : 3);
    TevraTagSet(s.job, TevraTagStartPoll, s.options.attended ? 0 : 3);
    TevraTagSet(s.job, TevraTagAutoDone, s.options.attended ? 600 : 50);
    if (resumed) {
        // A missing key leaves the defaults: the host carries on regardless.
        TevraLoadOptions(s.job, ini.c_str(), nullptr);
        TevraPageLoadState(s.job, ini.c_str(), nullptr);
    }
    LONG firstBatch = Tag(s.job, TevraTagBatch);
    TevraStartJob(s.job);

    HHOOK hook = SetWindowsHookExA(WH_CBT, WatchDialogs, nullptr, GetCurrentThreadId());
    LONG end = RunJob(s);
    UnhookWindowsHookEx(hook);

    LONG batches = Tag(s.job, TevraTagBatch) - firstBatch + 1;
    if (TevraPageSaveState(s.job, ini.c_str(), nullptr) || TevraSaveOptions(s.job, ini.c_str(), nullptr))
        s.notes.push_back("could not save " + ini);
    if (!SaveIndex(s)) s.notes.push_back(std::string("could not save ") + kIndexName);
    if (s.options.twain) s.notes.push_back(s.scanner.Summary());
    TevraFreeJob(s.job);
    DestroyWindow(owner);

    size_t images = 0;
    printf("tevrademo: %d sheets by turnover%s, then a separator and 3 sheets; output in %s\n",
           s.options.sheets, s.options.doubleFeed ? " with a double feed on the fronts" : "",
           s.out.c_str());
    if (resumed)
        printf("  resumed the page state and options from %s; kept %zu images of earlier runs\n",
               ini.c_str(), s.kept);
    for (const std::string& n : s.notes) printf("  %s\n", n.c_str());
    bool inOrder = CheckFolder(s, &images);
    printf("  job ended with       %ld (%s)\n", static_cast<long>(end),
           end == TevraStop ? "job over"
           : end == StatusDialogFailed ? "a dialog could not be shown: is there a display?"
           : "gave up");
    printf("  sides delivered      %d (%d deleted for the rescan)\n", s.delivered, s.deleted);
    printf("  passes started       %d (fronts or backs of a stack, rescans included)\n", s.passes);
    printf("  rescans              %d\n", s.rescans);
    printf("  batches              %ld\n", static_cast<long>(batches));
    printf("  dialogs              %d sheet, %d error (screenshots in %s\\screenshots)\n",
           s.sheetDialogs, s.errorDialogs, s.out.c_str());
    printf("  folder               %zu images; every physical side once, in order: %s\n",
           images, inOrder ? "yes" : "NO");
    return end == TevraStop && inOrder ? 0 : 1;
}
