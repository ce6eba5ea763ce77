# Sourced by the package tests: a scratch folder, failing, and making and linting the .debs.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# make_debs BUILD_DIR: runs CPack in a finished build tree, into $work/out (one .deb per
# package).
make_debs() {
  (cd "$1" && cpack -G DEB -B "$work/out" > "$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
}

# deb_of PACKAGE: the path of that package's .deb among those make_debs made.
deb_of() {
  local deb
  deb=$(ls "$work"/out/"$1"_*.deb 2>/dev/null) || fail "no package $1 among: $(ls "$work/out")"
  echo "$deb"
}

# expect_packages NAME...: make_debs made exactly these packages.
expect_packages() {
  local made
  made=$(cd "$work/out" && ls -- *.deb | sed 's/_.*//' | sort | tr '\n' ' ')
  [ "$made" = "$(printf '%s\n' "$@" | sort | tr '\n' ' ')" ] || fail "packages made: $made; expected: $*"
}

# lint_deb DEB: no errors and no warnings; a warning that can't be mended is overridden in the
# package, with its reason. (lintian grumbles about running as root, which CI does; that goes
# to stderr.)
lint_deb() {
  lintian --no-cfg --fail-on error,warning "$1" 2>/dev/null || fail "lintian $(basename "$1") (see above)"
}

# check_depends DEB WANTED... [-- UNWANTED...]: the package's Depends names each WANTED
# package and none of the UNWANTED (substrings: "qt6" stands for every Qt library).
check_depends() {
  local deb=$1 depends unwanted=false
  shift
  depends=$(dpkg-deb -f "$deb" Depends)
  for name in "$@"; do
    if [ "$name" = -- ]; then unwanted=true; continue; fi
    if $unwanted; then
      [[ $depends != *"$name"* ]] || fail "$(basename "$deb"): Depends names $name: $depends"
    else
      [[ $depends == *"$name"* ]] || fail "$(basename "$deb"): Depends lacks $name: $depends"
    fi
  done
}

# The libraries the console program and the emulator use, and what none of them may pull in.
console_libraries=(libhidapi-hidraw0 libudev1 libusb-1.0-0)
