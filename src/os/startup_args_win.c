/* Entry point of every Windows program of the project (linked with -municode, so the C
   runtime starts here instead of at main). The system hands the command line over in UTF-16;
   the narrow one that main would get is in the ANSI code page, which cannot hold most names
   (a Cyrillic or Polish name there turns into question marks). So the wide arguments are
   turned into UTF-8, the form every name takes inside the programs, and main is called with
   them. Names written to the console must come out as the same characters: while the
   program runs, the console's output code page is UTF-8 (standard output and standard error
   redirected to a file or a pipe get the bytes unchanged, as on Linux), and it gets its old
   code page back at the exit and at an ending signal (Ctrl+C). "/?", the usual request for
   help of a Windows program, is taken as "--help" (before a "--", after which every
   argument is a name). */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

int main(int argc, char** argv);
void kvt_run_at_exit_and_signals(void (*cleanup)(void)); /* os/exit_hooks.h, from C */

static UINT console_code_page = 0; /* the console's output code page before, 0: not changed */

/* What the program wrote is shown first, in the code page it was written for. */
static void give_back_code_page(void) {
  fflush(stdout);
  fflush(stderr);
  if (console_code_page != 0) SetConsoleOutputCP(console_code_page);
}

static int is_console(DWORD which) {
  DWORD mode = 0;
  const HANDLE h = GetStdHandle(which);
  return h != INVALID_HANDLE_VALUE && h != NULL && GetConsoleMode(h, &mode);
}

/* The UTF-8 form of a wide argument, in memory that lives as long as the program. */
static char* utf8_argument(const wchar_t* arg) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, arg, -1, NULL, 0, NULL, NULL);
  char* out = malloc(n > 0 ? (size_t)n : 1u);
  if (out == NULL) return NULL;
  out[0] = 0;
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, arg, -1, out, n, NULL, NULL);
  return out;
}

int wmain(int argc, wchar_t** wargv) {
  char** argv = calloc((size_t)(argc > 0 ? argc : 0) + 1u, sizeof *argv);
  if (argv == NULL) return 2;
  int names_only = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && !names_only && wcscmp(wargv[i], L"/?") == 0) {
      argv[i] = "--help";
      continue;
    }
    if (wcscmp(wargv[i], L"--") == 0) names_only = 1;
    argv[i] = utf8_argument(wargv[i]);
    if (argv[i] == NULL) return 2;
  }
  /* The C runtime writes an unbuffered stream to the console byte by byte, and the console
     (Wine's) takes each write as whole characters: a UTF-8 character split over two writes
     comes out as two wrong ones. So standard output to a console is buffered (the programs
     flush it where a line must show at once, as they do for a terminal on Linux). */
  if (is_console(STD_OUTPUT_HANDLE)) setvbuf(stdout, NULL, _IOFBF, 16384);
  if (is_console(STD_OUTPUT_HANDLE) || is_console(STD_ERROR_HANDLE)) {
    const UINT before = GetConsoleOutputCP();
    if (before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      console_code_page = before;
      kvt_run_at_exit_and_signals(give_back_code_page);
    }
  }
  return main(argc, argv);
}
