# Fails when the span loops' objects call a rounding function of the C library:
# in WebAssembly each such call leaves the SIMD vector in the middle of a span
# (the compiler's SSE emulation converts through lrint lane by lane).
#   cmake -DNM=llvm-nm -DOBJECTS="a.o;b.o" -P check_spans.cmake
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -u ${object} OUTPUT_VARIABLE undefined RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  string(REGEX MATCHALL "[^\n ]*(rint|round|floor|ceil|trunc|modf)[fl]?\n" calls "${undefined}")
  if(calls)
    string(REPLACE "\n" " " calls "${calls}")
    message(FATAL_ERROR "The span loops in ${object} call ${calls}: a conversion of the SSE "
                        "emulation is missing from platform/web/sse.h")
  endif()
endforeach()
