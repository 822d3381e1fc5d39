#include "common/filout.h"

FILE* filout = stdout;
