/*
 * Adds one to Low(), which gives High() a 2.
 */
#include "mid/mid.h"

#include <QString>

#include "low/low.h"

int Mid() { return Low() + 1; }
