// profile.cpp - the simulated source's profiles: one row a habit that real
// sources have within the standard (or a device that lacks one feature), so
// that whole jobs run over every way a source may behave, not only over
// this source's own.
#include "source.h"
#include <string.h>

namespace simtwain {

namespace {

// What the device is, before its habits.
enum class Device { AsBuilt, FeederOnly, NoPaperSensing, NoPatchCodes, Simplex };

// Works by clearing a single field of a configuration that is already filled in, so
// SimTwainProfile must set the defaults first. Fields it does not clear keep their default.
void Shape(Device device, SimTwainConfig* c)
{
    switch (device) {
    // Clears nothing, so whatever sets such a row apart comes from its habits alone.
    case Device::AsBuilt: break;
    case Device::FeederOnly: c->Flatbed = 0; break;
    case Device::NoPaperSensing: c->PaperSensing = 0; break;
    case Device::NoPatchCodes: c->PatchCodes = 0; break;
    case Device::Simplex: c->Duplex = 0; break;
    }
}

// Rows are filled by position, not by field name: the inner braces of a table row follow the
// declaration order of SimTwainHabits. A habit inserted in the middle of that struct would shift
// the later values into the wrong fields, often without a compile error, as they are plain
// numbers. A habit added at the end reads as 0 in rows that do not list it.
struct ProfileRow {
    // Points at a string literal, so the row owns no memory; SimTwainProfile hands out a copy.
    const char* name;
    Device device;
    SimTwainHabits habits;
};

// Short names that keep the table's columns narrow. Names declared on the same line are
// alternatives for one column, so a row can hold only one of them.
constexpr LONG Drop = SimDropFailedSide;
constexpr LONG Absent = SimFeederLoadedAbsent, Blind = SimFeederLoadedBlind;
constexpr LONG UiOnly = SimInterfaceOnly, UiRequired = SimInterfaceRequired;
constexpr LONG Refused = SimXferCountRefused, Ignored = SimXferCountIgnored;
constexpr LONG Front = SimPatchFront, Back = SimPatchBack;
// PixelBits and PackRow act on this column. A 0 there gives the 8-bit grey page, Bw 1 bit a pixel,
// Rgb 24, and Palette 8 bits with inverted levels.
constexpr LONG Bw = SimPixelsBw1, Rgb = SimPixelsRgb24, Palette = SimPixelsPalette8;

using D = Device;
// A profile's index is its position here, so a row inserted in the middle renumbers those after
// it. Row 0 is the baseline, with the default device and every habit 0. Most rows change one thing
// from it, but "no-feeder-enabled" pairs its habit with the feeder-only device, and the last row
// combines several habits on a simplex one. The tile column holds a number, such as 80, not a
// flag.
const ProfileRow kProfiles[] = {
    //                                                 failed pending feeder  no feeder autofeed own    xfercount patch  current current patch needs pixels  tile  no stop
    // profile                          device         side   unknown loaded  enabled   only     ui     refused   faces  refused as enum extimageinfo    columns feeder
    { "as-built",                       D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     0,        0,     0,      0,      0,           0,       0,    0 } },
    { "moves-on-after-failure",         D::AsBuilt,        { Drop,  0,      0,      0,        0,       0,     0,        0,     0,      0,      0,           0,       0,    0 } },
    { "pending-count-unknown",          D::AsBuilt,        { 0,     1,      0,      0,        0,       0,     0,        0,     0,      0,      0,           0,       0,    0 } },
    { "no-feeder-loaded",               D::AsBuilt,        { 0,     0,      Absent, 0,        0,       0,     0,        0,     0,      0,      0,           0,       0,    0 } },
    { "blind-paper-sensor",             D::AsBuilt,        { 0,     0,      Blind,  0,        0,       0,     0,        0,     0,      0,      0,           0,       0,    0 } },
    { "no-paper-sensing",               D::NoPaperSensing, { 0,     0,      0,      0,        0,       0,     0,        0,     0,      0,      0,           0,       0,    0 } },
    { "no-feeder-enabled",              D::FeederOnly,     { 0,     0,      0,      1,        0,       0,     0,        0,     0,      0,      0,           0,       0,    0 } },
    { "autofeed-only",                  D::AsBuilt,        { 0,     0,      0,      0,        1,       0,     0,        0,     0,      0,      0,           0,       0,    0 } },
    { "own-interface-only",             D::AsBuilt,        { 0,     0,      0,      0,        0,       UiOnly, 0,       0,     0,      0,      0,           0,       0,    0 } },
    { "enable-needs-interface",         D::AsBuilt,        { 0,     0,      0,      0,        0,       UiRequired, 0,   0,     0,      0,      0,           0,       0,    0 } },
    { "xfercount-refused",              D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     Refused,  0,     0,      0,      0,           0,       0,    0 } },
    { "xfercount-ignored",              D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     Ignored,  0,     0,      0,      0,           0,       0,    0 } },
    { "patch-code-on-fronts",           D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     0,        Front, 0,      0,      0,           0,       0,    0 } },
    { "patch-code-on-backs",            D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     0,        Back,  0,      0,      0,           0,       0,    0 } },
    { "no-patch-codes",                 D::NoPatchCodes,   { 0,     0,      0,      0,        0,       0,     0,        0,     0,      0,      0,           0,       0,    0 } },
    { "patch-codes-need-extimageinfo",  D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     0,        0,     0,      0,      1,           0,       0,    0 } },
    { "twain1-capability-reads",        D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     0,        0,     1,      0,      0,           0,       0,    0 } },
    { "current-as-enumeration",         D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     0,        0,     0,      1,      0,           0,       0,    0 } },
    { "black-and-white",                D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     0,        0,     0,      0,      0,           Bw,      0,    0 } },
    { "rgb",                            D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     0,        0,     0,      0,      0,           Rgb,     0,    0 } },
    { "palette",                        D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     0,        0,     0,      0,      0,           Palette, 0,    0 } },
    { "memory-tiles",                   D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     0,        0,     0,      0,      0,           0,       80,   0 } },
    { "no-stop-feeder",                 D::AsBuilt,        { 0,     0,      0,      0,        0,       0,     0,        0,     0,      0,      0,           0,       0,    1 } },
    { "simplex-moves-on-unsensed",      D::Simplex,        { Drop,  1,      Absent, 0,        0,       0,     Refused,  0,     0,      0,      0,           0,       0,    1 } },
};

}  // namespace

}  // namespace simtwain

// Returns 1 for a row that exists and 0 otherwise, so a caller can count up from 0 until it gets 0
// without knowing the table's length. When it returns 0, neither output has been touched.
extern "C" LONG WINAPI SimTwainProfile(LONG index, SimTwainConfig* config, char* name, LONG size)
{
    using simtwain::kProfiles;
    // The bound follows the table: with 24 rows, 23 is the last index accepted and 24 returns 0.
    if (index < 0 || static_cast<size_t>(index) >= sizeof kProfiles / sizeof kProfiles[0]) return 0;
    const simtwain::ProfileRow& row = kProfiles[index];
    // Either output may be null, for a caller that wants only the name or only the configuration.
    if (config) {
        // The order matters: defaults set after Shape could bring back the feature it cleared.
        SimTwainDefaults(config);
        simtwain::Shape(row.device, config);
        // Replaces the habits as a whole, so a 0 in the row also overrides whatever the defaults
        // put there.
        config->Habits = row.habits;
    }
    // lstrcpynA writes at most size - 1 characters and a terminator: with size 8, "as-built"
    // arrives as "as-buil". A shortened name is not reported, as the result is still 1.
    if (name && size > 0) lstrcpynA(name, row.name, size);
    return 1;
}
