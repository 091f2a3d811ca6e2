# Run at install time (from install(CODE) in install_package.cmake): writes
# dalmer.pc for the prefix being installed to and installs it.  Directories
# given relative to the prefix are written relative to ${prefix}, so the file
# reads as a packager expects.
set(DALMER_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${DALMER_PC_${kind}}")
    set(DALMER_PC_${kind}_VALUE "${DALMER_PC_${kind}}")
    set(dalmer_pc_${kind}_full "${DALMER_PC_${kind}}")
  else()
    set(DALMER_PC_${kind}_VALUE "\${prefix}/${DALMER_PC_${kind}}")
    set(dalmer_pc_${kind}_full "${CMAKE_INSTALL_PREFIX}/${DALMER_PC_${kind}}")
  endif()
endforeach()
configure_file("${DALMER_PC_TEMPLATE}" "${DALMER_PC_FILE}" @ONLY)
file(INSTALL DESTINATION "${dalmer_pc_LIBDIR_full}/pkgconfig" TYPE FILE FILES "${DALMER_PC_FILE}")
