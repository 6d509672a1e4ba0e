# The settings and information dialogs.
target_sources(varno_ui PRIVATE)
