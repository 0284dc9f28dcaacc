#!/usr/bin/env bash
# qorhost's help and version: what goes to the output and the error output, and the exit status.
#   command_line_test.sh QORHOST VERSION
set -uo pipefail
qorhost=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: qorhost $1: $2" >&2
  echo "--- stdout" >&2 && cat "$scratch/out" >&2
  echo "--- stderr" >&2 && cat "$scratch/err" >&2
  failures=$((failures + 1))
}

# run EXIT ARGS...: runs qorhost, and checks its exit status.
run() {
  local expected=$1
  shift
  args="$*"
  env -u QORHOST_MODULES "$qorhost" "$@" >"$scratch/out" 2>"$scratch/err"
  local status=$?
  [[ $status == "$expected" ]] || fail "$args" "exit status $status, expected $expected"
}
has_out() { grep -qxF -- "$1" "$scratch/out" || fail "$args" "no line \"$1\" in the output"; }
has_out_matching() { grep -qx -- "$1" "$scratch/out" || fail "$args" "no line matching $1"; }
has_err() { grep -qF -- "$1" "$scratch/err" || fail "$args" "no \"$1\" in the error output"; }
no_out() { [[ ! -s $scratch/out ]] || fail "$args" "wrote to the output"; }
no_err() { [[ ! -s $scratch/err ]] || fail "$args" "wrote to the error output"; }

# The whole usage, from either spelling, names every command.
run 0 --help
no_err
cp "$scratch/out" "$scratch/usage"
for synopsis in "usage: qorhost run " "       qorhost check " "       qorhost api " \
                "       qorhost --version " "       qorhost help [COMMAND]"; do
  grep -qF -- "$synopsis" "$scratch/out" || fail --help "no \"$synopsis\""
done
run 0 help
no_err
cmp -s "$scratch/out" "$scratch/usage" || fail help "not the same usage as --help"

# Each command's usage, with a line per option it takes.
while read -r topic options; do
  run 0 help "$topic"
  no_err
  head -n 1 "$scratch/out" | grep -q "^usage: qorhost " || fail "help $topic" "no usage line first"
  for option in $options; do
    grep -q "^  ${option//+/ }  " "$scratch/out" || fail "help $topic" "no line for ${option//+/ }"
  done
done <<'TOPICS'
run --modules+DIR --load+MODULE --check-leaks --displays+LAYOUT
check --modules+DIR --load+MODULE
api --modules+DIR --load+MODULE --markdown -o+FILE,+--output+FILE
version --modules+DIR
help
TOPICS
run 0 help run
cp "$scratch/out" "$scratch/run-help"
run 0 run --help
cmp -s "$scratch/out" "$scratch/run-help" || fail "run --help" "not what help run prints"

# Wrong command lines: the reason and the usage go to the error output, status 2.
while read -r -a line; do
  run 2 "${line[@]}"
  no_out
  has_err "usage: qorhost run"
done <<'WRONG'
help run api
--help run
nosuchcommand
run --nosuchoption x.rbs
--version extra
WRONG
run 2
no_out
has_err "usage: qorhost run"
run 2 help nosuchtopic
no_out
has_err "no help on nosuchtopic"

# The version: qorhost's and the runtime's (the project's), and what each module announced when
# it loaded (0 would be nothing announced).
for spelling in --version version; do
  run 0 "$spelling"
  no_err
  has_out "qorhost $version"
  has_out "runtime $version"
  has_out_matching "libqorcg\.so plug-in version [1-9][0-9]*"
  has_out_matching "libqorcf\.so plug-in version [1-9][0-9]*"
done
# A module that cannot be loaded is reported and fails the command.
run 1 --version --modules "$scratch/none"
has_out "qorhost $version"
has_err "cannot load module $scratch/none/libqorcg.so"

if ((failures)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "qorhost command line: all cases pass"
