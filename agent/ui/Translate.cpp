/*
 * Translates windows and menus by integer keys kept in each object's "Tag" property. SetTag and
 * Tag store and read that key. ApplyToForm sets the caption, then walks the direct controls of the
 * window's client area, going one level deeper into frames, group boxes and tab pages.
 * ApplyToControl sets the text only for the exact classes QLabel, QPushButton, QCheckBox and
 * QGroupBox, using TNLS::CommonText with the current text as its second argument. ApplyToMenu
 * walks menu actions recursively through MenuText. The language file has to be open around these
 * lookups, and ApplyToForm opens and closes it itself only when ownFile is set.
 */
#include "agent/ui/Translate.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QVariant>

#include "agent/nls/Nls.h"

namespace varno {
namespace {

const char* const kTagProperty = "Tag";

// A derived class is not its base here: a label of our own with a behaviour
// of its own keeps its text as a plain label would not.
bool IsExactly(const QObject* object, const char* className)
{
    // The meta-object gives the most-derived class that has its own Q_OBJECT, so a subclass such
    // as TNoticeLabel fails the test and keeps its text.
    return qstrcmp(object->metaObject()->className(), className) == 0;
}

// The controls of a container, in the order they were made.
QList<QWidget*> Controls(const QWidget* container)
{
    // children() holds only direct children, in creation order; widgets that are windows of their
    // own, such as dialogs parented here, are left out.
    QList<QWidget*> controls;
    for (QObject* child : container->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow())
            controls.append(widget);
    }
    return controls;
}

void ApplyToControl(QWidget* control, const TNLS& nls)
{
    const int tag = Tag(control);
    // An untagged control returns before any lookup, so its designed text stays.
    if (tag == 0)
        return;
    if (IsExactly(control, "QLabel")) {
        auto* label = static_cast<QLabel*>(control);
        // The static_cast is sound only because the exact class name was checked just above.
        label->setText(nls.CommonText(tag, label->text()));
    } else if (IsExactly(control, "QPushButton") || IsExactly(control, "QCheckBox")) {
        auto* button = static_cast<QAbstractButton*>(control);
        button->setText(nls.CommonText(tag, button->text()));
    } else if (IsExactly(control, "QGroupBox")) {
        auto* group = static_cast<QGroupBox*>(control);
        group->setTitle(nls.CommonText(tag, group->title()));
    }
}

void ApplyToItems(const QList<QAction*>& items, const TNLS& nls)
{
    for (QAction* item : items) {
        // Separators carry no text, so they are skipped.
        if (item->isSeparator())
            continue;
        const int tag = Tag(item);
        if (tag != 0)
            item->setText(nls.MenuText(tag, item->text()));
        // Recursion into a submenu happens whatever Tag the action holding it has.
        if (QMenu* sub = item->menu())
            ApplyToItems(sub->actions(), nls);
    }
}

}  // namespace

void SetTag(QObject* object, int tag) { object->setProperty(kTagProperty, tag); }

// An object without the property yields an invalid QVariant, and its toInt() is 0, so untagged
// objects read as Tag 0.
int Tag(const QObject* object) { return object->property(kTagProperty).toInt(); }

void ApplyToForm(QWidget* window, TNLS& nls, bool ownFile)
{
    if (ownFile)
        nls.OpenLanguageFile();
    // The caption is looked up even when the window's Tag is 0.
    window->setWindowTitle(nls.CommonText(Tag(window), window->windowTitle()));

    const QWidget* client = window;
    // A main window's menu bar and status bar are its own children, not the central widget's, so
    // they are not walked here.
    if (auto* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget())
        client = main->centralWidget();
    for (QWidget* control : Controls(client)) {
        // The match is exact, so a QLabel (a QFrame subclass) is not treated as a panel; a panel's
        // children get ApplyToControl only, so a group box inside a panel gets its title but not
        // its children.
        if (IsExactly(control, "QFrame")) {
            for (QWidget* child : Controls(control))
                ApplyToControl(child, nls);
        } else if (IsExactly(control, "QGroupBox")) {
            ApplyToControl(control, nls);
            for (QWidget* child : Controls(control))
                ApplyToControl(child, nls);
        } else if (IsExactly(control, "QTabWidget")) {
            auto* pages = static_cast<QTabWidget*>(control);
            for (int j = 0; j < pages->count(); ++j) {
                // Each page's key is the tab widget's Tag plus the page index: a Tag of 500 gives
                // keys 500, 501, 502 for three pages.
                pages->setTabText(j, nls.CommonText(Tag(pages) + j, pages->tabText(j)));
                for (QWidget* child : Controls(pages->widget(j)))
                    ApplyToControl(child, nls);
            }
        } else {
            ApplyToControl(control, nls);
        }
    }
    // The file is closed only if this call opened it.
    if (ownFile)
        nls.CloseLanguageFile();
}

void ApplyToMenu(QMenu* menu, TNLS& nls) { ApplyToItems(menu->actions(), nls); }

void ApplyToMenu(QMenuBar* menu, TNLS& nls) { ApplyToItems(menu->actions(), nls); }

}  // namespace varno
