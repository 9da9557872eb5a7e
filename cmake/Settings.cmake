# Release settings: every address and digest that a release may change without touching code.
# Override any of them at configure time, e.g. -DVM_DOWNLOAD_SERVER=https://example.net

set(VM_DOWNLOAD_SERVER "https://vellmoor-fr.example.org" CACHE STRING
    "Scheme and host of the translators' download server")
set(VM_MANIFEST_URLS
    "https://vellmoor-fr.example.org/downloads/versions.json;https://raw.example.org/vellmoor-fr/patcher/main/patches/versions.json"
    CACHE STRING "Manifest mirrors, tried in order")
set(VM_CHAT_INVITE_URL "https://chat.example.org/invite/vellmoor-fr" CACHE STRING
    "Invitation link to the translators' chat server")
set(VM_WEB_SITE_URL "https://vellmoor-fr.example.org" CACHE STRING "Translators' web site")

# SHA-256 digests (64 lower-case hexadecimal digits) of released data files.
set(VM_TRANSLATED_DIGESTS_1
    "b82272070f1211c2645a9c830bf34ba7957b8f93cf24252d61b2563027a8852f;c3024d0052c4ad100fb5622dc02fc93f7fe5fc8ee5940a59ca17069afd2e15f4;2a9d5c73c8c2b1f95f5ffa0100b41af66fc6d1ed3f8dbaee1d5c84b5e50aa15b"
    CACHE STRING "Data files of game 1 that already carry the current translation")
set(VM_TRANSLATED_DIGESTS_2
    "b63b3d7847678b665b77a1a2a0efb47fd6951b0e77f43234e3eb5502490b9865;40b30aded73b48118c553ec040103c4c24f3db9f2601d9808b3afd66e6f3333a"
    CACHE STRING "Data files of game 2 that already carry the current translation")
set(VM_OLD_TRANSLATION_DIGEST_1
    "b9f8846a9eaa4b8361c253c8f75192b9a5b2463acefc3c0ecfd0d30b581d110e"
    CACHE STRING "Data file of game 1 as an older translation release left it")
set(VM_OLD_TRANSLATION_DIGEST_2
    "873b9b4b4bfa3f1019845e6fdbbb0968610a8c530ee2ad21c74aad1cbaadaa08"
    CACHE STRING "Data file of game 2 as an older translation release left it")
set(VM_UNTRANSLATED_DATA_DIGESTS
    "aca16bf50045a216b354357d0d830bf09f379eca252c04c40b0bcdde31a30cf1;c11420bc1d03cdba7144bac652422c329e5e568f3ef16089b61216146303bd27"
    CACHE STRING "Untranslated data files of game 2 (two releases)")

# Downloaded executables and libraries are installed only when they match these.
set(VM_RUNNER_SHA256
    "6a6c59e5b1ea635dad8002c879b99e5a030e24ba4410646f9eec403c9860c940"
    CACHE STRING "Pinned digest of the downloaded game runner")
set(VM_LINUX_LIBS_SHA256
    "4ee89a85345d152becd6dfd077ff00fc60ab93387179a1ec125935d029320cf8"
    CACHE STRING "Pinned digest of the downloaded runtime-library archive")

# Turns a CMake list into the body of a C++ initializer list of string literals.
function(vm_string_list out)
    set(items "")
    foreach(item IN LISTS ARGN)
        list(APPEND items "\"${item}\"")
    endforeach()
    list(JOIN items ", " joined)
    set(${out} "${joined}" PARENT_SCOPE)
endfunction()

vm_string_list(VM_MANIFEST_URLS_INIT ${VM_MANIFEST_URLS})
vm_string_list(VM_TRANSLATED_DIGESTS_1_INIT ${VM_TRANSLATED_DIGESTS_1})
vm_string_list(VM_TRANSLATED_DIGESTS_2_INIT ${VM_TRANSLATED_DIGESTS_2})
vm_string_list(VM_UNTRANSLATED_DATA_DIGESTS_INIT ${VM_UNTRANSLATED_DATA_DIGESTS})
list(LENGTH VM_MANIFEST_URLS VM_MANIFEST_URL_COUNT)
list(LENGTH VM_TRANSLATED_DIGESTS_1 VM_TRANSLATED_DIGEST_1_COUNT)
list(LENGTH VM_TRANSLATED_DIGESTS_2 VM_TRANSLATED_DIGEST_2_COUNT)
list(LENGTH VM_UNTRANSLATED_DATA_DIGESTS VM_UNTRANSLATED_DIGEST_COUNT)

configure_file(${CMAKE_SOURCE_DIR}/cmake/settings.h.in ${CMAKE_BINARY_DIR}/generated/settings.h
               @ONLY)
