# Merges the English localisation tables (flat JSON objects of key -> text) into one C++ source, so that every
# lookup is answered from the program itself and can never fail for want of a resource file.
#
#   cmake -DL10N_DIR=<folder of *.json> -DOUTPUT=<generated .cpp> -P CompileL10nTables.cmake
#
# A key followed by "#one" holds the singular form of that key's text (see L10n::format). A key defined in two
# tables, a key that is empty, or a value that is not a string stops the build.

function(cxx_string_literal text result)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    set(${result} "\"${text}\"" PARENT_SCOPE)
endfunction()

file(GLOB tables LIST_DIRECTORIES false "${L10N_DIR}/*.json")
list(SORT tables)

set(entries "")
foreach(table IN LISTS tables)
    get_filename_component(tableName "${table}" NAME)
    file(READ "${table}" content)
    string(JSON type ERROR_VARIABLE parseError TYPE "${content}")
    if(parseError OR NOT type STREQUAL "OBJECT")
        message(FATAL_ERROR "${tableName}: expected one JSON object of key -> text ${parseError}")
    endif()
    string(JSON count LENGTH "${content}")
    if(count EQUAL 0)
        continue()
    endif()
    math(EXPR lastIndex "${count} - 1")
    foreach(index RANGE ${lastIndex})
        string(JSON key MEMBER "${content}" ${index})
        if(key STREQUAL "")
            message(FATAL_ERROR "${tableName}: empty localisation key")
        endif()
        if(DEFINED "definedIn_${key}")
            message(FATAL_ERROR "${tableName}: key ${key} is already defined in ${definedIn_${key}}")
        endif()
        set("definedIn_${key}" "${tableName}")
        string(JSON valueType TYPE "${content}" "${key}")
        if(NOT valueType STREQUAL "STRING")
            message(FATAL_ERROR "${tableName}: the text of ${key} is not a string")
        endif()
        string(JSON text GET "${content}" "${key}")
        cxx_string_literal("${key}" keyLiteral)
        cxx_string_literal("${text}" textLiteral)
        string(APPEND entries "        {${keyLiteral}, ${textLiteral}},\n")
    endforeach()
endforeach()

if(entries STREQUAL "")
    set(body "    return {};\n")
else()
    set(body "    static constexpr L10nTableEntry entries[] = {\n${entries}    };\n    return entries;\n")
endif()

file(WRITE "${OUTPUT}.tmp" "// Generated from the localisation tables at build time; edit the JSON tables instead.
#include \"L10nTable.h\"

namespace kestro {

std::span<const L10nTableEntry> compiledL10nTable() {
${body}}

} // namespace kestro
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
