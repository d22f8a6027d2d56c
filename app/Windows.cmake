# The Windows program Quindel.exe, and the same file as qndld.exe, the
# command-line tool. A GUI program (WIN32 subsystem) with its resources.
enable_language(RC)

add_executable(Quindel WIN32
  App_win.cpp
  ${CMAKE_SOURCE_DIR}/res/Quindel.rc
)
target_link_libraries(Quindel PRIVATE qn_ui qn_app comctl32)
# The version block's numbers come from the project's version.
configure_file(${CMAKE_SOURCE_DIR}/res/QuindelVersion.h.in ${CMAKE_CURRENT_BINARY_DIR}/QuindelVersion.h @ONLY)
target_include_directories(Quindel PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
set_source_files_properties(${CMAKE_SOURCE_DIR}/res/Quindel.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/resource.h;${CMAKE_CURRENT_BINARY_DIR}/QuindelVersion.h;${CMAKE_SOURCE_DIR}/res/Quindel.ico;${CMAKE_SOURCE_DIR}/res/encrypt.bmp;${CMAKE_SOURCE_DIR}/res/decrypt.bmp;${CMAKE_SOURCE_DIR}/res/Quindel.manifest")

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
  COMMAND sh -c "sed 's/$/\\r/' \"$0\" | \"$1\" -f UTF-8 -t CP932 > \"$2.tmp\" && mv \"$2.tmp\" \"$2\""
          ${QN_README_SOURCE} ${QN_ICONV} ${QN_README}
  DEPENDS ${QN_README_SOURCE}
  COMMENT "Writing Readme.txt in the Japanese code page"
  VERBATIM)
add_custom_target(quindel_readme ALL DEPENDS ${QN_README})
add_dependencies(Quindel quindel_readme)
