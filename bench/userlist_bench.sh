#!/usr/bin/env bash
# Benchmark of VTRXuserList against curl and a plain Thrift client, on
# loopback against VTRXtestServer answering from prepared bytes. Run by hand;
# no build or test step runs it.
#
# Usage: bench/userlist_bench.sh [BIN_DIR]
#   BIN_DIR          folder with VTRXuserList, VTRXtestServer and
#                    plain_userlist_client (default: build/bin)
#   RUNS=50          runs of each command for the single user comparison
#   BULK_RUNS=10     runs of each command for the list of USERS users
#   BIG_RUNS=3       runs of each command for the list of BIG_USERS users
#   USERS=100000     users for (a) and (b)
#   BIG_USERS=1000000  users for (b'); 0 leaves (b') out
#
# (a)  `VTRXuserList -u NAME` against curl sending the same two POST requests
#      (getVersion, then getUser) over one TLS connection.
#      Target: no slower than curl.
# (b)  `VTRXuserList -U -c` against curl fetching the same replies (getVersion,
#      then getUsers) over one TLS connection, and against plain_userlist_client
#      (the generated client on TBinaryProtocol over THttpClient, printing the
#      same CSV). Targets: at most 2.5 times curl's time; faster than the plain
#      client; peak resident memory at most 4 times the getUsers reply.
# (b') The same with BIG_USERS users. Target: time and peak memory of
#      VTRXuserList grow at most 11 times over (b).
# The server is started with --prepared-replies, so it answers each repeated
# request from the bytes of its first reply and the figures measure the
# clients. For each command: mean (and median) wall time, mean CPU time (user
# + system, which a busy machine disturbs less) and peak resident memory. The
# commands of a comparison run in turn, so a change of load falls on all
# alike. Needs bash, python3, curl and GNU time (/usr/bin/time).
set -euo pipefail
export LC_ALL=C

[[ -x /usr/bin/time ]] || { echo "needs GNU time: apt-get install time" >&2; exit 1; }
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "${1:-$root/build/bin}" && pwd)"
runs="${RUNS:-50}"
bulk_runs="${BULK_RUNS:-10}"
big_runs="${BIG_RUNS:-3}"
users="${USERS:-100000}"
big_users="${BIG_USERS:-1000000}"
user_name=user000001
session=benchsession
for program in VTRXuserList VTRXtestServer plain_userlist_client; do
  [[ -x "$bin/$program" ]] || { echo "missing $bin/$program: build first" >&2; exit 1; }
done

work="$(mktemp -d)"
server=
stop_server() {
  if [[ -n "$server" ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT

# Starts the server with COUNT numbered users and sets port, cafile, url and
# the environment the programs read.
start_server() {
  stop_server
  rm -f "$work/server.out"
  "$bin/VTRXtestServer" --port 0 --cert-dir "$work" --session "$session" --users "$1" \
    --empty --prepared-replies >"$work/server.out" 2>&1 &
  server=$!
  for _ in $(seq 1200); do grep -q '^cafile:' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
  port="$(sed -n 's/^port: //p' "$work/server.out")"
  cafile="$(sed -n 's/^cafile: //p' "$work/server.out")"
  [[ -n "$port" && -n "$cafile" ]] || { cat "$work/server.out" >&2; exit 1; }
  url="https://localhost:$port/thrift/cli/v1/binary"
  export VTRX_CAFILE="$cafile"
  VTRX_TOKEN="$(printf 'localhost:%s:%s' "$port" "$session" | base64 -w0)"
  export VTRX_TOKEN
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

# Sets curl_command: one POST per method, all over one connection (--next
# keeps it), each reply to OUT.METHOD, "HTTP-status connections" per request
# on standard output.
set_curl_command() {
  local out="$1" method
  shift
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
  set_curl_command "$out" "$@"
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
# wall time), cpu[i] (mean user + system time), all in milliseconds, and
# rss[i] (largest peak resident memory, kB). Each runs under GNU time, which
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
for _ in range(count):
    for key, command in enumerate(commands):
        with open(f'{work}/out.{key}', 'wb') as out:
            start = time.perf_counter()
            child = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', f'{work}/rss', *command],
                                     stdout=out)
            _, status, usage = os.wait4(child.pid, 0)
            walls[key].append((time.perf_counter() - start) * 1000)
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f'{command[0]} ended with status {code}')
        cpus[key].append((usage.ru_utime + usage.ru_stime) * 1000)
        rss[key] = max(rss[key], int(open(f'{work}/rss').read().split()[-1]))
for key in range(len(commands)):
    print(f'{statistics.mean(walls[key]):.2f} {statistics.median(walls[key]):.2f} '
          f'{statistics.mean(cpus[key]):.2f} {rss[key]}')
PYTHON
)"
  wall=() median=() cpu=() rss=()
  local w m c r
  while read -r w m c r; do
    wall+=("$w") median+=("$m") cpu+=("$c") rss+=("$r")
  done <<<"$figures"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN {print (v <= limit ? "met" : "MISSED")}'; }
# report NAME INDEX
report() {
  printf '    %-22s wall %8s ms (median %8s), CPU %8s ms, peak RSS %7d kB\n' \
    "$1" "${wall[$2]}" "${median[$2]}" "${cpu[$2]}" "${rss[$2]}"
}

# Lists COUNT users three ways over RUN_COUNT runs and prints the figures;
# sets list_wall, list_cpu, list_rss and list_reply (bytes of the reply).
# Usage: compare_listing LABEL COUNT RUN_COUNT
compare_listing() {
  local label="$1" count="$2" run_count="$3" listed
  listed="$(check_curl_replies getVersion getUsers)"
  list_reply="$(stat -c %s "$work/check.getUsers")"
  [[ "$listed" == "$count" ]] || { echo "curl: getUsers listed $listed users" >&2; exit 1; }
  "$bin/VTRXuserList" -U -c >"$work/users.csv"
  [[ "$(wc -l <"$work/users.csv")" == "$count" ]] ||
    { echo "VTRXuserList -U -c did not list $count users" >&2; exit 1; }
  "$bin/plain_userlist_client" localhost "$port" "$session" "$cafile" >"$work/plain.csv"
  cmp -s "$work/users.csv" "$work/plain.csv" ||
    { echo "plain_userlist_client printed other rows than VTRXuserList" >&2; exit 1; }
  set_curl_command "$work/loop" getVersion getUsers
  measure_in_turn "$run_count" "$bin/VTRXuserList" -U -c -- "${curl_command[@]}" -- \
    "$bin/plain_userlist_client" localhost "$port" "$session" "$cafile"
  echo "$label VTRXuserList -U -c, $count users, against curl (getVersion + getUsers, one connection)"
  echo "     and plain_userlist_client, $run_count runs each"
  echo "    getUsers reply $list_reply bytes; CSV output $(stat -c %s "$work/users.csv") bytes"
  report VTRXuserList 0
  report curl 1
  report plain_userlist_client 2
  list_wall="${wall[0]}" list_cpu="${cpu[0]}" list_rss="${rss[0]}"
}

echo "VTRXuserList benchmark: $bin"
echo "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
start_server "$users"
echo "server on port $port with $users users, answering from prepared replies"
echo

# (a) one user in the detailed view
check_curl_replies getVersion getUser >/dev/null
"$bin/VTRXuserList" -u "$user_name" | grep -q "^Username:    $user_name\$" ||
  { echo "VTRXuserList -u $user_name did not show the user" >&2; exit 1; }
set_curl_command "$work/loop" getVersion getUser
measure_in_turn "$runs" "$bin/VTRXuserList" -u "$user_name" -- "${curl_command[@]}"
echo "(a) VTRXuserList -u $user_name against curl (getVersion + getUser, one connection), $runs runs each"
report VTRXuserList 0
report curl 1
a_ratio="$(ratio "${wall[0]}" "${wall[1]}")"
echo "    ratio to curl: wall $a_ratio (target <= 1.00: $(verdict "$a_ratio" 1.00)), CPU $(ratio "${cpu[0]}" "${cpu[1]}")"
echo

# (b) all users as CSV
compare_listing "(b)" "$users" "$bulk_runs"
b_curl="$(ratio "${wall[0]}" "${wall[1]}")"
b_plain="$(ratio "${wall[0]}" "${wall[2]}")"
b_rss="$(awk -v r="${rss[0]}" -v b="$list_reply" 'BEGIN {printf "%.2f", r * 1024 / b}')"
echo "    ratio to curl: wall $b_curl (target <= 2.50: $(verdict "$b_curl" 2.50)), CPU $(ratio "${cpu[0]}" "${cpu[1]}")"
echo "    ratio to plain client: wall $b_plain (target < 1.00: $(verdict "$b_plain" 0.999)), CPU $(ratio "${cpu[0]}" "${cpu[2]}")"
echo "    peak RSS / reply size: $b_rss (target <= 4.00: $(verdict "$b_rss" 4.00))"
echo
b_wall="$list_wall" b_cpu="$list_cpu" b_rss_kb="$list_rss" b_reply="$list_reply"

# (b') ten times as many users
if ((big_users > 0)); then
  start_server "$big_users"
  echo "server on port $port with $big_users users, answering from prepared replies"
  compare_listing "(b')" "$big_users" "$big_runs"
  growth_wall="$(ratio "$list_wall" "$b_wall")"
  growth_rss="$(ratio "$list_rss" "$b_rss_kb")"
  echo "    ratio to curl: wall $(ratio "${wall[0]}" "${wall[1]}"), to plain client: wall $(ratio "${wall[0]}" "${wall[2]}")"
  echo "    peak RSS / reply size: $(awk -v r="$list_rss" -v b="$list_reply" 'BEGIN {printf "%.2f", r * 1024 / b}')"
  echo "    growth over (b) ($(ratio "$list_reply" "$b_reply") times the reply): wall $growth_wall" \
       "(target <= 11: $(verdict "$growth_wall" 11)), CPU $(ratio "$list_cpu" "$b_cpu")," \
       "peak RSS $growth_rss (target <= 11: $(verdict "$growth_rss" 11))"
fi
