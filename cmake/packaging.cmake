# The Debian package: the client, the runtime beside it, the desktop entry and
# the icons (the "client" install component). Built with `cpack -G DEB` in a
# Release build folder. The stand-in service is a test tool and stays out.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "orvex")
set(CPACK_PACKAGE_VENDOR "Orvex")
# The product's version: the one the client reports and its update feed compares.
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion for a cloud AI coding agent")
# The extended description, in lines Debian's tools show as they are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Orvex runs on the user's machine what a cloud coding agent asks for: file,\n"
  "search, terminal, process and git commands, confined to one workspace\n"
  "folder, under a permission policy that asks the user where it says so.\n"
  "orvex-client is the window (sign-in, chat, permission prompts, workspace\n"
  "browser); orvex-runtime, which the client starts, executes the commands\n"
  "in an OS sandbox.")
set(CPACK_PACKAGE_CONTACT "Orvex developers <dev@orvex.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Installed programs carry no symbol tables.
set(CPACK_STRIP_FILES ON)
# Shared-library dependencies come from dpkg-shlibdeps; named here are the
# programs the runtime runs, the desktop services the client talks to and the
# system's trust store its TLS verifies against (libcurl only recommends it;
# bash is essential in Debian and needs no entry).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git, ca-certificates, gnome-keyring | org.freedesktop.secrets")

# Every Debian package carries its copyright file and its changelog, the
# latter compressed as dpkg tools expect (gzip -9, no name or time stamp).
set(orvex_debian_dir ${CMAKE_CURRENT_LIST_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${orvex_debian_dir}/changelog)
file(STRINGS ${orvex_debian_dir}/changelog orvex_changelog_head LIMIT_COUNT 1)
if(NOT orvex_changelog_head MATCHES "^orvex \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the first entry must be version ${PROJECT_VERSION}")
endif()
find_program(ORVEX_GZIP gzip REQUIRED)
set(orvex_changelog_gz ${CMAKE_BINARY_DIR}/debian/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/debian)
execute_process(COMMAND ${ORVEX_GZIP} -9 -n -c ${orvex_debian_dir}/changelog
                OUTPUT_FILE ${orvex_changelog_gz} COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${orvex_changelog_gz} ${orvex_debian_dir}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT client)
include(CPack)
