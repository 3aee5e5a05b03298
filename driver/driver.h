// What every entry point works with: the records behind the handles and their lock, the trace,
// diagnostics, and texts across the ODBC boundary. Each concern has a header of its own; this one
// gathers them.
#ifndef QUELMINT_DRIVER_H
#define QUELMINT_DRIVER_H

#include "driver/diagnostics.h"
#include "driver/handles.h"
#include "driver/text.h"
#include "driver/trace.h"

#endif
