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
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/resource.h;${CMAKE_CURRENT_BINARY_DIR}/QuindelVersion.h;${CMAKE_SOURCE_DIR}/res/Quindel.ico;${CMAKE_SOURCE_DIR}/res/Document.ico;${CMAKE_SOURCE_DIR}/res/encrypt.bmp;${CMAKE_SOURCE_DIR}/res/decrypt.bmp;${CMAKE_SOURCE_DIR}/res/encrypt-200.bmp;${CMAKE_SOURCE_DIR}/res/decrypt-200.bmp;${CMAKE_CURRENT_BINARY_DIR}/Quindel.manifest")

# qndlc.exe: the command-line mode as a console program (console
# subsystem) for scripts, the same front end as the Linux qndld. It links
# no dialog (qn_ui) and defines its own default prompt, so no message box
# can be reached from it.
# "qndlc edit FILE" starts the editor window of Quindel.exe and waits for it.
# "qndlc exec FILE -- COMMAND" runs a command with the plain bytes.
add_executable(qndlc ConsoleMain.cpp EditLaunch_win.cpp ExecCommand.cpp ${CMAKE_SOURCE_DIR}/res/qndlc.rc)
target_compile_definitions(qndlc PRIVATE QN_VERSION="${PROJECT_VERSION}" QN_CONSOLE_PROGRAM="qndlc" QN_EDIT_LAUNCH
                                         QN_EXEC_COMMAND)
target_link_libraries(qndlc PRIVATE qn_app)
configure_file(${CMAKE_SOURCE_DIR}/res/qndlc.manifest.in ${CMAKE_CURRENT_BINARY_DIR}/qndlc.manifest @ONLY)
target_include_directories(qndlc PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
set_source_files_properties(${CMAKE_SOURCE_DIR}/res/qndlc.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/QuindelVersion.h;${CMAKE_SOURCE_DIR}/res/Quindel.ico;${CMAKE_CURRENT_BINARY_DIR}/qndlc.manifest")

add_custom_command(TARGET Quindel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Quindel> $<TARGET_FILE_DIR:Quindel>/qndld.exe
  COMMENT "Copying Quindel.exe to qndld.exe")

# The resource script carries the catalog's English source texts; the build
# stops when the Japanese catalog lacks one of them (scripts/update-po.sh
# brings it in step).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QN_RC_TEXTS_CHECKED ${CMAKE_CURRENT_BINARY_DIR}/rc-texts.checked)
add_custom_command(OUTPUT ${QN_RC_TEXTS_CHECKED}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/po/rc-texts.py ${CMAKE_SOURCE_DIR}/res/Quindel.rc
          --check ${CMAKE_SOURCE_DIR}/po/ja.po
  COMMAND ${CMAKE_COMMAND} -E touch ${QN_RC_TEXTS_CHECKED}
  DEPENDS ${CMAKE_SOURCE_DIR}/res/Quindel.rc ${CMAKE_SOURCE_DIR}/po/ja.po ${CMAKE_SOURCE_DIR}/po/rc-texts.py
          ${CMAKE_SOURCE_DIR}/po/po-table.py
  COMMENT "Checking that po/ja.po translates every text of Quindel.rc"
  VERBATIM)
add_custom_target(quindel_rc_texts DEPENDS ${QN_RC_TEXTS_CHECKED})
add_dependencies(Quindel quindel_rc_texts)

# The Readmes beside the program, which its help command shows in the user's
# language: Readme.txt (Japanese) and Readme.en.txt (English). Written in
# UTF-8 here and delivered in UTF-8 with a byte-order mark and CRLF line
# ends, which Notepad reads as UTF-8 on every Windows, whatever its code page.
set(QN_READMES)
foreach(readme Readme.txt Readme.en.txt)
  set(source ${CMAKE_SOURCE_DIR}/res/${readme})
  set(target ${CMAKE_CURRENT_BINARY_DIR}/${readme})
  add_custom_command(OUTPUT ${target}
    COMMAND sh -c "{ printf '\\357\\273\\277'; sed -e \"s/@QN_VERSION_SHORT@/$2/\" -e 's/$/\\r/' \"$0\"; } > \"$1.tmp\" && mv \"$1.tmp\" \"$1\""
            ${source} ${target} ${QN_VERSION_SHORT}
    DEPENDS ${source} ${CMAKE_CURRENT_BINARY_DIR}/QuindelVersion.h
    COMMENT "Writing ${readme} in UTF-8 with a byte-order mark"
    VERBATIM)
  list(APPEND QN_READMES ${target})
endforeach()
add_custom_target(quindel_readme ALL DEPENDS ${QN_READMES})
add_dependencies(Quindel quindel_readme)
