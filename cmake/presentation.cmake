# The window's presentation: the window system libraries the host watches
# directly (a lost connection), and the helper program of the window tests.
pkg_check_modules(QV_X11 IMPORTED_TARGET x11)
if(QV_X11_FOUND)
  target_link_libraries(qv_host PRIVATE PkgConfig::QV_X11)
  target_compile_definitions(qv_host PRIVATE QUORVANE_HAVE_X11=1)
endif()
pkg_check_modules(QV_WAYLAND IMPORTED_TARGET wayland-client)
if(QV_WAYLAND_FOUND)
  target_link_libraries(qv_host PRIVATE PkgConfig::QV_WAYLAND)
  target_compile_definitions(qv_host PRIVATE QUORVANE_HAVE_WAYLAND=1)
endif()

if(QUORVANE_TESTS AND TARGET test_platform)
  # Shows a known pattern through the real host and device, for screenshots of the window.
  add_executable(qv_window_probe tests/platform/host/probe/window_probe.cpp)
  target_link_libraries(qv_window_probe PRIVATE qv_host qv_device)
  add_dependencies(test_platform qv_window_probe)
  if(QV_X11_FOUND)
    # Another program's view of the desktop: frames, windows of its own, a close.
    add_executable(qv_x_probe tests/platform/host/probe/x_probe.cpp)
    target_link_libraries(qv_x_probe PRIVATE PkgConfig::QV_X11)
    add_dependencies(test_platform qv_x_probe)
    target_compile_definitions(test_platform PRIVATE QUORVANE_X_PROBE="$<TARGET_FILE:qv_x_probe>")
  endif()
  target_compile_definitions(test_platform PRIVATE
    QUORVANE_WINDOW_PROBE="$<TARGET_FILE:qv_window_probe>"
    QUORVANE_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/scripts/lsan-window.supp")
  # The restart tests watch the server's own order of window events.
  if(QV_X11_FOUND)
    target_link_libraries(test_platform PRIVATE PkgConfig::QV_X11)
    target_compile_definitions(test_platform PRIVATE QUORVANE_TEST_X11=1)
  endif()
endif()
