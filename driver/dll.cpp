// The driver setup hook and its dialog.
#include "driver/driver.h"

extern "C" SQLRETURN SQL_API SQLDriverSetup(void*, void*, void*, void*) { return SQL_INVALID_HANDLE; }
