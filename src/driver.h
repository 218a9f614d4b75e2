// driver.h - the one door every scanner call passes through.
// Each function returns the driver's own result (negative on failure, 0 on
// success); callers decide what a failure means where they stand.
#ifndef DRIVER_H
#define DRIVER_H

#include <stdint.h>
#include "tevra.h"

// value is pointer-sized: a read hands the driver the address of its answer.
int32_t CallDriver(DriverPipe* driver, int32_t msg, int32_t tag, LONG_PTR value);

// Reads a tag's value.  *value is written only by the driver.
int32_t DriverGet(DriverPipe* driver, int32_t tag, int32_t* value);
// TagCapabilities where only the bits matter: a failed read has none.
int32_t DriverCapabilities(DriverPipe* driver);
// Writes a tag, for the writes whose failure matters (a separator's
// acknowledgement, the scan-ahead hold and its give-back).
int32_t DriverWrite(DriverPipe* driver, int32_t tag, int32_t value);
// Writes a tag whose failure is not noticed.
void DriverSet(DriverPipe* driver, int32_t tag, int32_t value);
// Number of allowed values; the meaningful part is the low 16 bits.
int32_t DriverChoiceCount(DriverPipe* driver, int32_t tag, int32_t* count);
// Allowed value at index (counted from 0).
int32_t DriverChoice(DriverPipe* driver, int32_t tag, int32_t index, int32_t* value);
// Paper status bits, raw: the caller turns 0 into "feeder empty".
int32_t DriverPaperStatus(DriverPipe* driver, int32_t* status);
// Puts out what the feeder holds; callers that must know test the result.
int32_t DriverResetFeeder(DriverPipe* driver);
// Fills name with a terminated text; a driver that did not terminate it is
// cut at the buffer's end.  On failure name holds an empty text.
int32_t DriverScannerName(DriverPipe* driver, char (&name)[ScannerNameSize]);

#endif
