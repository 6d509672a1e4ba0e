#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace varno {

// The help window over the HTML manual that is installed beside the program:
// one folder per language (Cz, De, Eng) below helpDir, each with the
// contents, the topics 101-104 (the help contexts of the settings dialogs)
// and a page on using the help; a keyword search over the pages.
class THelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit THelpWindow(QString helpDir, QWidget* parent = nullptr);
    ~THelpWindow() override;

    const QString& HelpDir() const;
    // The manual of this language code; a code with no manual shows English.
    void SetLanguage(const QString& code);
    QString Language() const;

    void ShowContents();
    // A dialog's help context (101-104); an unknown one shows the contents.
    void ShowTopic(int context);
    void ShowUsingHelp();
    // The search with this keyword in its field (empty: all keywords).
    void ShowSearch(const QString& keyword);

    // The page shown now.
    QUrl CurrentPage() const;

    // What the panes show, for the tests: the pages of the contents list
    // (file names, in order), the keywords the search lists, the pages the
    // search found, and the text of the page shown.
    QStringList ContentsPages() const;
    QStringList SearchKeywords() const;
    const QStringList& SearchResults() const;
    QString PageText() const;

private:
    struct TParts;
    TParts* parts_;
};

}  // namespace varno
