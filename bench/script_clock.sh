#!/usr/bin/env bash
# Long waits of a script beside a launch that only quits, alternately; prints the medians and their
# ratios. `wait 18000` steps through five hours of the device's timers and ten update checks, the
# version service on loopback answering at once; `wait 1e9` is refused once its walk has fired as
# many timers as one wait fires one by one. Both should cost a launch and a few seconds at most:
# a step of the clock wakes only the loops and threads it concerns.
set -euo pipefail
source "$(dirname "$0")/compare.bash"
build="$1"
app="$build/app/tandrel"
site_tool="$(cd "$(dirname "$0")/.." && pwd)/tests/e2e/tools/fixture_site.py"
[ -x "$app" ] || { echo "script_clock: $app is not built"; exit 0; }
work="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-bench-XXXXXX")"
server=""
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/device/var/mobile" "$work/device/tmp" "$work/device/Applications" "$work/site/Tandrel/track"
printf '{"version":{"number":"0.1","install_url":"cydia://package/org.harborstack.tandrel?v=0.1"}}' > "$work/site/Tandrel/track/release"
exec 3< <(exec python3 "$site_tool" "$work")
server=$!
read -r port <&3 || { echo "script_clock: the fixture site did not start"; exit 1; }
# Nothing leaves the machine: the analytics host is a port where nothing listens.
export TANDREL_MAKER_SITE="http://127.0.0.1:$port" TANDREL_VUDERU_HOST="127.0.0.1:9" TANDREL_PROBE_URL="http://127.0.0.1:9/"
printf 'tap Skip\n' > "$work/welcome"
"$app" --device "$work/device" --script "$work/welcome" > /dev/null 2>&1 || true
printf 'quit\n' > "$work/quit"
printf 'wait 18000\n' > "$work/long"
printf 'wait 1e9\n' > "$work/refused"

peer=("$app" --device "$work/device" --script "$work/quit")
ours=("$app" --device "$work/device" --script "$work/long")
bench_check_ours() { grep -q '^> wait 18000$' "$work/.bench/out.ours" || { echo "script_clock: the wait did not run"; exit 1; }; }
echo "wait 18000 (ten update checks):"
bench_compare "wait 18000" "quit at once" "a few seconds at most"

# The refused wait ends with status 1; it runs through a shell that expects that.
ours=(bash -c '"$0" --device "$1" --script "$2" > "$3" 2>&1; [ $? -eq 1 ] && grep -qF "wait in shorter steps" "$3"' \
    "$app" "$work/device" "$work/refused" "$work/refused.out")
bench_check_ours() { :; }
echo "wait 1e9 (refused after its walk's steps):"
bench_compare "wait 1e9" "quit at once" "a few seconds at most"
