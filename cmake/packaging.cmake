# The release packages, made by the "package" target with CPack:
#   win32 preset: kestrune-VERSION-win32.zip, one folder with the programs,
#                 README.txt, the example config.txt, NEWS.txt and LICENSE;
#   linux preset: kestrune_VERSION_amd64.deb, the programs in /usr/bin, their
#                 manual pages, the guide in /usr/share/doc/kestrune, and the
#                 virtual ECU with kestrune-demo.
# The project version is the one source of every version these carry.
# Sources: packaging/ (guide, example, manual pages, demo script, .rc,
# manifest, icon) and NEWS.md (the changelog and NEWS.txt).

set(packaging_source ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_build ${PROJECT_BINARY_DIR}/packaging)
set(KESTRUNE_PACKAGE_MAINTAINER "The Kestrune developers <kestrune@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

# A text made of files of packaging/, with @VARIABLES@ replaced, written with
# the given line ends. Configuring again when one of them changes.
function(kestrune_compose_text output newline)
    set(text "")
    foreach(part IN LISTS ARGN)
        file(READ ${packaging_source}/${part} piece)
        string(APPEND text "${piece}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                     ${packaging_source}/${part})
    endforeach()
    # Substituted first, so that the line ends of the values change too.
    string(CONFIGURE "${text}" text @ONLY)
    file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY NEWLINE_STYLE ${newline})
endfunction()

if(WIN32)
    # The resources of a program (packaging/version.rc.in): the file version,
    # so that Explorer's Properties show its product name, version and
    # description; the application manifest; the icon.
    enable_language(RC)
    find_program(KESTRUNE_PERL perl REQUIRED)
    set(packaging_icon ${packaging_build}/kestrune.ico)
    add_custom_command(OUTPUT ${packaging_icon}
        COMMAND ${KESTRUNE_PERL} ${packaging_source}/icon/make-icon.pl ${packaging_icon}
        DEPENDS ${packaging_source}/icon/make-icon.pl
        COMMENT "Drawing the programs' icon"
        VERBATIM)
    add_custom_target(kestrune_icon DEPENDS ${packaging_icon})
    # SETTINGS: what the manifest's application element holds beyond the
    # common part (see the calls below).
    function(kestrune_version_resource target description settings)
        set(KESTRUNE_RC_NAME ${target})
        set(KESTRUNE_RC_DESCRIPTION "${description}")
        set(KESTRUNE_MANIFEST_SETTINGS "${settings}")
        set(KESTRUNE_MANIFEST ${packaging_build}/${target}.manifest)
        set(KESTRUNE_ICON ${packaging_icon})
        configure_file(${packaging_source}/app.manifest.in ${KESTRUNE_MANIFEST} @ONLY)
        configure_file(${packaging_source}/version.rc.in ${packaging_build}/${target}.rc @ONLY)
        target_sources(${target} PRIVATE ${packaging_build}/${target}.rc)
        set_source_files_properties(${packaging_build}/${target}.rc TARGET_DIRECTORY ${target}
            PROPERTIES OBJECT_DEPENDS "${packaging_icon};${KESTRUNE_MANIFEST}")
        add_dependencies(${target} kestrune_icon)
    endfunction()

    # The logger keeps the system's ANSI code page: its text is the bytes of
    # config.txt, passed through to log.csv and the console, and the vendor's
    # J2534 DLL shares its process; a UTF-8 code page would change what that
    # DLL's ANSI calls mean and give the logger nothing (the console's own
    # code page stays as it is either way).
    kestrune_version_resource(kestrune "Kestrune: an ECU data logger for the OpenPort 2.0" "")
    install(TARGETS kestrune RUNTIME DESTINATION .)

    # Windows users read these with Notepad: CR LF line ends.
    set(KESTRUNE_LICENSE_FILE "LICENSE")
    set(KESTRUNE_LIBRARY_HINT
        "Install (or reinstall) the vendor's OpenPort 2.0 driver:\n    it installs the library and registers it in the registry.")
    set(KESTRUNE_CONFIG_HINT
        "Put config.txt in the folder you start\n    Kestrune in (a shortcut's \"Start in\" folder), or in the folder above.")
    kestrune_compose_text(${packaging_build}/README.txt CRLF guide/windows.txt guide/common.txt)
    kestrune_compose_text(${packaging_build}/config.txt CRLF config.txt)
    configure_file(${PROJECT_SOURCE_DIR}/NEWS.md ${packaging_build}/NEWS.txt NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${packaging_build}/LICENSE @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${packaging_build}/README.txt ${packaging_build}/config.txt
                  ${packaging_build}/LICENSE ${packaging_build}/NEWS.txt
            DESTINATION .)
    # The virtual ECU stays out: registering it would replace the cable's
    # registration.
else()
    # Debian's layout: the virtual ECU is a private library of the package,
    # in the folder of the machine's architecture.
    if(CMAKE_LIBRARY_ARCHITECTURE)
        set(packaging_vecu_dir lib/${CMAKE_LIBRARY_ARCHITECTURE}/kestrune)
    else()
        set(packaging_vecu_dir lib/kestrune)
    endif()
    set(KESTRUNE_VECU_INSTALL_PATH /usr/${packaging_vecu_dir}/libvecu.so)
    set(KESTRUNE_VECU_FROM_BINDIR ../${packaging_vecu_dir}/libvecu.so)
    set(packaging_doc share/doc/kestrune)

    install(TARGETS kestrune RUNTIME DESTINATION bin)
    install(TARGETS vecu LIBRARY DESTINATION ${packaging_vecu_dir})

    # The demo script carries the example config.txt.
    file(READ ${packaging_source}/config.txt KESTRUNE_EXAMPLE_CONFIG)
    string(REGEX REPLACE "\n$" "" KESTRUNE_EXAMPLE_CONFIG "${KESTRUNE_EXAMPLE_CONFIG}")
    # It writes the virtual ECU's registration with the scripts' own code.
    file(READ ${PROJECT_SOURCE_DIR}/scripts/passthru-registration.sh KESTRUNE_REGISTRATION_CODE)
    string(REGEX REPLACE "^# shellcheck[^\n]*\n" "" KESTRUNE_REGISTRATION_CODE
           "${KESTRUNE_REGISTRATION_CODE}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${packaging_source}/config.txt ${PROJECT_SOURCE_DIR}/scripts/passthru-registration.sh)
    configure_file(${packaging_source}/kestrune-demo.in ${packaging_build}/kestrune-demo @ONLY)
    install(PROGRAMS ${packaging_build}/kestrune-demo DESTINATION bin)

    set(KESTRUNE_LICENSE_FILE "/usr/share/doc/kestrune/copyright")
    set(KESTRUNE_LIBRARY_HINT
        "Check that a file in ~/.passthru registers\n    the library (see \"Registering the cable's J2534 library\") and that\n    FUNCTION_LIB names an existing 64-bit library.")
    set(KESTRUNE_CONFIG_HINT
        "Start kestrune in the folder that holds\n    config.txt, or in a folder below it.")
    kestrune_compose_text(${packaging_build}/README LF guide/linux.txt guide/common.txt)

    # copyright in Debian's machine-readable form, around LICENSE's text.
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
    string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" license "${license}")
    string(REGEX REPLACE "\n$" "" license "${license}")
    string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
    string(REGEX REPLACE "\n" "\n " license "${license}")
    file(WRITE ${packaging_build}/copyright
         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
         "Upstream-Name: kestrune\n\n"
         "Files: *\n"
         "Copyright: 2026 The Kestrune developers\n"
         "License: Expat\n"
         " ${license}\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

    # Manual pages and the changelog are installed compressed, as Debian
    # wants them; gzip -n keeps the name and time out, so builds match.
    find_program(KESTRUNE_GZIP gzip REQUIRED)
    function(kestrune_gzip_configured input output)
        configure_file(${input} ${output} @ONLY)
        execute_process(COMMAND ${KESTRUNE_GZIP} -9nf ${output} COMMAND_ERROR_IS_FATAL ANY)
    endfunction()
    foreach(page kestrune kestrune-demo)
        kestrune_gzip_configured(${packaging_source}/man/${page}.1.in
                                 ${packaging_build}/man/${page}.1)
        install(FILES ${packaging_build}/man/${page}.1.gz DESTINATION share/man/man1)
    endforeach()
    # The Debian changelog, from NEWS.md: one entry per "## VERSION (DATE)"
    # section, its items as the entry's items.
    file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS.md news_lines)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS.md)
    set(changelog "")
    set(entry_end "")
    foreach(line IN LISTS news_lines)
        if(line MATCHES "^## ([0-9.]+) \\(([0-9-]+)\\)$")
            set(version ${CMAKE_MATCH_1})
            # Noon UTC of the day, in the form Debian wants.
            execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                                    date -u -R -d "${CMAKE_MATCH_2} 12:00:00 UTC"
                            OUTPUT_VARIABLE entry_date OUTPUT_STRIP_TRAILING_WHITESPACE
                            COMMAND_ERROR_IS_FATAL ANY)
            string(APPEND changelog "${entry_end}kestrune (${version}) unstable; urgency=medium\n\n")
            set(entry_end "\n -- ${KESTRUNE_PACKAGE_MAINTAINER}  ${entry_date}\n\n")
        elseif(entry_end AND line MATCHES "^- (.*)")
            string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
        elseif(entry_end AND line MATCHES "^  +(.*)")
            string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
        endif()
    endforeach()
    string(REGEX REPLACE "\n\n$" "\n" entry_end "${entry_end}")
    string(APPEND changelog "${entry_end}")
    string(REPLACE "`" "" changelog "${changelog}")
    file(WRITE ${packaging_build}/changelog "${changelog}")
    execute_process(COMMAND ${KESTRUNE_GZIP} -9nf ${packaging_build}/changelog
                    COMMAND_ERROR_IS_FATAL ANY)

    # Debian compresses documents above 4 KiB; the short example stays as
    # it is, ready to copy.
    configure_file(${PROJECT_SOURCE_DIR}/sim/README.md ${packaging_build}/vecu.md COPYONLY)
    foreach(document README vecu.md)
        execute_process(COMMAND ${KESTRUNE_GZIP} -9nkf ${packaging_build}/${document}
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    install(FILES ${packaging_build}/README.gz ${packaging_build}/vecu.md.gz
                  ${packaging_source}/config.txt ${packaging_build}/copyright
                  ${packaging_build}/changelog.gz
            DESTINATION ${packaging_doc})
endif()

# The report program, beside the logger in both packages.
if(WIN32)
    # The report program works in UTF-8 and calls Windows' wide functions for
    # its files; UTF-8 as its ANSI code page (Windows 10 1903 and later) makes
    # what it prints when its output is redirected carry any file name.
    kestrune_version_resource(kestrune-report "Kestrune report: a page of charts from log.csv"
        "
  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">
    <windowsSettings>
      <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>
    </windowsSettings>
  </application>")
    install(TARGETS kestrune-report RUNTIME DESTINATION .)
else()
    install(TARGETS kestrune-report RUNTIME DESTINATION bin)
    kestrune_gzip_configured(${packaging_source}/man/kestrune-report.1.in
                             ${packaging_build}/man/kestrune-report.1)
    install(FILES ${packaging_build}/man/kestrune-report.1.gz DESTINATION share/man/man1)
endif()

set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VENDOR "The Kestrune developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ECU data logger for the OpenPort 2.0 J2534 cable")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME kestrune-${PROJECT_VERSION}-win32)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRUNE_PACKAGE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # CPack puts the summary above this, as the synopsis.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "Kestrune reads the memory of a car's engine control unit over a J2534
PassThru cable (the OpenPort 2.0) on CAN at 500 kbit/s. It reads the
addresses listed in config.txt, converts each reading with a small
postfix expression and appends rows to log.csv until Ctrl+C.
kestrune-report turns log.csv into a page of charts that opens in any
browser. A virtual ECU and kestrune-demo let a config.txt be tried
without a cable or a car.")
endif()
# Reproducible packages: two builds of one commit give the same bytes. The
# times inside are SOURCE_DATE_EPOCH (the commit's date unless set); the
# compiler is given the build's paths to map away (top CMakeLists.txt); gzip
# -n keeps names and times out of the compressed documents.
configure_file(${packaging_source}/cpack-config.cmake.in ${packaging_build}/cpack-config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${packaging_build}/cpack-config.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${packaging_source}/cpack-pre-build.cmake)
include(CPack)

# The packages' tests run from the Linux build, like the Wine end-to-end
# tests: ctest --preset packaging. Releases are built with g++ and no
# sanitizer, so the clang and sanitizer trees do not test their packages.
set(packaging_tests_default OFF)
if(NOT WIN32 AND NOT KESTRUNE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(packaging_tests_default ON)
endif()
option(KESTRUNE_PACKAGING_TESTS "Test the release package this build makes"
       ${packaging_tests_default})
if(KESTRUNE_TESTS AND KESTRUNE_PACKAGING_TESTS AND NOT WIN32)
    add_subdirectory(tests/packaging)
endif()
