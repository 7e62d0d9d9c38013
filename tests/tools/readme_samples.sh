#!/usr/bin/env bash
# The README's samples that run on loopback, run as written. Each indented
# block after a line "<!-- sample: NAME ... -->" of README.md is a part of
# the session NAME (the blocks of one name in the order they stand); each
# session runs in a network namespace of its own (scripts/netns-run; a
# first command "scripts/netns-run bash" is that shell) from a scratch
# directory where build/linux is this build and lab/ and scripts/ are the
# source's. As a reader waits for a server to start, after a command that
# ends in "&" the session waits (at most 20 s) until the ports it listens
# on are there. Every other command must exit with 0; what the session
# started is stopped at its end.
#
#   readme_samples.sh --source DIR --build DIR
#
# Exit status 0 when every session ran and passed; 77 when none could run
# (a program a session needs is missing, or the fixed ports are taken
# where no namespace can be made), with the reason; 1 on a failure.
set -u
source_dir="" build_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir=$(cd "$2" && pwd); shift 2 ;;
    --build) build_dir=$(cd "$2" && pwd); shift 2 ;;
    -h | --help) sed -n '2,/^set -u/{/^set -u/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "readme_samples.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$source_dir" ] && [ -n "$build_dir" ] || { echo "usage: readme_samples.sh --source DIR --build DIR" >&2; exit 2; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zmquro-readme.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# NAME<TAB>COMMAND lines: the blocks' commands, continuation lines joined.
commands() {
  awk '
    /^<!-- sample: / { name = $3; inblock = 0; want = 1; next }
    want && /^$/ { if (inblock) { want = 0; inblock = 0 } next }
    want && /^    / {
      inblock = 1; line = substr($0, 5)
      if (pending != "") { sub(/^ +/, "", line); line = pending line }
      if (line ~ /\\$/) { pending = substr(line, 1, length(line) - 1); next }
      pending = ""; print name "\t" line; next
    }
    want && inblock { want = 0; inblock = 0 }
  ' "$source_dir/README.md"
}

mapfile -t lines < <(commands)
if [ ${#lines[@]} -eq 0 ]; then
  echo "FAIL: no sample found in README.md"
  exit 1
fi
mapfile -t sessions < <(printf '%s\n' "${lines[@]}" | cut -f1 | awk '!seen[$0]++')

# The session's script: each command, then the wait for its listeners or
# the check of its status.
script_of() {
  local name=$1 l cmd first=1
  cat <<'HEAD'
set -u
failed=0
# Listening TCP sockets, IPv4 and IPv6.
listeners() { cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk '$4 == "0A"' | wc -l; }
# Waits until more sockets listen than before and their number has held
# for a moment (a server that listens on several ports takes them together).
wait_listeners() {
  local before=$1 now last=-1 still=0 i
  for i in $(seq 1 200); do
    now=$(listeners)
    if [ "$now" -gt "$before" ] && [ "$now" = "$last" ]; then
      still=$((still + 1))
      [ $still -ge 3 ] && return 0
    else
      still=0
    fi
    last=$now
    sleep 0.1
  done
  echo "FAIL: nothing new listens 20 s after: $2"
  failed=1
}
HEAD
  for l in "${lines[@]}"; do
    [ "${l%%$'\t'*}" = "$name" ] || continue
    cmd=${l#*$'\t'}
    # The shell the session runs in is that namespace's already.
    if [ $first -eq 1 ] && [ "$cmd" = "scripts/netns-run bash" ]; then
      first=0
      continue
    fi
    first=0
    printf 'echo %q\n' "\$ $cmd"
    if [[ "$cmd" == *"&" ]]; then
      printf 'before=$(listeners)\n%s\nwait_listeners "$before" %q\n' "$cmd" "$cmd"
    else
      printf '%s\nst=$?\n[ $st -eq 0 ] || { echo "FAIL: exit status $st of:" %q; failed=1; }\n' \
        "$cmd" "$cmd"
    fi
  done
  cat <<'TAIL'
kill $(jobs -p) 2>/dev/null
wait 2>/dev/null
exit $failed
TAIL
}

# Programs a session needs beyond this build, by name in its commands.
missing_for() {
  local p
  for p in microsocks tinyproxy; do
    if printf '%s\n' "${lines[@]}" | grep -q "^$1"$'\t'"$p " && ! command -v "$p" >/dev/null; then
      echo "$p"
    fi
  done
}

ran=0 failures=0
for name in "${sessions[@]}"; do
  missing=$(missing_for "$name")
  if [ -n "$missing" ]; then
    echo "skipped: sample $name needs $(echo $missing) (scripts/setup installs them)"
    continue
  fi
  dir=$scratch/$name
  mkdir -p "$dir/build"
  ln -s "$build_dir" "$dir/build/linux"
  ln -s "$source_dir/lab" "$dir/lab"
  ln -s "$source_dir/scripts" "$dir/scripts"
  script_of "$name" >"$scratch/$name.sh"
  # The samples' fixed ports: free in a namespace of its own; where none
  # can be made, another program may hold one.
  out=$(cd "$dir" && TMPDIR=$dir "$source_dir/scripts/netns-run" bash -c '
    for p in 47001 47002 47101 47102 47103 1080 8888; do
      if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "port $p is taken"; exit 77; fi
    done
    exec bash "$1"' sh "$scratch/$name.sh" 2>&1)
  status=$?
  printf '%s\n' "$out" | sed "s/^/[$name] /"
  if [ $status -eq 77 ]; then
    echo "skipped: sample $name: a fixed port is taken and no namespace could be made"
  elif [ $status -ne 0 ]; then
    echo "FAIL: sample $name"
    failures=$((failures + 1))
    ran=$((ran + 1))
  else
    echo "ok:   sample $name"
    ran=$((ran + 1))
  fi
done
[ $failures -eq 0 ] || exit 1
[ $ran -gt 0 ] || exit 77
exit 0
