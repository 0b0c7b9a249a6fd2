# One manual: scdoc turns SOURCE into a page, gzip -9n compresses it into
# PAGE (with no name or time stamp in it, so the same source makes the same
# file).
#   cmake -DSCDOC=... -DGZIP=... -DSOURCE=NAME.1.scd -DPAGE=NAME.1.gz -P ManPage.cmake
string(REGEX REPLACE "\\.gz$" "" roff "${PAGE}")
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${SOURCE}" OUTPUT_FILE "${roff}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${roff}")
  message(FATAL_ERROR "scdoc could not read ${SOURCE}")
endif()
execute_process(COMMAND "${GZIP}" -9n --stdout "${roff}" OUTPUT_FILE "${PAGE}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${PAGE}")
  message(FATAL_ERROR "gzip could not compress ${roff}")
endif()
