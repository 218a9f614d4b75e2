// driver.cpp - all driver traffic: one place to read, one log for tests.
#include "driver.h"

static LONG_PTR Address(void* p)
{
    return reinterpret_cast<LONG_PTR>(p);
}

int32_t CallDriver(DriverPipe* driver, int32_t msg, int32_t tag, LONG_PTR value)
{
    // A job reset by TevraSetDefault, or made by TevraNewJob and not yet given
    // tag 7, has no pipe.  Every call then fails as a driver's own would, with
    // the code that leaves the operator nothing but Cancel: no retry or
    // ignore can bring a missing driver back.
    if (!driver || !driver->Entry) return DriverCodeNoPipe;
    return driver->Entry(driver->Context, msg, tag, value);
}

int32_t DriverGet(DriverPipe* driver, int32_t tag, int32_t* value)
{
    return CallDriver(driver, MsgGetTag, tag, Address(value));
}

int32_t DriverCapabilities(DriverPipe* driver)
{
    int32_t caps = 0;
    if (DriverGet(driver, TagCapabilities, &caps) < 0) caps = 0;
    return caps;
}

int32_t DriverWrite(DriverPipe* driver, int32_t tag, int32_t value)
{
    return CallDriver(driver, MsgSetTag, tag, value);
}

void DriverSet(DriverPipe* driver, int32_t tag, int32_t value)
{
    DriverWrite(driver, tag, value);   // failure not noticed
}

int32_t DriverChoiceCount(DriverPipe* driver, int32_t tag, int32_t* count)
{
    return CallDriver(driver, MsgGetChoiceCount, tag, Address(count));
}

int32_t DriverChoice(DriverPipe* driver, int32_t tag, int32_t index, int32_t* value)
{
    int32_t word = static_cast<int32_t>((static_cast<uint32_t>(index) << 16) |
                                        (static_cast<uint32_t>(tag) & 0xFFFFu));
    return CallDriver(driver, MsgGetChoice, word, Address(value));
}

int32_t DriverPaperStatus(DriverPipe* driver, int32_t* status)
{
    return CallDriver(driver, MsgPaperStatus, 1, Address(status));
}

int32_t DriverResetFeeder(DriverPipe* driver)
{
    return CallDriver(driver, MsgResetFeeder, 0, 0);
}

int32_t DriverScannerName(DriverPipe* driver, char (&name)[ScannerNameSize])
{
    name[0] = '\0';
    int32_t rc = CallDriver(driver, MsgGetScannerName, ScannerNameTag, Address(name));
    name[ScannerNameSize - 1] = '\0';
    if (rc < 0) name[0] = '\0';
    return rc;
}
