# shellcheck shell=bash disable=SC2034  # sets variables for the scripts that source it
# VTRXtestServer for the benchmark scripts, which source this file: one
# server on loopback with numbered users, answering from prepared replies.

test_server=

# Starts BIN_DIR/VTRXtestServer with USERS numbered users and no others, its
# certificates and its output (server.out) in WORK_DIR, accepting SESSION
# without logon, with OPTION... added. Sets test_server (its process id), port,
# cafile (the test CA) and token (the session token for SESSION).
# Usage: start_test_server BIN_DIR WORK_DIR SESSION USERS [OPTION...]
start_test_server() {
  local bin_dir="$1" work_dir="$2" session="$3" users="$4"
  shift 4
  stop_test_server
  rm -f "$work_dir/server.out"
  "$bin_dir/VTRXtestServer" --port 0 --cert-dir "$work_dir" --session "$session" \
    --users "$users" --empty --prepared-replies "$@" >"$work_dir/server.out" 2>&1 &
  test_server=$!
  for _ in $(seq 1200); do
    grep -q '^cafile:' "$work_dir/server.out" 2>/dev/null && break
    kill -0 "$test_server" 2>/dev/null || break
    sleep 0.1
  done
  port="$(sed -n 's/^port: //p' "$work_dir/server.out")"
  cafile="$(sed -n 's/^cafile: //p' "$work_dir/server.out")"
  [[ -n "$port" && -n "$cafile" ]] || { cat "$work_dir/server.out" >&2; exit 1; }
  token="$(printf 'localhost:%s:%s' "$port" "$session" | base64 -w0)"
}

stop_test_server() {
  if [[ -n "$test_server" ]]; then
    kill "$test_server" 2>/dev/null || true
    wait "$test_server" 2>/dev/null || true
  fi
  test_server=
}
