# The configuration of the Release tree, sourced by setup.sh and package.sh:
# installed under /usr, built with Debian's hardening flags (without debug
# information, which the package strips anyway).
release_flags=(
  -DCMAKE_BUILD_TYPE=Release -DNUVREL_TESTS=OFF -DNUVREL_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
  "-DCMAKE_CXX_FLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS | sed 's/\(^\| \)-g\( \|$\)/ /')"
  "-DCMAKE_EXE_LINKER_FLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
)
