set(BRELVA_RESOURCE_FILES
    menu.svg)
