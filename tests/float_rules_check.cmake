# Fails unless every compile command of the codec's sources carries the
# floating-point rules the file format depends on (cmake/warnings.cmake,
# vo_set_float_rules): the golden files alone cannot catch their loss on a
# processor without an FMA unit, where the compiler has nothing to contract to.
#
#   cmake -DCOMMANDS=build/compile_commands.json -DSOURCE_DIR=. -P float_rules_check.cmake
file(READ "${COMMANDS}" json)
string(JSON count LENGTH "${json}")
if(count EQUAL 0)
  message(FATAL_ERROR "${COMMANDS} lists no compile commands")
endif()
math(EXPR last "${count} - 1")
set(checked 0)
foreach(i RANGE ${last})
  string(JSON file GET "${json}" ${i} file)
  if(NOT file MATCHES "^${SOURCE_DIR}/src/(codec|common|entropy|io|libvo|transforms|diagnostics)/")
    continue()
  endif()
  string(JSON command ERROR_VARIABLE no_command GET "${json}" ${i} command)
  if(no_command)
    message(FATAL_ERROR "no command line for ${file}")
  endif()
  if(NOT command MATCHES "-ffp-contract=off")
    message(FATAL_ERROR "${file} is compiled without -ffp-contract=off:\n${command}")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no codec source found in ${COMMANDS}")
endif()
message(STATUS "${checked} codec compile commands follow the floating-point rules")
