# The page in a real browser (tests/web): scripts/web.sh builds the site into
# this build's web/ folder, then headless Chromium runs each case. A case is
# skipped, with the reason, where Chromium or emscripten cannot start. Not in
# the sanitizer builds: their flags never reach the WebAssembly.
if(QUORVANE_TESTS AND NOT QUORVANE_SANITIZE AND NOT QUORVANE_TSAN)
  find_program(QV_NODE node)
  if(QV_NODE)
    add_test(NAME Web.Build COMMAND ${CMAKE_SOURCE_DIR}/tests/web/build.sh ${CMAKE_BINARY_DIR}/web)
    set_tests_properties(Web.Build PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800)
    foreach(case isolated single pause gl glclock looks nowebgl server faults hidden moments memory controls offline)
      add_test(NAME Web.${case}
        COMMAND ${QV_NODE} ${CMAKE_SOURCE_DIR}/tests/web/browser_test.js ${case}
                --site ${CMAKE_BINARY_DIR}/web/site --driver ${CMAKE_BINARY_DIR}/web/driver
                --binary $<TARGET_FILE:quorvane>
                --golden ${CMAKE_SOURCE_DIR}/tests/app/golden_digests.txt)
      # After the build; each case waits for the page's events, with no clock of its own.
      set_tests_properties(Web.${case} PROPERTIES DEPENDS Web.Build SKIP_RETURN_CODE 77
        TIMEOUT 900)
    endforeach()
  endif()
endif()
