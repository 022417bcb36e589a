# The 68 factory preset files, in the order of the factory preset table (paths relative to resources/).
set(BRELVA_FACTORY_PRESET_FILES)
