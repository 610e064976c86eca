/*
 * high() gets its value from low(), so both return 1.
 */
#include "high/high.h"
#include "low/low.h"
int high() { return low(); }
