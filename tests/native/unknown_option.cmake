# `quarnhold --bogus` and a Qt option's value that looks like an option: the first ends at once
# with exit code 2 and the list of options on stderr; the second is Qt's and is not refused.
execute_process(COMMAND ${PROGRAM} --bogus RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 15)
if(NOT code EQUAL 2)
  message(FATAL_ERROR "--bogus ended with ${code}, not 2: ${out}${err}")
endif()
if(NOT err MATCHES "unknown option '--bogus'" OR NOT err MATCHES "--version  show the version and exit")
  message(FATAL_ERROR "--bogus did not say which options exist: ${err}")
endif()
execute_process(COMMAND ${PROGRAM} -style fusion --help RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 15)
if(NOT code EQUAL 0 OR NOT out MATCHES "^Usage: quarnhold")
  message(FATAL_ERROR "a Qt option before --help was refused (${code}): ${out}${err}")
endif()
