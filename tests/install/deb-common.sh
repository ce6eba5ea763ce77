# Sourced by the package tests: a scratch folder, failing, and making and linting the .deb.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# make_deb BUILD_DIR: runs CPack in a finished build tree and prints the .deb's path.
make_deb() {
  (cd "$1" && cpack -G DEB -B "$work/out" > "$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
  ls "$work"/out/*.deb
}

# lint_deb DEB: no errors and no warnings; a warning that can't be mended is overridden in the
# package, with its reason. (lintian grumbles about running as root, which CI does; that goes
# to stderr.)
lint_deb() {
  lintian --no-cfg --fail-on error,warning "$1" 2>/dev/null || fail "lintian (see above)"
}
