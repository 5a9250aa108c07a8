# Run by CPack on its staging folder before it packs it
# (CPACK_PRE_BUILD_SCRIPTS): every file and folder gets the time
# SOURCE_DATE_EPOCH, so that the zip's entries and the .deb's data carry the
# same times in every build of one commit.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND find "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
        RESULT_VARIABLE touch_result)
    if(NOT touch_result EQUAL 0)
        message(FATAL_ERROR "Could not set the staged files' times to SOURCE_DATE_EPOCH")
    endif()
endif()
