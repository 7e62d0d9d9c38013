# Helpers for the shell tests of quro-query, the installed package and the
# demo: a quro-lab of their own on ephemeral loopback ports, a scratch
# directory, and checks that count and explain themselves.
#
# Source it, then: lab_start LAB CONFIG; ... ; finish. Every check prints one
# line; finish prints "N passed, N failed" and exits non-zero on a failure.

passed=0
failed=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zmquro-test.XXXXXX")
lab_pid=""
PORTAL=()
GATEWAY=()

cleanup() {
  if [ -n "$lab_pid" ]; then
    kill -TERM "$lab_pid" 2>/dev/null
    wait "$lab_pid" 2>/dev/null
  fi
  case "$scratch" in
    */zmquro-test.*) rm -rf "$scratch" ;;
  esac
}
trap cleanup EXIT

ok() {
  passed=$((passed + 1))
  echo "ok:   $1"
}

not_ok() {
  failed=$((failed + 1))
  echo "FAIL: $1"
  shift
  for detail in "$@"; do
    printf '      %s\n' "$detail"
  done
}

# check_eq WHAT EXPECTED ACTUAL
check_eq() {
  if [ "$2" = "$3" ]; then
    ok "$1"
  else
    not_ok "$1" "expected:" "$(printf '%s' "$2" | sed 's/^/  /')" "got:" \
      "$(printf '%s' "$3" | sed 's/^/  /')"
  fi
}

# check_status WHAT EXPECTED: the last run's exit status; on a mismatch its
# standard error too, which says why the program failed.
check_status() {
  if [ "$2" = "$rc" ]; then
    ok "$1"
  else
    not_ok "$1" "expected: $2, got: $rc; standard error:" "$(printf '%s' "$err" | sed 's/^/  /')"
  fi
}

# check_has WHAT NEEDLE HAYSTACK: HAYSTACK holds NEEDLE as a fixed string.
check_has() {
  if printf '%s' "$3" | grep -qF -- "$2"; then
    ok "$1"
  else
    not_ok "$1" "expected to find: $2" "in:" "$(printf '%s' "$3" | sed 's/^/  /')"
  fi
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

# lab_start LAB CONFIG: runs quro-lab on CONFIG (listeners on port 0) and
# fills PORTAL[i] and GATEWAY[i] with the ports it announces.
lab_start() {
  local out="$scratch/lab.out" i line
  "$1" --config "$2" >"$out" 2>&1 &
  lab_pid=$!
  for i in $(seq 1 100); do
    if ! kill -0 "$lab_pid" 2>/dev/null; then
      echo "quro-lab exited at start:"
      cat "$out"
      lab_pid=""
      exit 1
    fi
    # The listeners are announced together once all of them listen.
    if grep -qE '^(portal|gateway) ' "$out"; then
      sleep 0.05
      break
    fi
    sleep 0.1
  done
  while read -r kind index hostport; do
    case "$kind" in
      portal) PORTAL[$index]=${hostport##*:} ;;
      gateway) GATEWAY[$index]=${hostport##*:} ;;
    esac
  done <"$out"
  if [ ${#PORTAL[@]} -eq 0 ]; then
    echo "quro-lab announced no listener:"
    cat "$out"
    exit 1
  fi
}

# run PROGRAM ARGS...: runs it in a fresh working directory through the
# array runner (a Windows program: scripts/wine-run --prefix DIR; empty or
# unset: directly); fills rc, out and err (without the CR of Windows line
# ends).
[ -n "${runner+set}" ] || runner=()
run() {
  local dir
  dir=$(mktemp -d "$scratch/run.XXXXXX")
  (cd "$dir" && "${runner[@]}" "$@" >"$scratch/stdout" 2>"$scratch/stderr" </dev/null)
  rc=$?
  out=$(tr -d '\r' <"$scratch/stdout")
  err=$(tr -d '\r' <"$scratch/stderr")
}

# Whether something accepts connections on 127.0.0.1:PORT.
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
