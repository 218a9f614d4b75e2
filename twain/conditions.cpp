// conditions.cpp - TWAIN's condition codes (TevraTwainTagCondition) in
// words, for a host's log or its operator: the standard's name of each,
// and what it means at the scanner.
#include "adapter.h"

namespace {

// code  text
struct ConditionRow { LONG code; const char* text; };
// Rows are matched by their code, not by their position, so the gap after 6 is harmless and a new
// row may go anywhere. Each code should appear once, since the first match wins.
const ConditionRow kConditions[] = {
    { 0,  "TWCC_SUCCESS: no failure" },
    { 1,  "TWCC_BUMMER: the source failed for a reason it does not give" },
    { 2,  "TWCC_LOWMEMORY: not enough memory" },
    { 3,  "TWCC_NODS: no data source" },
    { 4,  "TWCC_MAXCONNECTIONS: the source is in use by another application" },
    { 5,  "TWCC_OPERATIONERROR: the source or its device reported an error" },
    { 6,  "TWCC_BADCAP: a capability the source does not know" },
    { 9,  "TWCC_BADPROTOCOL: a request the source does not support" },
    { 10, "TWCC_BADVALUE: a value the source does not take" },
    { 11, "TWCC_SEQERROR: a request in the wrong state" },
    { 12, "TWCC_BADDEST: no such data source" },
    { 13, "TWCC_CAPUNSUPPORTED: a capability the source does not support" },
    { 14, "TWCC_CAPBADOPERATION: an operation the capability does not support" },
    { 15, "TWCC_CAPSEQERROR: a capability that depends on another" },
    { 16, "TWCC_DENIED: the file or setting is protected" },
    { 17, "TWCC_FILEEXISTS: the file already exists" },
    { 18, "TWCC_FILENOTFOUND: the file was not found" },
    { 19, "TWCC_NOTEMPTY: the folder is not empty" },
    { 20, "TWCC_PAPERJAM: the paper jammed in the feeder" },
    { 21, "TWCC_PAPERDOUBLEFEED: more than one sheet was fed at once" },
    { 22, "TWCC_FILEWRITEERROR: the file could not be written" },
    { 23, "TWCC_CHECKDEVICEONLINE: the device is off or not connected" },
    { 24, "TWCC_INTERLOCK: a cover or door of the device is open" },
    { 25, "TWCC_DAMAGEDCORNER: a sheet has a damaged corner" },
    { 26, "TWCC_FOCUSERROR: the device could not focus" },
    { 27, "TWCC_DOCTOOLIGHT: the document is too light" },
    { 28, "TWCC_DOCTOODARK: the document is too dark" },
    { 29, "TWCC_NOMEDIA: there is no paper to scan" },
};

}  // namespace

// Returns a pointer to a string literal: the caller must neither free nor change it, and it holds
// only as long as this module stays loaded. It takes no session and touches no shared state, so it
// can be called from any thread.
extern "C" LPCSTR WINAPI TevraTwainConditionText(LONG condition)
{
    // The code cannot serve as an index: 9 sits at index 7, and 29, the last of 28 rows, at index
    // 27.
    for (const ConditionRow& row : kConditions)
        if (row.code == condition) return row.text;
    // Codes without a row, such as 7, 8, a negative number or 30, end here, so the result is never
    // null and can be printed unchecked.
    return "a condition code the TWAIN standard does not define";
}
