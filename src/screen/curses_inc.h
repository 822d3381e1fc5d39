// The one place that decides how curses is included: the wide-character ncurses.
#pragma once

// Functions, not macros: curses names such as getch() must not rewrite other code.
#define NCURSES_NOMACROS 1
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

// term.h defines macros named after terminal capabilities (lines, columns, ...) that clash
// with ordinary identifiers.
#undef lines
#undef columns
