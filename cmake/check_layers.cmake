# The layers of the tree, lowest first: fenestra-orvel (the window shell),
# orvel (the framework), src (the DSP and the widget kit), plugins, tools.
# A file may include from its own layer and the ones below, never above; the
# build files of a layer name no source path of a higher one.
# usage: cmake -DROOT=<source tree> -P check_layers.cmake

set(higher_fenestra-orvel orvel src plugins tools)
set(higher_orvel src plugins tools)
set(higher_src plugins tools)

set(failures "")
foreach(layer IN ITEMS fenestra-orvel orvel src)
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${layer}/*.cpp" "${ROOT}/${layer}/*.hpp" "${ROOT}/${layer}/*.h"
       "${ROOT}/${layer}/CMakeLists.txt" "${ROOT}/${layer}/*.cmake")
  string(JOIN "|" above ${higher_${layer}})
  foreach(file IN LISTS files)
    file(STRINGS "${ROOT}/${file}" lines)
    foreach(line IN LISTS lines)
      if(file MATCHES "(CMakeLists\\.txt|\\.cmake)$")
        set(pattern "[/\"}](${above})/[A-Za-z0-9_]+[/.]")
      else()
        set(pattern "^[ \t]*#[ \t]*include[ \t]*[\"<](${above})/")
      endif()
      if(line MATCHES "${pattern}")
        string(STRIP "${line}" line)
        list(APPEND failures "${file}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "includes that point up the layers:\n  ${text}")
endif()
message(STATUS "layers: no include points up")
