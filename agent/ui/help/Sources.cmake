# The help window over the HTML manual.
target_sources(varno_ui PRIVATE)
