# What `cmake --install` puts on a Linux system, and the Debian packages
# that CPack makes of it (scripts/package-linux.sh), one per component:
#   quindel (programs)
#     bin/qndld
#     share/man/man1/qndld.1.gz       the manual page (English)
#     share/man/ja/man1/qndld.1.gz    the same in Japanese, for a Japanese locale
#     share/locale/ja/LC_MESSAGES/quindel.mo
#                                     the Japanese texts, where gettext looks (qndld
#                                     finds them from its own folder too)
#     share/doc/quindel/              README.md and FORMAT.md
#   libquindel1 (library)
#     lib/TRIPLET/libquindel.so.1, .so.1.0.0   the C library (lib/)
#   libquindel-dev (development)
#     include/quindel.h, lib/TRIPLET/libquindel.so,
#     lib/TRIPLET/pkgconfig/quindel.pc, share/man/man3/quindel.3.gz
#   python3-quindel (python)
#     lib/python3/dist-packages/quindel/   the Python module over the library
#                                     (lib/python3.X/... under another prefix than /usr)
# Each package has its changelog.gz and copyright (debian/) in
# share/doc/PACKAGE/. The version is the project's, the one the Windows
# version block uses too.
include(GNUInstallDirs)

# Folders made by the install get the usual permissions whatever the umask,
# so that the package's bytes do not depend on it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS qndld RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(TARGETS quindel_shared
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/debian/libquindel1/lintian-overrides RENAME libquindel1
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT library)
install(FILES ${CMAKE_SOURCE_DIR}/lib/quindel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${CMAKE_BINARY_DIR}/lib/quindel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
# The module where Debian's Python looks: lib/python3/dist-packages under
# /usr (the package), lib/python3.X/dist-packages under any other prefix
# (/usr/local), X of the system's python3. Chosen when installing, since
# the package is installed under /usr from a build made for /usr/local.
set(QN_PYTHON_LOCAL_DIR lib/python3/dist-packages)
foreach(python /usr/bin/python3 python3)
  execute_process(COMMAND ${python} -c "import sys; print('%d.%d' % sys.version_info[:2])"
                  OUTPUT_VARIABLE QN_PYTHON_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(QN_PYTHON_VERSION)
    set(QN_PYTHON_LOCAL_DIR lib/python${QN_PYTHON_VERSION}/dist-packages)
    break()
  endif()
endforeach()
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(QN_PYTHON_DIR lib/python3/dist-packages)
  else()
    set(QN_PYTHON_DIR ${QN_PYTHON_LOCAL_DIR})
  endif()" COMPONENT python)
install(FILES ${CMAKE_SOURCE_DIR}/python/quindel/__init__.py
        DESTINATION \${QN_PYTHON_DIR}/quindel COMPONENT python)
foreach(lang ${QN_PO_LANGUAGES})
  install(FILES ${QN_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES/quindel.mo
          DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES COMPONENT programs)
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
foreach(page "qndld.1;man1;qndld.1;programs" "qndld.ja.1;ja/man1;qndld.1;programs" "quindel.3;man3;quindel.3;development")
  list(GET page 0 source)
  list(GET page 1 section)
  list(GET page 2 name)
  list(GET page 3 component)
  set(versioned ${CMAKE_BINARY_DIR}/man/${section}/${name})
  configure_file(${CMAKE_SOURCE_DIR}/docs/${source} ${versioned} @ONLY)
  qn_gzip(${versioned} ${versioned}.gz)
  install(FILES ${versioned}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${section} COMPONENT ${component})
endforeach()

# The package's own documents: its changelog (whose newest entry must be the
# project's version; the package test checks) and its copyright file.
# Every package has both.
set(QN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quindel)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/debian)
qn_gzip(${CMAKE_SOURCE_DIR}/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
foreach(package "quindel;programs" "libquindel1;library" "libquindel-dev;development" "python3-quindel;python")
  list(GET package 0 name)
  list(GET package 1 component)
  install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz ${CMAKE_SOURCE_DIR}/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component})
endforeach()
add_custom_target(qndld_docs ALL DEPENDS ${QN_GZIPPED})

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/FORMAT.md
        DESTINATION ${QN_DOC_DIR} COMPONENT programs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quindel)
set(CPACK_PACKAGE_VENDOR VANTREL)
# The packages' maintainer: the project's own address, not a person's.
set(CPACK_PACKAGE_CONTACT "Quindel developers <quindel@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# One package per component. Each description's first line is its summary
# (no CPACK_PACKAGE_DESCRIPTION_SUMMARY, which CPack would put before all).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs library development python)
set(QN_SAME_VERSION "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME quindel)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "encrypts one file with a password (qndld)\n"
  "qndld turns a plain file into a .qndl file (AES-128-CBC or AES-256-CBC\n"
  "with an HMAC-SHA1 tag) and a .qndl file back into exactly the same bytes\n"
  "under the same extension. A wrong password or damaged data is refused\n"
  "before anything is written. It reads and writes the same files as the\n"
  "Windows program Quindel.")
# The libraries qndld links against, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libquindel1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "library to read and write password-protected .qndl files\n"
  "libquindel reads and writes, in memory, the protected files of Quindel\n"
  "and qndld: one plain file encrypted with AES-CBC under a password, with a\n"
  "tag checked before any plain byte is handed out.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS ON)
# The shlibs file that tells dpkg-shlibdeps of programs linked against it
# (only this package has a shared library), and the trigger that runs
# ldconfig.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/debian/libquindel1/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquindel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libquindel1 ${QN_SAME_VERSION}")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "library to read and write .qndl files (development files)\n"
  "The header quindel.h, the link to the library, its pkg-config file\n"
  "(pkg-config --cflags --libs quindel) and the manual page quindel(3).")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quindel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, libquindel1 ${QN_SAME_VERSION}")
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
  "Python module to read and write password-protected .qndl files\n"
  "The module quindel: decrypt, decrypt_file, encrypt, encrypt_file and\n"
  "inspect over the library libquindel.")
include(CPack)
