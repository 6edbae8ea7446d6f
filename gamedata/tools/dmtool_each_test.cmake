# The form the content steps run dmtool in, "dmtool --each A --and B ...",
# run as "cmake -DDMTOOL=dmtool -DWORK=dir -P": each command writes what it
# writes when run alone, in turn; the first that fails ends the run with its
# status and the commands after it do not run; a word that names no command,
# an empty command or no command at all is a usage error (status 2).
foreach(_v DMTOOL WORK)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "dmtool_each_test.cmake: ${_v} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/a.svg
  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
  "<rect width=\"16\" height=\"16\" fill=\"#ff00ff\"/><circle cx=\"8\" cy=\"8\" r=\"5\" fill=\"#d03030\"/></svg>\n")
file(WRITE ${WORK}/b.svg
  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
  "<rect width=\"16\" height=\"16\" fill=\"#ff00ff\"/><rect x=\"2\" y=\"4\" width=\"9\" height=\"6\" fill=\"#30d030\"/></svg>\n")

# run(STATUS-VAR ARGS...): runs dmtool with ARGS; its status in STATUS-VAR.
function(run var)
  execute_process(COMMAND ${DMTOOL} ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(${var} ${_rc} PARENT_SCOPE)
  set(${var}_ERR "${_err}" PARENT_SCOPE)
endfunction()
function(expect what got want)
  if(NOT "${got}" STREQUAL "${want}")
    message(FATAL_ERROR "${what}: status ${got}, expected ${want}")
  endif()
endfunction()
function(same a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${a} differs from ${b}")
  endif()
endfunction()

# Alone, then together (three commands of two kinds, the third reading what
# the first wrote): the same bytes.
run(rc image svg ${WORK}/a.svg ${WORK}/a1.bmp --size 16x16 --depth 24)
expect("svg a alone" ${rc} 0)
run(rc image svg ${WORK}/b.svg ${WORK}/b1.bmp --size 8x8 --depth 16)
expect("svg b alone" ${rc} 0)
run(rc image create hicolor ${WORK}/a1.rle ${WORK}/a1.bmp)
expect("create alone" ${rc} 0)
run(rc --each image svg ${WORK}/a.svg ${WORK}/a2.bmp --size 16x16 --depth 24
       --and image svg ${WORK}/b.svg ${WORK}/b2.bmp --size 8x8 --depth 16
       --and image create hicolor ${WORK}/a2.rle ${WORK}/a2.bmp)
expect("--each of three" ${rc} 0)
same(${WORK}/a1.bmp ${WORK}/a2.bmp)
same(${WORK}/b1.bmp ${WORK}/b2.bmp)
same(${WORK}/a1.rle ${WORK}/a2.rle)

# A failing command ends the run: the one after it writes nothing.
run(rc --each image svg ${WORK}/missing.svg ${WORK}/m.bmp --size 8x8 --depth 24
       --and image svg ${WORK}/a.svg ${WORK}/after_fail.bmp --size 8x8 --depth 24)
expect("--each with a missing picture" ${rc} 1)
if(EXISTS ${WORK}/after_fail.bmp)
  message(FATAL_ERROR "the command after a failing one ran")
endif()
# So does a wrong argument (status 2).
run(rc --each image svg ${WORK}/a.svg ${WORK}/c.bmp --depth 24
       --and image svg ${WORK}/a.svg ${WORK}/after_usage.bmp --size 8x8 --depth 24)
expect("--each with a size missing" ${rc} 2)
if(EXISTS ${WORK}/after_usage.bmp)
  message(FATAL_ERROR "the command after a wrong one ran")
endif()

# Words that are not a run of commands.
run(rc --each)
expect("--each alone" ${rc} 2)
run(rc --each nosuch thing)
expect("--each of an unknown family" ${rc} 2)
if(NOT rc_ERR MATCHES "'nosuch' is not a command")
  message(FATAL_ERROR "unknown family: unexpected message: ${rc_ERR}")
endif()
run(rc --each image svg ${WORK}/a.svg ${WORK}/d.bmp --size 8x8 --depth 24 --and --and
       image svg ${WORK}/a.svg ${WORK}/e.bmp --size 8x8 --depth 24)
expect("--each with an empty command" ${rc} 2)
if(EXISTS ${WORK}/e.bmp)
  message(FATAL_ERROR "the command after an empty one ran")
endif()
