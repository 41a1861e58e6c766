# Runs one fuzz target for a fixed number of inputs from a fresh working
# corpus (the committed seeds, plus generated ones where a generator is given);
# any finding fails the test.
#   -DTARGET=... -DSEEDS=... -DWORK=... -DRUNS=... -DMAX_LEN=... [-DGENERATOR=...]
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/generated" "${WORK}/findings")
if(GENERATOR)
  execute_process(COMMAND "${GENERATOR}" "${WORK}/generated" RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "seed generator failed: ${made}")
  endif()
endif()
execute_process(
  COMMAND "${TARGET}" -runs=${RUNS} -seed=1 -max_len=${MAX_LEN} -print_final_stats=1
          "-artifact_prefix=${WORK}/findings/" "${WORK}/corpus" "${SEEDS}" "${WORK}/generated"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TARGET}: finding (exit ${result}); the input is in ${WORK}/findings")
endif()
