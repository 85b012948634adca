#!/usr/bin/env bash
# Installs what is missing, builds the program and makes its Debian package
# in build-package/, to be installed with: sudo apt install ./build-package/avto_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --package
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DAVTO_BUILD_TESTS=OFF -DAVTO_BUILD_BENCH=OFF >/dev/null
cmake --build build-package
(cd build-package && cpack)
ls build-package/avto_*.deb
