#!/usr/bin/env bash
# A user install into a scratch $HOME, then `cpack -G DEB` in the same build tree, as the README
# has it: the user install lands in $HOME, the package holds the fixed /usr layout and nothing of
# the user's settings, and the install manifest still names the user's files for uninstalling.
#   package_test.sh SOURCE_DIR WORK_DIR EXPECT_LV2(0|1) EXPECT_CLAP(0|1) [cmake arguments...]
set -uo pipefail
source_dir=$1 work=$2 expect_lv2=$3 expect_clap=$4
shift 4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
home=$work/home
build=$work/build
user_settings=(-DCMAKE_INSTALL_PREFIX="$home/.local" -DSEQSYNTH_VST_DIR="$home/.vst"
  -DSEQSYNTH_LV2_DIR="$home/.lv2" -DSEQSYNTH_CLAP_DIR="$home/.clap" -DSEQSYNTH_VST3_DIR="$home/.vst3")

cmake -S "$source_dir" -B "$build" -G Ninja -DSEQSYNTH_TESTS=OFF -DSEQSYNTH_BENCH=OFF "$@" \
  "${user_settings[@]}" > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; die "configure"; }
cmake --build "$build" > "$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; die "build"; }

# The user install.
cmake --install "$build" > "$work/install.log" 2>&1 || { cat "$work/install.log"; die "cmake --install"; }
user_files=("$home/.local/bin/seqsynth-render" "$home/.vst/seqsynth.so"
  "$home/.vst3/seqsynth.vst3/Contents/x86_64-linux/seqsynth.so")
[ "$expect_lv2" = 1 ] && user_files+=("$home/.lv2/seqsynth.lv2/manifest.ttl")
[ "$expect_clap" = 1 ] && user_files+=("$home/.clap/seqsynth.clap")
for f in "${user_files[@]}"; do
  [ -f "$f" ] || fail "the user install has no $f"
done
# The package's layout must not leak into a user install.
[ ! -e "$home/.local/lib" ] || fail "the user install wrote $home/.local/lib: $(find "$home/.local/lib" -type f)"
manifest=$build/install_manifest.txt
[ -s "$manifest" ] || die "no $manifest after cmake --install"
cp "$manifest" "$work/manifest.user"

# The package, from the same tree.
(cd "$build" && cpack -G DEB) > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; die "cpack -G DEB"; }
debs=("$build"/seqsynth_*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || die "expected one seqsynth_*.deb in $build, found: ${debs[*]}"
deb=${debs[0]}

listing=$(dpkg-deb -c "$deb") || die "dpkg-deb -c $deb"
# Paths only: the sixth field on.
paths=$(awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' <<<"$listing")
expected=(./usr/bin/seqsynth-render ./usr/lib/vst/seqsynth.so ./usr/share/doc/seqsynth/copyright
  ./usr/lib/vst3/seqsynth.vst3/Contents/x86_64-linux/seqsynth.so)
[ "$expect_lv2" = 1 ] && expected+=(./usr/lib/lv2/seqsynth.lv2/manifest.ttl)
[ "$expect_clap" = 1 ] && expected+=(./usr/lib/clap/seqsynth.clap)
for p in "${expected[@]}"; do
  grep -qxF "$p" <<<"$paths" || fail "the package has no $p"
done
while read -r p; do
  case "$p" in
    ./usr/ | ./usr/bin/* | ./usr/lib/ | ./usr/lib/vst/* | ./usr/lib/vst3/* | ./usr/share/ | ./usr/share/doc/ | \
      ./usr/share/doc/seqsynth/*) ;;
    ./usr/lib/lv2/*) [ "$expect_lv2" = 1 ] || fail "unexpected LV2 entry $p" ;;
    ./usr/lib/clap/*) [ "$expect_clap" = 1 ] || fail "unexpected CLAP entry $p" ;;
    *) fail "the package installs $p, outside its layout" ;;
  esac
done <<<"$paths"
if [ "$expect_lv2" = 1 ]; then
  # The bundle whole, as the build laid it out: modules, descriptions, presets.
  built=$(cd "$build/seqsynth.lv2" && find . -type f | sed 's|^\./|./usr/lib/lv2/seqsynth.lv2/|' | sort)
  packaged=$(grep '^\./usr/lib/lv2/seqsynth\.lv2/.' <<<"$paths" | grep -v '/$' | sort)
  [ "$built" = "$packaged" ] || fail "the packaged bundle differs from the built one:
$(diff <(echo "$built") <(echo "$packaged"))"
fi
grep -qE '^-rwxr-xr-x .* \./usr/bin/seqsynth-render$' <<<"$listing" || fail "seqsynth-render is not mode 755"

# Control fields.
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = "zenity | kdialog" ] || fail "Recommends is '$recommends', not 'zenity | kdialog'"
description=$(dpkg-deb -f "$deb" Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the description has no long part: $description"
while IFS= read -r line; do
  case "$line" in
    \;* | " ;"*) fail "description line starts with ';': '$line'" ;;
  esac
  [ "${#line}" -lt 81 ] || fail "description line longer than 80 characters: '$line'"
done <<<"$description"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q "libc6" <<<"$depends" || fail "Depends has no libc6 (shared library dependencies not computed): '$depends'"

# The copyright file is the tree's LICENSE.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/seqsynth/copyright > "$work/copyright" \
  || fail "cannot extract the copyright file"
cmp -s "$work/copyright" "$source_dir/LICENSE" || fail "the copyright file differs from LICENSE"

# Nothing of the user's settings reached the package, in paths or in the control files.
grep -qF "$home" <<<"$listing" && fail "the package listing names $home"
dpkg-deb -I "$deb" | grep -qF "$home" && fail "the package's control files name $home"

# cpack installs into its own folder and leaves the user's manifest as it was, so the README's
# uninstall (the uninstall target, which reads install_manifest.txt) removes exactly the user's files.
cmp -s "$manifest" "$work/manifest.user" || fail "cpack changed install_manifest.txt"
# Removed only when every entry lies in the scratch $HOME: this may run as root.
outside=$(grep -vF "$home/" "$manifest")
if [ -n "$outside" ]; then
  fail "install_manifest.txt names files outside $home: $outside"
else
  cmake --build "$build" --target uninstall > "$work/uninstall.log" 2>&1 || fail "the uninstall target: $(tail -n 5 "$work/uninstall.log")"
  left=$(find "$home" -type f)
  [ -z "$left" ] || fail "files left after uninstalling: $left"
  # seqsynth's own folders go too; the shared ones (~/.vst, ~/.lv2, ~/.clap) stay.
  own=$(find "$home" -name 'seqsynth*')
  [ -z "$own" ] || fail "folders left after uninstalling: $own"
fi
# The user's CLAP folder is one hosts search; the default prefix's lib/clap is not, and the install
# says so.
grep -q "CLAP hosts do not look" "$work/install.log" && fail "a note on the CLAP folder for $home/.clap"
if [ "$expect_clap" = 1 ]; then
  cmake "$build" -DSEQSYNTH_CLAP_DIR=lib/clap > "$work/reconfigure.log" 2>&1 || fail "reconfiguring with lib/clap"
  cmake --install "$build" --prefix "$work/prefix" > "$work/install.prefix.log" 2>&1 || fail "install into a prefix"
  grep -qF "Note: CLAP hosts do not look in $work/prefix/lib/clap. Add it to CLAP_PATH" "$work/install.prefix.log" \
    || fail "no note on the CLAP folder: $(tail -n 3 "$work/install.prefix.log")"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; logs in $work"
  exit 1
fi
echo "package $(basename "$deb"): $(grep -c . <<<"$paths") entries, checks passed"
rm -rf "$work"
