// simscanc.cpp - SIMSCAN.DLL: the C interface of simscanc.h over the C++
// simulated scanner.  Each function checks its handle and keeps C++
// exceptions on this side of the interface.
#include "simscanc.h"
#include <new>
#include "simscan.h"

// Puts one C++ scanner in a heap object whose address is the handle C callers hold, and forwards
// flat WINAPI calls to it. Most calls go through Guarded, which turns a null handle or a thrown
// exception into a negative result, or through Done, which adds a 0 result to moves that return
// nothing. Creating, destroying, the default config and the pipe stand outside that route and deal
// with null themselves. Where a function checks its arguments, it does so before the handle is
// looked at.
struct SimScanner {
    explicit SimScanner(const simscan::Scanner::Config& config) : scanner(config) {}
    simscan::Scanner scanner;
};

// The C results are the C++ scanner's own.
static_assert(SimScanErrUnknownMessage == simscan::ErrUnknownMessage, "results differ");
static_assert(SimScanErrNoAnswer == simscan::ErrNoAnswer, "results differ");
static_assert(SimScanNoPaper == simscan::ScanNoPaper, "results differ");
static_assert(SimScanNoSource == simscan::ScanNoSource, "results differ");
// SimScanFailNext passes tag and times on unchanged, so the C wildcard and endless count must
// equal the C++ ones.
static_assert(SimScanAnyTag == simscan::Scanner::AnyTag, "results differ");
static_assert(SimScanForever == simscan::Scanner::Forever, "results differ");

namespace {

// Runs f on the scanner: a null handle and an exhausted heap become results.
template <class F> LONG Guarded(SimScanner* s, F f)
{
    if (!s) return SimScanErrBadHandle;
    try {
        return f(s->scanner);
    } catch (...) {
        // Catches every type of exception, since none may unwind through this interface into a C
        // caller.
        return SimScanErrNoMemory;
    }
}

// The same for the operator's moves and other calls without a result.
template <class F> LONG Done(SimScanner* s, F f)
{
    return Guarded(s, [&](simscan::Scanner& sc) { f(sc); return 0L; });
}

}  // namespace

extern "C" {

void WINAPI SimScanDefaultConfig(SimScanConfig* config)
{
    if (!config) return;
    simscan::Scanner::Config c;
    config->Capabilities = c.capabilities;
    config->PaperSource = c.paperSource;
    // Null instead of c.name's text, which dies with c on return; SimScanCreate takes null as
    // "keep the default name".
    config->Name = nullptr;
}

SimScanner* WINAPI SimScanCreate(const SimScanConfig* config)
{
    try {
        // Starts from the C++ defaults, so settings without a field in SimScanConfig, such as the
        // allowed-value lists, keep theirs.
        simscan::Scanner::Config c;
        if (config) {
            c.capabilities = config->Capabilities;
            c.paperSource = config->PaperSource;
            if (config->Name) c.name = config->Name;
        }
        return new SimScanner(c);
    } catch (...) {
        return nullptr;
    }
}

void WINAPI SimScanDestroy(SimScanner* scanner)
{
    // A null handle is fine for delete. The pipe is a member of the scanner, so a pointer from
    // SimScanPipe dangles from here on.
    delete scanner;
}

DriverPipe* WINAPI SimScanPipe(SimScanner* scanner)
{
    return scanner ? scanner->scanner.Pipe() : nullptr;
}

LONG WINAPI SimScanGetTag(SimScanner* s, LONG tag)
{
    return Guarded(s, [&](simscan::Scanner& sc) { return LONG(sc.Tag(tag)); });
}

LONG WINAPI SimScanSetTag(SimScanner* s, LONG tag, LONG value)
{
    // Writes the tag map directly: the allowed values are not consulted and the write does not
    // appear in the call log.
    return Done(s, [&](simscan::Scanner& sc) { sc.SetTag(tag, value); });
}

LONG WINAPI SimScanSetChoices(SimScanner* s, LONG tag, const LONG* values, LONG count)
{
    // A null array passes only with count 0, which yields an empty list; count 2 with a null array
    // is refused.
    if (count < 0 || (count > 0 && !values)) return StatusInvalidParameter;
    return Done(s, [&](simscan::Scanner& sc) {
        sc.SetChoices(tag, std::vector<int32_t>(values, values + count));
    });
}

LONG WINAPI SimScanFailNext(SimScanner* s, LONG msg, LONG rc, LONG tag, LONG times)
{
    return Done(s, [&](simscan::Scanner& sc) { sc.FailNext(msg, rc, tag, times); });
}

LONG WINAPI SimScanClearFailures(SimScanner* s)
{
    return Done(s, [](simscan::Scanner& sc) { sc.ClearFailures(); });
}

LONG WINAPI SimScanCallCount(SimScanner* s)
{
    return Guarded(s, [](simscan::Scanner& sc) { return LONG(sc.Calls().size()); });
}

LONG WINAPI SimScanGetCall(SimScanner* s, LONG index, SimScanCall* call)
{
    if (!call) return StatusInvalidParameter;
    return Guarded(s, [&](simscan::Scanner& sc) {
        const std::vector<simscan::Call>& calls = sc.Calls();
        // The cast gives both returns of the lambda the type long, which return type deduction
        // requires. A bad index leaves *call as it was.
        if (index < 0 || static_cast<size_t>(index) >= calls.size()) return LONG(SimScanErrNoChoice);
        call->Msg = calls[index].msg;
        call->Tag = calls[index].tag;
        call->Arg = calls[index].arg;
        return 0L;
    });
}

LONG WINAPI SimScanClearCalls(SimScanner* s)
{
    return Done(s, [](simscan::Scanner& sc) { sc.ClearCalls(); });
}

LONG WINAPI SimScanAcquire(SimScanner* s, SimScanImage* image)
{
    if (!image) return StatusInvalidParameter;
    *image = SimScanImage{};
    // The image was cleared before this, so even a null handle leaves Scanned at 0.
    return Guarded(s, [&](simscan::Scanner& sc) {
        simscan::Scanner::Scan scan = sc.Acquire();
        if (scan.scanned) {
            image->Scanned = 1;
            image->Sheet = scan.side.sheet;
            image->Back = scan.side.back;
            image->Separator = scan.side.separator;
        }
        return LONG(scan.status);
    });
}

LONG WINAPI SimScanLoadSheets(SimScanner* s, LONG first, LONG count)
{
    if (count < 0) return StatusInvalidParameter;
    // First 5 and count 3 load sheets 5, 6 and 7, none of them a separator.
    return Done(s, [&](simscan::Scanner& sc) { sc.Load(simscan::Sheets(first, count)); });
}

LONG WINAPI SimScanLoadSheet(SimScanner* s, LONG id, LONG separator)
{
    return Done(s, [&](simscan::Scanner& sc) { sc.Load({simscan::Sheet{id, separator != 0}}); });
}

LONG WINAPI SimScanTurnOver(SimScanner* s)
{
    return Done(s, [](simscan::Scanner& sc) { sc.TurnOver(); });
}

LONG WINAPI SimScanReload(SimScanner* s)
{
    return Done(s, [](simscan::Scanner& sc) { sc.Reload(); });
}

LONG WINAPI SimScanRestack(SimScanner* s, LONG backs)
{
    return Done(s, [&](simscan::Scanner& sc) { sc.Restack(backs != 0); });
}

LONG WINAPI SimScanTakeOut(SimScanner* s)
{
    // Only the number crosses the interface; the returned sheets are dropped, so a caller that
    // wants them back loads them again by id.
    return Guarded(s, [](simscan::Scanner& sc) { return LONG(sc.TakeOut().size()); });
}

LONG WINAPI SimScanTakeFromFeeder(SimScanner* s)
{
    return Guarded(s, [](simscan::Scanner& sc) { return LONG(sc.TakeFromFeeder().size()); });
}

LONG WINAPI SimScanPlaceOnFlatbed(SimScanner* s, LONG id, LONG separator, LONG back)
{
    return Done(s, [&](simscan::Scanner& sc) { sc.PlaceOnFlatbed({id, separator != 0}, back != 0); });
}

LONG WINAPI SimScanClearFlatbed(SimScanner* s)
{
    return Done(s, [](simscan::Scanner& sc) { sc.ClearFlatbed(); });
}

LONG WINAPI SimScanDoubleFeedAt(SimScanner* s, LONG id, LONG back)
{
    return Done(s, [&](simscan::Scanner& sc) { sc.DoubleFeedAt(id, back != 0); });
}

LONG WINAPI SimScanRepeatAt(SimScanner* s, LONG id, LONG status)
{
    // C has no default arguments, so 0 stands for the repeat-page code.
    return Done(s, [&](simscan::Scanner& sc) { sc.RepeatAt(id, status ? status : DriverCodeRepeatPage); });
}

LONG WINAPI SimScanFailAcquire(SimScanner* s, LONG status, LONG times)
{
    return Done(s, [&](simscan::Scanner& sc) { sc.FailAcquire(status, times); });
}

LONG WINAPI SimScanFeederCount(SimScanner* s)
{
    return Guarded(s, [](simscan::Scanner& sc) { return LONG(sc.FeederCount()); });
}

LONG WINAPI SimScanOutputCount(SimScanner* s)
{
    return Guarded(s, [](simscan::Scanner& sc) { return LONG(sc.OutputCount()); });
}

LONG WINAPI SimScanPaperInPath(SimScanner* s)
{
    // 1 while a side of the current feed is still to be handed out, else 0.
    return Guarded(s, [](simscan::Scanner& sc) { return LONG(sc.PaperInPath()); });
}

LONG WINAPI SimScanFeeds(SimScanner* s)
{
    return Guarded(s, [](simscan::Scanner& sc) { return LONG(sc.Feeds()); });
}

}  // extern "C"
