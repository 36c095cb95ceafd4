#!/usr/bin/env bash
# Benchmark of VTRXuserList against curl, on loopback against VTRXtestServer.
# Run by hand; no build or test step runs it.
#
# Usage: bench/userlist_bench.sh [BIN_DIR]
#   BIN_DIR       folder with VTRXuserList and VTRXtestServer (default: build/bin)
#   RUNS=50       runs of each command for the single user comparison
#   BULK_RUNS=10  runs of each command for the whole user list
#   USERS=100000  users in the server's database
#
# (a) `VTRXuserList -u NAME` against curl sending the same two POST requests
#     (getVersion, then getUser) over one TLS connection.
#     Target: no slower than curl.
# (b) `VTRXuserList -U -c` against curl fetching the same reply (getVersion,
#     then getUsers) over one TLS connection.
#     Targets: at most 1.5 times curl's time; peak resident memory at most
#     twice the getUsers reply plus 15 MB.
# For each command: mean (and median) wall time, mean CPU time (user +
# system, which a busy machine disturbs less) and peak resident memory. The
# two commands of a comparison run in turn, so a change of load falls on both
# alike. Needs bash, python3, curl and GNU time (/usr/bin/time, Debian
# package time).
set -euo pipefail
export LC_ALL=C

[[ -x /usr/bin/time ]] || { echo "needs GNU time: apt-get install time" >&2; exit 1; }
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "${1:-$root/build/bin}" && pwd)"
runs="${RUNS:-50}"
bulk_runs="${BULK_RUNS:-10}"
users="${USERS:-100000}"
user_name=user000001
session=benchsession

work="$(mktemp -d)"
"$bin/VTRXtestServer" --port 0 --cert-dir "$work" --session "$session" --users "$users" \
  --empty >"$work/server.out" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 600); do grep -q '^cafile:' "$work/server.out" && break; sleep 0.1; done
port="$(sed -n 's/^port: //p' "$work/server.out")"
cafile="$(sed -n 's/^cafile: //p' "$work/server.out")"
[[ -n "$port" && -n "$cafile" ]] || { cat "$work/server.out" >&2; exit 1; }
url="https://localhost:$port/thrift/cli/v1/binary"
export VTRX_CAFILE="$cafile"
VTRX_TOKEN="$(printf 'localhost:%s:%s' "$port" "$session" | base64 -w0)"
export VTRX_TOKEN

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

# Runs two commands in turn COUNT times each, standard output to a file, and
# sets for each (_a, _b): wall_ and median_ (mean and median wall time),
# cpu_ (mean user + system time), all in milliseconds, and rss_ (largest
# peak resident memory, kB). Each runs under GNU time, which reads the peak
# memory of the command alone (a child of python would inherit python's).
# Usage: measure_in_turn COUNT COMMAND_A... -- COMMAND_B...
measure_in_turn() {
  local figures
  figures="$(python3 - "$work" "$@" <<'PYTHON'
import os, statistics, subprocess, sys, time
work, count, args = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
split = args.index('--')
commands = {'a': args[:split], 'b': args[split + 1:]}
walls, cpus, rss = {'a': [], 'b': []}, {'a': [], 'b': []}, {'a': 0, 'b': 0}
for _ in range(count):
    for key, command in commands.items():
        with open(f'{work}/out.{key}', 'wb') as out:
            start = time.perf_counter()
            child = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', f'{work}/rss', *command],
                                     stdout=out)
            _, status, usage = os.wait4(child.pid, 0)
            walls[key].append((time.perf_counter() - start) * 1000)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            sys.exit(f'{command[0]} ended with status {child.returncode}')
        cpus[key].append((usage.ru_utime + usage.ru_stime) * 1000)
        rss[key] = max(rss[key], int(open(f'{work}/rss').read().split()[-1]))
print(' '.join(f'{statistics.mean(walls[key]):.2f} {statistics.median(walls[key]):.2f} '
               f'{statistics.mean(cpus[key]):.2f} {rss[key]}' for key in 'ab'))
PYTHON
)"
  read -r wall_a median_a cpu_a rss_a wall_b median_b cpu_b rss_b <<<"$figures"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN {print (v <= limit ? "met" : "MISSED")}'; }
report() {
  printf '    %-13s wall %8s ms (median %8s), CPU %8s ms, peak RSS %6d kB\n' "$@"
}

echo "VTRXuserList benchmark: $bin"
echo "server on port $port with $users users; $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# (a) one user in the detailed view
check_curl_replies getVersion getUser >/dev/null
"$bin/VTRXuserList" -u "$user_name" | grep -q "^Username:    $user_name\$" ||
  { echo "VTRXuserList -u $user_name did not show the user" >&2; exit 1; }
set_curl_command "$work/loop" getVersion getUser
measure_in_turn "$runs" "$bin/VTRXuserList" -u "$user_name" -- "${curl_command[@]}"
echo "(a) VTRXuserList -u $user_name against curl (getVersion + getUser, one connection), $runs runs each"
report VTRXuserList "$wall_a" "$median_a" "$cpu_a" "$rss_a"
report curl "$wall_b" "$median_b" "$cpu_b" "$rss_b"
a_ratio="$(ratio "$wall_a" "$wall_b")"
echo "    ratio: wall $a_ratio (target <= 1.00: $(verdict "$a_ratio" 1.00)), CPU $(ratio "$cpu_a" "$cpu_b")"
echo

# (b) all users as CSV
listed="$(check_curl_replies getVersion getUsers)"
reply_bytes="$(stat -c %s "$work/check.getUsers")"
[[ "$listed" == "$users" ]] || { echo "curl: getUsers listed $listed users" >&2; exit 1; }
"$bin/VTRXuserList" -U -c >"$work/users.csv"
[[ "$(wc -l <"$work/users.csv")" == "$users" ]] ||
  { echo "VTRXuserList -U -c did not list $users users" >&2; exit 1; }
set_curl_command "$work/loop" getVersion getUsers
measure_in_turn "$bulk_runs" "$bin/VTRXuserList" -U -c -- "${curl_command[@]}"
rss_limit="$(awk -v r="$reply_bytes" 'BEGIN {printf "%d", (2 * r + 15 * 1024 * 1024) / 1024}')"
echo "(b) VTRXuserList -U -c against curl (getVersion + getUsers, one connection), $users users, $bulk_runs runs each"
echo "    getUsers reply $reply_bytes bytes; CSV output $(stat -c %s "$work/users.csv") bytes"
report VTRXuserList "$wall_a" "$median_a" "$cpu_a" "$rss_a"
report curl "$wall_b" "$median_b" "$cpu_b" "$rss_b"
b_ratio="$(ratio "$wall_a" "$wall_b")"
echo "    ratio: wall $b_ratio (target <= 1.50: $(verdict "$b_ratio" 1.50)), CPU $(ratio "$cpu_a" "$cpu_b")"
echo "    peak RSS $rss_a kB, limit $rss_limit kB (2 x reply + 15 MB): $(verdict "$rss_a" "$rss_limit")"
