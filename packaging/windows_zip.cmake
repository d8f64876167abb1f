# The Windows package: a .zip whose one folder holds the programs (static
# .exe files that need nothing beyond Windows' own DLLs), the README and the
# licence. `cpack -G ZIP` in build-win makes it.

set(packaged_programs "")
foreach(program stl2wrl stl2wrl-batch)
  if(TARGET ${program})
    list(APPEND packaged_programs ${program})
  endif()
endforeach()
install(TARGETS ${packaged_programs} RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

set(CPACK_PACKAGE_NAME stl2wrl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrinock Software")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
