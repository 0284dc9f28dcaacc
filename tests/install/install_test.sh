#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the tree, and from its new place runs
# qorhost --version, the tour, and the embedding example built against the moved tree with its
# CMake package and with pkg-config.
#   install_test.sh BUILD_DIR CMAKE CXX
set -euo pipefail
build=$1 cmake=$2 cxx=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset QORHOST_MODULES LD_LIBRARY_PATH
fail() { echo "install_test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$scratch/first" >/dev/null
mv "$scratch/first" "$scratch/moved"
tree=$scratch/moved

for f in bin/qorhost lib/libqorruntime.so lib/libqorplatform.so lib/libqorprogram.so \
         lib/qorcg/modules/libqorcg.so lib/qorcg/modules/libqorcf.so \
         include/qorruntime/Runtime.h include/qorruntime/Program.h \
         lib/cmake/QorRuntime/QorRuntimeConfig.cmake lib/pkgconfig/qorruntime.pc \
         share/doc/qorcg/README.md share/doc/qorcg/docs/api.md share/doc/qorcg/docs/images/tour.png \
         share/doc/qorcg/examples/tour.rbs \
         share/doc/qorcg/examples/embed/embed.cpp; do
  [[ -e $tree/$f ]] || fail "missing $f"
done
# Nothing may point back into the build or the first prefix: every search path is relative.
for f in "$tree"/bin/qorhost "$tree"/lib/*.so "$tree"/lib/qorcg/modules/*.so; do
  runpath=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  [[ -z $runpath || $runpath == '$ORIGIN'* ]] || fail "$f searches $runpath"
done

mkdir "$scratch/work"
cd "$scratch/work"
version=$("$tree/bin/qorhost" --version) || fail "qorhost --version failed: $version"
grep -qx "runtime [0-9]*\.[0-9]*\.[0-9]*" <<<"$version" || fail "no runtime version in: $version"
grep -qx "libqorcg.so plug-in version 9" <<<"$version" || fail "no plug-in version in: $version"
grep -qx "libqorcf.so plug-in version 9" <<<"$version" || fail "no companion version in: $version"
# QORHOST_MODULES comes before the tree's own modules, and --modules before both.
if QORHOST_MODULES=$scratch/none "$tree/bin/qorhost" --version >/dev/null 2>err.txt; then
  fail "QORHOST_MODULES naming an empty place was ignored"
fi
grep -q "$scratch/none/libqorcg.so" err.txt || fail "no word of the missing module: $(cat err.txt)"
QORHOST_MODULES=$tree/lib/qorcg/modules "$tree/bin/qorhost" --version --modules "$scratch/none" \
  >/dev/null 2>&1 && fail "--modules naming an empty place was ignored"

mkdir out
"$tree/bin/qorhost" run --headless --check-leaks "$tree/share/doc/qorcg/examples/tour.rbs" >tour.txt ||
  fail "the tour failed: $(cat tour.txt)"
[[ $(head -c 8 out/tour.png | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
  fail "the tour wrote no PNG"

expected="host program: inset rect 30 x 20
plug-in call: inset rect 30 x 20"
check_embed() {  # $1: the program, $2: how it was built
  local out
  out=$("$1") || fail "embed ($2) failed: $out"
  grep -qx "runtime .*, modules from $tree/lib/qorcg/modules" <<<"$out" ||
    fail "embed ($2) took its modules from elsewhere: $out"
  [[ $(tail -n 2 <<<"$out") == "$expected" ]] || fail "embed ($2) printed: $out"
}

"$cmake" -S "$tree/share/doc/qorcg/examples/embed" -B embed-cmake -DCMAKE_PREFIX_PATH="$tree" \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null || fail "the embedding example does not configure"
"$cmake" --build embed-cmake >/dev/null || fail "the embedding example does not build"
check_embed embed-cmake/embed "find_package"

export PKG_CONFIG_PATH=$tree/lib/pkgconfig
libdir=$(pkg-config --variable=libdir qorruntime)
# shellcheck disable=SC2046
"$cxx" -std=c++20 -o embed-pc "$tree/share/doc/qorcg/examples/embed/embed.cpp" \
  $(pkg-config --cflags --libs qorprogram) -Wl,-rpath,"$libdir" ||
  fail "the embedding example does not build with pkg-config"
check_embed ./embed-pc "pkg-config"
echo "install_test: the moved tree runs the tour and the embedding example"
