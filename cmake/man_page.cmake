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
  # A line that starts with "." or "'" is a request to troff: \& keeps it as text.
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "\n${text}")
  string(SUBSTRING "${text}" 1 -1 text)
  file(APPEND "${include_file}" ".SS ${command}\n.nf\n${text}.fi\n")
endforeach()
file(APPEND "${include_file}" "[FILES]\n"
  "The texture settings file: \\fB$TAVRIN3D_SETTINGS\\fR when set; otherwise "
  "sys/Tavrin3DFileSketchup.dll.ini two folders above the folder of the program, when that "
  "folder exists; otherwise \\fB$XDG_CONFIG_HOME/tavrin3d/Tavrin3DFileSketchup.dll.ini\\fR "
  "(default ~/.config/tavrin3d/...). \\fBtavrin3d settings\\fR shows which.\n"
  "[ENVIRONMENT]\n"
  ".TP\n\\fBTAVRIN3D_SETTINGS\\fR\nThe texture settings file to use instead of the default one.\n"
  ".TP\n\\fBTMPDIR\\fR\nThe directory of the output folders when \\fB-o\\fR is not given "
  "and TMPDIR is an absolute path (otherwise /tmp/tavrin3d-UID).\n"
  ".TP\n\\fBXDG_CONFIG_HOME\\fR\nThe folder of the default settings file (default ~/.config).\n"
  "[EXIT STATUS]\n0 success, 1 the work failed, 2 bad command line, 130 and 143 convert or "
  "optimize stopped by SIGINT or SIGTERM (what was finished is kept).\n"
  "[EXAMPLES]\n"
  "Convert a model into a folder of its own under out/, with a preview picture:\n"
  ".PP\n.nf\ntavrin3d convert house.dae -o out --preview\n.fi\n"
  ".PP\nConvert many models on every core and print one JSON report:\n"
  ".PP\n.nf\ntavrin3d convert --json models/*.dae -o out\n.fi\n"
  ".PP\nLook into a scene file, then export it as binary glTF:\n"
  ".PP\n.nf\ntavrin3d dump out/house.dae/house.dae.pre\n"
  "tavrin3d export out/house.dae/house.dae.mod -o house.glb\n.fi\n"
  ".PP\nReduce the texture images of a converted model in place by mode 2:\n"
  ".PP\n.nf\ntavrin3d optimize --mode 2 out/house.dae/Texture/*\n.fi\n")
execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr
  "--name=convert and inspect SketchUp models, scene and index files"
  "--include=${include_file}" --output=${OUTPUT} "${TOOL}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
