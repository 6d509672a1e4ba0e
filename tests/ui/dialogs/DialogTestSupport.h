#pragma once
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <ostream>

#include "agent/nls/Nls.h"
#include "agent/ui/Translate.h"
#include "platform/profile/IniFile.h"
#include "tests/support/WidgetApplication.h"

// QStrings in test failures as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace varno::test {

inline const QStringList& Languages()
{
    static const QStringList codes{"Cz", "De", "Eng"};
    return codes;
}

// The texts of one language of the built language files, loaded as the
// agent loads them at start-up.
inline TNLS& Texts(const QString& code)
{
    EnsureWidgetApplication();
    static std::map<QString, std::unique_ptr<TNLS>> texts;
    auto& nls = texts[code];
    if (!nls) {
        nls = std::make_unique<TNLS>(QStringLiteral(VARNO_BIN_DIR));
        nls->SetLanguage(code);
        nls->LoadTexts();
        nls->CloseLanguageFile();
    }
    return *nls;
}

// The language file itself, read apart from TNLS.
inline TIniFile LanguageFile(const QString& code)
{
    return TIniFile(QStringLiteral(VARNO_BIN_DIR "/Language.") + code);
}

// The button with a Tag (102 OK, 100 Cancel) anywhere in the dialog.
inline QPushButton* ButtonWithTag(QWidget* dialog, int tag)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (Tag(button) == tag)
            return button;
    return nullptr;
}

// How a dialog is left: its OK button, its Cancel button, or the title bar.
enum class TClose { Ok, Cancel, TitleBar };

inline const char* CloseName(TClose how)
{
    switch (how) {
    case TClose::Ok: return "OK";
    case TClose::Cancel: return "Cancel";
    case TClose::TitleBar: return "title bar";
    }
    return "?";
}

// Shows the dialog and leaves it the given way, as the user would.
inline void Leave(QDialog& dialog, TClose how)
{
    dialog.show();
    switch (how) {
    case TClose::Ok:
    case TClose::Cancel: {
        QPushButton* button = ButtonWithTag(&dialog, how == TClose::Ok ? 102 : 100);
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        break;
    }
    case TClose::TitleBar: dialog.close(); break;
    }
}

// Runs the dialog modally and hands it to act once it is the active window;
// act must close it.
inline int ExecWith(QDialog& dialog, std::function<void()> act)
{
    QTimer::singleShot(0, &dialog, [&dialog, act] {
        if (QTest::qWaitForWindowActive(&dialog))
            act();
        if (dialog.isVisible())
            dialog.reject();  // a failed step must not hang the test
    });
    return dialog.exec();
}

// Answers the next modal dialog of type T that opens, within a few seconds.
template <typename T>
void WhenModalOpens(std::function<void(T*)> answer)
{
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, answer, tries] {
        if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            answer(modal);
        } else if (++*tries > 500) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

}  // namespace varno::test
