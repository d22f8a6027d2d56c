# The Windows program Quindel.exe, and the same file as qndld.exe, the
# command-line tool. A GUI program (WIN32 subsystem) with its resources.
enable_language(RC)

add_executable(Quindel WIN32
  App_win.cpp
  ${CMAKE_SOURCE_DIR}/res/Quindel.rc
)
target_link_libraries(Quindel PRIVATE qn_ui qn_app comctl32)
# The version block, the About box, the manifest and the Readme take the
# project's version.
set(QN_VERSION_SHORT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}${PROJECT_VERSION_PATCH}")
configure_file(${CMAKE_SOURCE_DIR}/res/QuindelVersion.h.in ${CMAKE_CURRENT_BINARY_DIR}/QuindelVersion.h @ONLY)
# Found beside QuindelVersion.h: windres looks for a resource's file in the
# include folders too.
configure_file(${CMAKE_SOURCE_DIR}/res/Quindel.manifest.in ${CMAKE_CURRENT_BINARY_DIR}/Quindel.manifest @ONLY)
target_include_directories(Quindel PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
set_source_files_properties(${CMAKE_SOURCE_DIR}/res/Quindel.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/resource.h;${CMAKE_CURRENT_BINARY_DIR}/QuindelVersion.h;${CMAKE_SOURCE_DIR}/res/Quindel.ico;${CMAKE_SOURCE_DIR}/res/encrypt.bmp;${CMAKE_SOURCE_DIR}/res/decrypt.bmp;${CMAKE_SOURCE_DIR}/res/encrypt-200.bmp;${CMAKE_SOURCE_DIR}/res/decrypt-200.bmp;${CMAKE_CURRENT_BINARY_DIR}/Quindel.manifest")

add_custom_command(TARGET Quindel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Quindel> $<TARGET_FILE_DIR:Quindel>/qndld.exe
  COMMENT "Copying Quindel.exe to qndld.exe")

# Readme.txt beside the program, shown by its help command: written in UTF-8
# here, delivered in the Japanese code page with CRLF line ends, as Notepad
# on a Japanese Windows reads it.
find_program(QN_ICONV iconv REQUIRED)
set(QN_README_SOURCE ${CMAKE_SOURCE_DIR}/res/Readme.txt)
set(QN_README ${CMAKE_CURRENT_BINARY_DIR}/Readme.txt)
add_custom_command(OUTPUT ${QN_README}
  COMMAND sh -c "sed -e \"s/@QN_VERSION_SHORT@/$3/\" -e 's/$/\\r/' \"$0\" | \"$1\" -f UTF-8 -t CP932 > \"$2.tmp\" && mv \"$2.tmp\" \"$2\""
          ${QN_README_SOURCE} ${QN_ICONV} ${QN_README} ${QN_VERSION_SHORT}
  DEPENDS ${QN_README_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/QuindelVersion.h
  COMMENT "Writing Readme.txt in the Japanese code page"
  VERBATIM)
add_custom_target(quindel_readme ALL DEPENDS ${QN_README})
add_dependencies(Quindel quindel_readme)
