# Installs the build into a fresh prefix, builds the sample module out of the
# tree against the installed package, and plays it and the installed Morris
# module with the installed host.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=lib -DCXX=... -P InstallTest.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "failed (${code}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# Plays the installed host with INPUT and expects EXPECTED in its output.
function(play input expected)
  file(WRITE ${WORK_DIR}/input "${input}")
  execute_process(COMMAND ${prefix}/bin/morris ${ARGN}
      INPUT_FILE ${WORK_DIR}/input RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "${expected}" at)
  if(NOT code EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "installed morris ${ARGN}: exit ${code}, no \"${expected}\" in\n${out}\n${err}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file bin/morris ${LIBDIR}/morris/morris.so ${LIBDIR}/morris/morris_engine.so
        include/morris/Game.h include/morris/Engine.h ${LIBDIR}/cmake/Morris/MorrisConfig.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/Tests/Install/Module -B ${WORK_DIR}/sample
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    -DSAMPLE_SOURCE=${SOURCE_DIR}/Tests/Host/Modules/TwentyOne.cpp)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/sample)

play("3\n3\n3\n3\n3\n3\n3\n" "Ann wins." --module ${WORK_DIR}/sample/twentyone.so)
# The installed host finds the installed module and engine by itself.
play(" A.\nquit\n" "Player 1's move (O)." )
play(" A.\nquit\n" "O plays \"" --computer O --level 1 --think 20)
file(REMOVE_RECURSE ${WORK_DIR})
