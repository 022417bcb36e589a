include(${CMAKE_CURRENT_LIST_DIR}/presets/PresetList.cmake)

set(BRELVA_RESOURCE_FILES
    ${BRELVA_FACTORY_PRESET_FILES}
    menu.svg)
