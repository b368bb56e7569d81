#!/usr/bin/env bash
# Builds the libraries the web build needs that the compiler does not ship (Bullet, FreeType)
# from Debian's source packages, with emscripten, into a prefix:
#
#   tools/web/build-deps.sh PREFIX_PARENT   -> prints the prefix (PREFIX_PARENT/<pins>)
#
# The versions are pinned below; each pin is fetched with apt-get source through an apt setup of
# its own (its own deb-src list, state and cache under PREFIX_PARENT/apt), so the machine's apt
# configuration is neither needed nor touched. A prefix already built for the same pins is reused.
# Header-only libraries (GLM, nlohmann-json, stb) are the Debian packages' headers, linked in.
set -euo pipefail

root=${1:?usage: build-deps.sh PREFIX_PARENT}
mkdir -p "$root"
root=$(cd "$root" && pwd)

# Source package, version (pinned), and the build steps below.
bullet_pin="bullet=3.24+dfsg-2"
freetype_pin="freetype=2.12.1+dfsg-5+deb12u4"

key=$(printf '%s\n' "$bullet_pin" "$freetype_pin" "$(emcc --version | head -n 1)" | sha1sum | cut -c1-12)
prefix="$root/prefix-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

log="$root/build-deps.log"
: > "$log"
say() { echo "web deps: $*" >&2; }
run() { "$@" >> "$log" 2>&1 || { say "failed: $* (see $log)"; tail -n 30 "$log" >&2; exit 1; }; }

# ---- Sources, through a private apt --------------------------------------------------------
apt_dir="$root/apt"
mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$root/src"
cat > "$apt_dir/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/none"
  -o "Dir::State=$apt_dir/state" -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root" -qq
)
lists_fresh() { [ -n "$(find "$apt_dir/state/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null)" ]; }

# Unpacks a pinned source package into src/<name>-<version>; prints the folder.
fetch() {
  local pin=$1 name=${1%%=*} version=${1#*=}
  local upstream=${version%-*}
  upstream=${upstream#*:}
  local dir="$root/src/$name-$upstream"
  if [ ! -f "$dir/.unpacked-$version" ]; then
    if ! lists_fresh; then
      say "reading Debian's source lists"
      run apt-get "${apt_opts[@]}" update
    fi
    rm -rf "$dir"
    say "fetching the source package $name $version"
    if ! (cd "$root/src" && apt-get "${apt_opts[@]}" source "$pin" >> "$log" 2>&1); then
      say "$name $version is not in the archive any more; update the pin in $0"
      tail -n 5 "$log" >&2
      exit 1
    fi
    rm -f "$root/src/${name}_"*
    touch "$dir/.unpacked-$version"
  fi
  echo "$dir"
}

bullet_src=$(fetch "$bullet_pin")
freetype_src=$(fetch "$freetype_pin")

jobs=${BD_WEB_JOBS:-6}
rm -rf "$prefix.partial"
mkdir -p "$prefix.partial"

# ---- Bullet: collision, dynamics and maths, single precision as in Debian's build ----------
say "building Bullet with emscripten"
run emcmake cmake -S "$bullet_src" -B "$root/build/bullet-$key" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix.partial" \
  -DBUILD_SHARED_LIBS=OFF -DUSE_DOUBLE_PRECISION=OFF -DBUILD_BULLET3=OFF -DBUILD_EXTRAS=OFF \
  -DBUILD_BULLET2_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF \
  -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF -DUSE_GRAPHICAL_BENCHMARK=OFF \
  -DINSTALL_LIBS=ON -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF
run cmake --build "$root/build/bullet-$key" -j "$jobs"
run cmake --install "$root/build/bullet-$key"

# ---- FreeType: outlines and the SDF renderer, no optional codecs ---------------------------
say "building FreeType with emscripten"
run emcmake cmake -S "$freetype_src" -B "$root/build/freetype-$key" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix.partial" -DBUILD_SHARED_LIBS=OFF \
  -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
  -DFT_DISABLE_BROTLI=ON
run cmake --build "$root/build/freetype-$key" -j "$jobs"
run cmake --install "$root/build/freetype-$key"

# ---- Header-only libraries from their Debian packages ----------------------------------------
mkdir -p "$prefix.partial/include"
for dir in /usr/include/glm /usr/include/nlohmann /usr/include/stb; do
  [ -d "$dir" ] || { say "missing $dir (tools/install-deps.sh installs it)"; exit 1; }
  cp -r "$dir" "$prefix.partial/include/"
done

rm -rf "$prefix" "$root/build/bullet-$key" "$root/build/freetype-$key"
mv "$prefix.partial" "$prefix"
touch "$prefix/.complete"
say "built into $prefix"
echo "$prefix"
