# The program as users meet it: the command-line library and the version it
# reports, installation (program, desktop entry, icons, manual page) and the
# Debian package, with the tests that check them.

find_package(CLI11 REQUIRED CONFIG)
target_link_libraries(qv_host PRIVATE CLI11::CLI11)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/platform/host_options.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QUORVANE_VERSION="${PROJECT_VERSION}")
