#!/bin/bash
# Runs kvt-screen-demo in a private tmux server at 80x25 and checks what the screen shows
# and that the terminal comes back as it was.
#   screen_tmux.sh DEMO keys     draw, move, mark, progress window, Esc; small terminal
#   screen_tmux.sh DEMO signals  Ctrl+C and SIGTERM while the window is up, two SIGTERMs
#                                while it is busy; the fatal error exit
set -u
demo=$1
mode=$2
work=$(mktemp -d)
sock="kvt-screen-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
fails=0

T() { tmux -L "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() { T kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
screen() { T capture-pane -p -t s; }
# wait_for TEXT [SECONDS]: until the pane shows TEXT.
wait_for() {
  local i
  for ((i = 0; i < ${2:-5} * 20; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "screen never showed '$1'"
  screen
  return 1
}
expect_line() {  # expect_line N TEXT: line N (1-based) of the pane contains TEXT
  local line
  line=$(screen | sed -n "$1p")
  [[ "$line" == *"$2"* ]] || fail "line $1 is '$line', expected it to contain '$2'"
}
# wait_line N TEXT [SECONDS]: until line N of the pane contains TEXT (a redraw after a resize).
wait_line() {
  local i
  for ((i = 0; i < ${3:-5} * 20; i++)); do
    [[ $(screen | sed -n "$1p") == *"$2"* ]] && return 0
    sleep 0.05
  done
  expect_line "$1" "$2"
}
flag() { T display -p -t s "#{$1}"; }

# The demo runs from a shell that records the terminal settings before and after it.
run_demo() {
  rm -f "$work/before" "$work/after" "$work/pid"
  T send-keys -t s "clear; stty -g > before; sh -c 'echo \$\$ > pid; exec $demo'; echo EXIT=\$?; stty -g > after" Enter
  wait_for "Flight logbook"
}
expect_restored() {  # expect_restored STATUS
  wait_for "EXIT=$1" || return
  for ((i = 0; i < 40; i++)); do [[ -s "$work/after" ]] && break; sleep 0.05; done
  cmp -s "$work/before" "$work/after" || fail "terminal settings differ after the demo"
  [[ $(flag alternate_on) == 0 ]] || fail "still on the alternate screen"
  [[ $(flag cursor_flag) == 1 ]] || fail "cursor still hidden"
  [[ $(flag keypad_cursor_flag) == 0 ]] || fail "cursor keys left in application mode"
  screen | grep -q "║" && fail "window left on the screen"
  T send-keys -t s "echo typed-back" Enter
  wait_for "typed-back"
}

printf 'set -g status off\nset -g default-terminal tmux-256color\n' > "$work/tmux.conf"
cd "$work" || exit 1
T new-session -d -x 80 -y 25 -s s -c "$work" "bash --norc --noprofile"
T send-keys -t s "PS1='$ '" Enter

case "$mode" in
  keys)
    run_demo || exit 1
    [[ $(flag alternate_on) == 1 ]] || fail "the window is not on the alternate screen"
    expect_line 2 "  ╔═ Flight logbook ═══"
    expect_line 2 "═╗"
    expect_line 3 "║   Nr   Date"
    expect_line 3 "  1/30  ║"
    expect_line 4 "║──────"
    expect_line 5 "║ -> 1   01.12.26   10:00:00   14:00:30    4:00:30   Pilot One        [ ]  ║"
    expect_line 24 "  ╚═══"
    expect_line 25 "Esc Exit  Ins Mark  F2 Download"
    # The current row in the select colour (black on light grey), its arrow in the window's.
    T capture-pane -e -p -t s | sed -n 5p | grep -qF $' ->\e[30m\e[47m 1   01.12.26' ||
      fail "current row not in the select colour"
    T send-keys -t s Down Down IC
    wait_for "  4/30"
    expect_line 7 "    3   03.12.26"
    expect_line 7 "[+]"
    expect_line 8 " -> 4"
    T send-keys -t s NPage
    wait_for " 22/30"
    expect_line 5 "   12   12.12.26"
    # The Ctrl keys of the table and the memory hot key, as the terminal sends them.
    T send-keys -t s C-End
    wait_for " 30/30"
    T send-keys -t s C-Home
    wait_for "  1/30"
    T send-keys -t s C-NPage
    wait_for " 30/30"
    T send-keys -t s Up C-PPage
    wait_for "  1/30"
    T send-keys -t s Down Down PPage
    wait_for "  1/30"
    T send-keys -t s NPage Down Down Down
    wait_for " 22/30"
    T send-keys -t s C-F10
    wait_for "═ Memory Info ═"
    expect_line 4 "║    Pointer         Size      Status"
    T send-keys -t s q
    wait_for "║   12   12.12.26"
    screen | grep -q "Memory Info" && fail "memory window not closed"
    T send-keys -t s F2
    wait_for "═ Download ═"
    expect_line 2 "  ┌─ Flight logbook ───"
    expect_line 8 "│   15   1╔═ Download ═══"
    expect_line 10 "║  Flight 1 of 1"
    expect_line 11 "║  █████████████████░░░░░░░░░░░░░░░░░  ║"
    expect_line 12 "║  Press a key"
    T send-keys -t s x
    wait_for "╔═ Flight logbook"
    screen | grep -q "═ Download ═" && fail "progress window not closed"
    # Too small a terminal gets a message, broken between words; at 80 x 24 the window shows
    # rows 2-25 of the screen, at 80 x 25 all of them.
    T resize-window -t s -x 60 -y 20
    wait_for "at least 80 x 24 characters"
    expect_line 1 "This window needs a terminal of at least 80 x 24 characters;"
    expect_line 2 "this one has 60 x 20. Please enlarge it."
    T resize-window -t s -x 80 -y 23
    wait_for "80 x 23. Please enlarge it."
    T resize-window -t s -x 80 -y 24
    wait_line 1 "  ╔═ Flight logbook ═══"
    expect_line 4 "║   12   12.12.26"
    expect_line 23 "  ╚═══"
    expect_line 24 "Esc Exit  Ins Mark  F2 Download"
    T resize-window -t s -x 80 -y 25
    wait_line 2 "  ╔═ Flight logbook ═══"
    expect_line 5 "   12   12.12.26"
    T send-keys -t s Escape
    expect_restored 0
    ;;
  signals)
    run_demo || exit 1
    T send-keys -t s C-c
    expect_restored 0
    run_demo || exit 1
    kill -TERM "$(cat "$work/pid")"
    expect_restored 143
    # Busy: the first signal waits for the next key poll, a second one ends it at once.
    run_demo || exit 1
    T send-keys -t s F5
    wait_for "Busy"
    kill -TERM "$(cat "$work/pid")"
    sleep 0.2
    kill -TERM "$(cat "$work/pid")"
    expect_restored 143
    run_demo || exit 1
    T send-keys -t s F4
    wait_for "║  Fatal demo error  ║"
    expect_line 5 "  ║╔════════════════════╗"
    expect_line 7 "  ║║  Fatal demo error  ║"
    T send-keys -t s x
    expect_restored 1
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac

if ((fails > 0)); then
  echo "--- screen at the end:"
  screen
  exit 1
fi
echo "OK"
