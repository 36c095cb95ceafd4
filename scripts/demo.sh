#!/usr/bin/env bash
# Builds the nine programs and the test server (not the tests), starts the
# test server on loopback and walks through a session: log on for a token,
# list, add a user to a group, lock it, delete it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" programs VTRXtestServer
bin="$root/build/bin"

work="$(mktemp -d)"
"$bin/VTRXtestServer" --cert-dir "$work" --admin 'DEMO\admin:demo-secret' >"$work/server.out" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q '^cafile:' "$work/server.out" && break; sleep 0.1; done
port="$(sed -n 's/^port: //p' "$work/server.out")"
cafile="$(sed -n 's/^cafile: //p' "$work/server.out")"
echo "Test server on https://localhost:$port, certificate authority $cafile"

# Shows a command quoted for the shell, so that it can be pasted, and runs it.
step() {
  local shown=("${@#"$bin/"}")
  printf '\n$'
  printf ' %q' "${shown[@]}"
  printf '\n'
  "$@"
}

# The CA file for every program, VTRXgetToken included.
printf '\n$ export VTRX_CAFILE=%q\n' "$cafile"
export VTRX_CAFILE="$cafile"
step "$bin/VTRXgetToken" -o "$port" localhost 'DEMO\admin' demo-secret
# The token line that stops at a failed log-on ("export X=$(...)" would hide
# it), in the form safe to paste at a prompt (where "|| exit 1" would close
# the terminal).
printf '\n$ VTRX_TOKEN=$(VTRXgetToken -t'
printf ' %q' -o "$port" localhost 'DEMO\admin' demo-secret
printf ') && export VTRX_TOKEN\n'
VTRX_TOKEN=$("$bin/VTRXgetToken" -t -o "$port" localhost 'DEMO\admin' demo-secret) || exit 1
export VTRX_TOKEN

step "$bin/VTRXuserList" -U
step "$bin/VTRXuserList" -G -d
step "$bin/VTRXaddGroup" -g demo-group -d "Demonstration group"
step "$bin/VTRXaddUser" jane 'first secret' -d "Demonstration user"
step "$bin/VTRXgpasswd" -a -u jane -g demo-group
step "$bin/VTRXusermod" -L -u jane
step "$bin/VTRXuserList" -u jane -d
step "$bin/VTRXdelUser" jane
step "$bin/VTRXuserList" -U -c
