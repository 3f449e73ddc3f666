#include "low/low.h"
// The upward include.
#include "high/high.h"

int Low() { return 1; }
