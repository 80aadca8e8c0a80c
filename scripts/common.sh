# What the scripts share. Source it after setting `root` to the top of the checkout.

say() {
    printf '== %s\n' "$*" >&2
}

die() {
    printf 'error: %s\n' "$*" >&2
    exit 1
}

# Whether the CMake build folder $1 was configured for another place. CMake and Ninja keep absolute
# paths, so a checkout that was moved or copied cannot build in such a folder.
made_elsewhere() {
    local made_in
    made_in=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null) ||
        return 1
    [[ -n $made_in && ! $made_in -ef $1 ]]
}

# Empties the build folder $1 when it was configured for another place, except for the entries
# that match the patterns after it: what does not depend on the place, and takes long to make.
forget_other_place() {
    local folder=$1 pattern keep=()
    made_elsewhere "$folder" || return 0
    say "Configuring $folder anew, since it was made for another place"
    for pattern in "${@:2}"; do
        keep+=(! -name "$pattern")
    done
    find "$folder" -mindepth 1 -maxdepth 1 "${keep[@]}" -exec rm -rf {} +
}

# Installs what is missing, configures once, and builds the targets given (all by default).
build_windows() {
    # The libraries, the Wine prefix and the test publisher's key may move with the checkout, and
    # build/fuzz has a check of its own.
    forget_other_place "$root/build" libraries libraries-work wine 'test_publisher.*' fuzz
    # What the compiler, the pack and signing steps and the tests write for a moment stays below
    # build/ as well.
    export TMPDIR=$root/build/tmp
    mkdir -p "$TMPDIR"
    "$root/scripts/setup"
    [[ -f $root/build/build.ninja ]] || cmake -S "$root" --preset windows >&2
    cmake --build "$root/build" ${1:+--target "$@"} >&2
}
