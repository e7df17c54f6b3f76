# Warning flags shared by every target.
function(vo_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
  if(VO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The floating-point rules the file format depends on. The stereo pairing
# decision follows a decaying double-precision state whose every product must
# be rounded before it is added: a compiler allowed to contract a * b + c into
# a fused multiply-add (the default of some compilers, and of every compiler on
# processors with an FMA unit when asked to tune for them) flips a comparison
# now and then, and the file no longer decodes elsewhere. On 32-bit x86 the
# arithmetic must also run in SSE2 registers, not in the x87 unit's wider ones.
# Set PUBLIC on the codec library, so every target that compiles the codec's
# headers or links it follows the same rules.
function(vo_set_float_rules target)
  target_compile_options(${target} PUBLIC -ffp-contract=off)
  # (WebAssembly has IEEE doubles only, and emscripten calls its target x86.)
  if(NOT EMSCRIPTEN AND (CMAKE_SYSTEM_PROCESSOR MATCHES "i.86" OR CMAKE_SIZEOF_VOID_P EQUAL 4))
    target_compile_options(${target} PUBLIC -msse2 -mfpmath=sse)
  endif()
endfunction()
