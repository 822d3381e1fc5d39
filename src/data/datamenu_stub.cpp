// STUB until the interactive logbook window lands: the menu branch replaces this file with
// datamenu.cpp and deletes it.
#include <cstdio>

#include "common/filout.h"
#include "data/logbook.h"

void menu_logger() { std::fprintf(filout, "\r\nInteractive logbook window not built yet.\r\n"); }
