#!/usr/bin/env bash
# The terminal layer of the Windows build on Wine's console: kvt-screen-demo.exe under Wine
# in a private tmux server at 80 x 25 (Wine shows the console's cells on the terminal).
# Checks the drawn cells, the keys the console delivers (cursor block, Ins, Ctrl keys,
# function keys) and that the console comes back to the shell at the end.
# Usage: windows_screen.sh DEMO_EXE   (WINE_PREFIX_DIR: the prefix)
set -u
demo=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh" "$demo"
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }
work=$(mktemp -d)
sock="kvt-winscreen-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
fails=0

T() { tmux -L "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() { T kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
screen() { T capture-pane -p -t s; }
wait_for() {  # wait_for TEXT [SECONDS]: until the pane shows TEXT
  local i
  for ((i = 0; i < ${2:-20} * 20; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "screen never showed '$1'"
  screen
  return 1
}
# expect_line N TEXT: line N (1-based) of the pane contains TEXT, within a few seconds (Wine
# shows a changed screen piece by piece).
expect_line() {
  local line i
  for ((i = 0; i < 100; i++)); do
    line=$(screen | sed -n "$1p")
    [[ "$line" == *"$2"* ]] && return 0
    sleep 0.05
  done
  fail "line $1 is '$line', expected it to contain '$2'"
}

printf 'set -g status off\nset -g default-terminal tmux-256color\n' >"$work/tmux.conf"
cd "$work" || exit 1
T new-session -d -x 80 -y 25 -s s -c "$work" "bash --norc --noprofile"
T send-keys -t s "PS1='$ '; clear; wine '$demo'; echo EXIT=\$?" Enter
wait_for "Flight logbook" 60 || exit 1
expect_line 2 "  ╔═ Flight logbook ═══"
expect_line 3 "║   Nr   Date"
expect_line 3 "  1/30  ║"
expect_line 5 "║ -> 1   01.12.26   10:00:00   14:00:30    4:00:30   Pilot One        [ ]  ║"
expect_line 24 "  ╚═══"
expect_line 25 "Esc Exit  Ins Mark  F2 Download"
T send-keys -t s Down Down IC
wait_for "  4/30"
expect_line 7 "[+]"
expect_line 8 " -> 4"
T send-keys -t s NPage
wait_for " 22/30"
T send-keys -t s C-End
wait_for " 30/30"
T send-keys -t s C-Home
wait_for "  1/30"
T send-keys -t s C-F10
wait_for "═ Memory Info ═"
T send-keys -t s q
wait_for "║ -> 1"
screen | grep -q "Memory Info" && fail "memory window not closed"
T send-keys -t s F2
wait_for "═ Download ═"
expect_line 11 "║  █████████████████░░░░░░░░░░░░░░░░░  ║"
T send-keys -t s x
wait_for "╔═ Flight logbook"
T send-keys -t s Escape
wait_for "EXIT=0"
screen | grep -q "║" && fail "window left on the screen"
# The window hides the cursor; the shell gets it back.
[ "$(T display -p -t s '#{cursor_flag}')" = 1 ] || fail "the cursor stays hidden after the window"
T send-keys -t s "echo typed-back" Enter
wait_for "typed-back"
# On a console of 24 rows the window shows rows 2-25 of the screen: row 1 is empty in every
# window the programs draw.
T new-session -d -x 80 -y 24 -s s24 -c "$work" "bash --norc --noprofile"
T kill-session -t s
T rename-session -t s24 s
T send-keys -t s "PS1='$ '; clear; wine '$demo'; echo EXIT=\$?" Enter
wait_for "Flight logbook" 60 || exit 1
expect_line 1 "  ╔═ Flight logbook ═══"
expect_line 4 "║ -> 1   01.12.26   10:00:00   14:00:30    4:00:30   Pilot One        [ ]  ║"
expect_line 23 "  ╚═══"
expect_line 24 "Esc Exit  Ins Mark  F2 Download"
T send-keys -t s Down
wait_for "  2/30"
expect_line 5 " -> 2"
T send-keys -t s Escape
wait_for "EXIT=0"
# A console smaller than 80 x 24 gets the request to enlarge it (the Linux programs show the
# same one, for a terminal), broken between words, instead of the cells.
T new-session -d -x 60 -y 20 -s s20 -c "$work" "bash --norc --noprofile"
T kill-session -t s
T rename-session -t s20 s
T send-keys -t s "PS1='$ '; clear; wine '$demo'; echo EXIT=\$?" Enter
wait_for "Please enlarge it." 60 || exit 1
expect_line 1 "This window needs a console of at least 80 x 24 characters;"
expect_line 2 "this one has 60 x 20. Please enlarge it."
screen | grep -q "Flight logbook" && fail "cells shown on a console of 60 x 20"
[ "$fails" -eq 0 ] || exit 1
echo "ok   the demo on Wine's console"
