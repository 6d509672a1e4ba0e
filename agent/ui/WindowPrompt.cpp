/*
 * Implements the core's prompt interface with QMessageBox run modally through exec(): an OK box
 * for messages and a Yes/No box for questions.
 */
#include "agent/ui/WindowPrompt.h"

#include <QMessageBox>

namespace varno {

void TWindowPrompt::MessageBox(const QString& text, const QString& caption, Icon icon)
{
    QMessageBox::Icon shown = QMessageBox::Information;
    switch (icon) {
    case Icon::Information: shown = QMessageBox::Information; break;
    case Icon::Warning: shown = QMessageBox::Warning; break;
    case Icon::Error: shown = QMessageBox::Critical; break;
    case Icon::Question: shown = QMessageBox::Question; break;
    }
    QMessageBox box(shown, caption, text, QMessageBox::Ok);
    box.exec();
}

bool TWindowPrompt::AskYesNo(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
    // Any way of closing the box other than Yes gives false.
    return box.exec() == QMessageBox::Yes;
}

}  // namespace varno
