# Warning flags shared by every target, and the floating-point rules the file
# format needs: products are rounded before they are added (no contraction
# into fused multiply-add) and doubles are plain IEEE doubles.
function(vo_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -ffp-contract=off)
  if(VO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(NOT EMSCRIPTEN AND (CMAKE_SYSTEM_PROCESSOR MATCHES "i.86" OR CMAKE_SIZEOF_VOID_P EQUAL 4))
    target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
  endif()
endfunction()
