# Fetches one file of a pinned npm package at build time:
#   cmake -DPACKAGE=name -DVERSION=x.y.z -DSHA256=<tarball digest> -DMEMBER=package/path
#         -DOUTPUT=/abs/file -DWORK=/abs/scratch -P NpmAsset.cmake
# The tarball comes through the ordinary npm client (its cache makes later builds
# offline) and is checked against the pinned digest before anything is taken from it,
# so a changed or substituted package stops the build instead of being compiled in.
foreach(arg PACKAGE VERSION SHA256 MEMBER OUTPUT WORK)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "NpmAsset: ${arg} not given")
  endif()
endforeach()

find_program(NPM_PROGRAM npm)
if(NOT NPM_PROGRAM)
  message(FATAL_ERROR "NpmAsset: npm not found; scripts/install-deps.sh installs it")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(
  COMMAND "${NPM_PROGRAM}" pack "${PACKAGE}@${VERSION}" --pack-destination "${WORK}" --silent
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE result
  OUTPUT_QUIET
  ERROR_VARIABLE errors
  TIMEOUT 600)
file(GLOB tarballs "${WORK}/*.tgz")
list(LENGTH tarballs count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "NpmAsset: npm pack ${PACKAGE}@${VERSION} failed (${result}): ${errors}")
endif()

file(SHA256 "${tarballs}" digest)
if(NOT digest STREQUAL SHA256)
  message(FATAL_ERROR "NpmAsset: ${PACKAGE}@${VERSION} has digest ${digest}, expected ${SHA256}")
endif()

file(ARCHIVE_EXTRACT INPUT "${tarballs}" DESTINATION "${WORK}/x" PATTERNS "${MEMBER}")
if(NOT EXISTS "${WORK}/x/${MEMBER}")
  message(FATAL_ERROR "NpmAsset: ${MEMBER} not in ${PACKAGE}@${VERSION}")
endif()
get_filename_component(outdir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${outdir}")
file(COPY_FILE "${WORK}/x/${MEMBER}" "${OUTPUT}")
file(REMOVE_RECURSE "${WORK}")
