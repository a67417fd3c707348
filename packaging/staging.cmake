# Run by CPack after it installed the files into its staging directory and before it makes
# the package: the manual page and the changelog compressed as Debian wants them (gzip -9,
# no name or time stamp inside), and the copyright file beside the README.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/bin/kezboard")
  message(FATAL_ERROR "packaging: no ${root}/bin/kezboard in the staging directory")
endif()
find_program(GZIP gzip REQUIRED)
set(doc "${root}/${CPACK_KEZ_DOCDIR}")
file(COPY "${CPACK_KEZ_COPYRIGHT}" DESTINATION "${doc}")
file(COPY "${CPACK_KEZ_CHANGELOG}" DESTINATION "${doc}")
foreach(file "${root}/${CPACK_KEZ_MANDIR}/man1/kezboard.1" "${doc}/changelog")
  execute_process(COMMAND ${GZIP} -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "packaging: gzip ${file} failed")
  endif()
endforeach()
