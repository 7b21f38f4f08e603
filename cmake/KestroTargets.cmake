# Helpers that give every package the same shape: include/<Package>/ public headers, src/ sources and private
# headers, tests/ GoogleTest sources. Sources are globbed so that adding a file needs no edit here.

function(kestro_apply_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(KESTRO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

if(KESTRO_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a batch every source but the first counts as a header, so GCC would warn about each coroutine frame and
    # test class that holds a type of its source's anonymous namespace.
    add_compile_options(-Wno-subobject-linkage)
endif()

if(KESTRO_SANITIZE)
    # Without the alignment and null checks: on x86 a misaligned access is not a fault, AddressSanitizer reports a
    # null dereference with its stack, and those two checks were most of the sanitizer's code and compile time.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=alignment,null -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(KESTRO_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # libFuzzer steers by the coverage of the code it reaches, which lies in the libraries.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# kestro_package(NAME [DEPENDS targets...])
function(kestro_package name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
    if(NOT sources)
        # A package whose sources are still to come: headers and dependencies only.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
        target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name}
        PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
        PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    kestro_apply_warnings(${name})
endfunction()

# kestro_test_paths(TARGET "function=path" ...): paths of the checkout or the build tree for a test program, as
# functions `const char *function()` in namespace kestro::testing (generator expressions allowed). They live in one
# generated source per program rather than in compile definitions, which would differ between checkouts and make
# every test source miss the compiler cache.
function(kestro_test_paths test_target)
    set(definitions "")
    set(functions "")
    foreach(pair IN LISTS ARGN)
        string(FIND "${pair}" "=" split)
        string(SUBSTRING "${pair}" 0 ${split} function)
        math(EXPR start "${split} + 1")
        string(SUBSTRING "${pair}" ${start} -1 path)
        string(APPEND definitions "const char *${function}() { return \"${path}\"; }\n")
        string(APPEND functions "-${function}")
    endforeach()
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${test_target}Paths${functions}.cpp")
    file(GENERATE OUTPUT "${source}" CONTENT "namespace kestro::testing {\n${definitions}}\n")
    target_sources(${test_target} PRIVATE "${source}")
endfunction()

# One GoogleTest executable NAMETests from the .cpp files of tests/, every test case a CTest test. Test code sees the
# package's private headers, its own tests/ folder and the helpers shared by all tests (testing/include).
function(kestro_test_executable name)
    cmake_parse_arguments(ARG "" "" "LINKS;TEST_PROPERTIES;SOURCES" ${ARGN})
    if(ARG_SOURCES)
        set(sources ${ARG_SOURCES})
    else()
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    endif()
    if(NOT sources)
        return()
    endif()
    set(test_target ${name}Tests)
    add_executable(${test_target} ${sources})
    # A test program starts once for every case: a position-dependent one needs no relocation of its large data at
    # each start.
    target_link_options(${test_target} PRIVATE -no-pie)
    target_include_directories(${test_target} PRIVATE
        "${CMAKE_CURRENT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/testing/include")
    target_link_libraries(${test_target} PRIVATE ${name} ${ARG_LINKS} GTest::gtest GTest::gmock)
    kestro_test_paths(${test_target}
        "sourceDir=${PROJECT_SOURCE_DIR}" "fixturesDir=${PROJECT_SOURCE_DIR}/../shared/fixtures/archives")
    kestro_apply_warnings(${test_target})
    set(properties)
    if(ARG_TEST_PROPERTIES)
        set(properties PROPERTIES ${ARG_TEST_PROPERTIES})
    endif()
    kestro_discover_tests(${test_target} ${properties})
endfunction()

# kestro_package_tests(NAME [DEPENDS targets...]): the package's tests, with GoogleTest's own main().
function(kestro_package_tests name)
    if(NOT KESTRO_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    kestro_test_executable(${name} LINKS ${ARG_DEPENDS} GTest::gtest_main)
endfunction()

# kestro_app_library(NAME [DEPENDS targets...]): the Qt application library. Its sources live in the layer folders
# below the current one (Base/, Services/, Shared/, Features/, App/) and are included from there
# ("Services/Stores/X.h"). Every tests/ folder holds tests.
function(kestro_app_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(.*/)?tests/")
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    # Qt's lower-case keyword macros (emit, signals, slots) would rewrite names in the plain C++ headers below.
    target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS)
    # The Ninja moc step of CMake 3.25 does not notice a newly globbed header; a changed source list makes it run.
    if(NOT "${sources}" STREQUAL "${KESTRO_APP_SOURCES_${name}}")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp")
        set(KESTRO_APP_SOURCES_${name} "${sources}" CACHE INTERNAL "Sources of ${name} at the last configuration")
    endif()
    kestro_apply_warnings(${name})
endfunction()

# kestro_app_tests(NAME [DEPENDS targets...]): the application library's tests; their own main() in tests/ creates
# the Qt application object. Tests run on the offscreen platform.
function(kestro_app_tests name)
    if(NOT KESTRO_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER sources INCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(.*/)?tests/")
    kestro_test_executable(${name} SOURCES ${sources} LINKS ${ARG_DEPENDS}
        TEST_PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # Each tests/ folder's helpers are included by their bare names, also from a folder that holds only helpers.
    file(GLOB_RECURSE helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    list(FILTER helpers INCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(.*/)?tests/")
    set(test_folders)
    foreach(source IN LISTS sources helpers)
        get_filename_component(folder "${source}" DIRECTORY)
        list(APPEND test_folders "${folder}")
    endforeach()
    list(REMOVE_DUPLICATES test_folders)
    target_include_directories(${name}Tests PRIVATE ${test_folders})
endfunction()
