#!/usr/bin/env bash
# quro-query against a quro-lab of its own (tests/tools/lab.json on ephemeral
# loopback ports), as a user runs it: exit status, standard output and
# standard error, the centre-code file and the run log in its working
# directory. The same cases run the Linux program and, through Wine, the
# Windows one.
#
#   quro_query_test.sh CASE --lab QURO_LAB --query QURO_QUERY [--runner CMD]
#
# CASE: table, json, error, restore, ipv6, usage, verbose, story, explain,
# hostile, signals, encodings, proxy. --runner is a "|"-separated command
# that runs QURO_QUERY (scripts/wine-run|--prefix|DIR).
# The proxy case needs QURO_PROXIES ("dante=PORT,microsocks=PORT,
# tinyproxy=PORT,squid=PORT") and QURO_PROXY_AUTH ("user:password"); without
# them it is skipped (exit 77).
set -u
here=$(cd "$(dirname "$0")" && pwd)
case_name=${1:-}
shift || true
lab="" query="" runner=()
while [ $# -gt 0 ]; do
  case "$1" in
    --lab) lab=$2; shift 2 ;;
    --query) query=$2; shift 2 ;;
    --runner) [ -n "$2" ] && IFS='|' read -r -a runner <<<"$2"; shift 2 ;;
    *) echo "unknown argument $1"; exit 2 ;;
  esac
done
[ -n "$case_name" ] && [ -x "$lab" ] && [ -f "$query" ] || {
  echo "usage: quro_query_test.sh CASE --lab QURO_LAB --query QURO_QUERY [--runner CMD]"
  exit 2
}
query=$(cd "$(dirname "$query")" && pwd)/$(basename "$query")
# shellcheck source=testlib.sh
. "$here/testlib.sh"
# The password comes only from where each case puts it.
unset QURO_PROXY_PASSWORD

# Runs quro-query in a fresh working directory of its own (or in $work when
# set), without standard input; fills rc, out and err. Windows programs end
# their lines with CR LF: compared without the CR.
work=""
q() {
  local dir=${work:-$(mktemp -d "$scratch/run.XXXXXX")}
  (cd "$dir" && "${runner[@]}" "$query" "$@" >"$scratch/stdout" 2>"$scratch/stderr" </dev/null)
  rc=$?
  out=$(tr -d '\r' <"$scratch/stdout")
  err=$(tr -d '\r' <"$scratch/stderr")
  last_dir=$dir
}

fresh_work() { work=$(mktemp -d "$scratch/work.XXXXXX"); }

# check_query WHAT EXPECTED: the last query's standard output is EXPECTED;
# a failure also shows the query's exit status and standard error.
check_query() {
  if [ "$2" = "$out" ]; then
    ok "$1"
  else
    not_ok "$1" "expected:" "$(printf '%s' "$2" | sed 's/^/  /')" "got:" \
      "$(printf '%s' "$out" | sed 's/^/  /')" "exit status $rc, standard error:" \
      "$(printf '%s' "$err" | sed 's/^/  /')"
  fi
}

# The table of the lab's centre "01" on portal 0: the strategy weights
# gateway 1 (load 40) 0.2 and gateway 0 (load 120) 0.6.
table01() {
  printf ' #  address     port\n 1  127.0.0.1  %5d\n 2  127.0.0.1  %5d' "${GATEWAY[1]}" "${GATEWAY[0]}"
}

case_table() {
  fresh_work
  q --portal "127.0.0.1:${PORTAL[0]}" --customer 801 --log
  check_eq "first query: exit status" 0 "$rc"
  check_query "first query: the gateways, best first" "$(table01)"
  check_eq "first query: the centre-code file holds the resolved code" "01" "$(cat "$work/801")"
  check_has "first query: the code was resolved" \
    "get system center code from local...not exist" "$(cat "$work/zmqurolog.txt")"
  q --portal "127.0.0.1:${PORTAL[0]}" --customer 801 --log
  check_query "second query: the same gateways" "$(table01)"
  check_has "second query: the code came from the file" \
    "get system center code from local .. ... success! SystemCenterCode: 01" \
    "$(cat "$work/zmqurolog.txt")"
  work=""
  q --portal "127.0.0.1:${PORTAL[1]}" --portal "127.0.0.1:${PORTAL[0]}" --customer 801 --fresh
  check_query "a refusing portal is passed over for the next" "$(table01)"
}

case_json() {
  q --portal "127.0.0.1:${PORTAL[0]}" --customer 801 --type 3 --json --producer Q
  check_eq "exit status" 0 "$rc"
  local want
  want=$(cat <<EOF
{
  "customer": "801",
  "type": 3,
  "family": "ipv4",
  "result": 0,
  "gateways": [
    {
      "address": "127.0.0.1",
      "port": ${GATEWAY[1]}
    },
    {
      "address": "127.0.0.1",
      "port": ${GATEWAY[0]}
    }
  ]
}
EOF
)
  check_eq "the gateways as JSON" "$want" "$out"
  # (Wine's own services may note things on standard error.)
  check_eq "no message on standard error" "" "$(printf '%s' "$err" | grep '^quro-query')"
}

case_error() {
  # The GBK texts of the library, shown in UTF-8. With the centre code in
  # its file the query goes straight to the (refusing) portal; without it,
  # the resolution fails first.
  fresh_work
  printf 01 >"$work/801"
  q --portal "127.0.0.1:${PORTAL[1]}" --customer 801
  check_eq "no portal reachable: exit status (connection)" 5 "$rc"
  check_has "no portal reachable: code and text" \
    "quro-query: QURO_GetSwitchList failed: 0x100E 连接服务器失败" "$err"
  check_eq "no portal reachable: no table" "" "$out"
  if printf '%s' "$err" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
    ok "standard error is valid UTF-8"
  else
    not_ok "standard error is valid UTF-8" "$err"
  fi

  q --portal "127.0.0.1:${PORTAL[1]}" --customer 801 --json
  check_eq "as JSON: exit status" 5 "$rc"
  check_has "as JSON: the code" '"code": "0x100E"' "$out"
  check_has "as JSON: the text" '"text": "连接服务器失败"' "$out"
  check_has "as JSON: the result" '"result": 4110' "$out"
  work=""

  q --portal "127.0.0.1:${PORTAL[1]}" --customer 801
  check_has "no centre code: code and text" \
    "QURO_GetSwitchList failed: 0x100F 查询客户所属交易中心失败" "$err"

  q --portal "127.0.0.1:${PORTAL[0]}" --customer 809
  check_eq "centre disabled: exit status (refused)" 8 "$rc"
  check_has "centre disabled: code and text" \
    "QURO_GetSwitchList failed: 0x1012 客户所属交易中心暂被禁用" "$err"
}

case_restore() {
  fresh_work
  q --portal "127.0.0.1:${PORTAL[0]}" --customer 801 --restore
  check_eq "exit status" 0 "$rc"
  check_eq "the resolved code" "centre code of customer 801: 01" "$out"
  check_eq "the centre-code file" "01" "$(cat "$work/801")"
  q --portal "127.0.0.1:${PORTAL[1]}" --customer 801 --restore --json
  check_eq "no portal: exit status (connection)" 5 "$rc"
  check_has "no portal: the call and code" '"call": "QURO_RestoralContext"' "$out"
  work=""
}

case_ipv6() {
  # Portal 2 listens on ::1 and lists gateway 1 (load 5) before gateway 0.
  q --portal "[::1]:${PORTAL[2]}" --customer 801
  check_eq "exit status" 0 "$rc"
  check_eq "the gateways from the IPv6 portal" \
    "$(printf ' #  address     port\n 1  127.0.0.1  %5d\n 2  127.0.0.1  %5d' \
      "${GATEWAY[1]}" "${GATEWAY[0]}")" "$out"
}

case_usage() {
  local p="127.0.0.1:${PORTAL[0]}" many=() i
  for i in $(seq 1 17); do many+=(--portal "$p"); done
  # status | expected text on standard error | arguments
  local cases=(
    "2|--portal is required|--customer 801"
    "2|--customer is required|--portal $p"
    "2|an IPv6 address goes in brackets|--portal ::1:47001 --customer 801"
    "2|is not a numeric IPv4 address|--portal portal-a:47001 --customer 801"
    "2|the port must be a number from 1 to 65535|--portal 127.0.0.1:0 --customer 801"
    "2|a password is never taken from the command line|--portal $p --customer 801 --proxy http://bob:secret@127.0.0.1:3128"
    "2|a SOCKS4 proxy takes no user name|--portal $p --customer 801 --proxy socks4://bob@127.0.0.1:1080"
    "2|expected [IPV6-ADDRESS]:PORT|--portal $p --customer 801 --proxy socks5://[::1]1080"
    "2|unknown proxy kind 'ftp'|--portal $p --customer 801 --proxy ftp://127.0.0.1:21"
    "2|no proxy password|--portal $p --customer 801 --proxy socks5://bob@127.0.0.1:1080"
    "2|--producer takes exactly one character|--portal $p --customer 801 --producer AB"
    "2|--restore takes none of|--portal $p --customer 801 --restore --fresh"
    "2|--family|--portal $p --customer 801 --family ipv5"
    "3|quro-query: cannot load no-such-library: |--portal $p --customer 801 --library no-such-library"
    "2|is not a numeric IPv4 address (inet_addr's forms|--portal 127.0.0.256:47001 --customer 801"
    "2|--timeout 0: the time-out must be a whole number of milliseconds above 0|--portal $p --customer 801 --timeout 0"
    "2|--timeout -5: the time-out must be|--portal $p --customer 801 -T -5"
    "2|quro-query: The following argument was not expected: --bogus|--portal $p --customer 801 --bogus"
    "2|quro-query: --type: 1 required|--portal $p --customer 801 --type"
    "2|--customer '../801': a customer number holds only|--portal $p --customer ../801"
    "2|--workdir no-such-dir: |--portal $p --customer 801 --workdir no-such-dir"
  )
  local c status text args
  for c in "${cases[@]}"; do
    IFS='|' read -r status text args <<<"$c"
    # shellcheck disable=SC2086
    q $args
    check_eq "$args: exit status" "$status" "$rc"
    check_has "$args: says why" "$text" "$err"
  done
  q "${many[@]}" --customer 801
  check_has "17 portals are refused" "at most 16 portals" "$err"
  q --help
  check_eq "--help: exit status" 0 "$rc"
  check_has "--help names the password variable" "QURO_PROXY_PASSWORD" "$out"
  check_has "--help lists the exit statuses" "  6  proxy: " "$out"
  check_has "--help says what --family does" "It is sent to the portal" "$out"
  check_has "--help says what --timeout bounds" "each connection attempt and each reply" "$out"

  # Windows: the DLLs come from quro-query.exe's folder or the system's,
  # never from the current directory (a plain LoadLibrary takes one
  # missing beside the program from there). zmquro_explain.dll, which the
  # program imports, stays beside it; the others lie in the working
  # directory, then one by one beside the program too.
  if [ ${#runner[@]} -gt 0 ]; then
    local lone=$scratch/lone bin
    bin=$(dirname "$query")
    mkdir -p "$lone"
    cp "$query" "$bin/zmquro_explain.dll" "$lone/"
    fresh_work
    cp "$bin/zmquro.dll" "$bin/MORVEncode64.dll" "$work/"
    # name | exit status | expected text on standard error | DLL copied beside it first
    local loads=(
      "zmquro.dll only in the working directory|3|cannot load zmquro.dll|-"
      "MORVEncode64.dll only in the working directory|3|cannot load zmquro.dll|zmquro.dll"
      "both beside the program|0||MORVEncode64.dll"
    )
    local row name status text dll
    for row in "${loads[@]}"; do
      IFS='|' read -r name status text dll <<<"$row"
      [ "$dll" = - ] || cp "$bin/$dll" "$lone/"
      (cd "$work" && "${runner[@]}" "$lone/quro-query.exe" -p "$p" -c 801 \
        >"$scratch/stdout" 2>"$scratch/stderr" </dev/null)
      rc=$?
      err=$(tr -d '\r' <"$scratch/stderr")
      check_eq "$name: exit status" "$status" "$rc"
      [ -z "$text" ] || check_has "$name: says why" "$text" "$err"
    done
    work=""
  fi

  # Short options and a working directory of the tool's choosing.
  local wd=$scratch/wd
  mkdir -p "$wd"
  q -p "127.0.0.1:${PORTAL[0]}" -c 801 -l -C "$wd"
  check_eq "short options: exit status" 0 "$rc"
  check_eq "--workdir: the centre-code file lands there" "01" "$(cat "$wd/801" 2>/dev/null)"
  check_has "--workdir: the run log lands there" "InitInstance" "$(cat "$wd/zmqurolog.txt" 2>/dev/null)"
  check_eq "--workdir: nothing lands where the tool runs" "" "$(ls "$last_dir")"
}

case_verbose() {
  # The run log is on for -v and the explanations, in a directory of the
  # tool's own below TMPDIR, which is gone again afterwards.
  local tmp=$scratch/tmp
  mkdir -p "$tmp"
  fresh_work
  TMPDIR=$tmp q -p "127.0.0.1:${PORTAL[0]}" -c 801 -v
  check_eq "first query: exit status" 0 "$rc"
  check_eq "first query: the gateways on standard output alone" "$(table01)" "$out"
  check_has "first query: the portal that answered" \
    ";; SERVER: portal 127.0.0.1:${PORTAL[0]}" "$err"
  check_has "first query: the code was resolved and saved" \
    ";; centre code 01: resolved (there was no usable centre-code file), saved to " "$err"
  check_has "first query: the gateway that gave it" \
    ";; gateway 127.0.0.1:${GATEWAY[0]} (login and centre code): centre code 01 (" "$err"
  check_has "first query: the query's time" ";; Query time: " "$err"
  check_eq "no run log in the working directory without --log" "" \
    "$(ls "$work" | grep -v '^801$')"
  # (Windows programs use their own temporary directory; Wine keeps its
  # own files below TMPDIR.)
  check_eq "the tool's own log directory is removed" "" "$(ls "$tmp" | grep '^quro-query-')"
  TMPDIR=$tmp q -p "127.0.0.1:${PORTAL[0]}" -c 801 -v
  check_has "second query: the code came from the file" ";; centre code 01: from the file " "$err"
  check_has "second query: the portal's step and its time" \
    ";; portal 127.0.0.1:${PORTAL[0]} (gateway list): 2 gateways listed for centre 01 (" "$err"
  work=""
  q -p "[::1]:${PORTAL[2]}" -c 801 -v
  check_has "an IPv6 portal is named in brackets" ";; SERVER: portal [::1]:${PORTAL[2]}" "$err"
}

# What -v says of the centre code is what happened to the customer's
# centre-code file: a "saved to" line only when the file holds that code
# afterwards, "from the file" only when there was one (before the call, or
# saved earlier in it), and without a "saved to" line the file is as it
# was (a failed resolution writes none, and no code reaches a file that
# cannot be written).
case_story() {
  local p0="127.0.0.1:${PORTAL[0]}" p1="127.0.0.1:${PORTAL[1]}"
  # name | exit status | customer | file before (- for none, / for a directory of that name) |
  # expected -v line | arguments
  local cases=(
    "a new customer|0|801|-|: resolved (there was no usable centre-code file), saved to |-p $p0"
    "the code in its file|0|801|01|;; centre code 01: from the file |-p $p0"
    "every gateway refuses the login (803)|8|803|-|;; centre code: not resolved again after the query delivered no gateway (0x1013 QURO_ERR_LOGIN_REFUSED), no file written|-p $p0"
    "the same, --restore|8|803|-|;; centre code: not resolved (0x1013 QURO_ERR_LOGIN_REFUSED), no file written|-p $p0 --restore"
    "a centre without gateways (806)|8|806|-|;; centre code 03: resolved again, since the query delivered no gateway, saved to |-p $p0"
    "a refused centre (807)|8|807|-|;; centre code 04: resolved (there was no usable centre-code file), saved to |-p $p0"
    "--fresh over a stale file|0|801|02|;; centre code 01: resolved afresh (QryType 1: the file was not read), saved to |-p $p0 --fresh"
    "--restore|0|801|-|;; centre code 01: resolved, saved to |-p $p0 --restore"
    "--restore into a directory of the customer's name|9|801|/|;; centre code 01: resolved, but its file |-p $p0 --restore"
    "the portal down|5|801|-|;; centre code: not resolved (0x100E QURO_ERR_CONNECT), no file written|-p $p1"
  )
  local c name status customer before want args after line code saved
  for c in "${cases[@]}"; do
    IFS='|' read -r name status customer before want args <<<"$c"
    fresh_work
    case "$before" in
      -) ;;
      /) mkdir "$work/$customer" ;;
      *) printf '%s' "$before" >"$work/$customer" ;;
    esac
    # shellcheck disable=SC2086
    q -c "$customer" -v $args
    check_eq "$name: exit status" "$status" "$rc"
    check_has "$name: -v says" "$want" "$err"
    if [ -d "$work/$customer" ]; then
      after=/
    else
      after=$(cat "$work/$customer" 2>/dev/null || printf -- -)
    fi
    saved=""
    while IFS= read -r line; do
      case "$line" in
        ";; centre code "*", saved to "*)
          code=${line#;; centre code }
          code=${code%%:*}
          saved=$code
          check_eq "$name: the file holds the code -v says it saved" "$code" "$after"
          ;;
        ";; centre code "*": from the file "*)
          if [ "$before" = - ] && [ -z "$saved" ]; then
            not_ok "$name: -v reads a file that was not there" "$line"
          fi
          ;;
      esac
    done <<<"$err"
    if [ -z "$saved" ]; then
      check_eq "$name: nothing saved, the file is as it was" "$before" "$after"
    fi
  done
  work=""
}

# The explanation of a failure names the step that failed and where, read
# from the run log; the exit status follows the cause.
case_explain() {
  local p0="127.0.0.1:${PORTAL[0]}"
  # name | exit status | expected line | centre-code file | arguments
  local cases=(
    "nothing listens (a typo'd port)|5|portal 127.0.0.1:${PORTAL[1]} (centre-code lookup): connection refused|-|-p 127.0.0.1:${PORTAL[1]} -c 801"
    "new customer, refusing portal: 0x100F and its cause|5|0x100F QURO_ERR_CENTER_CODE: the customer's centre code could not be resolved (there was no usable centre-code file|-|-p 127.0.0.1:${PORTAL[1]} -c 801"
    "new customer, refusing portal: the resolution's code|5|the resolution ended with 0x100E QURO_ERR_CONNECT|-|-p 127.0.0.1:${PORTAL[1]} -c 801"
    "dead portal: accepts and closes|7|portal 127.0.0.1:${PORTAL[3]} (gateway list), key exchange: no whole key-exchange answer came (the peer closed the connection|01|-p 127.0.0.1:${PORTAL[3]} -c 801"
    "blackholed portal|5|portal 127.0.0.1:${PORTAL[4]} (gateway list): no answer to the connection within 1000 ms|01|-p 127.0.0.1:${PORTAL[4]} -c 801 -T 1000"
    "wrong initial key|7|portal 127.0.0.1:${PORTAL[5]} (gateway list), key exchange: the key exchange's answer could not be decoded: the initial key or the encoding library differs|01|-p 127.0.0.1:${PORTAL[5]} -c 801"
    "wrong initial key, new customer|7|portal 127.0.0.1:${PORTAL[5]} (centre-code lookup), key exchange:|-|-p 127.0.0.1:${PORTAL[5]} -c 801"
    "portal refusal|8|portal $p0 (gateway list), gateway list: the portal refused the gateway list for centre 04: -2 \"no such service\" [0x1011 QURO_ERR_PORTAL_REFUSED]|-|-p $p0 -c 807"
    "disabled centre|8|the portal answered that centre 09 is disabled: -1001 \"centre disabled\" [0x1012 QURO_ERR_CENTER_DISABLED]|-|-p $p0 -c 809"
    "empty gateway list|8|the portal listed no gateway for centre 03 [0x1019 QURO_ERR_NO_GATEWAYS]|-|-p $p0 -c 806"
    "no gateway to ask for the code|8|portal 127.0.0.1:${PORTAL[6]} (centre-code lookup), lookup: the portal listed no gateway to ask for the centre code [0x1015 QURO_ERR_NO_LOOKUP_GATEWAY]|-|-p 127.0.0.1:${PORTAL[6]} -c 801"
    "login refused|8|(login and centre code), login: the gateway refused the customer's login: -1 \"unknown customer\"|-|-p $p0 -c 803 --restore"
    "proxy down|6|through proxy 127.0.0.1:${PORTAL[1]}), proxy: the proxy machine could not be connected|-|-p $p0 -c 801 -x socks5://127.0.0.1:${PORTAL[1]}"
  )
  local c name status want file args
  for c in "${cases[@]}"; do
    IFS='|' read -r name status want file args <<<"$c"
    fresh_work
    [ "$file" = - ] || printf '%s' "$file" >"$work/801"
    # shellcheck disable=SC2086
    q $args
    check_eq "$name: exit status" "$status" "$rc"
    check_has "$name: the explanation" "$want" "$err"
  done
  work=""
  q -p "127.0.0.1:${PORTAL[1]}" -c 801 -j
  check_has "as JSON: the explanation's lines" \
    "\"  portal 127.0.0.1:${PORTAL[1]} (centre-code lookup): connection refused" "$out"
}

# What a hostile portal or gateway writes stays its text: decoded as GBK,
# with whatever a terminal would act on escaped, valid UTF-8 (ASCII alone
# in a C locale), JSON that parses, and the explanation and -v telling what
# the library's own lines say. Portal 7 refuses centres 01, 02 and 05 with
# such texts and lists gateways 2 and 3 for the centre-code lookup (see
# lab.json); gateway 2 answers customers 820 to 823, gateway 3 refuses 820.
case_hostile() {
  local p0="127.0.0.1:${PORTAL[0]}" p7="127.0.0.1:${PORTAL[7]}"
  local g2="127.0.0.1:${GATEWAY[2]}" g3="127.0.0.1:${GATEWAY[3]}"
  local ro=/proc  # no one, root included, creates a file there
  # name | exit status | stdout or stderr | expected text | centre-code file | environment | arguments
  local cases=(
    "GBK refusal text as JSON|8|out|锁定|01|-|-p $p7 -c 801 --json"
    "GBK refusal text on the terminal|8|err|-9 \"锁定\"|01|-|-p $p7 -c 801"
    "GBK refusal text in a C locale: ASCII only|8|err|-9 \"\\u{9501}\\u{5B9A}\"|01|LC_ALL=C|-p $p7 -c 801"
    "raw CSI and ESC in a refusal text|8|err|\"a\\x9b2J\\x9b1Ab\\x1b[2Jc\"|02|-|-p $p7 -c 801"
    "UTF-8 C1, bidi and lone bytes in a refusal text|8|err|\\x80\\xff\"|05|-|-p $p7 -c 801"
    "the same as JSON|8|out|\\\\x80\\\\xff|05|-|-p $p7 -c 801 -j"
    "--restore of a code with a CSI byte|0|out|centre code of customer 822: \\x9b31m|-|-|-p $p7 -c 822 --restore"
    "--restore --json of a GBK code|0|out|\"centerCode\": \"锁\"|-|-|-p $p7 -c 823 --restore --json"
    "a login refusal text that reads as a request line|8|err|gateway $g3 (login and centre code), login: the gateway refused the customer's login: -1 \"x:1 ) request : y\"|-|-|-p $p7 -c 820 --restore"
    "the other gateway's refusal is there too|8|err|gateway $g2 (login and centre code), login: the gateway refused the customer's login: -7 \"account locked\"|-|-|-p $p7 -c 820 --restore"
    "a good code in a long answer that reads as a refusal|0|err|;; gateway $g2 (login and centre code): centre code 01 (|-|-|-p $p7 -c 821 --restore -v"
    "SOCKS 4 and an IPv6 portal|6|err|SOCKS 4 cannot carry an IPv6 address|01|-|-p [::1]:${PORTAL[2]} -c 801 -x socks4://$p0"
    "an unwritable working directory is named|9|err|is not writable: the library can keep no centre-code file there|-|-|-p $p0 -c 801 --restore -C $ro"
    "a --restore whose file was not written fails|9|err|QURO_RestoralContext returned 0, but the centre-code file|-|-|-p $p0 -c 801 --restore -C $ro"
    "--log in an unwritable directory still explains|5|err|portal 127.0.0.1:${PORTAL[1]} (centre-code lookup): connection refused|-|-|-p 127.0.0.1:${PORTAL[1]} -c 801 --log -C $ro"
    "-v: --fresh with the file present|0|err|;; centre code 01: resolved afresh (QryType 1: the file was not read)|01|-|-p $p0 -c 801 --fresh -v"
    "-v: --restore with the file present|0|err|;; centre code 01: resolved, saved to|01|-|-p $p0 -c 801 --restore -v"
    "-v: a query that delivered nothing resolves again|8|err|;; centre code 09: resolved again, since the query delivered no gateway|-|-|-p $p0 -c 809 -v"
    "-v: a refused portal's probe is no speed|0|err|127.0.0.1:${PORTAL[1]} (speed |01|-|-p 127.0.0.1:${PORTAL[1]} -p $p0 -c 801 -v"
    "-v: ... and its probe failed|0|err|, its probe's connection failed)|01|-|-p 127.0.0.1:${PORTAL[1]} -p $p0 -c 801 -v"
  )
  local c name status stream want file env args got
  for c in "${cases[@]}"; do
    IFS='|' read -r name status stream want file env args <<<"$c"
    # A Windows console is switched to UTF-8 whatever the locale.
    if [ "$env" = LC_ALL=C ] && [ ${#runner[@]} -gt 0 ]; then continue; fi
    fresh_work
    [ "$file" = - ] || printf '%s' "$file" >"$work/801"
    [ "$env" = - ] && env=""
    if [ -n "$env" ]; then
      # shellcheck disable=SC2086
      export $env
      # shellcheck disable=SC2086
      q $args
      # shellcheck disable=SC2086
      unset ${env%%=*}
    else
      # shellcheck disable=SC2086
      q $args
    fi
    check_eq "$name: exit status" "$status" "$rc"
    if [ "$stream" = out ]; then got=$out; else got=$err; fi
    check_has "$name: the text" "$(printf '%s' "$want")" "$got"
    # Whatever the row: the output is valid UTF-8 (ASCII in a C locale),
    # holds no character a terminal acts on (C0 but the line end, DEL, C1,
    # bidi controls, U+2028, U+2029), and JSON output parses.
    if printf '%s%s' "$out" "$err" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
      ok "$name: valid UTF-8"
    else
      not_ok "$name: valid UTF-8" "$out$err"
    fi
    if printf '%s%s' "$out" "$err" | LC_ALL=C.UTF-8 grep -qP \
      '[\x{00}-\x{09}\x{0b}-\x{1f}\x{7f}-\x{9f}\x{202a}-\x{202e}\x{2066}-\x{2069}\x{2028}\x{2029}]'; then
      not_ok "$name: no terminal control in the output" "$(printf '%s%s' "$out" "$err" | od -c | head -20)"
    else
      ok "$name: no terminal control in the output"
    fi
    if [ "$env" = LC_ALL=C ] && printf '%s%s' "$out" "$err" | LC_ALL=C grep -qP '[\x80-\xff]'; then
      not_ok "$name: ASCII only in a C locale" "$err"
    fi
    case " $args " in
      *" -j "* | *" --json "*)
        printf '%s' "$out" >"$scratch/out.json"
        if cmake -DFILE="$scratch/out.json" -P "$here/json_parses.cmake" >/dev/null 2>&1; then
          ok "$name: the JSON parses"
        else
          not_ok "$name: the JSON parses" "$out"
        fi
        ;;
    esac
  done
  work=""
}

# An end by a signal, Linux programs only (Windows' console events have no
# such test here): every signal whose default action ends the process, sent
# while a call waits on a blackholed portal, removes the private run log
# and ends the program as the signal does; one inherited as ignored (nohup's
# SIGHUP) stays ignored. At the password prompt, in a terminal of its own,
# the keys (Ctrl-C, Ctrl-\) and sent signals leave the echo on again.
case_signals() {
  if [ ${#runner[@]} -gt 0 ]; then
    echo "skipped: signals are POSIX's; the Windows program gets console events"
    exit 77
  fi
  local tmp sig want_status pid dir i st
  # The program starts with every signal at its default action (a shell's
  # background job would get SIGINT and SIGQUIT ignored), and no core file.
  ulimit -c 0
  # Starts a query on the blackholed portal in the background (pid), and
  # waits until its private run log is there (dir), below a TMPDIR of its
  # own (tmp); PREFIX... runs it.
  start_blackholed() {
    tmp=$(mktemp -d "$scratch/tmp.XXXXXX")
    fresh_work
    printf 01 >"$work/801"
    (cd "$work" && TMPDIR=$tmp exec env --default-signal "$@" "$query" \
      -p "127.0.0.1:${PORTAL[4]}" -c 801 -T 3000 >/dev/null 2>&1 </dev/null) &
    pid=$!
    dir=""
    for i in $(seq 1 200); do
      dir=$(find "$tmp" -maxdepth 1 -name 'quro-query-*' | head -n 1)
      [ -n "$dir" ] && [ -f "$dir/zmqurolog.txt" ] && break
      sleep 0.1
    done
  }
  for sig in INT QUIT TERM HUP PIPE USR1 USR2 ALRM VTALRM PROF XCPU XFSZ RTMIN RTMAX; do
    start_blackholed
    if [ "$sig" = INT ]; then
      check_eq "the private run log's directory is the user's alone" 700 \
        "$(stat -c %a "$dir" 2>/dev/null)"
      check_eq "the private run log is the user's alone" 600 \
        "$(stat -c %a "$dir/zmqurolog.txt" 2>/dev/null)"
    fi
    kill -"$sig" "$pid"
    { wait "$pid"; } 2>/dev/null
    st=$?
    want_status=$((128 + $(kill -l "$sig")))
    check_eq "SIG$sig during a query ends it as the signal does" "$want_status" "$st"
    check_eq "SIG$sig during a query leaves no run log behind" "" "$(ls "$tmp")"
  done
  # nohup: SIGHUP ignored, the query runs to its own end (the portal's
  # time-out: exit status 5) and removes its run log then.
  start_blackholed nohup
  kill -HUP "$pid"
  { wait "$pid"; } 2>/dev/null
  st=$?
  check_eq "under nohup SIGHUP does not end it: the query's own status" 5 "$st"
  check_eq "under nohup the run log is removed at the end" "" "$(ls "$tmp")"
  work=""

  # At the prompt: tests/tools/pty_signal.py gives the program a terminal,
  # waits until the prompt is there and the echo off, types the key or
  # sends the signal, and reports how it ended and the echo.
  if ! command -v python3 >/dev/null || ! python3 -c 'import pty, termios' 2>/dev/null; then
    echo "skipped: the prompt's rows need python3 with its terminal modules (scripts/setup)"
    [ "$failed" -eq 0 ] || finish
    exit 77
  fi
  local p0="127.0.0.1:${PORTAL[0]}" how report name
  for how in typed:INT typed:QUIT TERM HUP QUIT PIPE USR1 ALRM; do
    sig=${how#typed:}
    name="SIG$sig at the prompt"
    [ "$how" = "$sig" ] || name="$name (typed)"
    report=$(cd "$scratch" && env -u QURO_PROXY_PASSWORD python3 "$here/pty_signal.py" "$how" -- \
      "$query" -p "$p0" -c 801 -x "socks5://bob@$p0" 2>&1)
    check_has "$name: it prompted" "Password for bob@$p0:" "$report"
    check_has "$name: it ends as the signal does" "ended: signal $(kill -l "$sig")" "$report"
    check_has "$name: the echo is on again" "echo: on" "$report"
  done
}

# The tool's output in UTF-8, C and GBK locales: on the terminal, valid
# text of the locale's character set, the library's GBK texts and a peer's
# shown as themselves where it is UTF-8 and escaped to printable ASCII
# otherwise (docs/decisions.md); --json always valid UTF-8, and ASCII alone
# (\uXXXX) where the locale is not UTF-8, its values the same texts. A GBK
# locale is made for the test with localedef where the machine has the
# sources (Debian's locales package); otherwise its rows are skipped. The
# Windows tool switches its console to UTF-8 whatever the locale, so under
# Wine only the UTF-8 rows apply.
case_encodings() {
  local p0="127.0.0.1:${PORTAL[0]}" p7="127.0.0.1:${PORTAL[7]}" loc=$scratch/locale
  local locales=(C.UTF-8:UTF-8 C:ANSI_X3.4-1968)
  mkdir -p "$loc"
  if [ ${#runner[@]} -eq 0 ] && localedef -i zh_CN -f GBK "$loc/zh_CN.GBK" >/dev/null 2>&1 &&
    [ "$(LOCPATH=$loc LC_ALL=zh_CN.GBK locale charmap 2>/dev/null)" = GBK ]; then
    locales+=(zh_CN.GBK:GBK)
  else
    echo "skipped: the GBK locale rows (no zh_CN.GBK here, or the Windows tool)"
  fi
  [ ${#runner[@]} -eq 0 ] || locales=(C.UTF-8:UTF-8)
  # The library's text of 0x1011, a portal's refusal text and a gateway's
  # centre code, each as UTF-8 and as the tool escapes it.
  local refused="查询网关失败" locked="锁定" code="锁"
  local refused_esc='\u{67E5}\u{8BE2}\u{7F51}\u{5173}\u{5931}\u{8D25}'
  local locked_esc='\u{9501}\u{5B9A}' code_esc='\u{9501}'
  # name | exit status | stream | text on the terminal (UTF-8 | escaped), or
  # a JSON path and its value | centre-code file | arguments
  local rows=(
    "a refusal on the terminal|8|err|$refused|$refused_esc|01|-p $p7 -c 801"
    "... and the peer's refusal text|8|err|\"$locked\"|\"$locked_esc\"|01|-p $p7 -c 801"
    "a refusal as JSON|8|json|error.text|$refused|01|-p $p7 -c 801 --json"
    "... and the peer's refusal text|8|json|error.explanation|$locked|01|-p $p7 -c 801 --json"
    "a GBK centre code on the terminal|0|out|: $code|: $code_esc|-|-p $p7 -c 823 --restore"
    "a GBK centre code as JSON|0|json|centerCode|$code|-|-p $p7 -c 823 --restore --json"
    "the table|0|out|127.0.0.1  ${GATEWAY[1]}|127.0.0.1  ${GATEWAY[1]}|-|-p $p0 -c 801"
    "the table as JSON|0|json|gateways.0.address|127.0.0.1|-|-p $p0 -c 801 --json"
  )
  local l name status stream want_u want_a file args got charset want row
  export LOCPATH=$loc  # the shell's own setlocale finds it too
  for l in "${locales[@]}"; do
    for row in "${rows[@]}"; do
      IFS='|' read -r name status stream want_u want_a file args <<<"$row"
      charset=${l#*:}
      name="${l%%:*}: $name"
      fresh_work
      [ "$file" = - ] || printf '%s' "$file" >"$work/801"
      # shellcheck disable=SC2086
      LC_ALL=${l%%:*} q $args
      work=""
      check_eq "$name: exit status" "$status" "$rc"
      if [ "$stream" = err ]; then got=$err; else got=$out; fi
      if [ "$stream" = json ]; then
        check_has "$name: valid UTF-8" ok "$(printf '%s' "$got" | iconv -f UTF-8 -t UTF-8 \
          >/dev/null 2>&1 && echo ok)"
        # The value at the path, decoded (a list's items one a line).
        want=$(printf '%s' "$got" | PYTHONIOENCODING=utf-8 python3 -c '
import json, sys
v = json.load(sys.stdin)
for k in sys.argv[1].split("."):
    v = v[int(k)] if isinstance(v, list) else v[k]
print("\n".join(v) if isinstance(v, list) else v)' "$want_u" 2>&1)
        check_has "$name: $want_u holds the text" "$want_a" "$want"
        if [ "$charset" = UTF-8 ]; then
          check_has "$name: the text itself, not escaped" "$want_a" "$got"
        fi
      else
        check_has "$name: valid $charset" ok "$(printf '%s' "$got" | iconv -f "$charset" \
          -t UTF-8 >/dev/null 2>&1 && echo ok)"
        if [ "$charset" = UTF-8 ]; then want=$want_u; else want=$want_a; fi
        check_has "$name: the text as the locale shows it" "$want" "$got"
      fi
      if [ "$charset" != UTF-8 ] && printf '%s%s' "$out" "$err" | LC_ALL=C grep -qP '[\x80-\xff]'; then
        not_ok "$name: ASCII alone where the locale is not UTF-8" "$(printf '%s%s' "$out" "$err" |
          od -c | head -8)"
      fi
    done
  done
  unset LOCPATH
}

case_proxy() {
  if [ -z "${QURO_PROXIES:-}" ] || [ -z "${QURO_PROXY_AUTH:-}" ]; then
    echo "skipped: no proxies (QURO_PROXIES, QURO_PROXY_AUTH)"
    exit 77
  fi
  local user=${QURO_PROXY_AUTH%%:*} password=${QURO_PROXY_AUTH#*:} item
  declare -A at
  for item in ${QURO_PROXIES//,/ }; do at[${item%%=*}]=${item#*=}; done
  local p="127.0.0.1:${PORTAL[0]}"
  # name | proxy URL | password in the environment | expected status
  local cases=(
    "dante, SOCKS4|socks4://127.0.0.1:${at[dante]}||0"
    "dante, SOCKS5 without authentication|socks5://127.0.0.1:${at[dante]}||0"
    "microsocks, SOCKS5 user and password|socks5://$user@127.0.0.1:${at[microsocks]}|$password|0"
    "tinyproxy, HTTP CONNECT with Basic authorisation|http://$user@127.0.0.1:${at[tinyproxy]}|$password|0"
    "squid, HTTP CONNECT with Basic authorisation|http://$user@127.0.0.1:${at[squid]}|$password|0"
    "microsocks, wrong password|socks5://$user@127.0.0.1:${at[microsocks]}|wrong-$password|6"
    "tinyproxy, wrong password|http://$user@127.0.0.1:${at[tinyproxy]}|wrong-$password|6"
  )
  local c name url pw status
  for c in "${cases[@]}"; do
    IFS='|' read -r name url pw status <<<"$c"
    fresh_work
    # A failure with the code in its file is the portal connection's own.
    [ "$status" = 0 ] || printf 01 >"$work/801"
    QURO_PROXY_PASSWORD=$pw q --portal "$p" --customer 801 --proxy "$url" --log --timeout 1000
    check_eq "$name: exit status" "$status" "$rc"
    if [ "$status" = 0 ]; then
      check_eq "$name: the gateways" "$(table01)" "$out"
    else
      check_has "$name: the proxy refused the dialogue" \
        "0x1017 连接服务器失败" "$err"
      check_has "$name: the explanation names the proxy step" \
        "through proxy 127.0.0.1:${url##*:}), proxy: the proxy refused " "$err"
      check_has "$name: the explanation names the credentials" "user name or password" \
        "$err"
      # An HTTP proxy answers for the portal it was asked for: the
      # explanation names that portal and the status.
      case "$url" in
        http://*)
          check_has "$name: the explanation names the portal and the proxy's answer" \
            "portal $p (gateway list, through proxy 127.0.0.1:${url##*:}): the proxy refused it: HTTP status 40" \
            "$err"
          ;;
      esac
      if printf '%s' "$err$out" | grep -qF -- "$pw"; then
        not_ok "$name: the password is not in the output"
      else
        ok "$name: the password is not in the output"
      fi
    fi
    if [ -n "$pw" ] && [ ! -s "$work/zmqurolog.txt" ]; then
      not_ok "$name: the password stays out of the run log (there is no run log)"
    elif [ -n "$pw" ] && grep -qF -- "$pw" "$work/zmqurolog.txt"; then
      not_ok "$name: the password stays out of the run log"
    elif [ -n "$pw" ]; then
      ok "$name: the password stays out of the run log"
    fi
  done
  work=""
  # A portal that refuses, behind a proxy that answers for it: the
  # explanation names the portal and the proxy's reason.
  local down="127.0.0.1:${PORTAL[1]}"
  # name | proxy URL | password | expected words
  local refusals=(
    "dante, SOCKS5|socks5://127.0.0.1:${at[dante]}||the proxy refused it: SOCKS 5 reply 5: connection refused"
    "squid, HTTP|http://$user@127.0.0.1:${at[squid]}|$password|the proxy refused it: HTTP status 503: the proxy could not reach the address"
  )
  for c in "${refusals[@]}"; do
    IFS='|' read -r name url pw want <<<"$c"
    fresh_work
    printf 01 >"$work/801"
    QURO_PROXY_PASSWORD=$pw q --portal "$down" --customer 801 --proxy "$url" --timeout 1000
    check_eq "$name, refused portal: exit status (proxy)" 6 "$rc"
    check_has "$name, refused portal: the portal and the proxy's answer" \
      "portal $down (gateway list, through proxy 127.0.0.1:${url##*:}): $want" "$err"
  done
  work=""
  # The prompt: a terminal of its own (script(1) gives the program a pty
  # and types the password); Linux programs only.
  if [ ${#runner[@]} -eq 0 ] && command -v script >/dev/null; then
    fresh_work
    local cmd
    cmd=$(printf '%q ' "$query" --portal "$p" --customer 801 \
      --proxy "socks5://$user@127.0.0.1:${at[microsocks]}")
    out=$(cd "$work" && { sleep 1; printf '%s\n' "$password"; sleep 3; } |
      env -u QURO_PROXY_PASSWORD script -qec "$cmd" /dev/null 2>&1 | tr -d '\r')
    check_has "prompt: asks for the password" "Password for $user@127.0.0.1:${at[microsocks]}:" "$out"
    check_has "prompt: the query goes through" "127.0.0.1  ${GATEWAY[1]}" "$out"
    if printf '%s' "$out" | grep -qF -- "$password"; then
      not_ok "prompt: the typed password is not echoed" "$out"
    else
      ok "prompt: the typed password is not echoed"
    fi
    work=""
  fi
}

lab_start "$lab" "$here/lab.json"
if ! declare -F "case_$case_name" >/dev/null; then
  echo "unknown case $case_name"
  exit 2
fi
"case_$case_name"
finish
