# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Keeps the layers one-way: run by CTest as "cmake -DSOURCE_DIR=<src> -P layers.cmake".
# Inside src/core each folder includes only its own headers and those of the folders listed
# before it; folders on one line are side by side and include none of each other's. The core
# includes neither program; the window program and the command-line program include the
# core and print (the report's pages, painted with Qt Gui), never each other; print includes
# the core only. Every include of our own headers names its layer
# ("core/dump/dump.h"), so none can slip past this check.
cmake_minimum_required(VERSION 3.20)

# Lowest first; folders side by side are separated by commas.
set(CORE_LAYERS platform data device sectors countfiles "dump,upload,articles,report" settings)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(rank 0)
set(known "")
foreach(line IN LISTS CORE_LAYERS)
    string(REPLACE "," ";" folders "${line}")
    foreach(folder IN LISTS folders)
        set(RANK_${folder} ${rank})
        list(APPEND known ${folder})
    endforeach()
    math(EXPR rank "${rank} + 1")
endforeach()

set(faults "")
file(GLOB core_folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/core ${SOURCE_DIR}/core/*)
foreach(folder IN LISTS core_folders)
    if(IS_DIRECTORY ${SOURCE_DIR}/core/${folder} AND NOT folder IN_LIST known)
        list(APPEND faults "core/${folder}: a folder without a place in the layers")
    endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    string(REGEX MATCH "^[^/]+" program "${source}")
    string(REGEX MATCH "^core/[^/]+" own_layer "${source}")
    string(REGEX REPLACE "^core/" "" own_layer "${own_layer}")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" target "${line}")
        if(target MATCHES "^ui_[a-z]+\\.h$")
            continue() # a form's generated header, beside the window that uses it
        endif()
        if(NOT target MATCHES "^(core|print|gui|cli)/")
            list(APPEND faults "${source}: \"${target}\" does not name its layer")
            continue()
        endif()
        string(REGEX MATCH "^[^/]+" target_program "${target}")
        # print (the report's pages) sits between the core and both programs.
        if(target_program STREQUAL "print" AND (program STREQUAL "gui" OR program STREQUAL "cli"))
            continue()
        endif()
        if(NOT target_program STREQUAL "core" AND NOT target_program STREQUAL program)
            list(APPEND faults "${source}: includes \"${target}\"")
            continue()
        endif()
        if(NOT program STREQUAL "core" OR NOT target_program STREQUAL "core")
            continue()
        endif()
        string(REGEX MATCH "^core/[^/]+" target_layer "${target}")
        string(REGEX REPLACE "^core/" "" target_layer "${target_layer}")
        if(target_layer STREQUAL own_layer)
            continue()
        endif()
        if(NOT DEFINED RANK_${target_layer} OR NOT DEFINED RANK_${own_layer}
           OR NOT RANK_${target_layer} LESS RANK_${own_layer})
            list(APPEND faults "${source}: includes \"${target}\", not below core/${own_layer}")
        endif()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files, every include in its layer")
