# morris_match --record and morris_tune --results as a user runs them, in a
# directory of their own (WORK): a short match's positions are written and
# read back; an existing file is refused and left as it was unless
# --replace 1 is given; the tuner refuses what is no results file; a
# match of no games is refused.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(out ${WORK}/games.txt)

function(run expect_ok pattern)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}): ${err}")
  elseif(NOT expect_ok AND rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} succeeded, expected a refusal: ${out}")
  endif()
  if(NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "${ARGN}: no \"${pattern}\" in: ${out}${err}")
  endif()
endfunction()

# Fixed depths: the same games every run.
run(TRUE "positions of 10 games written" ${MATCH} --games 10 --a level=3 --b level=2 --threads 2
    --record ${out})
file(STRINGS ${out} lines)
list(GET lines 0 header)
if(NOT header STREQUAL "morris results 1")
  message(FATAL_ERROR "header: ${header}")
endif()
list(LENGTH lines count)
math(EXPR positions "${count} - 1")
run(TRUE "^${positions} positions of 10 games read \\(2 games" ${TUNE} --results ${out})

# A match of no games is refused rather than scored.
run(FALSE "usage" ${MATCH} --games 0 --a level=1 --b level=1)

# An existing file: refused before the games, and left as it was.
file(WRITE ${WORK}/mine.txt "not to be lost\n")
run(FALSE "exists" ${MATCH} --games 2 --a level=1 --b level=1 --record ${WORK}/mine.txt)
file(READ ${WORK}/mine.txt kept)
if(NOT kept STREQUAL "not to be lost\n")
  message(FATAL_ERROR "the existing file was changed: ${kept}")
endif()
run(TRUE "written" ${MATCH} --games 2 --a level=1 --b level=1 --record ${WORK}/mine.txt
    --replace 1)
file(READ ${WORK}/mine.txt replaced)
if(NOT replaced MATCHES "^morris results 1\n")
  message(FATAL_ERROR "not replaced: ${replaced}")
endif()

# What the tuner refuses, with the reason.
file(WRITE ${WORK}/header.txt "0 D 1 2 8 8 0\n")
run(FALSE "not a results file" ${TUNE} --results ${WORK}/header.txt)
foreach(bad "0 X 1 2 8 8 0" "0 D 1 1 8 8 0" "0 D 1 2 8 9 0" "0 D 1 2 8 8 0 7" "0 D 1 2 8 8"
            "0 D 16777216 2 8 8 0" "0 D 1 2 10 8 0" "-1 D 1 2 8 8 0")
  file(WRITE ${WORK}/bad.txt "morris results 1\n3 W 1 2 8 8 0\n${bad}\n")
  run(FALSE "bad.txt: line 3" ${TUNE} --results ${WORK}/bad.txt)
endforeach()
file(WRITE ${WORK}/cut.txt "morris results 1\n3 W 1 2 8 8 0")
run(FALSE "line 2 is cut short" ${TUNE} --results ${WORK}/cut.txt)
run(FALSE "not a regular file" ${TUNE} --results ${WORK})
run(FALSE "No such file" ${TUNE} --results ${WORK}/missing.txt)
file(REMOVE_RECURSE ${WORK})
