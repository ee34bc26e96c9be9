# Runs qmllint over every view, against the Varn module as built (its qmltypes
# describe the C++ types), and fails on any warning: qmllint's warning levels
# cover unqualified names, unresolved types and imports, unknown properties
# and required properties left unset. Style notes stay informational.
# Called by CTest: cmake -DQMLLINT=... -DIMPORT_DIR=<module build dir> -DQML_DIR=<views> -P qmllint.cmake
file(GLOB_RECURSE views "${QML_DIR}/*.qml")
# The module's build folder holds its qmldir; the import needs it under the module's name.
set(imports "${CMAKE_CURRENT_BINARY_DIR}/qmllint_imports")
file(REMOVE_RECURSE "${imports}")
file(MAKE_DIRECTORY "${imports}")
file(CREATE_LINK "${IMPORT_DIR}" "${imports}/Varn" SYMBOLIC)
execute_process(
  COMMAND "${QMLLINT}" -I "${imports}" --unqualified warning --import warning --type warning
          --property warning --required warning --alias warning --signal warning ${views}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "qmllint found problems in the views (see above)")
endif()
