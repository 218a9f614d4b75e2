// support.h - text loading and translation, the dialog runner, memory blocks,
// and number and driver-error formatting, implemented here on Win32.
#ifndef SUPPORT_H
#define SUPPORT_H

#include <stdint.h>
#include "tevra.h"

typedef const void* TextHandle;   // a translation found by LookupText

// Nonzero when a terminated text of at most `size` bytes was placed in dest.
int LoadResText(HINSTANCE module, UINT id, char* dest, int size);
// A translation of `builtin`, or 0 when there is none; *size is set either
// way, in bytes with the terminator, of the translation or of `builtin`.
TextHandle LookupText(const char* builtin, int32_t* size);
// Copies a translation found by LookupText into dest; returns dest.
char* CopyText(char* dest, TextHandle text, int32_t size);
// Runs a dialog modally; returns the value it was ended with, -1 when it
// cannot be shown.
INT_PTR ShowDialog(HINSTANCE module, const char* templateName, HWND owner,
                   DLGPROC proc, LPARAM init);
// Called first when either dialog initialises.
void PrepareDialog(HWND dialog);
// String 128 or 130 of module's version texts (id passed negated); dest
// always holds a terminated text afterwards.
void LoadVersionText(HINSTANCE module, int negatedId, char* dest, int size);
// A zero-filled block, or null when memory is exhausted.
void* AllocBlock(uint32_t size, int32_t flags);
void FreeBlock(void* block);
// True when `size` bytes at `block` are committed memory this process may
// read and write: asked of the system, so a wild pointer is never touched.
bool WritableMemory(const void* block, size_t size);
// Decimal text, '-' before a negative value, zero-padded to minDigits
// (0 = none); returns the position of the terminator.
char* FormatNumber(char* dest, int32_t value, int minDigits);
// A short English text naming the driver's code, within `size`.
void FormatDriverError(int32_t zero, DriverPipe* driver, int32_t code, char* dest, int size);

// The library's own text for a string that cannot be loaded; returns buffer.
char* LoadFailureText(char* buffer, int size, UINT id);
// Copies pattern into buffer, cut to size, with id as signed decimal in place
// of its first "%d"; every other character, '%' included, is copied as is.
char* FillStringId(char* buffer, int size, const char* pattern, UINT id);
// LoadResText from this library's module, LoadFailureText in its place when
// that fails; returns buffer.
char* LoadText(UINT id, char* buffer, int size);

#endif
