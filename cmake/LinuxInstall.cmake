# What `cmake --install` puts on a Linux system, and the Debian package that
# CPack makes of it (scripts/package-linux.sh):
#   bin/qndld
#   share/man/man1/qndld.1.gz       the manual page (English)
#   share/man/ja/man1/qndld.1.gz    the same in Japanese, for a Japanese locale
#   share/locale/ja/LC_MESSAGES/quindel.mo
#                                   the Japanese texts, where gettext looks (qndld
#                                   finds them from its own folder too)
#   share/doc/quindel/              README.md and FORMAT.md; the package's
#                                   changelog.gz and copyright (debian/)
# The version is the project's, the one the Windows version block uses too.
include(GNUInstallDirs)

# Folders made by the install get the usual permissions whatever the umask,
# so that the package's bytes do not depend on it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS qndld RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(lang ${QN_PO_LANGUAGES})
  install(FILES ${QN_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES/quindel.mo
          DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
endforeach()

# Files are installed compressed, as Debian keeps them: -9 as its policy
# asks, -n keeps the time and name out of the archive, so that a rebuild
# gives the same bytes.
find_program(QN_GZIP gzip REQUIRED)
set(QN_GZIPPED)
function(qn_gzip source compressed)
  add_custom_command(OUTPUT ${compressed}
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\""
            ${QN_GZIP} ${source} ${compressed}
    DEPENDS ${source}
    VERBATIM)
  set(QN_GZIPPED ${QN_GZIPPED} ${compressed} PARENT_SCOPE)
endfunction()

# Manual pages get the project's version.
foreach(page "qndld.1;man1" "qndld.ja.1;ja/man1")
  list(GET page 0 source)
  list(GET page 1 section)
  set(versioned ${CMAKE_BINARY_DIR}/man/${section}/qndld.1)
  configure_file(${CMAKE_SOURCE_DIR}/docs/${source} ${versioned} @ONLY)
  qn_gzip(${versioned} ${versioned}.gz)
  install(FILES ${versioned}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${section})
endforeach()

# The package's own documents: its changelog (whose newest entry must be the
# project's version; the package test checks) and its copyright file.
set(QN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quindel)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/debian)
qn_gzip(${CMAKE_SOURCE_DIR}/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz ${CMAKE_SOURCE_DIR}/debian/copyright
        DESTINATION ${QN_DOC_DIR})
add_custom_target(qndld_docs ALL DEPENDS ${QN_GZIPPED})

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/FORMAT.md
        DESTINATION ${QN_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quindel)
set(CPACK_PACKAGE_VENDOR VANTREL)
# The package's maintainer: the project's own address, not a person's.
set(CPACK_PACKAGE_CONTACT "Quindel developers <quindel@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypts one file with a password (qndld)")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "qndld turns a plain file into a .qndl file (AES-128-CBC or AES-256-CBC\n"
  "with an HMAC-SHA1 tag) and a .qndl file back into exactly the same bytes\n"
  "under the same extension. A wrong password or damaged data is refused\n"
  "before anything is written. It reads and writes the same files as the\n"
  "Windows program Quindel.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries qndld links against, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
