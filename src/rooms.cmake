# The rooms of docs/ARCHITECTURE.md in their order: a library may link only
# libraries of the lines before its own, never one of its own line or of a
# later one. Every library under src/ needs its place here.
set(AVTO_ROOMS
  "avto_db"
  "avto_widgets avto_sheets"
  "avto_schema"
  "avto_data"
  "avto_session"
  "avto_editor"
  "avto_browse avto_policies avto_reports avto_history avto_loading"
  "avto_about avto_sample"
  "avto_app"
)

# Every library target defined under `dir` and its subfolders.
function(avto_libraries_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    # Qt makes object libraries of its own for the resources; they are no room.
    if(type MATCHES "LIBRARY$" AND NOT type STREQUAL "OBJECT_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    avto_libraries_under(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Fails the configuration when a library of `dir` has no room or links one
# of a room at or above its own.
function(avto_check_rooms dir)
  set(rank 0)
  foreach(line IN LISTS AVTO_ROOMS)
    separate_arguments(names UNIX_COMMAND "${line}")
    foreach(name IN LISTS names)
      set(room_${name} ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
  avto_libraries_under(${dir} libraries)
  foreach(lib IN LISTS libraries)
    if(NOT DEFINED room_${lib})
      message(FATAL_ERROR "${lib} has no room in AVTO_ROOMS (src/rooms.cmake): give it its place in the map")
    endif()
    get_target_property(linked ${lib} LINK_LIBRARIES)
    get_target_property(interface ${lib} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS linked interface)
      # A private link of a static library shows in its interface as $<LINK_ONLY:…>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" used "${item}")
      if(NOT DEFINED room_${used})
        continue()
      elseif(room_${used} EQUAL room_${lib})
        message(FATAL_ERROR "${lib} links ${used}, which the map puts beside it: "
          "rooms of one line do not use each other (src/rooms.cmake, docs/ARCHITECTURE.md)")
      elseif(room_${used} GREATER room_${lib})
        message(FATAL_ERROR "${lib} links ${used}, which the map puts after it: "
          "a room uses only the rooms before it (src/rooms.cmake, docs/ARCHITECTURE.md)")
      endif()
    endforeach()
  endforeach()
endfunction()
