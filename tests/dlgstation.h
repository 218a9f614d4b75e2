// dlgstation.h - where every sheet dialog test starts: a feeder scanner
// with a flatbed that senses paper, set to its feeder; the window that owns
// the dialog; a scripted host with its job; and the operator.  Each suite
// adds the scanner setup its cases need.
#ifndef DLGSTATION_H
#define DLGSTATION_H

#include <stdint.h>
#include <vector>
#include "fakedriver.h"
#include "host.h"
#include "operator.h"

struct DialogStation {
    FakeDriver driver;
    DialogOwner owner;
    Host host{driver, owner.Handle()};
    Operator op;

    DialogStation();
    // The job's place in its stack.
    void Sheet(int32_t page, int32_t next, int32_t stop = 0);
    // The library's own sheet callback on the job.
    LONG Run();
    std::vector<DriverCall> Writes() const { return driver.CallsOf(MsgSetTag); }
    size_t PaperChecks() const { return driver.CallsOf(MsgPaperStatus).size(); }
};

#endif
