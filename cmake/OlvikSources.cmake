# olvik_sources_containing(OUT REGEX FILE…): the files among FILE… with a line
# that matches REGEX.
function(olvik_sources_containing out regex)
  set(found "")
  foreach(source IN LISTS ARGN)
    file(STRINGS "${source}" lines REGEX "${regex}")
    if(lines)
      list(APPEND found "${source}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
