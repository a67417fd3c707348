# Compiles a file holding one include with a layer's include directories, and checks the
# outcome: EXPECT=allowed compiles; EXPECT=refused fails because the header is not found there
# (any other error fails the check, so a broken probe cannot pass for a refusal).
#   cmake -DCOMPILER=c++ -DINCLUDES="dir|dir" -DHEADER=platform/host/wire/wire.h -DEXPECT=refused
#         -DPROBE=file.cc -P check_include.cmake
foreach(var COMPILER INCLUDES HEADER EXPECT PROBE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_include: ${var} not given")
  endif()
endforeach()
file(WRITE ${PROBE} "#include \"${HEADER}\"\n")
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags "")
foreach(dir ${dirs})
  list(APPEND flags "-I${dir}")
endforeach()
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${PROBE}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "allowed")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should compile with ${INCLUDES}:\n${out}")
  endif()
elseif(EXPECT STREQUAL "refused")
  string(REPLACE "." "\\." header_pattern "${HEADER}")
  # GCC: "fatal error: H: No such file or directory"; clang: "fatal error: 'H' file not found".
  if(result EQUAL 0)
    message(FATAL_ERROR "${HEADER} compiled with ${INCLUDES}: the include is not refused")
  elseif(NOT out MATCHES "${header_pattern}'?:? (No such file or directory|file not found)")
    message(FATAL_ERROR "${HEADER} failed for another reason than not being found:\n${out}")
  endif()
else()
  message(FATAL_ERROR "check_include: EXPECT is allowed or refused, not ${EXPECT}")
endif()
