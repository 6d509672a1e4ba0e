#pragma once
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;

namespace varno {

class TNLS;

// The key of a window, a control or a menu item in the language file, held
// as the object's "Tag" property; 0 (also for an object without one) means
// the object keeps its designed text.
void SetTag(QObject* object, int tag);
int Tag(const QObject* object);

// Translates a window from section Common of the language file: its caption
// under its own Tag (0 included), then its direct controls in their order,
// by exact class: a QFrame is a panel (its children are translated, its own
// text is not), a QGroupBox is translated and so are its children, the pages
// of a QTabWidget take the tab widget's Tag plus their index and their
// children are translated; only QLabel, QPushButton, QGroupBox and QCheckBox
// take a text, and only with a Tag other than 0. A main window's controls
// are those of its central widget (its client area). With ownFile the
// language file is opened and closed here; otherwise the caller holds it open.
void ApplyToForm(QWidget* window, TNLS& nls, bool ownFile);

// Translates the items below a menu from section Menu, recursively: an item
// with a Tag takes its caption; a submenu's items are translated whatever
// the submenu's own Tag. The language file must be open.
void ApplyToMenu(QMenu* menu, TNLS& nls);
void ApplyToMenu(QMenuBar* menu, TNLS& nls);

}  // namespace varno
