#!/usr/bin/env bash
# docs/api.md is exactly what `qorhost api --markdown` writes from the modules beside qorhost.
#   api_reference_test.sh QORHOST DOCS/API.MD
set -euo pipefail
qorhost=$1 committed=$2
generated=$(mktemp)
trap 'rm -f "$generated"' EXIT
# The modules beside this qorhost, whatever the caller's environment names.
env -u QORHOST_MODULES "$qorhost" api --markdown -o "$generated"
if ! diff -u "$committed" "$generated"; then
  echo "docs/api.md differs from what qorhost api --markdown writes (the diff above, from the" \
       "committed file to the generated one): run scripts/api-doc and commit docs/api.md" >&2
  exit 1
fi
