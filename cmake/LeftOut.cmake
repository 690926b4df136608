# What this build leaves out, and why. Each part left out says so in one
# line when configuring, and the test command prints the whole list
# (build/left-out.txt) with its summary:
#   mode13_left_out(KEY PART WHY...)
# PART is what is not built ("the DOS programs"), WHY the reason and what
# would build it, in one string or several joined, as message() joins
# them; why_left_out(VARIABLE KEY) gives "PART: WHY" for KEY (DOS, WEB,
# ...), or nothing where that part is built.
function(mode13_left_out key part)
  string(JOIN "" why ${ARGN})
  message(STATUS "Left out: ${part}: ${why}")
  set_property(GLOBAL PROPERTY MODE13_LEFT_OUT_${key} "${part}: ${why}")
  set_property(GLOBAL APPEND PROPERTY MODE13_LEFT_OUT_KEYS ${key})
endfunction()

function(why_left_out variable key)
  get_property(why GLOBAL PROPERTY MODE13_LEFT_OUT_${key})
  set(${variable} "${why}" PARENT_SCOPE)
endfunction()

# write_left_out(FILE): the list, one part a line, into FILE (empty when
# nothing is left out).
function(write_left_out file)
  get_property(keys GLOBAL PROPERTY MODE13_LEFT_OUT_KEYS)
  set(text "")
  foreach(key IN LISTS keys)
    get_property(why GLOBAL PROPERTY MODE13_LEFT_OUT_${key})
    string(APPEND text "${why}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
