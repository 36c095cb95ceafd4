#!/usr/bin/env bash
# CPU time of loading a trust bundle of distinct certificates just under the
# 16 MB bound, against loading the system's trust store (Debian's bundle,
# about 145 certificates), in one run; then the CPU time of hostile files
# within the bound, each against the floor, by this build and, when given,
# an earlier one side by side. Run by hand; no build or test step runs it.
#
# Usage: bench/trust_load_bench.sh [BIN_DIR [BEFORE_BIN_DIR]]
#   BIN_DIR             folder with VTRXuserList (default: build/bin)
#   BEFORE_BIN_DIR      an earlier build's folder, measured beside it
#   BUNDLE_BYTES=15990000  the most bytes of the big bundle and of each
#                       hostile file
#   RUNS=5              runs of each command; the median CPU time is shown
#                       (the floor and the system store run 10 times as often)
#   HOSTILE_RUNS=1      runs of each command on a hostile file
#
# Each command is `VTRXuserList -u user000001` with a token for 127.0.0.1
# port 1, where nothing listens: the program loads its trusted certificates,
# then its connection is refused at once, so that a run is the start-up,
# the load and a refused connect, with no server and no TLS. The commands:
#   floor   --insecure: nothing loaded
#   system  SSL_CERT_FILE naming Debian's bundle
#   big     --cafile naming the big bundle
# The big bundle's certificates are one EC certificate made by openssl,
# copied with a numbered subject and serial (the same length each), so that
# no two are alike; their signatures are not checked when they are loaded.
# Shown: bytes and certificates of each file, median CPU time (user +
# system) of each command, and the ratios of the load's CPU time (each less
# the floor) per byte and per certificate, big against system: about 1 when
# the load costs what its certificates cost, and far above 1 when it grows
# faster. Most of a load is OpenSSL decoding each certificate's public key,
# a cost per certificate: the big bundle's certificates are smaller than
# the system's, so its cost per byte is higher.
#
# The hostile files, each just under the bound, each loaded or refused:
#   keys           Ed25519 private-key blocks, then the big bundle's first
#                  certificate
#   p224           one certificate whose key is a P-224 point with explicit
#                  parameters, written compressed, copied
#   keys-unended, p224-unended   the same without their last END line
#   big-damaged    the big bundle with a base64 line of its last
#                  certificate lost
# For each: the outcome (loaded, or the start of the refusal's reason) and
# the median CPU time, and its ratio to the floor, for each build.
# Needs bash, python3, openssl and the ca-certificates package.
set -euo pipefail
export LC_ALL=C
unset VTRX_CAFILE VTRX_TOKEN SSL_CERT_FILE SSL_CERT_DIR

root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "${1:-$root/build/bin}" && pwd)"
before_bin=""
[[ -z "${2:-}" ]] || before_bin="$(cd "$2" && pwd)"
bundle_bytes="${BUNDLE_BYTES:-15990000}"
runs="${RUNS:-5}"
hostile_runs="${HOSTILE_RUNS:-1}"
system_bundle=/etc/ssl/certs/ca-certificates.crt
[[ -x "$bin/VTRXuserList" ]] || { echo "missing $bin/VTRXuserList: build first" >&2; exit 1; }
[[ -f "$system_bundle" ]] ||
  { echo "needs $system_bundle: apt-get install ca-certificates" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One certificate whose subject and serial hold a 9-digit number to vary.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
  -subj "/CN=bench CA 000000000" -set_serial 0x7e000000000000000000000000000000 \
  -keyout "$work/key.pem" -outform der -out "$work/template.der" 2>/dev/null
python3 - "$work/template.der" "$work/big.pem" "$bundle_bytes" <<'EOF'
import base64, sys, textwrap
template = open(sys.argv[1], "rb").read()
subject = b"bench CA 000000000"
serial = bytes.fromhex("7e000000000000000000000000000000")
# The subject is the issuer too: both are numbered alike.
assert template.count(subject) == 2 and template.count(serial) == 1
limit = int(sys.argv[3])
with open(sys.argv[2], "w") as out:
    written = 0
    for n in range(10**9):
        der = template.replace(subject, b"bench CA %09d" % n).replace(
            serial, serial[:-4] + n.to_bytes(4, "big"))
        pem = ("-----BEGIN CERTIFICATE-----\n" +
               "\n".join(textwrap.wrap(base64.b64encode(der).decode(), 64)) +
               "\n-----END CERTIFICATE-----\n")
        if written + len(pem) > limit:
            break
        out.write(pem)
        written += len(pem)
EOF

token="$(printf '127.0.0.1:1:benchsession' | base64 -w0)"

# The median CPU time in seconds (user + system, from the kernel's resource
# usage, in microseconds) of RUNS runs of COMMAND..., each of which must end
# with the refused connection's line (after the warning of --insecure).
# Usage: cpu_seconds COMMAND...
cpu_seconds() {
  VTRX_TOKEN="$token" python3 - "$runs" "$@" <<'EOF'
import resource, statistics, subprocess, sys
runs, command = int(sys.argv[1]), sys.argv[2:]
times = []
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if b"\nconnection to server '127.0.0.1:1' failed!" not in b"\n" + done.stderr and (
            b"cannot load trusted certificates: " not in done.stderr):
        sys.exit("unexpected output of %s: %r" % (" ".join(command), done.stderr[:300]))
    times.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
reason = done.stderr.partition(b"cannot load trusted certificates: ")[2]
outcome = reason.decode(errors="replace").strip()[:70] if reason else "loaded"
print("%.4f %s" % (statistics.median(times), outcome))
EOF
}

describe() { printf '%s bytes, %s certificates' "$(stat -c %s "$1")" "$(grep -c 'BEGIN CERTIFICATE' "$1")"; }

echo "Trust store load, median CPU time (user + system) of $runs runs each"
echo "system: $system_bundle: $(describe "$system_bundle")"
echo "big:    $(describe "$work/big.pem")"
big="$(cpu_seconds "$bin/VTRXuserList" --cafile "$work/big.pem" -u user000001)"
big="${big%% *}"
runs=$((runs * 10))
floor="$(cpu_seconds "$bin/VTRXuserList" --insecure -u user000001)"
floor="${floor%% *}"
system="$(SSL_CERT_FILE="$system_bundle" cpu_seconds "$bin/VTRXuserList" -u user000001)"
system="${system%% *}"
printf '%-8s %8s s\n' floor "$floor" system "$system" big "$big"
awk -v floor="$floor" -v small="$system" -v big="$big" \
  -v system_bytes="$(stat -c %s "$system_bundle")" -v big_bytes="$(stat -c %s "$work/big.pem")" \
  -v system_certificates="$(grep -c 'BEGIN CERTIFICATE' "$system_bundle")" \
  -v big_certificates="$(grep -c 'BEGIN CERTIFICATE' "$work/big.pem")" '
  BEGIN {
    printf "big / system, CPU time:                      %.1f\n", big / small
    printf "big / system, bytes:                         %.1f\n", big_bytes / system_bytes
    printf "big / system, certificates:                  %.1f\n", big_certificates / system_certificates
    load_system = small - floor; load_big = big - floor
    if (load_system <= 0.0001) load_system = 0.0001
    per_byte = (load_big / big_bytes) / (load_system / system_bytes)
    per_certificate = (load_big / big_certificates) / (load_system / system_certificates)
    printf "load CPU time per byte, big / system:        %.2f\n", per_byte
    printf "load CPU time per certificate, big / system: %.2f (target: at most 2)\n", per_certificate
    print (per_certificate <= 2 ? "target met" : "target NOT met")
  }'

# The hostile files.
openssl genpkey -algorithm ed25519 -out "$work/ed25519.pem" 2>/dev/null
openssl ecparam -name secp224r1 -genkey -param_enc explicit -conv_form compressed \
  -out "$work/p224-key.pem" 2>/dev/null
openssl ec -in "$work/p224-key.pem" -param_enc explicit -conv_form compressed -pubout \
  -out "$work/p224-public.pem" 2>/dev/null
openssl req -new -key "$work/p224-key.pem" -subj "/CN=bench P-224" -out "$work/p224.csr" 2>/dev/null
openssl x509 -req -in "$work/p224.csr" -signkey "$work/p224-key.pem" \
  -force_pubkey "$work/p224-public.pem" -days 1 -out "$work/p224-one.pem" 2>/dev/null
python3 - "$work" "$bundle_bytes" <<'EOF'
import sys
work, limit = sys.argv[1], int(sys.argv[2])
def text(name):
    return open("%s/%s" % (work, name)).read()
def fill(block, tail=""):
    return block * ((limit - len(tail)) // len(block)) + tail
big = text("big.pem")
end = "-----END CERTIFICATE-----\n"
first = big[:big.index(end) + len(end)]
files = {"keys": fill(text("ed25519.pem"), first), "p224": fill(text("p224-one.pem"))}
for name in list(files):
    files[name + "-unended"] = files[name][:files[name].rindex("-----END ")]
# A base64 line of the last certificate lost.
last = big.rindex("-----BEGIN ")
second_line = big.index("\n", big.index("\n", last) + 1) + 1
files["big-damaged"] = big[:second_line] + big[big.index("\n", second_line) + 1:]
for name, content in files.items():
    open("%s/%s.pem" % (work, name), "w").write(content)
EOF

runs="$hostile_runs"
echo
echo "Hostile files, median CPU time (user + system) of $runs run(s) each, and its ratio to" \
  "the floor (median of $((runs * 10)))"
builds=("$bin")
[[ -z "$before_bin" ]] || builds+=("$before_bin")
for build in "${builds[@]}"; do
  echo "$build:"
  runs=$((hostile_runs * 10))
  build_floor="$(cpu_seconds "$build/VTRXuserList" --insecure -u user000001)"
  build_floor="${build_floor%% *}"
  runs="$hostile_runs"
  printf '  %-12s %8s s\n' floor "$build_floor"
  for name in keys p224 keys-unended p224-unended big-damaged; do
    measured="$(cpu_seconds "$build/VTRXuserList" --cafile "$work/$name.pem" -u user000001)"
    seconds="${measured%% *}"
    printf '  %-12s %8s s  %7.1f x floor  %s\n' "$name" "$seconds" \
      "$(awk -v s="$seconds" -v f="$build_floor" 'BEGIN { print s / (f > 0.0001 ? f : 0.0001) }')" \
      "${measured#* }"
  done
done
