# shellcheck shell=bash
# What the scripts share. Sourced, not run.

# Polls `$@` ten times a second for up to `$1` tenths of a second.
eventually() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" > /dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# Ends the processes this shell started in the background.
stop_jobs() {
  jobs -p | xargs -r kill 2> /dev/null || true
  wait 2> /dev/null || true
}

# At a script's end (trap cleanup EXIT): the processes it started in the background ended, and
# its folder of files, $work, removed.
cleanup() {
  stop_jobs
  rm -rf "${work:?}"
}
