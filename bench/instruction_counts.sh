#!/usr/bin/env bash
# Instructions the clients execute on their success paths, counted by
# callgrind, for one build or two side by side, on loopback against
# VTRXtestServer answering from prepared replies. Run by hand; no build or
# test step runs it.
#
# Usage: bench/instruction_counts.sh [BIN_DIR [OLD_BIN_DIR]]
#   BIN_DIR        folder with VTRXuserList, VTRXgetToken and VTRXtestServer
#                  (default: build/bin)
#   OLD_BIN_DIR    folder with an earlier VTRXuserList and VTRXgetToken to
#                  count beside them, with the ratio new / old
#   USERS=100000   users in the server, all listed by (c)
#   PROFILE_DIR=   a folder to keep callgrind's files in, for callgrind_annotate
#                  (callgrind.out.CASE.1 for BIN_DIR, .2 for OLD_BIN_DIR)
#
# (a) VTRXuserList -u user000001 with --cafile naming the test CA.
# (b) The same with the system's trust store: no --cafile, SSL_CERT_FILE
#     naming Debian's bundle (/etc/ssl/certs/ca-certificates.crt) with the
#     test CA appended, so that the client parses as many certificates as on
#     a real machine.
# (c) VTRXuserList -U -c over USERS users, with --cafile.
# (d) VTRXgetToken logging on with the password on the command line, with
#     --cafile.
# Only the client runs under callgrind (--trace-children=no); the server,
# started from BIN_DIR, answers each repeated query with the bytes of its
# first reply, as for userlist_bench.sh. Before counting, each case runs once
# natively with each build: both must end with status 0 and print the same
# (VTRXgetToken's session tokens, new at each log-on, read as TOKEN), and each
# run under callgrind must print that too. A count is the total Ir of one run:
# the instructions of a run do not depend on the machine's load, and two runs
# of one case differ by a few in ten thousand at most (the server's reply
# coming in reads of other sizes, fresh keys and session), so one run each
# will do. Needs bash, valgrind and the ca-certificates package.
set -euo pipefail
export LC_ALL=C
unset VTRX_CAFILE VTRX_TOKEN SSL_CERT_FILE SSL_CERT_DIR

command -v valgrind >/dev/null || { echo "needs valgrind: apt-get install valgrind" >&2; exit 1; }
system_bundle=/etc/ssl/certs/ca-certificates.crt
[[ -f "$system_bundle" ]] ||
  { echo "needs $system_bundle: apt-get install ca-certificates" >&2; exit 1; }
root="$(cd "$(dirname "$0")/.." && pwd)"
bins=("$(cd "${1:-$root/build/bin}" && pwd)")
[[ -z "${2:-}" ]] || bins+=("$(cd "$2" && pwd)")
users="${USERS:-100000}"
profile_dir="${PROFILE_DIR:-}"
[[ -z "$profile_dir" ]] || { mkdir -p "$profile_dir" && profile_dir="$(cd "$profile_dir" && pwd)"; }
user_name=user000001
session=benchsession
administrator='BENCH\admin'
password=bench-secret
[[ -x "${bins[0]}/VTRXtestServer" ]] || { echo "missing ${bins[0]}/VTRXtestServer: build first" >&2; exit 1; }
for bin in "${bins[@]}"; do
  for program in VTRXuserList VTRXgetToken; do
    [[ -x "$bin/$program" ]] || { echo "missing $bin/$program: build first" >&2; exit 1; }
  done
done

source "$root/bench/test_server.sh"
work="$(mktemp -d)"
trap 'stop_test_server; rm -rf "$work"' EXIT

# FILE with each session token for this server (base64 of
# localhost:PORT:SESSION) read as TOKEN; fails on a token for another server.
without_tokens() {
  local token
  while read -r token; do
    [[ "$(base64 -d <<<"$token" 2>/dev/null)" =~ ^localhost:$port:[0-9a-f]+$ ]] ||
      { echo "not a session token for this server: $token" >&2; exit 1; }
  done < <(grep -oE '[A-Za-z0-9+/]{24,}={0,2}' "$1" | sort -u)
  sed -E 's/[A-Za-z0-9+/]{24,}={0,2}/TOKEN/g' "$1"
}

# Runs COMMAND... with standard output and error into OUT.stdout and
# OUT.stderr, then leaves the two as they are compared (tokens read as TOKEN)
# in OUT.shown. Fails unless the command ends with status 0.
# Usage: run_checked OUT COMMAND...
run_checked() {
  local out="$1"
  shift
  "$@" >"$out.stdout" 2>"$out.stderr" || {
    echo "ended with status $?: $*" >&2
    cat "$out.stderr" >&2
    exit 1
  }
  { without_tokens "$out.stdout" && echo "-- standard error:" && without_tokens "$out.stderr"; } \
    >"$out.shown"
}

grouped() { sed -E ':next; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; t next' <<<"$1"; }

# Checks that each build runs PROGRAM ARGUMENT... (with the environment
# settings of ENVIRONMENT..., e.g. SSL_CERT_FILE=F) to the same output, then
# counts each run under callgrind and prints a row of the table: LABEL, the
# counts and, for two builds, their ratio.
# Usage: count_case NAME LABEL ENVIRONMENT... -- PROGRAM ARGUMENT...
count_case() {
  local name="$1" label="$2" environment=() side counts=()
  shift 2
  while [[ "$1" != -- ]]; do environment+=("$1"); shift; done
  local program="$2"
  shift 2
  for side in "${!bins[@]}"; do
    run_checked "$work/$name.$side" env "${environment[@]}" "${bins[$side]}/$program" "$@"
    cmp -s "$work/$name.0.shown" "$work/$name.$side.shown" || {
      echo "$label: the two builds print different output:" >&2
      diff "$work/$name.0.shown" "$work/$name.$side.shown" | head -20 >&2
      exit 1
    }
  done
  for side in "${!bins[@]}"; do
    local profile="$work/callgrind.out.$name.$((side + 1))"
    run_checked "$work/$name.$side.callgrind" env "${environment[@]}" valgrind --tool=callgrind \
      --trace-children=no --log-file="$work/valgrind.log" --callgrind-out-file="$profile" \
      "${bins[$side]}/$program" "$@"
    cmp -s "$work/$name.$side.shown" "$work/$name.$side.callgrind.shown" || {
      echo "$label: ${bins[$side]}/$program prints other output under callgrind" >&2
      exit 1
    }
    counts+=("$(sed -n 's/^summary: //p' "$profile")")
    [[ "${counts[-1]}" =~ ^[0-9]+$ ]] || { echo "$label: no count in $profile" >&2; exit 1; }
    [[ -z "$profile_dir" ]] || cp "$profile" "$profile_dir/"
  done
  printf '%-62s %15s' "$label" "$(grouped "${counts[0]}")"
  if ((${#counts[@]} == 2)); then
    printf ' %15s %8s' "$(grouped "${counts[1]}")" \
      "$(awk -v new="${counts[0]}" -v old="${counts[1]}" 'BEGIN {printf "%.3f", new / old}')"
  fi
  echo
}

start_test_server "${bins[0]}" "$work" "$session" "$users" --admin "$administrator:$password"
export VTRX_TOKEN="$token"
system_store="$work/system-store.pem"
cat "$system_bundle" "$cafile" >"$system_store"
certificates="$(grep -c 'BEGIN CERTIFICATE' "$system_store")"
"${bins[0]}/VTRXuserList" --cafile "$cafile" -u "$user_name" | grep "^Username:    $user_name\$" >/dev/null ||
  { echo "VTRXuserList -u $user_name did not show the user" >&2; exit 1; }
[[ "$("${bins[0]}/VTRXuserList" --cafile "$cafile" -U -c | wc -l)" == "$users" ]] ||
  { echo "VTRXuserList -U -c did not list $users users" >&2; exit 1; }

echo "Instruction counts of the clients: total Ir under callgrind, one run each"
echo "$(valgrind --version); server on port $port with $users users, answering from prepared replies"
echo "new: ${bins[0]}"
[[ ${#bins[@]} == 1 ]] || echo "old: ${bins[1]}"
if [[ ${#bins[@]} == 1 ]]; then
  printf '%-62s %15s\n' case Ir
else
  printf '%-62s %15s %15s %8s\n' case new old new/old
fi
count_case a "(a) VTRXuserList -u $user_name, --cafile" -- \
  VTRXuserList --cafile "$cafile" -u "$user_name"
count_case b "(b) VTRXuserList -u $user_name, system store: $certificates certificates" \
  SSL_CERT_FILE="$system_store" -- VTRXuserList -u "$user_name"
count_case c "(c) VTRXuserList -U -c, $users users, --cafile" -- VTRXuserList --cafile "$cafile" -U -c
count_case d "(d) VTRXgetToken, password on the command line, --cafile" -- \
  VTRXgetToken --cafile "$cafile" -o "$port" localhost "$administrator" "$password"
