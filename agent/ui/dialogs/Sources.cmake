# The settings and information dialogs.
set(_dlg ${CMAKE_CURRENT_LIST_DIR})
target_sources(varno_ui PRIVATE
  ${_dlg}/SettingsDialog.cpp ${_dlg}/SettingsDialog.h
  ${_dlg}/AboutBox.cpp ${_dlg}/AboutBox.h
  ${_dlg}/InfoDialog.cpp ${_dlg}/InfoDialog.h
  ${_dlg}/SetDirDialog.cpp ${_dlg}/SetDirDialog.h
  ${_dlg}/SetM602Dialog.cpp ${_dlg}/SetM602Dialog.h
  ${_dlg}/SetPisDialog.cpp ${_dlg}/SetPisDialog.h
  ${_dlg}/SetPortDialog.cpp ${_dlg}/SetPortDialog.h
  ${_dlg}/SetServDialog.cpp ${_dlg}/SetServDialog.h
  ${_dlg}/SetTrapDialog.cpp ${_dlg}/SetTrapDialog.h
  ${_dlg}/SetUctDialog.cpp ${_dlg}/SetUctDialog.h)
