# The program as users meet it: the command-line library and the version it
# reports, installation (program, desktop entry, icons, manual page) and the
# Debian package, with the tests that check them.

find_package(CLI11 REQUIRED CONFIG)
target_link_libraries(qv_host PRIVATE CLI11::CLI11)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/platform/host/core/options.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QUORVANE_VERSION="${PROJECT_VERSION}")
# The commit --version names: the checkout's at configure time ("unknown" outside one).
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --short=12 HEAD
  OUTPUT_VARIABLE QV_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE QV_GIT)
if(NOT QV_GIT EQUAL 0 OR QV_COMMIT STREQUAL "")
  set(QV_COMMIT unknown)
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/platform/host/run/version.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QUORVANE_COMMIT="${QV_COMMIT}" QUORVANE_BUILD_TYPE="${CMAKE_BUILD_TYPE}")

# Installation: the program, its desktop entry and icons, the manual page.
include(GNUInstallDirs)
install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/dist/quorvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 48 128 256)
  install(FILES ${CMAKE_BINARY_DIR}/generated/art/icon_${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME quorvane.png)
endforeach()
# Who answers for the package: its Maintainer field and the changelog's signature.
set(QUORVANE_MAINTAINER "Quorvane developers <quorvane-dev@users.noreply.example.org>"
    CACHE STRING "The Debian package's maintainer, as \"Name <address>\"")

# Where the program is published: the AppStream file's homepage, under which its screenshots
# (the pictures in docs/) are found, and the package's Homepage field.
set(QUORVANE_HOMEPAGE "https://example.org/quorvane/"
    CACHE STRING "The project's home page, ending in /; docs/ under it holds the screenshots")

# The manual page and the changelog are installed compressed, as Debian's documentation is;
# gzip -n leaves the time out, so the same sources give the same bytes.
find_program(QUORVANE_GZIP gzip REQUIRED)
set(docs ${CMAKE_BINARY_DIR}/generated/doc)
configure_file(${CMAKE_SOURCE_DIR}/dist/changelog.in ${docs}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/dist/quorvane.metainfo.xml ${docs}/quorvane.metainfo.xml @ONLY)
add_custom_command(
  OUTPUT ${docs}/quorvane.6.gz ${docs}/changelog.gz
  COMMAND ${QUORVANE_GZIP} -9nc ${CMAKE_SOURCE_DIR}/dist/quorvane.6 > ${docs}/quorvane.6.gz
  COMMAND ${QUORVANE_GZIP} -9nc ${docs}/changelog > ${docs}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/dist/quorvane.6 ${docs}/changelog
  COMMENT "Compressing the manual page and the changelog" VERBATIM)
add_custom_target(quorvane_docs ALL DEPENDS ${docs}/quorvane.6.gz ${docs}/changelog.gz)
# Built with the program, so that a build of only some targets can still be installed.
add_dependencies(quorvane quorvane_docs)
install(FILES ${docs}/quorvane.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright ${docs}/changelog.gz ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvane)
# What software centres list: the AppStream description, named by its id.
install(FILES ${docs}/quorvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME org.example.quorvane.metainfo.xml)

# The Debian package: `cpack -G DEB` in the build directory. Its dependencies
# are read off the libraries the program links (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D demo of merging blobs and glowing nodes")
# Lines of the long description stay under 80 columns, as Debian's tools want them.
set(CPACK_PACKAGE_DESCRIPTION [=[
A real-time 3D demo in two parts: for two minutes a surface of merging
blobs turns over a moving backdrop, then the camera closes in on a sphere
of glowing nodes that link up, send pulses, bud, fade and die.
It runs in a resizable window or full screen, drawn by its own software
renderer or through OpenGL, and can record itself to PNG pictures or a
video. Runs with the same seed show the same frames every time.]=])
set(CPACK_PACKAGE_CONTACT "${QUORVANE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not games: Debian keeps those in /usr/games, and a demo is watched, not played.
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The player and converter the README's recipes pipe the videos into.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUORVANE_HOMEPAGE}")
# Debian ships programs without their debugging symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME quorvane_${PROJECT_VERSION})
include(CPack)

# The install and package tests (tests/platform/host/run/install_test.cpp) run the
# tools on this build tree.
if(TARGET test_platform)
  target_compile_definitions(test_platform PRIVATE
    QUORVANE_BUILD_DIR="${CMAKE_BINARY_DIR}"
    QUORVANE_CMAKE="${CMAKE_COMMAND}"
    QUORVANE_CPACK="${CMAKE_CPACK_COMMAND}"
    QUORVANE_MAINTAINER="${QUORVANE_MAINTAINER}")
endif()

# The build scripts/run.sh makes configures on a machine that has only what
# `scripts/setup.sh` installs: without GoogleTest and Google Benchmark.
if(QUORVANE_TESTS)
  set(watch_build ${CMAKE_BINARY_DIR}/watch-configure)
  add_test(NAME Setup.WatchingBuildConfiguresWithoutTheTestLibraries
    COMMAND sh -c "set -e
      flags=$(sed -n 's|^cmake -S [.] -B build/release \\(.*\\) >/dev/null$|\\1|p' scripts/run.sh)
      test -n \"$flags\"
      rm -rf '${watch_build}'
      cmake --no-warn-unused-cli -S . -B '${watch_build}' $flags -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \\
            -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null"
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
endif()
