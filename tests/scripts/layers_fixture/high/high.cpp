/*
 * Adds one to Mid(), which gives 3 in all.
 */
#include "high/high.h"

#include <QString>

#include "mid/mid.h"

int High() { return Mid() + 1; }
