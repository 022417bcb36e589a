# Run after juceaide has (re)generated the binary data sources. JUCE 7.0.5's generated
# getNamedResourceOriginalFilename hands its argument straight to strcmp, so a null name crashes;
# this inserts a null check. It runs on every regeneration and leaves an already mended file alone.
#
# Usage: cmake -DBINARY_DATA_FOLDER=<folder with BinaryData*.cpp> -P PatchBinaryResources.cmake

if(NOT BINARY_DATA_FOLDER)
    message(FATAL_ERROR "BINARY_DATA_FOLDER is not set")
endif()

set(signature "const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)\n{\n")
set(guard "    if (resourceNameUTF8 == nullptr)\n        return nullptr;\n\n")

# juceaide writes the lookup functions into the first source; look further only if that changes.
file(GLOB candidates "${BINARY_DATA_FOLDER}/BinaryData*.cpp")
list(REMOVE_ITEM candidates "${BINARY_DATA_FOLDER}/BinaryData1.cpp")
list(PREPEND candidates "${BINARY_DATA_FOLDER}/BinaryData1.cpp")

foreach(source IN LISTS candidates)
    if(NOT EXISTS "${source}")
        continue()
    endif()
    file(READ "${source}" content)
    string(FIND "${content}" "${signature}" at)
    if(at EQUAL -1)
        continue()
    endif()
    string(FIND "${content}" "${signature}${guard}" mended)
    if(mended EQUAL -1)
        string(REPLACE "${signature}" "${signature}${guard}" content "${content}")
        file(WRITE "${source}" "${content}")
    endif()
    return()
endforeach()

message(FATAL_ERROR "getNamedResourceOriginalFilename not found in ${BINARY_DATA_FOLDER}: "
                    "the generated binary data changed shape; check whether the null check is still needed")
