#!/usr/bin/env bash
# Whole run logs as expectations: each scenario of scripts/log-scenarios
# that has a file NAME.log in tests/runlog/expected/ (the proxy dialogues in
# expected/proxy/, kept apart because the proxy work changes them on its
# own) runs, and its run log, in the normal form of normal_form.py, must be
# that file line for line. A difference fails with the diff.
#
#   run_logs_test.sh [--set core|proxy] [--update] [--build-dir DIR]
#       [--lab QURO_LAB] [--query QURO_QUERY] [--runner CMD]
#       [--platform linux|windows] [--ports BASE] [--proxies BASE]
#
# --update writes every run's normal form into its expectation instead of
# comparing (a new scenario: an empty NAME.log first). A regenerated
# expectation is read line by line before it is committed, and the commit
# says why the lines changed. The usual call, after a Linux build:
#   tests/runlog/run_logs_test.sh --update              (and --set proxy)
# --build-dir gives quro-lab and quro-query of a build (default
# build/linux); --lab, --query and --runner name them one by one (the
# Windows quro-query under Wine: --runner "scripts/wine-run|--prefix|DIR"
# --platform windows). --ports and --proxies are passed to log-scenarios
# (the proxy set needs QURO_PROXY_AUTH then); without --proxies the proxy
# set starts proxies of its own. Exit status 77 when the lab's ports are
# taken.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
set_name=core
update=0
build=""
lab="" query="" runner="" platform=linux
scenario_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --set) set_name=$2; shift 2 ;;
    --update) update=1; shift ;;
    --build-dir) build=$2; shift 2 ;;
    --lab) lab=$2; shift 2 ;;
    --query) query=$2; shift 2 ;;
    --runner) runner=$2; shift 2 ;;
    --platform) platform=$2; shift 2 ;;
    --ports | --proxies) scenario_args+=("$1" "$2"); shift 2 ;;
    -h | --help) sed -n '2,/^set -u/{/^set -u/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "run_logs_test.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$set_name" in
  core) expected=$here/expected ;;
  proxy) expected=$here/expected/proxy ;;
  *) echo "run_logs_test.sh: --set core or proxy" >&2; exit 2 ;;
esac
names=$(cd "$expected" && ls -- *.log 2>/dev/null | sed 's/\.log$//' | paste -sd, -)
[ -n "$names" ] || { echo "run_logs_test.sh: no expectation in $expected" >&2; exit 2; }
[ -n "$build" ] && scenario_args+=(--build-dir "$build")
[ -n "$lab" ] && scenario_args+=(--lab "$lab")
[ -n "$query" ] && scenario_args+=(--query "$query")
[ -n "$runner" ] && scenario_args+=(--runner "$runner")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zmquro-run-logs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
"$root/scripts/log-scenarios" "$scratch/runs" --only "$names" "${scenario_args[@]}" >"$scratch/scenarios.out" 2>&1 || status=$?
if [ $status -ne 0 ]; then
  cat "$scratch/scenarios.out"
  [ $status -eq 77 ] && echo "skipped: a port of the scenarios' lab is taken"
  exit $status
fi

# The normal form is given the ports the scenarios ran on; proxies of
# their own listen 50 above the lab's base.
lab_base=31400 proxy_base=""
for ((i = 0; i < ${#scenario_args[@]}; i += 2)); do
  case "${scenario_args[i]}" in
    --ports) lab_base=${scenario_args[i + 1]} ;;
    --proxies) proxy_base=${scenario_args[i + 1]} ;;
  esac
done
form_args=(--platform "$platform" --ports "$lab_base" --proxies "${proxy_base:-$((lab_base + 50))}")
failed=0
for name in ${names//,/ }; do
  got=$scratch/$name.log
  log=$scratch/runs/$name/zmqurolog.txt
  if [ ! -f "$log" ] || ! python3 "$here/normal_form.py" "${form_args[@]}" "$log" >"$got"; then
    echo "FAIL: $name: no run log; quro-query said:"
    sed 's/^/      /' "$scratch/runs/$name/out.txt"
    failed=$((failed + 1))
    continue
  fi
  if [ $update -eq 1 ]; then
    if cmp -s "$got" "$expected/$name.log"; then
      echo "same:    $name"
    else
      cp "$got" "$expected/$name.log"
      echo "updated: $name (read it line by line before committing it)"
    fi
  elif diff -u --label "expected/$name.log" --label "this run's $name" "$expected/$name.log" \
    "$got" >"$scratch/diff"; then
    echo "ok:   $name"
  else
    echo "FAIL: $name: the run log differs from its expectation"
    sed 's/^/      /' "$scratch/diff"
    echo "      quro-query's output:"
    sed 's/^/      /' "$scratch/runs/$name/out.txt"
    failed=$((failed + 1))
  fi
done
echo "$(echo "${names//,/ }" | wc -w) run logs, $failed failed"
[ $failed -eq 0 ]
