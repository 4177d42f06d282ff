# Sourced by the scripts that drive the programs under Xvfb.
#
# xdotool's search ends with an X error (BadWindow) when a window it is looking at goes away
# meanwhile, a closing menu or box say, whether or not that window is the one searched for. The
# search is tried again until one is found or the time is up.
#
# xsearch SECONDS ARGS...: prints the windows `xdotool search ARGS` finds, as soon as it finds
# one; fails after SECONDS without one.
#
# await_for SECONDS COMMAND [ARG ...]: runs COMMAND until it succeeds, for at most SECONDS.
# The scripts wait on conditions only; each bound is far above what a loaded machine running
# a sanitizer build takes, so that only a step that never happens ends a run.
#
# A command whose failure ends the run (the scripts run under `set -e`) names itself, its file
# and its line on the way out, also inside a function (not from a command substitution's shell,
# whose failure the script's own command then reports).
set -o errtrace
trap 'kel_status=$?; [[ $BASHPID == "$$" ]] && echo "${BASH_SOURCE[0]##*/}: line $LINENO: \"$BASH_COMMAND\" failed with status $kel_status" >&2' ERR
xsearch() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds)) found
    while :; do
        if found=$(xdotool search "$@" 2>/dev/null) && [[ -n $found ]]; then
            printf '%s\n' "$found"
            return 0
        fi
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

await_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}
