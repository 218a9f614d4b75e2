// exampleoperator.cpp - runs a host program as a process of its own, as it
// is built, and answers the library's dialogs it shows as a person at the
// screen would: it waits for each dialog to be on screen, checks it is the
// kind the script expects and that it has an owner, and clicks.  Then it
// checks the host's exit status and output.
//
//   exampleoperator [--exit N] [--expect TEXT]... [--dialogs A,B,...] -- PROGRAM [ARGS...]
//
// Dialog answers: continue, stop (sheet dialog); rescan, ignore, cancel
// (error dialog).  Exits 0 when every scripted dialog came and was answered,
// no other dialog came, the program exited with N (default 0) and printed
// every TEXT.  Every wait is bounded, so a hung host fails with a message.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "operator.h"

namespace {

constexpr DWORD kProgramTimeoutMs = 90000;   // the whole run
constexpr DWORD kCloseTimeoutMs = 15000;     // a dialog answered until it is gone
constexpr DWORD kSettleMs = 300;             // a dialog on screen until it is clicked

// answer    dialog kind  button
struct Answer { const char* name; bool sheet; int button; };
const Answer kAnswers[] = {
    { "continue", true,  111 },
    { "stop",     true,  117 },
    { "rescan",   false, 202 },
    { "ignore",   false, 203 },
    { "cancel",   false, 204 },
};

const Answer* FindAnswer(const std::string& name)
{
    for (const Answer& a : kAnswers)
        if (name == a.name) return &a;
    return nullptr;
}

struct Options {
    DWORD exitCode = 0;
    std::vector<std::string> expect;
    std::vector<const Answer*> dialogs;
    std::string commandLine;
};

bool ParseDialogs(const std::string& list, std::vector<const Answer*>* out)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const Answer* a = FindAnswer(name);
        if (!a) return false;
        out->push_back(a);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

void AppendArgument(std::string* line, const char* arg)
{
    if (!line->empty()) *line += ' ';
    *line += '"';
    *line += arg;
    *line += '"';
}

bool ParseOptions(int argc, char** argv, Options* o)
{
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return false;
        if (a == "--exit") o->exitCode = static_cast<DWORD>(atoi(argv[++i]));
        else if (a == "--expect") o->expect.push_back(argv[++i]);
        else if (a == "--dialogs") { if (!ParseDialogs(argv[++i], &o->dialogs)) return false; }
        else return false;
    }
    for (++i; i < argc; ++i) AppendArgument(&o->commandLine, argv[i]);
    return !o->commandLine.empty();
}

struct Search { DWORD pid; HWND found; };

BOOL CALLBACK FindDialog(HWND w, LPARAM l)
{
    Search* s = reinterpret_cast<Search*>(l);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == s->pid && IsWindowVisible(w) && ClassOf(w) == "#32770") {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

// A dialog of the program on screen, or null.
HWND VisibleDialog(DWORD pid)
{
    Search s{pid, nullptr};
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

bool IsSheetDialog(HWND dlg) { return GetDlgItem(dlg, 111) != nullptr; }
bool IsErrorDialog(HWND dlg) { return !IsSheetDialog(dlg) && GetDlgItem(dlg, 205) != nullptr; }

std::string Describe(HWND dlg)
{
    if (IsSheetDialog(dlg)) return "sheet dialog \"" + WindowText(dlg) + "\" (" + ControlText(dlg, 103) + ")";
    if (IsErrorDialog(dlg)) return "error dialog: " + ControlText(dlg, 205);
    return "window \"" + WindowText(dlg) + "\"";
}

// Clicks a button an operator could click; false when it is hidden or disabled.
bool Press(HWND dlg, int id)
{
    HWND button = GetDlgItem(dlg, id);
    if (!button || !IsWindowVisible(button) || !IsWindowEnabled(button)) return false;
    PostMessageA(button, BM_CLICK, 0, 0);
    return true;
}

bool WaitGone(HWND dlg)
{
    for (DWORD waited = 0; waited < kCloseTimeoutMs; waited += 50) {
        if (!IsWindow(dlg) || !IsWindowVisible(dlg)) return true;
        Sleep(50);
    }
    return false;
}

// The program's output, echoed as it comes and kept for the checks.
struct Output {
    HANDLE read = nullptr;
    std::string text;
};

DWORD WINAPI ReadOutput(void* p)
{
    Output* o = static_cast<Output*>(p);
    char buffer[1024];
    DWORD n = 0;
    while (ReadFile(o->read, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        o->text.append(buffer, n);
        fwrite(buffer, 1, n, stdout);
        fflush(stdout);
    }
    return 0;
}

class Run {
public:
    explicit Run(const Options& o) : options_(o) {}

    int Go()
    {
        if (!Start()) return 1;
        Operate();
        Finish();
        return failures_ ? 1 : 0;
    }

private:
    void Fail(const std::string& why)
    {
        printf("exampleoperator: %s\n", why.c_str());
        fflush(stdout);
        ++failures_;
    }

    bool Start()
    {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&output_.read, &write, &inherit, 0)) return Fail("no pipe"), false;
        SetHandleInformation(output_.read, HANDLE_FLAG_INHERIT, 0);
        HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nul;
        si.hStdOutput = si.hStdError = write;
        std::vector<char> line(options_.commandLine.begin(), options_.commandLine.end());
        line.push_back('\0');
        BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &si, &process_);
        CloseHandle(write);   // the child holds the only write end now
        CloseHandle(nul);
        if (!started) return Fail("cannot start " + options_.commandLine), false;
        reader_ = CreateThread(nullptr, 0, ReadOutput, &output_, 0, nullptr);
        return true;
    }

    void Operate()
    {
        for (DWORD waited = 0; WaitForSingleObject(process_.hProcess, 50) == WAIT_TIMEOUT; waited += 50) {
            if (waited > kProgramTimeoutMs) {
                Fail("the program did not finish in time; stopped it");
                TerminateProcess(process_.hProcess, 99);
                return;
            }
            HWND dlg = VisibleDialog(process_.dwProcessId);
            if (!dlg) continue;
            Sleep(kSettleMs);   // let it paint, as a person looks before clicking
            if (IsWindow(dlg) && IsWindowVisible(dlg)) Respond(dlg);
        }
    }

    void Respond(HWND dlg)
    {
        const Answer* want = next_ < options_.dialogs.size() ? options_.dialogs[next_] : nullptr;
        bool sheet = IsSheetDialog(dlg), error = IsErrorDialog(dlg);
        if (!GetWindow(dlg, GW_OWNER)) Fail(Describe(dlg) + " has no owner window");
        if (!want || want->sheet != sheet || (!sheet && !error)) {
            Fail("unexpected " + Describe(dlg));
            // Answered all the same, so the program can end.
            if (sheet) Press(dlg, 117);
            else if (error) Press(dlg, 204);
            else PostMessageA(dlg, WM_CLOSE, 0, 0);
        } else {
            printf("exampleoperator: %s: %s\n", Describe(dlg).c_str(), want->name);
            fflush(stdout);
            ++next_;
            if (!Press(dlg, want->button)) {
                Fail(std::string("cannot click ") + want->name + " on " + Describe(dlg));
                PostMessageA(dlg, WM_CLOSE, 0, 0);
            }
        }
        if (!WaitGone(dlg)) {
            Fail(Describe(dlg) + " stayed open; stopped the program");
            TerminateProcess(process_.hProcess, 99);
        }
    }

    void Finish()
    {
        WaitForSingleObject(process_.hProcess, INFINITE);
        WaitForSingleObject(reader_, kCloseTimeoutMs);
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        if (code != options_.exitCode)
            Fail("exit status " + std::to_string(code) + ", expected " + std::to_string(options_.exitCode));
        if (next_ < options_.dialogs.size())
            Fail(std::string("no dialog came for the answer ") + options_.dialogs[next_]->name);
        for (const std::string& e : options_.expect)
            if (output_.text.find(e) == std::string::npos) Fail("the output lacks \"" + e + "\"");
        printf("exampleoperator: %s\n", failures_ ? "FAILED" : "ok");
    }

    const Options& options_;
    PROCESS_INFORMATION process_ = {};
    HANDLE reader_ = nullptr;
    Output output_;
    size_t next_ = 0;
    int failures_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        fprintf(stderr, "usage: exampleoperator [--exit N] [--expect TEXT]... [--dialogs A,B,...] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    return Run(options).Go();
}
