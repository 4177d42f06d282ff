# Sourced by kelstage's Xvfb scripts, after testsupport/scripts/xsearch.sh.
# fail MESSAGE: prints it and ends the script with 1.
fail() {
    echo "$*"
    exit 1
}
# start_kelstage KELSTAGE FILE [ARG ...]: starts kelstage on FILE with the ARGs, ended with the
# script, and sets `pid` and `window` (its window, focused, once the caption names FILE).
start_kelstage() {
    local program=$1 content=$2
    shift 2
    "$program" -f "$content" "$@" &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true' EXIT
    window=$(xsearch 60 --onlyvisible --name "^Kelstage - ${content##*/}\$" | head -1) ||
        fail "no window captioned Kelstage - ${content##*/}"
    xdotool windowfocus --sync "$window"
}
