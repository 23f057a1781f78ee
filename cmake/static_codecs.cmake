# Each codec and the XML parser as a link target of its own: Debian's shared library, or for
# a target whose property TAVRIN3D_STATIC_CODECS is on (the tool) its static archive, with
# the archives it needs (from pkg-config --static), when all of them are installed. A
# conversion is a short process, and every shared library it loads is mapped and has its
# symbols bound at each start. The host's library keeps the shared ones: Debian's archives
# are not built position-independent.
option(TAVRIN3D_STATIC_CODECS
  "Link the tool with the codecs' and the XML parser's archives where they are installed" ON)

# tavrin3d_link_choice(NAME SHARED MODULE): the target NAME links SHARED, or the archives of
# the pkg-config module MODULE (a bare library name where there is none) for a target that
# asks for them.
function(tavrin3d_link_choice name shared module)
  pkg_check_modules(TAVRIN3D_PC_${name} QUIET ${module})
  set(libs ${TAVRIN3D_PC_${name}_STATIC_LIBRARIES})
  if(NOT libs)
    set(libs ${module})
  endif()
  set(archives "")
  foreach(lib IN LISTS libs)
    if(lib MATCHES "^(m|dl|rt|pthread|c|stdc\\+\\+)$")
      continue()  # the C and C++ runtimes stay shared
    endif()
    string(MAKE_C_IDENTIFIER "${lib}" id)
    find_library(TAVRIN3D_ARCHIVE_${id} NAMES lib${lib}.a)
    if(NOT TAVRIN3D_ARCHIVE_${id} OR NOT TAVRIN3D_STATIC_CODECS)
      set(archives "")
      break()
    endif()
    list(APPEND archives ${TAVRIN3D_ARCHIVE_${id}})
  endforeach()
  add_library(${name} INTERFACE)
  if(archives)
    set(wanted "$<BOOL:$<TARGET_PROPERTY:TAVRIN3D_STATIC_CODECS>>")
    target_link_libraries(${name} INTERFACE "$<${wanted}:${archives}>"
                          "$<$<NOT:${wanted}>:${shared}>")
  else()
    target_link_libraries(${name} INTERFACE ${shared})
  endif()
endfunction()
