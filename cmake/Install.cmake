# What an installation holds (the Debian package takes it from here):
# - in one private folder, lib/varno-agent: the program and everything it
#   looks for beside itself (the mail gateway library, the language files, the
#   help), and the tools, which find libagentq5.so there too;
# - the public line-interface library for client applications in the
#   library folder, its header in the include folder;
# - the settings and the mail gateway's example configuration in
#   <sysconfdir>/varno-agent, the desktop entry of the window program.
# The links that make the program see libQLIN2.so and its agent.INI beside
# itself are the package's (debian/varno-agent.links): their targets lie in
# other folders and, for the library, in another package.
include(GNUInstallDirs)

set(VARNO_INSTALL_PROGRAM_DIR "lib/varno-agent"
    CACHE STRING "Folder of the program and its private files, below the installation prefix")

set(varno_programs agent pbxquery pbxsim qlinmon)
if(TARGET mailcheck)
  list(APPEND varno_programs mailcheck)
  # mailcheck links libagentq5.so, which is installed beside it.
  set_target_properties(mailcheck PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
install(TARGETS ${varno_programs} RUNTIME DESTINATION ${VARNO_INSTALL_PROGRAM_DIR} COMPONENT agent)
if(TARGET agentq5)
  install(TARGETS agentq5 LIBRARY DESTINATION ${VARNO_INSTALL_PROGRAM_DIR} COMPONENT agent)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/lang/Language.Cz ${PROJECT_SOURCE_DIR}/lang/Language.De
              ${PROJECT_SOURCE_DIR}/lang/Language.Eng
        DESTINATION ${VARNO_INSTALL_PROGRAM_DIR} COMPONENT agent)
if(EXISTS ${PROJECT_SOURCE_DIR}/help)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/ DESTINATION ${VARNO_INSTALL_PROGRAM_DIR}/help COMPONENT agent
          PATTERN "CMakeLists.txt" EXCLUDE PATTERN "*.md" EXCLUDE)
endif()

install(TARGETS QLIN2 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT qlin2 NAMELINK_COMPONENT qlin2-dev)
install(FILES ${PROJECT_SOURCE_DIR}/qlin2/qlin2.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT qlin2-dev)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/agent.INI ${PROJECT_SOURCE_DIR}/packaging/gateway.ini
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/varno-agent COMPONENT agent)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/varno-agent.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT agent)

# A PBX for trying an installation without one: the simulator's demo office.
install(FILES ${PROJECT_SOURCE_DIR}/tools/pbxsim/scenarios/demo.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/varno-agent/pbxsim COMPONENT agent)
