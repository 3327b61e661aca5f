# Compiles Java sources into a fresh folder and checks that exactly the
# expected class files came out (a switch on an enum or an anonymous class
# would add one, and only the expected ones are embedded and copied). Newer
# compilers call release 8 obsolete; only that option warning is let through.
#   cmake -DJAVAC=... -DOUT=... -DSOURCES="a;b" -DEXPECT="x.class;y.class" -P CompileJava.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${JAVAC} --release 8 -Xlint:all -Xlint:-options -Werror -encoding UTF-8 -d ${OUT} ${SOURCES}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "javac failed")
endif()
if(EXPECT)
  file(GLOB_RECURSE made RELATIVE ${OUT} ${OUT}/*)
  list(SORT made)
  set(want ${EXPECT})
  list(SORT want)
  if(NOT made STREQUAL want)
    message(FATAL_ERROR "javac made [${made}], expected exactly [${want}]")
  endif()
endif()
