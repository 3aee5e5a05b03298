// Entry points of the later call-level interface. Built but not exported: the driver manager
// reaches the driver through its ODBC 2 functions only.
#include "driver/driver.h"
