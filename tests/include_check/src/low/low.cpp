// A lower area reaching up: the check must name this include.
#include "low/low.h"
#include "high/high.h"
int low() { return 1; }
