# bash completion for DATA-KVT, CONV-KVT, VALI-KVT and kvt-score.
#
# Installed once under each program's name in the bash-completion folder, where
# bash-completion loads it on the first <Tab> after that name; `source` it to try it by hand.
# It needs nothing from bash-completion itself.
#
#   DATA-KVT -p <Tab>     serial devices that exist (stable names first)
#   DATA-KVT -b <Tab>     the five line speeds
#   DATA-KVT -d <Tab>     folders
#   CONV-KVT <Tab>        folders and binary flight files (*.KVT, *.PMW, *.WUZ, any case)
#   CONV-KVT --<Tab>      --summary, --help, --version
#   VALI-KVT <Tab>        folders, binary flight files and IGC files (*.IGC)
#   VALI-KVT --<Tab>      --require-rsa, --why, --json, --no-dump, --help, --version
#   VALI-KVT -- <Tab>     after "--" only names
#   kvt-score <Tab>       folders, binary flight files and IGC files (*.IGC)
#   kvt-score --<Tab>     --json, --help, --version
# Values attached to their switch complete too (-b3<Tab> gives -b38400).

# Where serial devices are looked for at each <Tab> (adapters come and go).
_kvt_serial_patterns=('/dev/serial/by-id/*' '/dev/serial/by-path/*' '/dev/ttyUSB*' '/dev/ttyACM*'
  '/dev/ttyS*')
_kvt_speeds=(2400 4800 9600 19200 38400)
_kvt_data_switches=(-p -b -d -n -o -q -l -s -i -h --help --version)

# Sets _kvt_cur and _kvt_prev from the line up to the cursor, split at blanks only, so that
# device names holding ':' (by-path names) stay one word.
_kvt_words() {
  local line=${COMP_LINE:0:COMP_POINT} words=()
  read -r -a words <<<"$line"
  if [[ -z $line || $line == *[[:blank:]] ]]; then words+=(""); fi
  _kvt_cur=${words[${#words[@]} - 1]}
  _kvt_prev=""
  if ((${#words[@]} > 1)); then _kvt_prev=${words[${#words[@]} - 2]}; fi
}

# Appends to COMPREPLY each candidate that begins with $2, written with the prefix $1.
_kvt_offer() {
  local prefix=$1 typed=$2 c
  shift 2
  for c in "$@"; do
    [[ $c == "$typed"* ]] && COMPREPLY+=("$prefix$c")
  done
}

_kvt_devices() {
  local p d found=()
  # compgen -G lists what exists, whatever nullglob and failglob say; a pattern that
  # matches nothing gives nothing.
  for p in "${_kvt_serial_patterns[@]}"; do
    while IFS= read -r d; do found+=("$d"); done < <(compgen -G "$p")
  done
  _kvt_offer "$1" "$2" "${found[@]}"
}

_kvt_folders() {
  local d
  while IFS= read -r d; do COMPREPLY+=("$1$d/"); done < <(compgen -d -- "$2")
}

# Readline replaces only the text after the last word-break character; when the word holds
# one (a ':' in a by-path name), each reply loses the part before it.
_kvt_colon_fix() {
  if [[ $_kvt_cur == *:* && $COMP_WORDBREAKS == *:* ]]; then
    local head=${_kvt_cur%"${_kvt_cur##*:}"} i
    for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=${COMPREPLY[i]#"$head"}; done
  fi
}

_kvt_data() {
  local _kvt_cur _kvt_prev
  _kvt_words
  COMPREPLY=()
  compopt -o nospace 2>/dev/null
  case $_kvt_prev in
    -p | -P) _kvt_devices "" "$_kvt_cur" ;;
    -b | -B) _kvt_offer "" "$_kvt_cur" "${_kvt_speeds[@]}" ;;
    -d | -D) _kvt_folders "" "$_kvt_cur" ;;
    -n | -N) ;;
    *)
      case $_kvt_cur in
        -[pP]?*) _kvt_devices "${_kvt_cur:0:2}" "${_kvt_cur:2}" ;;
        -[bB]?*) _kvt_offer "${_kvt_cur:0:2}" "${_kvt_cur:2}" "${_kvt_speeds[@]}" ;;
        -[dD]?*) _kvt_folders "${_kvt_cur:0:2}" "${_kvt_cur:2}" ;;
        -*) _kvt_offer "" "$_kvt_cur" "${_kvt_data_switches[@]}" ;;
        *) # The message text file: readline quotes the names and ends folders with '/'.
          compopt +o nospace -o filenames 2>/dev/null
          local f
          while IFS= read -r f; do COMPREPLY+=("$f"); done < <(compgen -f -- "$_kvt_cur")
          _kvt_colon_fix
          return
          ;;
      esac
      ;;
  esac
  # A finished value gets its blank; a folder stays open for the next level.
  local i
  for i in "${!COMPREPLY[@]}"; do
    [[ ${COMPREPLY[i]} == */ ]] || COMPREPLY[i]+=" "
  done
  _kvt_colon_fix
}

# Folders and the files whose extension is one of the arguments (upper case; the file's
# extension is compared without regard to case, as the programs match patterns).
_kvt_flight_files() {
  local _kvt_cur _kvt_prev f ext
  _kvt_words
  COMPREPLY=()
  compopt -o filenames 2>/dev/null
  while IFS= read -r f; do
    if [[ -d $f ]]; then
      COMPREPLY+=("$f")
    elif [[ ${f##*/} == ?*.* ]]; then
      ext=${f##*.}
      ext=${ext^^}
      case " $* " in *" $ext "*) COMPREPLY+=("$f") ;; esac
    fi
  done < <(compgen -f -- "$_kvt_cur")
  _kvt_colon_fix
}

# The switches in $1 (blank-separated) after "-", else folders and the flight files whose
# extension is one of the other arguments.
_kvt_switches_or_files() {
  local _kvt_cur _kvt_prev w switches=$1
  shift
  _kvt_words
  # After "--" every word is a name.
  local line=${COMP_LINE:0:COMP_POINT} before=() ended=0
  read -r -a before <<<"$line"
  if [[ -n $line && $line != *[[:blank:]] ]]; then unset 'before[${#before[@]}-1]'; fi
  for w in "${before[@]:1}"; do [[ $w == -- ]] && ended=1; done
  if [[ $ended == 0 && $_kvt_cur == -* ]]; then
    COMPREPLY=()
    for w in $switches; do
      [[ $w == "$_kvt_cur"* ]] && COMPREPLY+=("$w ")
    done
    return
  fi
  _kvt_flight_files "$@"
}

_kvt_conv() { _kvt_switches_or_files "--summary --help --version" KVT PMW WUZ; }
_kvt_vali() { _kvt_switches_or_files "--require-rsa --why --json --no-dump --help --version" KVT PMW WUZ IGC; }
_kvt_score() { _kvt_switches_or_files "--json --help --version" KVT PMW WUZ IGC; }

complete -F _kvt_data DATA-KVT
complete -F _kvt_conv CONV-KVT
complete -F _kvt_vali VALI-KVT
complete -F _kvt_score kvt-score
