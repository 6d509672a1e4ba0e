# The help window over the HTML manual.
target_sources(varno_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/HelpWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/HelpWindow.h)
