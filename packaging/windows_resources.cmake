# Each Windows program's resources: the icon (windows/stl2wrl.ico, made by
# tools/make_windows_icon), its version information and its manifest,
# compiled by windres into the .exe.

set(resource_icon ${CMAKE_CURRENT_SOURCE_DIR}/windows/stl2wrl.ico)
foreach(resource_program stl2wrl stl2wrl-batch)
  if(NOT TARGET ${resource_program})
    continue()
  endif()
  if(resource_program STREQUAL "stl2wrl")
    set(resource_description "stl2wrl: converts STL meshes to VRML 2.0 in a text console window")
  else()
    set(resource_description "stl2wrl-batch: converts STL meshes to VRML 2.0 from the command line")
  endif()
  set(resource_manifest ${CMAKE_CURRENT_BINARY_DIR}/${resource_program}.manifest)
  configure_file(windows/${resource_program}.manifest.in ${resource_manifest} @ONLY)
  configure_file(windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${resource_program}.rc @ONLY)
  target_sources(${resource_program} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${resource_program}.rc)
  # windres reads the icon and the manifest: a change to either remakes it.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${resource_program}.rc PROPERTIES
    OBJECT_DEPENDS "${resource_icon};${resource_manifest}")
endforeach()
