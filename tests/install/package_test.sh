#!/usr/bin/env bash
# Checks a built Debian package: its file list (dpkg-deb --contents), its declared dependencies
# (dpkg-deb --field Depends), and that qorhost unpacked from it runs with the modules it carries.
#   package_test.sh PACKAGE.deb
set -euo pipefail
deb=$1
fail() { echo "package_test: $*" >&2; exit 1; }

files=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in ./usr/bin/qorhost ./usr/lib/libqorruntime.so ./usr/lib/libqorplatform.so \
         ./usr/lib/libqorprogram.so ./usr/lib/qorcg/modules/libqorcg.so \
         ./usr/lib/qorcg/modules/libqorcf.so ./usr/include/qorruntime/Runtime.h \
         ./usr/include/qorruntime/Program.h ./usr/lib/cmake/QorRuntime/QorRuntimeConfig.cmake \
         ./usr/lib/pkgconfig/qorruntime.pc ./usr/share/doc/qorcg/README.md \
         ./usr/share/doc/qorcg/docs/api.md ./usr/share/doc/qorcg/examples/tour.rbs \
         ./usr/share/doc/qorcg/examples/embed/embed.cpp; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done
outside=$(grep -v '^\./usr/' <<<"$files" | grep -vx '\./' || true)
[[ -z $outside ]] || fail "files outside /usr: $outside"
# The test programs and modules of the suite stay out.
! grep -q 'testmodule\|_tests$\|bench_' <<<"$files" || fail "test files packaged"

depends=$(dpkg-deb --field "$deb" Depends)
entries=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ (.*//')
for p in ghostscript fonts-urw-base35 fonts-dejavu-core libc6 libstdc++6 libcairo2 libqpdf29 \
         libpoppler-glib8 liblcms2-2 libpng16-16 libjpeg62-turbo libffi8 libutf8proc2; do
  grep -qx "$p" <<<"$entries" || fail "Depends lacks $p: $depends"
done
! grep -q -- '-dev$' <<<"$entries" || fail "Depends names a development package: $depends"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
unset QORHOST_MODULES LD_LIBRARY_PATH
version=$("$scratch/usr/bin/qorhost" --version) || fail "unpacked qorhost --version: $version"
grep -qx "libqorcg.so plug-in version 9" <<<"$version" || fail "unpacked qorhost: $version"
echo "package_test: $deb carries the tree and declares $depends"
