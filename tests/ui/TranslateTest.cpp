/*
 * Checks which widget and menu texts ApplyToForm and ApplyToMenu replace from a language file
 * written into a temporary folder. Each widget or action is given a tag with SetTag, and the tag
 * is the key looked up in [Common] for forms or [Menu] for menus. LanguageFolder writes the file,
 * selects its language and closes it before any test runs. ApplyToForm is called with true and is
 * expected to leave the file closed. ApplyToMenu is wrapped in explicit open and close calls.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "agent/nls/Nls.h"
#include "agent/ui/Translate.h"
#include "tests/support/WidgetApplication.h"

using namespace varno;

namespace {

// A QLabel subclass with its own meta-object, used to show that a label of a derived class keeps
// its text.
class TOwnLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

// Owns the temporary folder and the TNLS that reads it; both live as long as the test.
struct LanguageFolder {
    QTemporaryDir dir;
    TNLS nls{dir.path()};
    explicit LanguageFolder(const QByteArray& contents)
    {
        varno::test::EnsureWidgetApplication();
        // The file name is "Language." followed by the code given to SetLanguage below.
        QFile f(dir.filePath("Language.Xx"));
        if (f.open(QIODevice::WriteOnly))
            f.write(contents);
        f.close();
        nls.SetLanguage("Xx");
        // Each test thus starts with the file closed, which is what the checks after ApplyToForm
        // compare against.
        nls.CloseLanguageFile();
    }
};

template <typename T>
T* Tagged(T* widget, int tag)
{
    SetTag(widget, tag);
    return widget;
}

}  // namespace

// Only one level below the window is visited, only some classes take a
// text, and only by their exact class.
TEST(Translate, FormRulesByLevelClassAndTag)
{
    // Keys 10 are shared by groupCheck and deepCheck, so only their depth decides which one
    // changes; key 30 belongs to a QFrame, which has no text to set.
    LanguageFolder lang("[Common]\n0=window zero\n5=label\n6=button\n7=check\n8=group\n9=inner group\n"
                        "10=inner check\n11=panel label\n12=own label\n20=page one\n21=page two\n22=page label\n"
                        "30=panel\n");
    QDialog window;  // Tag 0: its caption is key "0"
    window.setWindowTitle("designed");
    auto* label = Tagged(new QLabel("l", &window), 5);
    // Tag 0 means no lookup, so this label stays unchanged even though key "0" exists; the window
    // itself is the one place where tag 0 reads key "0".
    auto* untagged = new QLabel("untagged", &window);
    auto* button = Tagged(new QPushButton("b", &window), 6);
    auto* check = Tagged(new QCheckBox("c", &window), 7);
    auto* group = Tagged(new QGroupBox("g", &window), 8);
    auto* groupCheck = Tagged(new QCheckBox("gc", group), 10);
    auto* panel = Tagged(new QFrame(&window), 30);
    auto* panelLabel = Tagged(new QLabel("pl", panel), 11);
    auto* panelGroup = Tagged(new QGroupBox("pg", panel), 9);
    // This check is a great-grandchild of the window, one level deeper than groupCheck and
    // panelLabel, which are translated.
    auto* deepCheck = Tagged(new QCheckBox("deep", panelGroup), 10);
    auto* own = Tagged(new TOwnLabel("own", &window), 12);
    // Tab i takes key tag+i: with tag 20, tab 0 reads key 20 ("page one") and tab 1 reads key 21
    // ("page two").
    auto* tabs = Tagged(new QTabWidget(&window), 20);
    auto* page0 = new QWidget;
    // The page holding this label sits inside the tab widget, and its tagged label is still
    // expected to be translated.
    auto* pageLabel = Tagged(new QLabel("pgl", page0), 22);
    tabs->addTab(page0, "p0");
    tabs->addTab(new QWidget, "p1");

    ApplyToForm(&window, lang.nls, true);
    EXPECT_FALSE(lang.nls.LanguageFileOpen());
    EXPECT_EQ(window.windowTitle(), "window zero");
    EXPECT_EQ(label->text(), "label");
    EXPECT_EQ(untagged->text(), "untagged");  // Tag 0 despite key "0"
    EXPECT_EQ(button->text(), "button");
    EXPECT_EQ(check->text(), "check");
    EXPECT_EQ(group->title(), "group");
    EXPECT_EQ(groupCheck->text(), "inner check");
    EXPECT_EQ(panelLabel->text(), "panel label");
    EXPECT_EQ(panelGroup->title(), "inner group");
    EXPECT_EQ(deepCheck->text(), "deep");  // two levels below the window
    EXPECT_EQ(own->text(), "own");         // a label of its own class
    EXPECT_EQ(tabs->tabText(0), "page one");
    EXPECT_EQ(tabs->tabText(1), "page two");
    EXPECT_EQ(pageLabel->text(), "page label");
}

TEST(Translate, MissingFileOrKeyKeepsTheCurrentText)
{
    LanguageFolder lang("[Common]\n5=label\n");
    QDialog window;
    window.setWindowTitle("designed");
    // No key 77 exists, so the caption must keep its designed text rather than become empty.
    SetTag(&window, 77);
    auto* label = Tagged(new QLabel("l", &window), 5);
    auto* other = Tagged(new QLabel("o", &window), 6);
    ApplyToForm(&window, lang.nls, true);
    EXPECT_EQ(window.windowTitle(), "designed");
    EXPECT_EQ(label->text(), "label");
    EXPECT_EQ(other->text(), "o");

    // With the file gone, a second pass must leave the texts already set as they are.
    QFile::remove(lang.dir.filePath("Language.Xx"));
    label->setText("before");
    ApplyToForm(&window, lang.nls, true);
    EXPECT_EQ(label->text(), "before");
}

TEST(Translate, MenusByTagRecursivelyWhateverTheParentsTag)
{
    LanguageFolder lang("[Menu]\n0=zero\n1=one\n2=two\n3=three\n");
    QMenu root;
    QAction* first = root.addAction("a");
    SetTag(first, 1);
    // An untagged submenu keeps its title, but its items are still visited; "inner" becomes "two".
    QMenu* sub = root.addMenu("untagged parent");  // Tag 0, has items
    QAction* inner = sub->addAction("b");
    SetTag(inner, 2);
    QMenu* deeper = sub->addMenu("c");
    // A submenu is tagged through its menuAction, and that sets its title.
    SetTag(deeper->menuAction(), 3);
    // An untagged item two menus down keeps its text even though its text is a number.
    QAction* plain = deeper->addAction("57600");
    root.addSeparator();

    // ApplyToMenu has no flag for the file, so the test opens and closes the file around the call.
    lang.nls.OpenLanguageFile();
    ApplyToMenu(&root, lang.nls);
    lang.nls.CloseLanguageFile();
    EXPECT_EQ(first->text(), "one");
    EXPECT_EQ(sub->title(), "untagged parent");
    EXPECT_EQ(inner->text(), "two");
    EXPECT_EQ(deeper->title(), "three");
    EXPECT_EQ(plain->text(), "57600");
}

#include "TranslateTest.moc"
