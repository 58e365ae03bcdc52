# Stages the storage images from a list of "kind|source|destination" lines
# (see CMakeLists.txt): module = always refreshed; file = copied when absent,
# and refreshed from a changed source only while it is still the copy the
# build made (RECORDS holds the hash of each such copy); system = refreshed
# when different.
# Run as: cmake -DENTRIES=list -DRECORDS=dir -DPLUGIN_LIST=vsh.txt
#               -DPLUGIN_LINE=path -P stage_image.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${ENTRIES}" lines)
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" parts "${line}")
  list(GET parts 0 kind)
  list(GET parts 1 src)
  list(GET parts 2 dst)
  if(NOT EXISTS "${src}")
    if(kind STREQUAL "system")
      message(FATAL_ERROR "Staging ${dst}: the font ${src} is missing; "
              "install it with: apt-get install fonts-dejavu-core "
              "(or configure with -DVIGILO_FONT_DIR=<directory of DejaVuSans.ttf>)")
    elseif(kind STREQUAL "file")
      message(FATAL_ERROR "Staging ${dst}: the asset ${src} is missing; "
              "restore it from git or remake the assets with tools/make_assets.sh")
    else()
      message(FATAL_ERROR "Staging ${dst}: the module ${src} was not built; "
              "build it first (cmake --build <build dir>)")
    endif()
  endif()
  get_filename_component(dir "${dst}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  if(kind STREQUAL "file")
    # The hash of what the build last put there: a file that still has it was
    # not changed by anyone and follows its source; any other stays.
    string(SHA256 key "${dst}")
    set(record "${RECORDS}/${key}")
    file(SHA256 "${src}" want)
    set(ours FALSE)
    if(EXISTS "${dst}" AND EXISTS "${record}")
      file(READ "${record}" staged)
      file(SHA256 "${dst}" have)
      if(have STREQUAL staged)
        set(ours TRUE)
      endif()
    endif()
    if(NOT EXISTS "${dst}" OR (ours AND NOT want STREQUAL staged))
      file(COPY_FILE "${src}" "${dst}")
      file(WRITE "${record}" "${want}")
    endif()
  else()
    file(COPY_FILE "${src}" "${dst}" ONLY_IF_DIFFERENT)
  endif()
endforeach()

# A plugin list that a person wrote stays as it is; say so when it does not
# start the plugin.
if(EXISTS "${PLUGIN_LIST}")
  file(STRINGS "${PLUGIN_LIST}" entries)
  set(named FALSE)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^[ \t]*${PLUGIN_LINE}[ \t]+1")
      set(named TRUE)
    endif()
  endforeach()
  if(NOT named)
    message(WARNING "${PLUGIN_LIST} does not start the wake-alarm plugin; "
            "add the line \"${PLUGIN_LINE} 1\" to it, or delete the file to have the build stage it")
  endif()
endif()
