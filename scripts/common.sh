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

# Finds out how Wine runs for this caller, and sets `wine_as` to the command that goes before it
# and `wine_way` to a line that says so. Root writes over read-only files, where Windows refuses, so
# root runs Wine without its capabilities: it stays root and owns what it owned, and the kernel
# applies a file's owner bits to it as to anyone. Dropping them needs CAP_SETPCAP; a root that lacks
# it but may write over any file stops here, and one that may not runs Wine as it is.
find_wine_user() {
    wine_as=() wine_way="Wine runs as you"
    ((EUID == 0)) || return 0
    wine_as=(setpriv --inh-caps=-all --bounding-set=-all)
    wine_way="Wine runs as root without its capabilities"
    # setpriv keeps what it may not drop without a word, and a program that root starts takes all
    # that the bounding set keeps, so only a program started so shows what holds.
    if (($(capabilities_of "${wine_as[@]}" 2>/dev/null || echo -1) != 0)); then
        wine_as=() wine_way="Wine runs as root, which may not write over read-only files here"
        (($(capabilities_of env) >> 1 & 1)) &&
            die "Root cannot drop its capabilities here (it lacks CAP_SETPCAP), and Wine must not" \
                "run with CAP_DAC_OVERRIDE: run the scripts as a plain user."
    fi
    "${wine_as[@]}" test -r "$root/scripts/wine-run" ||
        die "$wine_way, and so cannot read $root, which is $(owner_of "$root")'s: run the" \
            "scripts as $(owner_of "$root")."
}

# The effective capabilities of a program that the command given starts, as a number: bit 1 is
# CAP_DAC_OVERRIDE.
capabilities_of() {
    local mask
    mask=$("$@" sed -n 's/^CapEff:\s*//p' /proc/self/status) && echo $((0x$mask))
}

# The name of the owner of the file $1, or its number where it has no account.
owner_of() {
    local name
    name=$(stat -c %U "$1")
    [[ $name != UNKNOWN ]] || name="user $(stat -c %u "$1")"
    echo "$name"
}

# Stops, saying whose it is, where the folder $1 holds an entry of another user's, which this caller
# could not write over. The options after it limit the search. Root may write anywhere, unless it
# lacks CAP_DAC_OVERRIDE.
refuse_others_folder() {
    ((EUID != 0)) || ! (($(capabilities_of env) >> 1 & 1)) || return 0
    local entry owner
    entry=$(find "$1" "${@:2}" ! -user "$EUID" -print -quit 2>/dev/null) || true
    [[ -n $entry ]] || return 0
    owner=$(owner_of "$entry")
    die "$entry is $owner's, and you cannot write over it: run the scripts as $owner, or let" \
        "$owner remove $1, which the next run makes anew."
}

# Runs the command given when the script ends, however it ends. An interrupt ends the script with
# status 130, and neither a further interrupt nor a failing step cuts the command short.
clean_up_on_exit() {
    clean_up=("$@")
    trap 'trap "" INT TERM HUP; set +e; "${clean_up[@]}"' EXIT
    trap 'exit 130' INT TERM HUP
}

# Installs what is missing, configures once, and builds the targets given (all by default).
build_windows() {
    # The libraries, the Wine prefix and the test publisher's key may move with the checkout, and
    # build/fuzz has a check of its own.
    refuse_others_folder "$root/build"
    forget_other_place "$root/build" libraries libraries-work wine 'test_publisher.*' fuzz
    # What the compiler, the pack and signing steps and the tests write for a moment stays below
    # build/ as well.
    export TMPDIR=$root/build/tmp
    mkdir -p "$TMPDIR"
    # The build runs Wine already, to list the tests: a way that cannot work stops it here, once.
    find_wine_user
    say "$wine_way"
    "$root/scripts/setup"
    [[ -f $root/build/build.ninja ]] || cmake -S "$root" --preset windows >&2
    cmake --build "$root/build" ${1:+--target "$@"} >&2
}
