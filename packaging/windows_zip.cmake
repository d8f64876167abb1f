# The Windows package: a .zip whose one folder holds the programs (static
# .exe files that need nothing beyond Windows' own DLLs), a README for their
# users, the MIT licence, and the licences of what the programs carry from
# others: the console's character sets (LGPL 2.1) and the mingw-w64 runtime
# with its winpthreads, linked in statically. `cpack -G ZIP` in build-win
# makes it.

set(packaged_programs "")
foreach(program stl2wrl stl2wrl-batch)
  if(TARGET ${program})
    list(APPEND packaged_programs ${program})
  endif()
endforeach()
install(TARGETS ${packaged_programs} RUNTIME DESTINATION .)
install(FILES windows/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

# The texts come from the system that builds: Debian's copy of the LGPL 2.1,
# the notice of the very mingw-w64 runtime the programs are linked with, and
# that of the zlib linked into them for the gzipped outputs.
set(STL2WRL_LGPL_TEXT /usr/share/common-licenses/LGPL-2.1 CACHE FILEPATH
    "the text of the GNU LGPL 2.1")
set(STL2WRL_MINGW_NOTICE /usr/share/doc/mingw-w64-x86-64-dev/copyright CACHE FILEPATH
    "the copyright notice of the mingw-w64 runtime and winpthreads")
set(STL2WRL_ZLIB_NOTICE /usr/share/doc/libz-mingw-w64-dev/copyright CACHE FILEPATH
    "the copyright notice and licence of the zlib the programs are linked with")
foreach(text STL2WRL_LGPL_TEXT STL2WRL_MINGW_NOTICE STL2WRL_ZLIB_NOTICE)
  if(NOT EXISTS ${${text}})
    message(FATAL_ERROR "${${text}} is missing: set ${text} to the file that holds it")
  endif()
endforeach()
install(FILES ${STL2WRL_LGPL_TEXT} DESTINATION licences RENAME LGPL-2.1.txt)
install(FILES ${STL2WRL_MINGW_NOTICE} DESTINATION licences RENAME mingw-w64-runtime.txt)
install(FILES ${STL2WRL_ZLIB_NOTICE} DESTINATION licences RENAME zlib.txt)

# The character sets' holders and licence, as packaging/copyright states them.
file(READ copyright copyright_text)
string(REPLACE "\n\n" ";" copyright_paragraphs "${copyright_text}")
set(glyph_paragraph "")
foreach(paragraph IN LISTS copyright_paragraphs)
  if(paragraph MATCHES "^Files: runtime/console/glyphs.cpp\n")
    set(glyph_paragraph "${paragraph}")
  endif()
endforeach()
if(NOT glyph_paragraph)
  message(FATAL_ERROR "packaging/copyright: no paragraph for runtime/console/glyphs.cpp")
endif()
set(glyph_notice ${CMAKE_CURRENT_BINARY_DIR}/vga-glyphs.txt)
file(WRITE ${glyph_notice}
     "The 8 x 16 and 8 x 8 character sets of the programs' text console come from\n"
     "the VGABios project and are under the GNU Lesser General Public License,\n"
     "version 2.1 (LGPL-2.1.txt in this folder).\n\n${glyph_paragraph}\n")
install(FILES ${glyph_notice} DESTINATION licences)

set(CPACK_PACKAGE_NAME stl2wrl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrinock Software")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
