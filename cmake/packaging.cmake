# The Debian package: the client, the runtime beside it, the desktop entry and
# the icons (the "client" install component). Built with `cpack -G DEB` in a
# Release build folder. The stand-in service is a test tool and stays out.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "orvex")
set(CPACK_PACKAGE_VENDOR "Orvex")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion for a cloud AI coding agent")
set(CPACK_PACKAGE_CONTACT "Orvex developers <dev@orvex.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Shared-library dependencies come from dpkg-shlibdeps; the programs the
# runtime runs and the desktop services the client talks to are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bash, git, gnome-keyring | org.freedesktop.secrets")
include(CPack)
