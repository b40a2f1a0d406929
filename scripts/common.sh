# shellcheck shell=bash
# What the commands in this folder share.

root=$(dirname "$(dirname "$(realpath "${BASH_SOURCE[0]}")")")

say() {
    echo "== $*" >&2
}

fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# Prints the command's opening comment. Fails unless that is what the user asked for.
usage() {
    sed -n '2,/^[^#]/s/^# \?//p' "$0"
    [[ $1 == --help || $1 == -h ]] && exit 0
    exit 2
}

is_present() {
    if [[ $1 == /* ]]; then compgen -G "$1"; else command -v "$1"; fi >/dev/null
}

# install_packages PURPOSE...: installs what packages.txt lists for these and the machine lacks.
install_packages() {
    local package purpose probe missing=() as_root=()
    while read -r package purpose probe; do
        if [[ $package != \#* && " $* " == *" $purpose "* ]] && ! is_present "$probe"; then
            missing+=("$package")
        fi
    done <"$root/scripts/packages.txt"
    ((${#missing[@]} > 0)) || return 0

    is_present apt-get || fail "no apt here; install what Debian calls: ${missing[*]}"
    if ((EUID != 0)); then
        is_present sudo || fail "no sudo here; as root, run: apt-get install ${missing[*]}"
        as_root=(sudo)
    fi
    say "installing ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -qq --no-install-recommends "${missing[@]}"
}

# configure DIRECTORY OPTION...: warnings are errors in CI only, where the compiler is known.
configure() {
    local werror=OFF
    [[ -z ${CI:-} ]] || werror=ON
    cmake -S "$root" -B "$root/$1" -G Ninja --log-level=WARNING -DKALVORA_WERROR=$werror "${@:2}" \
        >/dev/null
}

# build DIRECTORY OPTION...
build() {
    say "building in $1/"
    configure "$@"
    cmake --build "$root/$1"
}
