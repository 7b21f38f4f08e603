# Every test runs inside one private desktop session per ctest run (scripts/test-session.sh): a session bus with an
# unlocked keyring, its own home and XDG folders, and the log on standard error. The fixture's first test starts the
# session and its last ends it; ctest adds both to any selection of tests. Each test's command starts through the
# script, which leads it into the session of the ctest run that started it: two runs in one build folder at once
# each have their own, in a folder below test-session named by the run. A test is registered with kestro_add_test
# or, for a GoogleTest program, kestro_discover_tests; kestro_check_test_session refuses a test registered otherwise,
# which would reach the user's own session.

set(KESTRO_TEST_SESSION_SCRIPT "${PROJECT_SOURCE_DIR}/scripts/test-session.sh")
set(KESTRO_TEST_SESSION_DIR "${PROJECT_BINARY_DIR}/test-session")
if(KESTRO_TEST_SESSION_DIR MATCHES ";" OR KESTRO_TEST_SESSION_SCRIPT MATCHES ";")
    message(FATAL_ERROR "The test session's folder ${KESTRO_TEST_SESSION_DIR} or script has a ';' in its path")
endif()
# What a test's command starts through.
set(KESTRO_TEST_SESSION_LAUNCHER bash "${KESTRO_TEST_SESSION_SCRIPT}" enter "${KESTRO_TEST_SESSION_DIR}")
set(KESTRO_TEST_SESSION_ENVIRONMENT)

# The keyring daemon writes its warnings to the system log too: preloaded into every keyring daemon a test starts,
# this module keeps them on its standard error. Built without the sanitizers, whose runtime the daemon lacks.
add_library(kestro-quiet-syslog MODULE "${PROJECT_SOURCE_DIR}/testing/quiet-syslog/QuietSyslog.cpp")
target_compile_options(kestro-quiet-syslog PRIVATE -fno-sanitize=all)
target_link_options(kestro-quiet-syslog PRIVATE -fno-sanitize=all)
set_target_properties(kestro-quiet-syslog PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/testing")
kestro_apply_warnings(kestro-quiet-syslog)
set(quietSyslog "${PROJECT_BINARY_DIR}/testing/kestro-quiet-syslog.so")
list(APPEND KESTRO_TEST_SESSION_ENVIRONMENT "KESTRO_QUIET_SYSLOG=set:${quietSyslog}")

# What scripts/check-system-log.sh puts in place of the system log while a run goes on.
add_executable(kestro-log-listener "${PROJECT_SOURCE_DIR}/testing/log-listener/LogListener.cpp")
set_target_properties(kestro-log-listener PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/testing")
kestro_apply_warnings(kestro-log-listener)

add_test(NAME TestSessionStart COMMAND bash "${KESTRO_TEST_SESSION_SCRIPT}" start "${KESTRO_TEST_SESSION_DIR}")
add_test(NAME TestSessionStop COMMAND bash "${KESTRO_TEST_SESSION_SCRIPT}" stop "${KESTRO_TEST_SESSION_DIR}")
set_tests_properties(TestSessionStart PROPERTIES FIXTURES_SETUP KestroTestSession TIMEOUT 120
    ENVIRONMENT "KESTRO_QUIET_SYSLOG=${quietSyslog}")
set_tests_properties(TestSessionStop PROPERTIES FIXTURES_CLEANUP KestroTestSession TIMEOUT 120)
set_property(GLOBAL APPEND PROPERTY KESTRO_SESSION_TESTS TestSessionStart TestSessionStop)

# The session's properties for the named tests. The variables are modifications, so a test's own ENVIRONMENT stays.
function(kestro_join_test_session)
    set_tests_properties(${ARGN} PROPERTIES
        ENVIRONMENT_MODIFICATION "${KESTRO_TEST_SESSION_ENVIRONMENT}" FIXTURES_REQUIRED KestroTestSession)
    set_property(GLOBAL APPEND PROPERTY KESTRO_SESSION_TESTS ${ARGN})
endfunction()

# kestro_add_test(NAME name COMMAND ... [add_test options]): add_test, inside the test session. The command's first
# word is a program's path, not a target's name.
function(kestro_add_test)
    cmake_parse_arguments(ARG "COMMAND_EXPAND_LISTS" "NAME;WORKING_DIRECTORY" "COMMAND;CONFIGURATIONS" ${ARGN})
    set(options)
    if(ARG_COMMAND_EXPAND_LISTS)
        list(APPEND options COMMAND_EXPAND_LISTS)
    endif()
    if(ARG_WORKING_DIRECTORY)
        list(APPEND options WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}")
    endif()
    if(ARG_CONFIGURATIONS)
        list(APPEND options CONFIGURATIONS ${ARG_CONFIGURATIONS})
    endif()
    add_test(NAME ${ARG_NAME} COMMAND ${KESTRO_TEST_SESSION_LAUNCHER} ${ARG_COMMAND} ${options})
    kestro_join_test_session(${ARG_NAME})
endfunction()

# kestro_discover_tests(TARGET [gtest_discover_tests options]): every case of a GoogleTest program a test of its own,
# inside the test session. The cases are known only when ctest lists them, so the session's properties are set by a
# file ctest reads after the list.
function(kestro_discover_tests target)
    # Listing its cases and running each goes through the launcher.
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${KESTRO_TEST_SESSION_LAUNCHER}")
    get_property(includesBefore DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    # Plain names (Suite/Case/0), which the list of the program's cases holds whatever the parameters print.
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_TYPES NO_PRETTY_VALUES
        TEST_LIST ${target}_TESTS ${ARGN})
    set(sessionFile "${CMAKE_CURRENT_BINARY_DIR}/${target}_session.cmake")
    file(WRITE "${sessionFile}"
        "if(${target}_TESTS)\n"
        "  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
        "    ENVIRONMENT_MODIFICATION [==[${KESTRO_TEST_SESSION_ENVIRONMENT}]==] FIXTURES_REQUIRED KestroTestSession)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${sessionFile}")
    get_property(includesAfter DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    list(REMOVE_ITEM includesAfter ${includesBefore})
    set_property(GLOBAL APPEND PROPERTY KESTRO_SESSION_INCLUDE_FILES ${includesAfter})
endfunction()

# Fails the configuration for a test of `directory` or below that would run outside the test session.
function(kestro_check_test_session directory)
    get_property(sessionTests GLOBAL PROPERTY KESTRO_SESSION_TESTS)
    get_property(sessionIncludes GLOBAL PROPERTY KESTRO_SESSION_INCLUDE_FILES)
    get_property(tests DIRECTORY "${directory}" PROPERTY TESTS)
    foreach(test IN LISTS tests)
        if(NOT test IN_LIST sessionTests)
            message(FATAL_ERROR "Test ${test} (${directory}) would run in the user's session: add it with "
                                "kestro_add_test")
        endif()
    endforeach()
    get_property(includes DIRECTORY "${directory}" PROPERTY TEST_INCLUDE_FILES)
    foreach(include IN LISTS includes)
        if(NOT include IN_LIST sessionIncludes)
            message(FATAL_ERROR "The tests of ${include} would run in the user's session: discover them with "
                                "kestro_discover_tests")
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        kestro_check_test_session("${subdirectory}")
    endforeach()
endfunction()
