# Packs the installer MSI from the staged files in STAGE (cmake -P; MakeMsi.cmake includes it):
#   cmake -DSTAGE=DIR -DVERSION=1.2.5 -DARCH=x64|x86 -DMSI=OUT.msi -P PackMsi.cmake
# wixl compiles VarnBootLoader.wxs; msibuild then adds what wixl cannot express: config.ini's
# component attributes and the removal step's custom action.
foreach(var IN ITEMS STAGE VERSION ARCH MSI)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "PackMsi.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VERSION must be major.minor.patch, not ${VERSION}")
endif()
if(NOT ARCH MATCHES "^(x64|x86)$")
  message(FATAL_ERROR "ARCH must be x64 or x86, not ${ARCH}")
endif()
find_program(WIXL wixl REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)
set(wxs ${CMAKE_CURRENT_LIST_DIR}/VarnBootLoader.wxs)

# The upgrade code, the same for every version and both architectures: never change it. Each
# version and architecture has a product code of its own, derived from it by name, so a
# rebuild of one version gives the same product code.
set(upgrade_code 6E1A6F3C-2B9D-4C57-9A51-0D4B2F7C3E18)
string(UUID product_code NAMESPACE ${upgrade_code} NAME "VarnBootLoader ${VERSION} ${ARCH}"
       TYPE SHA1 UPPER)
if(ARCH STREQUAL x64)
  set(win64 yes)
else()
  set(win64 no)
endif()
# The components' codes: the same in every version, one set per architecture (their files and
# registry values lie in other places).
set(component_codes "")
foreach(component IN ITEMS Programs Configuration StartMenuShortcut)
  string(UUID code NAMESPACE ${upgrade_code} NAME "component ${component} ${ARCH}" TYPE SHA1
                   UPPER)
  list(APPEND component_codes -D ${component}Guid=${code})
endforeach()

get_filename_component(msi ${MSI} ABSOLUTE)
file(REMOVE ${msi})
# wixl takes the files' sources relative to its working folder.
execute_process(
  COMMAND ${WIXL} --arch ${ARCH} -D Version=${VERSION} -D UpgradeCode=${upgrade_code}
          -D ProductCode=${product_code} -D Arch=${ARCH} -D Win64=${win64} ${component_codes}
          -o ${msi} ${wxs}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "wixl failed on ${wxs}")
endif()

# The other architecture's package of the same version is replaced too (the older-versions row
# includes its maximum, 512; a key column, so the row is replaced), so a PC never has both.
# config.ini: permanent (16) and never overwritten when present (128), 64-bit (256) on x64.
# The custom action runs RemoveUneditedConfig.exe from the Binary table (2), deferred in the
# installer's own account (1024 + 2048), its exit status ignored (64).
set(config_attributes 144)
if(ARCH STREQUAL x64)
  math(EXPR config_attributes "${config_attributes} + 256")
endif()
execute_process(
  COMMAND
    ${MSIBUILD} ${msi} -q
    "UPDATE `Component` SET `Attributes` = ${config_attributes} WHERE `Component` = 'Configuration'"
    -q
    "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'"
    -q
    "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('{${upgrade_code}}', '${VERSION}', 513, 'WIX_UPGRADE_DETECTED')"
    -q
    "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('RemoveUneditedConfig', 3138, 'RemoveUneditedConfig', '\"[INSTALLDIR]config.ini\"')"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "msibuild failed on ${msi}")
endif()
