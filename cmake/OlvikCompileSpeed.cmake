# Compile time. Nearly every translation unit includes the same Qt, QCoro,
# nlohmann and GoogleTest headers and instantiates the same templates from them:
# precompiled headers parse those headers once per target, and unity builds
# compile several sources as one, so the shared templates are instantiated and
# optimised once per batch instead of once per file.
# Only system headers are precompiled, so the header compiles alike in every
# checkout and ccache shares it (and every object built on it) between trees.
# A source that cannot share a batch (a name in its anonymous namespace is also
# defined by another source: "redefinition of 'olvik::{anonymous}::…'") is listed
# in OLVIK_UNITY_ALONE, or marked with the SKIP_UNITY_BUILD_INCLUSION property.
# The batches are written here rather than by CMake's UNITY_BUILD: CMake's include
# each source by its absolute path, which lands in the text ccache hashes, so a
# checkout in another folder could never reuse them. Ours include each source by
# its path relative to the batch.
option(OLVIK_PRECOMPILED_HEADERS "Precompile the common third-party headers" ON)
option(OLVIK_UNITY_BUILD "Compile the sources of each target in batches" ON)
set(OLVIK_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")

# Paths from the top of the tree.
set(OLVIK_UNITY_ALONE
  mail_core/src/imap/imap_parser.cpp           # isDigit: imap_command.cpp
  mail_core/src/remote/mailbox_role.cpp        # kWireNames: account/auth_method.cpp
  lib/core/theme/selko_tokens.cpp              # rgb: selko_color_scheme.cpp
  tests/lib/app/app_container_test.cpp                   # account: accounts_controller_test.cpp
  tests/lib/core/storage/mail_cache_store_test.cpp       # A: mail_cache_messages_test.cpp
  tests/lib/core/storage/message_counts_test.cpp         # A
  tests/lib/core/storage/message_row_text_test.cpp       # A
  tests/lib/features/mail/data/mail_storage_test.cpp     # sha1: image_saving_test.cpp
  tests/lib/features/mail/data/mail_sync_test.cpp        # DirectGateway: mail_actions_test.cpp
  tests/integration/mail_core/smtp/smtp_client_test.cpp  # connectTo: imap_client_test.cpp
  tests/lib/features/mail/presentation/list/message_list_model_test.cpp) # kNow

set(OLVIK_PCH_CORE
  <algorithm> <chrono> <functional> <memory> <optional> <stdexcept> <string> <utility> <vector>
  <QByteArray> <QDateTime> <QFuture> <QHash> <QList> <QObject> <QPointer> <QPromise>
  <QRegularExpression> <QSet> <QSslSocket> <QString> <QStringList> <QTimer> <QUrl>
  <QCoroTask> <QCoroFuture>
  <nlohmann/json.hpp>)
set(OLVIK_PCH_APP ${OLVIK_PCH_CORE}
  <QGuiApplication> <QQmlEngine> <QtQml/qqmlregistration.h>)
set(OLVIK_PCH_TEST
  <gtest/gtest.h> <QCoreApplication> <QDir> <QFile> <QSignalSpy> <QTemporaryDir> <QTest>)

# olvik_compile_fast(TARGET core|app|core-test|app-test)
function(olvik_compile_fast target kind)
  if(kind STREQUAL "core")
    set(headers ${OLVIK_PCH_CORE})
  elseif(kind STREQUAL "app")
    set(headers ${OLVIK_PCH_APP})
  elseif(kind STREQUAL "core-test")
    set(headers ${OLVIK_PCH_CORE} ${OLVIK_PCH_TEST})
  elseif(kind STREQUAL "app-test")
    set(headers ${OLVIK_PCH_APP} ${OLVIK_PCH_TEST})
  else()
    message(FATAL_ERROR "olvik_compile_fast: unknown kind ${kind}")
  endif()
  if(OLVIK_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
  if(OLVIK_UNITY_BUILD)
    olvik_unity_batches(${target})
  endif()
endfunction()

# Sources with compile settings of their own, generated ones and those that
# include their own moc output are compiled alone.
function(olvik_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  set(unity_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity")
  set(batched "")
  set(batches "")
  set(content "")
  set(count 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_source_file_property(generated "${source}" GENERATED)
    get_source_file_property(skip "${source}" SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(definitions "${source}" COMPILE_DEFINITIONS)
    get_source_file_property(options "${source}" COMPILE_OPTIONS)
    file(RELATIVE_PATH from_top "${PROJECT_SOURCE_DIR}" "${source}")
    if(generated OR skip OR definitions OR options OR from_top IN_LIST OLVIK_UNITY_ALONE)
      continue()
    endif()
    file(STRINGS "${source}" own_moc REGEX "^#include \"[^\"]*\\.moc\"")
    if(own_moc)
      continue()
    endif()
    file(RELATIVE_PATH relative "${unity_dir}" "${source}")
    string(APPEND content "#include \"${relative}\"\n")
    list(APPEND batched "${source}")
    math(EXPR count "${count} + 1")
    if(count EQUAL OLVIK_UNITY_BATCH_SIZE)
      list(LENGTH batches index)
      file(CONFIGURE OUTPUT "${unity_dir}/batch_${index}.cpp" CONTENT "${content}")
      list(APPEND batches "${unity_dir}/batch_${index}.cpp")
      set(content "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    list(LENGTH batches index)
    file(CONFIGURE OUTPUT "${unity_dir}/batch_${index}.cpp" CONTENT "${content}")
    list(APPEND batches "${unity_dir}/batch_${index}.cpp")
  endif()
  if(batched)
    set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
    # GCC warns when a type of one file's anonymous namespace ends up in a type
    # (a coroutine frame) not defined in the main file; in a batch no source is
    # the main file, and the batch is one translation unit, so nothing can clash.
    set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    target_sources(${target} PRIVATE ${batches})
  endif()
endfunction()
