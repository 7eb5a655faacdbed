# Runs at install time, before any file is copied: notes every directory on
# the way to an install destination that does not exist yet, so that the
# uninstall target removes the directories this install made and no other
# (the spooler's filter and model directories belong to its package).
# Expects VELFILTER_DESTINATIONS (install destinations, absolute or under the
# prefix) and VELFILTER_MADE_DIRS_FILE (the record, kept in the build tree).
# Paths are recorded without DESTDIR, as the install manifest lists files.
# The record grows over repeated installs until an uninstall removes it.
set(made "")
if(EXISTS "${VELFILTER_MADE_DIRS_FILE}")
  file(STRINGS "${VELFILTER_MADE_DIRS_FILE}" made)
endif()
foreach(destination IN LISTS VELFILTER_DESTINATIONS)
  if(NOT IS_ABSOLUTE "${destination}")
    set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  # The walk ends at the top of the tree: above "/" there is nothing to note.
  # With a DESTDIR that does not exist yet (a package build), "/" itself is
  # missing under it; the DESTDIR is the packager's, so "/" is not noted.
  set(dir "${destination}")
  while(NOT EXISTS "$ENV{DESTDIR}${dir}")
    get_filename_component(parent "${dir}" DIRECTORY)
    if(parent STREQUAL dir OR parent STREQUAL "")
      break()
    endif()
    list(APPEND made "${dir}")
    set(dir "${parent}")
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" text)
file(WRITE "${VELFILTER_MADE_DIRS_FILE}" "${text}\n")
