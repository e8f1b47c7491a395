# orvenna_headers(<target> [PUBLIC <patterns...>] [PRIVATE <patterns...>]
#                 [EXCLUDE <patterns...>])
#
# Gives <target> sight of its own headers only. Each header matching a
# pattern (a path from the source root, globs allowed) gets a link in a folder
# of the target's own under the build tree, under its usual folder/Name.h
# name. The PUBLIC folder goes to the target and to whatever links it, the
# PRIVATE one to the target's own sources alone. With no other include path
# into the source tree, a source sees a header only when its target links the
# header's owner: the layer map is the link graph, and an include across it
# fails to compile.
#
# The patterns are re-read at every build, so a header added to a folder is
# seen without a CMake change. EXCLUDE drops headers another target of the
# same folder owns; a header listed PUBLIC is never also private.
function(orvenna_headers target)
  cmake_parse_arguments(H "" "" "PUBLIC;PRIVATE;EXCLUDE" ${ARGN})
  set(excluded)
  foreach(pattern ${H_EXCLUDE})
    file(GLOB found RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${pattern})
    list(APPEND excluded ${found})
  endforeach()
  get_target_property(type ${target} TYPE)
  foreach(scope PUBLIC PRIVATE)
    if(NOT H_${scope})
      continue()
    endif()
    set(headers)
    foreach(pattern ${H_${scope}})
      file(GLOB found RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
           ${PROJECT_SOURCE_DIR}/${pattern})
      list(APPEND headers ${found})
    endforeach()
    if(excluded AND headers)
      list(REMOVE_ITEM headers ${excluded})
    endif()
    string(TOLOWER ${scope} folder)
    set(dir ${CMAKE_BINARY_DIR}/include/${target}/${folder})
    # Built afresh each time, so that a header removed from the tree is gone
    # from sight too.
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    foreach(header ${headers})
      get_filename_component(parent ${dir}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${dir}/${header} SYMBOLIC)
    endforeach()
    if(scope STREQUAL "PUBLIC")
      set(excluded ${excluded} ${headers})
      if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${dir})
      else()
        target_include_directories(${target} PUBLIC ${dir})
      endif()
    else()
      target_include_directories(${target} PRIVATE ${dir})
      # For the one deliberate, test-only way round it (tests/support).
      set_property(TARGET ${target} PROPERTY ORVENNA_PRIVATE_HEADERS ${dir})
    endif()
  endforeach()
endfunction()
