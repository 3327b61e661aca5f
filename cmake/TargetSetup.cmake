# Settings that every target of the project gets by what it is built from and
# links, applied once after all folders have defined their targets (so a new
# target or test area gets them without a line of its own):
#  - precompiled headers for the tests, on request only: a fresh build
#    with them took 2,830 CPU seconds against 1,850 without (g++ 12 maps the
#    280 MB header into every compile, and that costs more than parsing the
#    headers each test file includes);
#  - moc, uic and rcc run only for targets that have something for them;
#  - unity builds: a target's sources are compiled a batch at a time, so the
#    Qt headers are parsed once per batch rather than once per file;
#  - test-only code (everything under tests/) is compiled without
#    optimisation: it is compiled once and run once, and runs the suite's
#    own code, which keeps its optimisation.

option(VELMISH_PRECOMPILED_HEADERS
       "Compile the tests' common headers once (slower with g++ 12; see above)" OFF)

option(VELMISH_UNITY_BUILD "Compile each target's sources in batches" ON)
set(VELMISH_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per batch of a unity build")

# Sources a unity build compiles on their own: each has a file-local name
# that another source of its target also defines.
set(velmish_compiled_alone
    colourpicker/grid/StringGrid.cpp # kMaxCount, as in GridStream.cpp
    common/VelmEdit.cpp # the key codes, as in VelmCombo.cpp
    platform/ScreenSource.cpp # current(), as in Dialogs.cpp
    platform/SettingsFile.cpp # Tree (SettingsStore.cpp), shown() (WholeFile.cpp)
    shell/ShellTree.cpp # CursorGuard and DepthGuard, as in ShellList.cpp
    shell/FolderBrowseDlg.cpp # runnerSlot(), as in ShellMenu.cpp
)
list(TRANSFORM velmish_compiled_alone PREPEND ${CMAKE_SOURCE_DIR}/)

set(velmish_pch_std <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional> <memory>
                    <optional> <stdexcept> <string> <utility> <vector>)
set(velmish_pch_test
    ${velmish_pch_std}
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QDirIterator> <QElapsedTimer> <QFile>
    <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QMap> <QMimeData>
    <QObject> <QPointer> <QProcess> <QRegularExpression> <QScopeGuard> <QSet> <QStandardPaths>
    <QString> <QStringList> <QTemporaryDir> <QTextStream> <QThread> <QTimer> <QUrl> <QVariant>
    <QtEndian>
    <QAction> <QApplication> <QCheckBox> <QClipboard> <QColor> <QComboBox> <QContextMenuEvent>
    <QCursor> <QDialog> <QDialogButtonBox> <QFont> <QFontMetrics> <QFrame> <QGroupBox>
    <QGuiApplication> <QHBoxLayout> <QIcon> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget>
    <QMenu> <QMenuBar> <QMessageBox> <QMouseEvent> <QPainter> <QPixmap>
    <QPlainTextEdit> <QPushButton> <QRadioButton> <QScreen> <QScrollArea> <QScrollBar> <QSpinBox>
    <QStyle> <QToolButton> <QVBoxLayout> <QWidget>
    <QSignalSpy> <QtTest>)

# A small target holds the compiled headers; it links what the tests link,
# so it is compiled with their flags and macros.
function(velmish_pch_holder name headers)
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Holds the precompiled headers.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_precompile_headers(${name} PRIVATE ${headers})
  velmish_warnings(${name})
endfunction()

# Every Qt module <target> is compiled against, through what it links
# (directly or through the project's libraries).
function(velmish_qt_modules target out)
  set(queue ${target})
  set(seen)
  set(modules)
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "^Qt6::(.+)$")
      list(APPEND modules ${CMAKE_MATCH_1})
    endif()
    get_target_property(imported ${t} IMPORTED)
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(l ${links})
      if(l MATCHES "^\\$<LINK_ONLY:(.+)>$")
        set(l ${CMAKE_MATCH_1})
      endif()
      if(NOT l MATCHES "^\\$<")
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${modules} PARENT_SCOPE)
endfunction()

# Whether any of <target>'s own files (its sources and the headers beside
# them, which is what moc reads) holds a class for moc, and whether one
# includes a form's header for uic. The files of a target that needs neither
# are watched, so adding such a class or include re-runs the configure.
function(velmish_needs_autogen target moc_out uic_out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(files)
  foreach(s ${sources})
    if(s MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${s})
      set(s ${dir}/${s})
    endif()
    if(s MATCHES "\\.(cpp|h)$")
      list(APPEND files ${s})
    endif()
    if(s MATCHES "^(.*)\\.cpp$" AND EXISTS ${CMAKE_MATCH_1}.h)
      list(APPEND files ${CMAKE_MATCH_1}.h)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(moc FALSE)
  set(uic FALSE)
  foreach(f ${files})
    if(EXISTS ${f})
      file(STRINGS ${f} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include[ \t]*[<\"]ui_")
      foreach(h ${hits})
        if(h MATCHES "#include")
          set(uic TRUE)
        else()
          set(moc TRUE)
        endif()
      endforeach()
    endif()
  endforeach()
  if(NOT moc OR NOT uic)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  endif()
  set(${moc_out} ${moc} PARENT_SCOPE)
  set(${uic_out} ${uic} PARENT_SCOPE)
endfunction()

function(velmish_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    velmish_all_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(velmish_setup_targets)
  set(pch ${VELMISH_PRECOMPILED_HEADERS})
  # The fuzz configure instruments each target differently.
  if(VELMISH_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(pch OFF)
  endif()
  if(pch)
    velmish_pch_holder(velmish_pch_test "${velmish_pch_test}" Qt6::Widgets Qt6::Network Qt6::Test)
  endif()

  velmish_all_targets(${CMAKE_SOURCE_DIR} targets)
  set(tests_dir ${CMAKE_SOURCE_DIR}/tests)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR t MATCHES "^velmish_pch_")
      continue()
    endif()
    get_target_property(automoc ${t} AUTOMOC)
    get_target_property(autouic ${t} AUTOUIC)
    if(automoc OR autouic)
      velmish_needs_autogen(${t} moc uic)
      if(NOT moc)
        set_target_properties(${t} PROPERTIES AUTOMOC OFF)
      endif()
      if(NOT uic)
        set_target_properties(${t} PROPERTIES AUTOUIC OFF)
      endif()
    endif()

    # The fuzz configure builds single readers apart with clang.
    if(VELMISH_UNITY_BUILD AND NOT VELMISH_FUZZ)
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON
                                            UNITY_BUILD_BATCH_SIZE ${VELMISH_UNITY_BATCH_SIZE})
      set_source_files_properties(${velmish_compiled_alone} TARGET_DIRECTORY ${t}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      # g++ takes a source's own anonymous namespace, once the batch
      # includes the source, for one a header shares between files.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
      endif()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    cmake_path(IS_PREFIX tests_dir ${dir} NORMALIZE test_only)
    if(test_only AND NOT VELMISH_FUZZ)
      target_compile_options(${t} PRIVATE -O0)
    endif()

    # QtTest's headers look at which of Gui, Widgets and Network a test
    # links: only tests that link all three share the compiled headers.
    get_target_property(off ${t} DISABLE_PRECOMPILE_HEADERS)
    if(NOT pch OR off OR t MATCHES "_resources_[0-9]+$")
      continue()
    endif()
    velmish_qt_modules(${t} modules)
    if("Test" IN_LIST modules AND "Widgets" IN_LIST modules AND "Network" IN_LIST modules)
      target_precompile_headers(${t} REUSE_FROM velmish_pch_test)
    endif()
  endforeach()
endfunction()
