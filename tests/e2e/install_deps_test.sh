#!/bin/bash
# SPDX-License-Identifier: MIT
# make install never installs packages: with a package missing it names it,
# prints the command that would install it and stops before building, in a
# packaging chroot as root too. Fake dpkg-query, apt-get and cmake on PATH
# stand for the machine: dpkg-query reports the packages in $MISSING as not
# installed, apt-get and cmake only note that they were called.
set -u
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir "$work/bin"
cat > "$work/bin/dpkg-query" <<'FAKE'
#!/bin/bash
package=${!#}
for m in $MISSING; do [ "$m" = "$package" ] && exit 1; done
echo "install ok installed"
FAKE
for tool in apt-get cmake; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/called"\n' "$tool" "$work" > "$work/bin/$tool"
done
chmod +x "$work/bin/"*
fake_path="$work/bin:$PATH"

# The dependency check alone: what is missing, and the command for it.
out=$(cd "$VELVANE_SOURCE_DIR" && PATH="$fake_path" MISSING="libflac-dev libasound2-dev" \
      scripts/deps.sh build --check 2>&1)
status=$?
[ $status -eq 1 ] || fail "deps.sh --check with packages missing: status $status"
echo "$out" | grep -q "^Missing packages: libasound2-dev libflac-dev$" || fail "names the missing packages: $out"
echo "$out" | grep -q "apt-get install -y --no-install-recommends libasound2-dev libflac-dev" ||
    fail "prints the install command: $out"
out=$(cd "$VELVANE_SOURCE_DIR" && PATH="$fake_path" MISSING="" scripts/deps.sh build --check 2>&1)
[ $? -eq 0 ] && [ -z "$out" ] || fail "nothing missing: silent success, got: $out"

# make install itself stops at the check: no package installed, nothing built.
out=$(PATH="$fake_path" MISSING="libflac-dev" make -s -C "$VELVANE_SOURCE_DIR" install DESTDIR="$work/stage" 2>&1)
status=$?
[ $status -ne 0 ] || fail "make install with a package missing succeeded"
echo "$out" | grep -q "Missing packages: libflac-dev" || fail "make install names the missing package: $out"
[ ! -e "$work/called" ] || fail "make install called: $(cat "$work/called")"
[ ! -e "$work/stage" ] || fail "make install wrote into DESTDIR"

if [ $failures -eq 0 ]; then echo "3 passed, 0 failed"; else echo "$failures failed"; exit 1; fi
