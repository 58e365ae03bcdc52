# A layer's include root refuses what the layer may not include: a file that
# includes REFUSED, compiled with the flags the build gives SOURCE (a file of
# the layer, from compile_commands.json), fails with the header not found,
# and one that includes TAKEN compiles.
#   cmake -DCOMMANDS=compile_commands.json -DSOURCE=file -DREFUSED=header
#         -DTAKEN=header -DWORK=dir -P layer_includes_test.cmake
file(READ ${COMMANDS} json)
string(JSON count LENGTH ${json})
math(EXPR last "${count} - 1")
set(command "")
foreach(i RANGE ${last})
  string(JSON file GET ${json} ${i} file)
  if(file STREQUAL SOURCE)
    string(JSON command GET ${json} ${i} command)
    string(JSON directory GET ${json} ${i} directory)
    break()
  endif()
endforeach()
if(command STREQUAL "")
  message(FATAL_ERROR "${SOURCE} is not in ${COMMANDS}: name a source file the layer builds")
endif()
separate_arguments(args UNIX_COMMAND "${command}")

# The probe sits outside platform/, so that no include relative to it finds a file.
file(MAKE_DIRECTORY ${WORK})
foreach(kind refused taken)
  string(TOUPPER ${kind} KIND)
  set(probe ${WORK}/${kind}.cpp)
  file(WRITE ${probe} "#include \"${${KIND}}\"\n")
  set(run "")
  set(skip FALSE)
  foreach(a ${args})
    if(skip)
      set(skip FALSE)
    elseif(a STREQUAL "-o")
      set(skip TRUE)
    elseif(a STREQUAL SOURCE)
      list(APPEND run ${probe})
    elseif(NOT a STREQUAL "-c")
      list(APPEND run ${a})
    endif()
  endforeach()
  execute_process(COMMAND ${run} -fsyntax-only WORKING_DIRECTORY ${directory} RESULT_VARIABLE status
                  ERROR_VARIABLE said OUTPUT_QUIET)
  if(kind STREQUAL refused)
    string(FIND "${said}" "${REFUSED}: No such file" found)
    if(status EQUAL 0 OR found EQUAL -1)
      message(FATAL_ERROR "${REFUSED} was not refused with the flags of ${SOURCE} (status ${status}): its layer's "
                          "include root shows more than the layer may include; see vigilo_include_root in "
                          "platform/CMakeLists.txt.\n${said}")
    endif()
  elseif(NOT status EQUAL 0)
    message(FATAL_ERROR "${TAKEN} does not compile with the flags of ${SOURCE} (status ${status}); the check's "
                        "flags are wrong or the layer lost what it may include.\n${said}")
  endif()
endforeach()
message(STATUS "${SOURCE}: ${REFUSED} refused, ${TAKEN} taken")
