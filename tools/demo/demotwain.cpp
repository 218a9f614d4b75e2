// demotwain.cpp - the demo's scanner through TWAIN: TEVRASIM.DS installed
// and scripted, TEVRATWAIN.DLL for the driver pipe and each side.
#include "demotwain.h"
#include <stdio.h>
#include <algorithm>
#include "simsource.h"

DemoScanner::~DemoScanner()
{
    // tw_ stays null unless UseTwain got as far as TevraTwainOpen, so a scanner used directly has
    // nothing to close.
    if (tw_) TevraTwainClose(tw_);
}

// Switches the scanner from direct_ to TWAIN. The bindings come first because the Defaults and
// Reset calls go through sim_, and the source is configured before the session opens. On false,
// why holds the reason. Once tw_ is set, the other methods route by it.
bool DemoScanner::UseTwain(bool twain2, std::string* why)
{
    if (!BindSimSource(&sim_, why)) return false;
    if (twain2 && !BindSimManager(&dsm_, why)) return false;
    twain2_ = twain2;
    SimTwainConfig config;
    sim_.Defaults(&config);
    config.Duplex = 0;                // single-sided: the stack is turned over
    config.DoubleFeedDetection = 0;   // the backs pass finds the double feed
    sim_.Reset(&config);
    LONG status = TevraTwainOpen(nullptr, SIMTWAIN_PRODUCT_NAME, &tw_);
    if (status != TevraTwainOk) {
        char text[96];
        snprintf(text, sizeof text, "TevraTwainOpen answered %ld", static_cast<long>(status));
        *why = text;
        return false;
    }
    return true;
}

DriverPipe* DemoScanner::Pipe()
{
    // The pipe follows the same switch as the scans, so a caller should fetch it after UseTwain;
    // one taken earlier belongs to direct_.
    return tw_ ? TevraTwainPipe(tw_) : direct_.Pipe();
}

// Gets one side as a DIB in global memory and reduces it to sheet number, back flag and separator
// flag. A nonzero driver status is passed on unchanged, with no image to release.
simscan::Scanner::Scan DemoScanner::Acquire()
{
    if (!tw_) return direct_.Acquire();
    HGLOBAL image = nullptr;
    LONG status = TevraTwainAcquire(tw_, &image);
    if (status != 0) return {status, {}, false};
    SimTwainSide side = {};
    const void* bits = GlobalLock(image);
    // GlobalSize gives the decoder the block's size, and a failed lock skips decoding.
    bool read = bits && SimTwainDecodeDib(bits, GlobalSize(image), &side);
    GlobalUnlock(image);
    // The handle is this method's to free. It goes before read is tested, so a failed decode
    // releases it too; side already holds the values needed.
    GlobalFree(image);
    if (!read) return {DriverCodeRepeatPage, {}, false};
    return {0, {static_cast<int>(side.Sheet), side.Back != 0, side.Separator != 0}, true};
}

void DemoScanner::Load(const std::vector<simscan::Sheet>& sheets)
{
    // Sheets with ids 4, 5, 6, 9 become two loads: first 4 with count 3, then first 9 with count
    // 1. Separators are passed as sheet ids, not as offsets into the run.
    if (!tw_) return direct_.Load(sheets);
    // The source loads runs of consecutive sheets.
    for (size_t i = 0; i < sheets.size();) {
        // Starting one past i gives every run at least one sheet, so the loop always advances.
        size_t end = i + 1;
        while (end < sheets.size() && sheets[end].id == sheets[end - 1].id + 1) ++end;
        std::vector<LONG> separators;
        for (size_t k = i; k < end; ++k)
            if (sheets[k].separator) separators.push_back(sheets[k].id);
        sim_.Load(sheets[i].id, static_cast<LONG>(end - i), separators.data(), static_cast<LONG>(separators.size()));
        i = end;
    }
    // The simulator's TakeOut hands back no sheets here, so this copy is what TakeOut returns
    // later.
    trays_.insert(trays_.end(), sheets.begin(), sheets.end());
}

std::vector<simscan::Sheet> DemoScanner::TakeOut()
{
    if (!tw_) return direct_.TakeOut();
    sim_.TakeOut();
    std::vector<simscan::Sheet> out;
    // The swap empties trays_, so a second TakeOut without a new Load returns nothing.
    out.swap(trays_);
    std::sort(out.begin(), out.end(), [](const simscan::Sheet& a, const simscan::Sheet& b) { return a.id < b.id; });
    return out;
}

void DemoScanner::Restack(bool backs)
{
    if (tw_) sim_.Restack(backs);
    else direct_.Restack(backs);
}

void DemoScanner::DoubleFeedAt(int sheet)
{
    if (tw_) sim_.Arm(SimFaultDoubleFeed, sheet, 0);
    else direct_.DoubleFeedAt(sheet);
}

void DemoScanner::SetTag(int32_t tag, int32_t value)
{
    if (!tw_) return direct_.SetTag(tag, value);
    DriverPipe* pipe = TevraTwainPipe(tw_);
    pipe->Entry(pipe->Context, MsgSetTag, tag, value);   // kept for the next enable
}

std::string DemoScanner::Summary() const
{
    if (!tw_) return std::string();
    DriverPipe* pipe = TevraTwainPipe(tw_);
    // Entry fills these through pointers passed as LONG_PTR. Its results are not checked, hence
    // the zero start.
    LONG calls = 0, enables = 0, path = 0;
    pipe->Entry(pipe->Context, MsgGetTag, TevraTwainTagManagerCalls, reinterpret_cast<LONG_PTR>(&calls));
    pipe->Entry(pipe->Context, MsgGetTag, TevraTwainTagEnables, reinterpret_cast<LONG_PTR>(&enables));
    pipe->Entry(pipe->Context, MsgGetTag, TevraTwainTagPath, reinterpret_cast<LONG_PTR>(&path));
    // path                      how the summary names it
    static const struct { LONG path; const char* name; } kPaths[] = {
        { TevraTwainPathClassic,  "twain_32.dll" },
        { TevraTwainPathCallback, "the TWAIN 2 manager, events by callback" },
        { TevraTwainPathWakeup,   "the TWAIN 2 manager, events by wake-up" },
    };
    const char* via = "an unknown manager";
    for (const auto& p : kPaths)
        if (p.path == path) via = p.name;
    // dsm_ is bound only when the TWAIN 2 manager was asked for, so its count is read only then.
    LONG violations = sim_.Violations() + (twain2_ ? dsm_.Violations() : 0);
    char text[240];
    snprintf(text, sizeof text, "through TWAIN: %s via %s; %ld enables, %ld manager calls, "
             "%ld protocol violations", SIMTWAIN_PRODUCT_NAME, via, static_cast<long>(enables),
             static_cast<long>(calls), static_cast<long>(violations));
    return text;
}
