# What the scripts share. Source it after setting `root` to the top of the checkout.

say() {
    printf '== %s\n' "$*" >&2
}

die() {
    printf 'error: %s\n' "$*" >&2
    exit 1
}

# Installs what is missing, configures once, and builds the targets given (all by default).
build_windows() {
    "$root/scripts/setup"
    [[ -f $root/build/build.ninja ]] || cmake -S "$root" --preset windows >&2
    cmake --build "$root/build" ${1:+--target "$@"} >&2
}
