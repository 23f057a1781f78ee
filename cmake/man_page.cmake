# Writes the tool's man page with help2man: the overview from --help and --version, then
# one section per command from `tavrin3d help COMMAND`.
# cmake -DTOOL=... -DHELP2MAN=... -DOUTPUT=... -DCOMMANDS="a;b" -P man_page.cmake
set(include_file "${OUTPUT}.include")
file(WRITE "${include_file}" "[COMMANDS]\n")
foreach(command IN LISTS COMMANDS)
  execute_process(COMMAND "${TOOL}" help ${command} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tavrin3d help ${command} failed")
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REGEX REPLACE "\n\\." "\n\\\\&." text "${text}")
  file(APPEND "${include_file}" ".SS ${command}\n.nf\n${text}.fi\n")
endforeach()
file(APPEND "${include_file}" "[FILES]\n"
  "The texture settings file: \\fB$TAVRIN3D_SETTINGS\\fR when set; otherwise "
  "sys/Tavrin3DFileSketchup.dll.ini two folders above the folder of the program, when that "
  "folder exists; otherwise \\fB$XDG_CONFIG_HOME/tavrin3d/Tavrin3DFileSketchup.dll.ini\\fR "
  "(default ~/.config/tavrin3d/...). \\fBtavrin3d settings\\fR shows which.\n"
  "[EXIT STATUS]\n0 success, 1 the work failed, 2 bad command line, 130 and 143 convert or "
  "optimize stopped by SIGINT or SIGTERM (what was finished is kept).\n")
execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr
  "--name=convert and inspect SketchUp models, scene and index files"
  "--include=${include_file}" --output=${OUTPUT} "${TOOL}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
