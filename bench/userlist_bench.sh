#!/usr/bin/env bash
# Benchmark of VTRXuserList against curl and a plain Thrift client, on
# loopback against VTRXtestServer answering from prepared bytes. Run by hand;
# no build or test step runs it.
#
# Usage: bench/userlist_bench.sh [BIN_DIR [BEFORE_BIN_DIR]]
#   BIN_DIR          folder with VTRXuserList, VTRXtestServer,
#                    plain_userlist_client, prepared_reply_sender and
#                    without_huge_pages (default: build/bin)
#   BEFORE_BIN_DIR   folder with an earlier VTRXuserList to show beside it
#   RUNS=50          runs of each command for the single user and --version
#   BULK_RUNS=10     runs of each command for the list of USERS users
#   BIG_RUNS=3       runs of each command for the list of BIG_USERS users
#   USERS=100000     users for (a) and (b)
#   BIG_USERS=1000000  users for (b'); 0 leaves (b') out
#   HUGE_PAGES="kernel without"  the huge page settings to measure under:
#                    kernel: as the kernel has them; without: huge pages
#                    unavailable to the clients (without_huge_pages)
#
# (a)  `VTRXuserList -u NAME` and `VTRXuserList --version` against the
#      earlier build: at most 5% slower. curl sending the same two POST
#      requests (getVersion, then getUser) over one TLS connection is shown
#      beside them.
# (b)  `VTRXuserList -U -c` against curl fetching the same replies (getVersion,
#      then getUsers) over one TLS connection, and against plain_userlist_client
#      (the generated client on TBinaryProtocol over THttpClient, printing the
#      same CSV). Targets: at most 2.5 times curl's time; faster than the plain
#      client; peak resident memory at most 4 times the getUsers reply.
#      That the server sends at full speed: curl's time on it at most 1.2
#      times its time on prepared_reply_sender, sending the same bytes with
#      one SSL_write each.
# (b') The same with BIG_USERS users.
# The server is started with --prepared-replies, so it answers each repeated
# request from the bytes of its first reply and the figures measure the
# clients. For each command: mean and median wall time, median CPU time (user
# + system), peak resident memory and minor page faults. The commands of a
# comparison run in turn, so a change of load falls on all alike; the ratios
# are of the medians (CPU time ratios beside them: steadier on a busy
# machine). Needs bash, python3, curl and GNU time (/usr/bin/time).
set -euo pipefail
export LC_ALL=C

[[ -x /usr/bin/time ]] || { echo "needs GNU time: apt-get install time" >&2; exit 1; }
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "${1:-$root/build/bin}" && pwd)"
before_bin=
[[ -z "${2:-}" ]] || before_bin="$(cd "$2" && pwd)"
huge_page_settings="${HUGE_PAGES:-kernel without}"
runs="${RUNS:-50}"
bulk_runs="${BULK_RUNS:-10}"
big_runs="${BIG_RUNS:-3}"
users="${USERS:-100000}"
big_users="${BIG_USERS:-1000000}"
user_name=user000001
session=benchsession
for program in VTRXuserList VTRXtestServer plain_userlist_client prepared_reply_sender \
  without_huge_pages; do
  [[ -x "$bin/$program" ]] || { echo "missing $bin/$program: build first" >&2; exit 1; }
done
[[ -z "$before_bin" || -x "$before_bin/VTRXuserList" ]] ||
  { echo "missing $before_bin/VTRXuserList" >&2; exit 1; }

source "$root/bench/test_server.sh"
work="$(mktemp -d)"
sender=
stop_server() {
  stop_test_server
  if [[ -n "$sender" ]]; then
    kill "$sender" 2>/dev/null || true
    wait "$sender" 2>/dev/null || true
  fi
  sender=
}
trap 'stop_server; rm -rf "$work"' EXIT

# Starts the server with COUNT numbered users and sets port, cafile, url and
# the environment the programs read.
start_server() {
  stop_server
  start_test_server "$bin" "$work" "$session" "$1"
  server_url="https://localhost:$port/thrift/cli/v1/binary"
  url="$server_url"
  export VTRX_CAFILE="$cafile" VTRX_TOKEN="$token"
}

# The request bodies exactly as the program sends them: strict Thrift binary
# calls under the multiplexed names, sequence id 0.
python3 - "$work" "$session" "$user_name" <<'PYTHON'
import struct, sys
work, session, user = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
def string(b): return struct.pack('>i', len(b)) + b
def string_field(fid, b): return b'\x0b' + struct.pack('>h', fid) + string(b)
def call(name, fields=b''):
    return struct.pack('>I', 0x80010001) + string(name) + struct.pack('>i', 0) + fields + b'\x00'
for method, body in (('getVersion', call(b'cli:getVersion')),
                     ('getUser', call(b'cli:getUser', string_field(1, session) + string_field(2, user))),
                     ('getUsers', call(b'cli:getUsers', string_field(1, session)))):
    open(f'{work}/{method}.bin', 'wb').write(body)
PYTHON

# Sets curl_command: one POST per method to URL, all over one connection
# (--next keeps it), each reply to OUT.METHOD, "HTTP-status connections" per
# request on standard output.
set_curl_command() {
  local url="$1" out="$2" method
  shift 2
  curl_command=(curl)
  for method in "$@"; do
    ((${#curl_command[@]} == 1)) || curl_command+=(--next)
    curl_command+=(-sS --http1.1 --cacert "$cafile" -H 'Content-Type: application/x-thrift'
                   -H 'Accept: application/x-thrift' --data-binary "@$work/$method.bin"
                   -o "$out.$method" -w '%{http_code} %{num_connects}\n' "$url")
  done
}

# Runs curl once and checks its replies: HTTP 200, one connection, a Thrift
# reply to each method with version 1 and support for getVersion and error
# number 0 for the user queries. Prints the number of users getUsers listed.
# The first request of each kind also fills the server's prepared replies.
check_curl_replies() {
  local out="$work/check" status
  set_curl_command "$url" "$out" "$@"
  status="$("${curl_command[@]}")"
  [[ "$(awk '{print $1}' <<<"$status" | sort -u)" == 200 ]] ||
    { echo "curl: unexpected HTTP status: $status" >&2; exit 1; }
  [[ "$(awk '{n += $2} END {print n}' <<<"$status")" == 1 ]] ||
    { echo "curl: not one connection: $status" >&2; exit 1; }
  python3 - "$out" "$@" <<'PYTHON'
import struct, sys
out, methods = sys.argv[1], sys.argv[2:]
for method in methods:
    data = open(f'{out}.{method}', 'rb').read()
    version, name_length = struct.unpack_from('>Ii', data, 0)
    name = data[8:8 + name_length].decode()
    if version != 0x80010002 or name != method:
        sys.exit(f'{method}: not a reply to {method} (type {version & 0xff}, name {name!r})')
    at = 8 + name_length + 4
    if data[at:at + 3] != b'\x0c\x00\x00':
        sys.exit(f'{method}: the reply holds no result')
    at += 3
    fields = {}
    while data[at] != 0:
        kind, fid = struct.unpack_from('>bh', data, at)
        at += 3
        if kind in (2, 3):
            fields[fid] = data[at]; at += 1
        elif kind == 8:
            fields[fid] = struct.unpack_from('>i', data, at)[0]; at += 4
        elif kind == 11:
            at += 4 + struct.unpack_from('>i', data, at)[0]
        elif kind == 15:
            fields[fid] = struct.unpack_from('>i', data, at + 1)[0]; break
        else:
            break
    if method == 'getVersion':
        if fields.get(1) != 1 or fields.get(2) != 1:
            sys.exit(f'getVersion: unexpected version info {fields}')
    elif fields.get(1) != 0:
        sys.exit(f'{method}: error number {fields.get(1)}')
    if method == 'getUsers':
        print(fields.get(3, 0))
PYTHON
}

# Runs the commands in turn COUNT times each, standard output to a file, and
# sets for the i-th command (from 0) wall[i] and median[i] (mean and median
# wall time), cpu[i] (median user + system time), all in milliseconds, rss[i]
# (largest peak resident memory, kB) and faults[i] (median minor page
# faults). Each runs under GNU time, which
# reads the peak memory of the command alone (a child of python would
# inherit python's).
# Usage: measure_in_turn COUNT COMMAND_0... -- COMMAND_1... [-- COMMAND_2...]
measure_in_turn() {
  local figures
  figures="$(python3 - "$work" "$@" <<'PYTHON'
import os, statistics, subprocess, sys, time
work, count, args = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
commands = [[]]
for arg in args:
    if arg == '--':
        commands.append([])
    else:
        commands[-1].append(arg)
walls, cpus, rss = [[] for _ in commands], [[] for _ in commands], [0 for _ in commands]
faults = [[] for _ in commands]
for _ in range(count):
    for key, command in enumerate(commands):
        with open(f'{work}/out.{key}', 'wb') as out:
            start = time.perf_counter()
            child = subprocess.Popen(['/usr/bin/time', '-f', '%M %R', '-o', f'{work}/rss', *command],
                                     stdout=out)
            _, status, usage = os.wait4(child.pid, 0)
            walls[key].append((time.perf_counter() - start) * 1000)
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f'{command[0]} ended with status {code}')
        cpus[key].append((usage.ru_utime + usage.ru_stime) * 1000)
        peak, minor = open(f'{work}/rss').read().split()[-2:]
        rss[key] = max(rss[key], int(peak))
        faults[key].append(int(minor))
for key in range(len(commands)):
    print(f'{statistics.mean(walls[key]):.2f} {statistics.median(walls[key]):.2f} '
          f'{statistics.median(cpus[key]):.2f} {rss[key]} {statistics.median(faults[key]):.0f}')
PYTHON
)"
  wall=() median=() cpu=() rss=() faults=()
  local w m c r f
  while read -r w m c r f; do
    wall+=("$w") median+=("$m") cpu+=("$c") rss+=("$r") faults+=("$f")
  done <<<"$figures"
}


# Starts prepared_reply_sender answering with the replies curl got last for
# METHOD... (in that order) and sets sender_url.
start_sender() {
  local files=() method
  for method in "$@"; do
    cp "$work/check.$method" "$work/prepared.$method"
    files+=("$work/prepared.$method")
  done
  rm -f "$work/sender.out"
  "$bin/prepared_reply_sender" "$work/server-chain.pem" "$work/server-key.pem" "${files[@]}" \
    >"$work/sender.out" 2>&1 &
  sender=$!
  for _ in $(seq 100); do grep -q '^port:' "$work/sender.out" 2>/dev/null && break; sleep 0.1; done
  local sender_port
  sender_port="$(sed -n 's/^port: //p' "$work/sender.out")"
  [[ -n "$sender_port" ]] || { cat "$work/sender.out" >&2; exit 1; }
  sender_url="https://localhost:$sender_port/thrift/cli/v1/binary"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN {print (v <= limit ? "met" : "MISSED")}'; }
# report NAME INDEX
report() {
  printf '    %-24s wall %8s ms (median %8s), CPU median %8s ms, peak RSS %7d kB, %6s faults\n' \
    "$1" "${wall[$2]}" "${median[$2]}" "${cpu[$2]}" "${rss[$2]}" "${faults[$2]}"
}
# target TEXT VALUE LIMIT [CPU]: one line "TEXT VALUE (target <= LIMIT:
# met)", with the ratio of the CPU times CPU if given
target() { echo "    $1 $2 (target <= $3: $(verdict "$2" "$3"))${4:+; CPU time $4}"; }
# ratios I J: the ratio of the median wall times and of the CPU times of the
# commands I and J
wall_ratio() { ratio "${median[$1]}" "${median[$2]}"; }
cpu_ratio() { ratio "${cpu[$1]}" "${cpu[$2]}"; }

# The prefix that runs a client under the huge page setting SETTING.
clients_under() { [[ "$1" == without ]] && echo "$bin/without_huge_pages" || true; }
setting_name() {
  if [[ "$1" == without ]]; then
    echo "huge pages unavailable to the clients (PR_SET_THP_DISABLE)"
  else
    echo "transparent huge pages as the kernel has them: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo none)"
  fi
}

# (a) one user in the detailed view, and the version, under SETTING.
compare_single() {
  local run=($(clients_under "$1")) commands names
  set_curl_command "$server_url" "$work/loop" getVersion getUser
  commands=("${run[@]}" "$bin/VTRXuserList" -u "$user_name" -- "${run[@]}" "$bin/VTRXuserList" --version)
  names=("VTRXuserList -u" "VTRXuserList --version")
  if [[ -n "$before_bin" ]]; then
    commands+=(-- "${run[@]}" "$before_bin/VTRXuserList" -u "$user_name" --
               "${run[@]}" "$before_bin/VTRXuserList" --version)
    names+=("before: -u" "before: --version")
  fi
  commands+=(-- "${run[@]}" "${curl_command[@]}")
  names+=("curl")
  measure_in_turn "$runs" "${commands[@]}"
  echo "(a) VTRXuserList -u $user_name and --version, $runs runs each, curl (getVersion +"
  echo "    getUser, one connection) beside them"
  local i
  for i in "${!names[@]}"; do report "${names[$i]}" "$i"; done
  if [[ -n "$before_bin" ]]; then
    target "-u against before: median" "$(wall_ratio 0 2)" 1.05 "$(cpu_ratio 0 2)"
    target "--version against before: median" "$(wall_ratio 1 3)" 1.05 "$(cpu_ratio 1 3)"
  fi
  echo "    -u against curl: median $(wall_ratio 0 $((${#names[@]} - 1)))"
}

# (b) or (b'): COUNT users as CSV under SETTING, RUN_COUNT runs.
# Usage: compare_listing LABEL COUNT RUN_COUNT SETTING
compare_listing() {
  local label="$1" count="$2" run_count="$3" run=($(clients_under "$4")) commands names
  commands=("${run[@]}" "$bin/VTRXuserList" -U -c)
  names=("VTRXuserList -U -c")
  if [[ -n "$before_bin" ]]; then
    commands+=(-- "${run[@]}" "$before_bin/VTRXuserList" -U -c)
    names+=("before: -U -c")
  fi
  set_curl_command "$server_url" "$work/loop" getVersion getUsers
  commands+=(-- "${run[@]}" "${curl_command[@]}")
  local curl_at=${#names[@]}
  names+=("curl")
  set_curl_command "$sender_url" "$work/loop" getVersion getUsers
  commands+=(-- "${run[@]}" "${curl_command[@]}")
  names+=("curl on the sender")
  commands+=(-- "${run[@]}" "$bin/plain_userlist_client" localhost "$port" "$session" "$cafile")
  names+=("plain_userlist_client")
  measure_in_turn "$run_count" "${commands[@]}"
  echo "$label VTRXuserList -U -c, $count users, $run_count runs each: against curl (getVersion +"
  echo "     getUsers, one connection) and plain_userlist_client"
  echo "    getUsers reply $list_reply bytes; CSV output $(stat -c %s "$work/users.csv") bytes"
  local i
  for i in "${!names[@]}"; do report "${names[$i]}" "$i"; done
  target "curl on the server / on prepared_reply_sender: median" \
    "$(wall_ratio $curl_at $((curl_at + 1)))" 1.20 "$(cpu_ratio $curl_at $((curl_at + 1)))"
  target "VTRXuserList / curl: median" "$(wall_ratio 0 $curl_at)" 2.50 "$(cpu_ratio 0 $curl_at)"
  if [[ "$label" == "(b)" ]]; then
    target "VTRXuserList / plain client: median" "$(wall_ratio 0 $((curl_at + 2)))" 0.999 \
      "$(cpu_ratio 0 $((curl_at + 2)))"
  else
    echo "    VTRXuserList / plain client: median $(wall_ratio 0 $((curl_at + 2)))," \
      "CPU time $(cpu_ratio 0 $((curl_at + 2)))"
  fi
  target "VTRXuserList peak RSS / reply size:" \
    "$(awk -v r="${rss[0]}" -v b="$list_reply" 'BEGIN {printf "%.2f", r * 1024 / b}')" 4.00
  if [[ -n "$before_bin" ]]; then
    echo "    against before: median $(wall_ratio 0 1), CPU time $(cpu_ratio 0 1)," \
      "peak RSS $(ratio "${rss[0]}" "${rss[1]}")"
  fi
}

# Checks the replies and the listings of COUNT users, starts the sender.
prepare_listing() {
  local count="$1" listed
  listed="$(check_curl_replies getVersion getUsers)"
  list_reply="$(stat -c %s "$work/check.getUsers")"
  [[ "$listed" == "$count" ]] || { echo "curl: getUsers listed $listed users" >&2; exit 1; }
  "$bin/VTRXuserList" -U -c >"$work/users.csv"
  [[ "$(wc -l <"$work/users.csv")" == "$count" ]] ||
    { echo "VTRXuserList -U -c did not list $count users" >&2; exit 1; }
  "$bin/plain_userlist_client" localhost "$port" "$session" "$cafile" >"$work/plain.csv"
  cmp -s "$work/users.csv" "$work/plain.csv" ||
    { echo "plain_userlist_client printed other rows than VTRXuserList" >&2; exit 1; }
  if [[ -n "$before_bin" ]]; then
    "$before_bin/VTRXuserList" -U -c | cmp -s "$work/users.csv" - ||
      { echo "the earlier VTRXuserList printed other rows" >&2; exit 1; }
  fi
  start_sender getVersion getUsers
  url="$sender_url" check_curl_replies getVersion getUsers >/dev/null
  cmp -s "$work/check.getUsers" "$work/prepared.getUsers" ||
    { echo "prepared_reply_sender sent other bytes" >&2; exit 1; }
}

echo "VTRXuserList benchmark: $bin${before_bin:+ (before: $before_bin)}"
echo "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
start_server "$users"
echo "server on port $port with $users users, answering from prepared replies"
check_curl_replies getVersion getUser >/dev/null
"$bin/VTRXuserList" -u "$user_name" | grep -q "^Username:    $user_name\$" ||
  { echo "VTRXuserList -u $user_name did not show the user" >&2; exit 1; }
prepare_listing "$users"
for setting in $huge_page_settings; do
  echo
  echo "== $(setting_name "$setting"); load average $(cut -d' ' -f1-3 /proc/loadavg)"
  compare_single "$setting"
  compare_listing "(b)" "$users" "$bulk_runs" "$setting"
done

if ((big_users > 0)); then
  echo
  start_server "$big_users"
  echo "server on port $port with $big_users users, answering from prepared replies"
  prepare_listing "$big_users"
  for setting in $huge_page_settings; do
    echo
    echo "== $(setting_name "$setting"); load average $(cut -d' ' -f1-3 /proc/loadavg)"
    compare_listing "(b')" "$big_users" "$big_runs" "$setting"
  done
fi
