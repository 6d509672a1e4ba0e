/*
 * Shows an HTML manual kept in per-language folders under one help directory. SetLanguage picks a
 * folder, falling back to the English one. LoadPages then reads every page once into TPage
 * records, holding the title, the keywords from meta tags and the folded plain text, and builds a
 * map from each keyword to its pages. Those records feed the contents list and the search. All the
 * state lives in TParts, which the window creates and deletes. The browser's own link handling is
 * switched off, so FollowLink checks each target, and ShowNotice puts up a generated page when a
 * page or the whole manual cannot be found.
 */
#include "agent/ui/help/HelpWindow.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace varno {

namespace {

// The manuals that exist; any other code gets the English one.
const char* const kLanguages[] = {"Cz", "De", "Eng"};
// Used both for a language code that is not known and for a known language whose folder is
// missing.
const char kFallbackLanguage[] = "Eng";
// This page is both the start page and the source of the contents order.
const char kContentsPage[] = "index.html";
const char kUsingHelpPage[] = "usinghelp.html";

// The window's own few words. The manual's pages carry everything else.
struct TChrome {
    const char* Contents;
    const char* Search;
    const char* Back;
    const char* Forward;
    const char* Home;
    const char* Keyword;
    const char* Found;
    const char* Help;
    const char* MissingTitle;
    const char* MissingText;  // %1: the folders looked in
    const char* MissingPage;  // %1: the page's path
};

// The adjacent literals after %1 join into the single MissingText string. ShowMissingManual puts
// the folder list at %1, closing and reopening the paragraph around it.
const TChrome kChromeCz = {
    "Obsah",
    "Hledat",
    "Zpět",
    "Vpřed",
    "Obsah",
    "Hledané slovo:",
    "Nalezené stránky:",
    "Nápověda Varno Agent",
    "Nápověda nebyla nalezena",
    "Příručka Varno Agent nebyla nalezena. Hledala se ve složkách:%1"
    "Příručka se instaluje spolu s programem (složka <tt>help</tt> vedle programu). "
    "Nainstalujte znovu balíček varno-agent nebo zkopírujte složku <tt>help</tt> vedle programu.",
    "Stránka %1 v příručce chybí.",
};

const TChrome kChromeDe = {
    "Inhalt",
    "Suchen",
    "Zurück",
    "Vorwärts",
    "Inhalt",
    "Suchbegriff:",
    "Gefundene Seiten:",
    "Varno Agent Hilfe",
    "Hilfe nicht gefunden",
    "Das Handbuch von Varno Agent wurde nicht gefunden. Gesucht wurde in den Ordnern:%1"
    "Das Handbuch wird mit dem Programm installiert (Ordner <tt>help</tt> neben dem Programm). "
    "Installieren Sie das Paket varno-agent erneut oder kopieren Sie den Ordner <tt>help</tt> neben das Programm.",
    "Die Seite %1 fehlt im Handbuch.",
};

const TChrome kChromeEng = {
    "Contents",
    "Search",
    "Back",
    "Forward",
    "Contents",
    "Keyword:",
    "Pages found:",
    "Varno Agent Help",
    "Help not found",
    "The manual of Varno Agent was not found. It was looked for in these folders:%1"
    "The manual is installed with the program (the folder <tt>help</tt> beside the program). "
    "Install the varno-agent package again, or copy the folder <tt>help</tt> beside the program.",
    "The page %1 is missing from the manual.",
};

// SetLanguage stores only the exact spellings from kLanguages, so an exact comparison is enough
// here.
const TChrome& ChromeOf(const QString& language)
{
    if (language == QLatin1String("Cz"))
        return kChromeCz;
    if (language == QLatin1String("De"))
        return kChromeDe;
    return kChromeEng;
}

// Search words compare without case and without accents, so that "nastaveni"
// finds "Nastavení" and "gebuhr" finds "Gebühr".
QString Fold(const QString& text)
{
    // Form D splits "í" into "i" plus a combining accent. Dropping the non-spacing marks and
    // case-folding turns "Nastavení" into "nastaveni". simplified reduces runs of whitespace to
    // single spaces, which Search relies on when it splits on ' '.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c.toCaseFolded());
    }
    return folded.simplified();
}

// One manual page as loaded. FoldedText is the page's plain text passed through Fold, and is used
// by the full-text search.
struct TPage {
    QString File;
    QString Title;
    QStringList Keywords;
    QString FoldedText;
};

// A file that cannot be opened reads as empty text. Its page is still listed, titled with its file
// name.
QString ReadUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Checks each meta tag on its own, so name and content may come in either order. name may use
// either kind of quote, but content must use double quotes. Keywords are trimmed and duplicates
// dropped, keeping the first occurrence: content="Mail, trap; Mail" gives "Mail" and "trap".
QStringList KeywordsOf(const QString& html)
{
    // <meta name="keywords" content="a, b; c">, attributes in either order.
    static const QRegularExpression meta(QStringLiteral("<meta\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression name(QStringLiteral("\\bname\\s*=\\s*[\"']keywords[\"']"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression content(QStringLiteral("\\bcontent\\s*=\\s*\"([^\"]*)\""),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList keywords;
    for (auto it = meta.globalMatch(html); it.hasNext();) {
        const QString tag = it.next().captured(0);
        if (!name.match(tag).hasMatch())
            continue;
        const auto value = content.match(tag);
        if (!value.hasMatch())
            continue;
        // The attribute may hold entities; let the document decode them.
        QTextDocument decoder;
        decoder.setHtml(value.captured(1));
        const QStringList parts = decoder.toPlainText().split(QRegularExpression(QStringLiteral("[,;]")));
        for (const QString& part : parts) {
            const QString keyword = part.simplified();
            if (!keyword.isEmpty() && !keywords.contains(keyword))
                keywords.append(keyword);
        }
    }
    return keywords;
}

// Only double-quoted hrefs ending in .html are matched. A ':' in the name rules out URLs with a
// scheme, and the fragment is dropped. Names containing '/' are skipped, so only pages in the same
// folder count. href="2.html#top" gives "2.html"; "sub/a.html" is ignored. Each name appears once,
// in order of first appearance.
QStringList LocalLinksOf(const QString& html)
{
    static const QRegularExpression href(QStringLiteral("\\bhref\\s*=\\s*\"([^\"#:]+\\.html)(#[^\"]*)?\""),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList links;
    for (auto it = href.globalMatch(html); it.hasNext();) {
        const QString file = it.next().captured(1);
        if (!file.contains(QLatin1Char('/')) && !links.contains(file))
            links.append(file);
    }
    return links;
}

}  // namespace

// Holds the window's state and widgets. Both the window's public methods and the signal handlers
// work on it.
struct THelpWindow::TParts {
    explicit TParts(THelpWindow* window) : Window(window) {}

    THelpWindow* Window;
    QString HelpDir;
    QString Language = QString::fromLatin1(kFallbackLanguage);
    QDir PageDir;  // the language folder shown; not valid when none exists
    // True only when the language folder and its contents page both exist. ShowPage and FollowLink
    // check it before touching any file.
    bool HavePages = false;
    // Holds one or two paths: the chosen language's folder and, after a fallback, the English one.
    // The missing-manual notice lists them.
    QStringList FoldersTried;
    QList<TPage> Pages;                       // in contents order: the contents page, its links, the rest
    QMap<QString, QStringList> KeywordPages;  // keyword as written -> its pages
    // The file names found by the last Search. Enter in the search field opens the first one.
    QStringList SearchResults;

    QTabWidget* Tabs = nullptr;
    QListWidget* Contents = nullptr;
    QWidget* SearchTab = nullptr;
    QLabel* KeywordLabel = nullptr;
    QLineEdit* SearchField = nullptr;
    QListWidget* Keywords = nullptr;
    QLabel* FoundLabel = nullptr;
    QListWidget* Found = nullptr;
    QTextBrowser* Browser = nullptr;
    QToolButton* BackButton = nullptr;
    QToolButton* ForwardButton = nullptr;
    QToolButton* HomeButton = nullptr;

    // Follows Language, so the window's words switch whenever SetLanguage runs.
    const TChrome& Chrome() const { return ChromeOf(Language); }
    void Present();
    void LoadPages();
    void TranslateChrome();
    // present: raise the window too; a language switch only loads the page.
    void ShowPage(const QString& file, bool present = true);
    void FollowLink(const QUrl& link);
    void PageShown();
    void ShowNotice(const QString& html);
    void ShowMissingManual();
    void Search(const QString& text);
    void PickKeyword(QListWidgetItem* item);
    void ListFound(const QStringList& files);
    const TPage* PageNamed(const QString& file) const
    {
        for (const TPage& page : Pages) {
            if (page.File == file)
                return &page;
        }
        return nullptr;
    }
};

THelpWindow::THelpWindow(QString helpDir, QWidget* parent) : QWidget(parent), parts_(new TParts(this))
{
    // A window of its own even when the main window owns it.
    setWindowFlag(Qt::Window, true);
    setObjectName(QStringLiteral("HelpWindow"));
    parts_->HelpDir = std::move(helpDir);
    // Every widget must exist before SetLanguage at the end, because that call fills the lists and
    // shows the contents page.
    TParts& p = *parts_;

    p.BackButton = new QToolButton(this);
    p.BackButton->setObjectName(QStringLiteral("HelpBack"));
    p.BackButton->setArrowType(Qt::LeftArrow);
    p.BackButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Lets the platform's usual back and forward keys move through the history.
    p.BackButton->setShortcut(QKeySequence::Back);
    p.ForwardButton = new QToolButton(this);
    p.ForwardButton->setObjectName(QStringLiteral("HelpForward"));
    p.ForwardButton->setArrowType(Qt::RightArrow);
    p.ForwardButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    p.ForwardButton->setShortcut(QKeySequence::Forward);
    p.HomeButton = new QToolButton(this);
    p.HomeButton->setObjectName(QStringLiteral("HelpHome"));
    auto* tools = new QHBoxLayout;
    tools->addWidget(p.BackButton);
    tools->addWidget(p.ForwardButton);
    tools->addWidget(p.HomeButton);
    tools->addStretch(1);

    p.Contents = new QListWidget(this);
    p.Contents->setObjectName(QStringLiteral("HelpContents"));

    p.SearchTab = new QWidget(this);
    p.KeywordLabel = new QLabel(p.SearchTab);
    p.SearchField = new QLineEdit(p.SearchTab);
    p.SearchField->setObjectName(QStringLiteral("HelpSearchField"));
    p.SearchField->setClearButtonEnabled(true);
    p.KeywordLabel->setBuddy(p.SearchField);
    p.Keywords = new QListWidget(p.SearchTab);
    p.Keywords->setObjectName(QStringLiteral("HelpKeywords"));
    p.FoundLabel = new QLabel(p.SearchTab);
    p.Found = new QListWidget(p.SearchTab);
    p.Found->setObjectName(QStringLiteral("HelpFound"));
    auto* searchLayout = new QVBoxLayout(p.SearchTab);
    searchLayout->addWidget(p.KeywordLabel);
    searchLayout->addWidget(p.SearchField);
    searchLayout->addWidget(p.Keywords, 2);
    searchLayout->addWidget(p.FoundLabel);
    searchLayout->addWidget(p.Found, 1);

    p.Tabs = new QTabWidget(this);
    // The tab captions stay empty here and are filled in by TranslateChrome.
    p.Tabs->addTab(p.Contents, QString());
    p.Tabs->addTab(p.SearchTab, QString());

    p.Browser = new QTextBrowser(this);
    p.Browser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links are followed here, so that a broken one gives a clear page and
    // nothing leaves the manual for another program.
    p.Browser->setOpenLinks(false);
    p.Browser->setOpenExternalLinks(false);
    // One style for every page of every language, kept beside the manual.
    QFile style(QDir(p.HelpDir).filePath(QStringLiteral("manual.css")));
    // Without manual.css, pages use the browser's default styling. It is set before any page is
    // loaded, so every page gets it.
    if (style.open(QIODevice::ReadOnly))
        p.Browser->document()->setDefaultStyleSheet(QString::fromUtf8(style.readAll()));

    auto* splitter = new QSplitter(this);
    splitter->addWidget(p.Tabs);
    splitter->addWidget(p.Browser);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({300, 560});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(splitter, 1);
    resize(860, 600);

    connect(p.BackButton, &QToolButton::clicked, p.Browser, &QTextBrowser::backward);
    connect(p.ForwardButton, &QToolButton::clicked, p.Browser, &QTextBrowser::forward);
    connect(p.HomeButton, &QToolButton::clicked, this, &THelpWindow::ShowContents);
    connect(p.Browser, &QTextBrowser::backwardAvailable, p.BackButton, &QToolButton::setEnabled);
    connect(p.Browser, &QTextBrowser::forwardAvailable, p.ForwardButton, &QToolButton::setEnabled);
    // Runs for every change of page, including back and forward, so the title and the contents
    // selection stay in step.
    connect(p.Browser, &QTextBrowser::sourceChanged, this, [this](const QUrl&) { parts_->PageShown(); });
    connect(p.Browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { parts_->FollowLink(link); });
    // Both signals open the item, so a single click and Enter both work. A second open of the same
    // page only runs PageShown again.
    connect(p.Contents, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { parts_->ShowPage(item->data(Qt::UserRole).toString()); });
    connect(p.Contents, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { parts_->ShowPage(item->data(Qt::UserRole).toString()); });
    // Searches on every keystroke, so the keyword and result lists update as the user types.
    connect(p.SearchField, &QLineEdit::textChanged, this, [this](const QString& text) { parts_->Search(text); });
    connect(p.SearchField, &QLineEdit::returnPressed, this, [this] {
        // Enter with no results does nothing.
        if (parts_->SearchResults.size() >= 1)
            parts_->ShowPage(parts_->SearchResults.first());
    });
    connect(p.Keywords, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { parts_->PickKeyword(item); });
    connect(p.Keywords, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { parts_->PickKeyword(item); });
    connect(p.Found, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { parts_->ShowPage(item->data(Qt::UserRole).toString()); });
    connect(p.Found, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { parts_->ShowPage(item->data(Qt::UserRole).toString()); });

    // isVisible is false here, so loading the start page does not pop the window up.
    SetLanguage(QString::fromLatin1(kFallbackLanguage));
}

// TParts holds only pointers to widgets. The widgets themselves are children of the window and are
// deleted by QWidget afterwards.
THelpWindow::~THelpWindow() { delete parts_; }

const QString& THelpWindow::HelpDir() const { return parts_->HelpDir; }

void THelpWindow::SetLanguage(const QString& code)
{
    TParts& p = *parts_;
    QString language = QString::fromLatin1(kFallbackLanguage);
    // The match ignores case, and the canonical spelling is stored: "cz" becomes "Cz", while "fr"
    // stays "Eng".
    for (const char* known : kLanguages) {
        if (code.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            language = QString::fromLatin1(known);
    }
    const QDir root(p.HelpDir);
    p.FoldersTried.clear();
    p.FoldersTried.append(QDir::cleanPath(root.absoluteFilePath(language)));
    // When the English folder itself is missing, there is nothing to fall back to, and
    // FoldersTried holds only that one path.
    if (!QFileInfo(p.FoldersTried.last()).isDir() && language != QLatin1String(kFallbackLanguage)) {
        language = QString::fromLatin1(kFallbackLanguage);
        p.FoldersTried.append(QDir::cleanPath(root.absoluteFilePath(language)));
    }
    p.Language = language;
    p.PageDir = QDir(p.FoldersTried.last());
    // A folder without its contents page counts as no manual at all.
    p.HavePages = p.PageDir.exists() && p.PageDir.exists(QString::fromLatin1(kContentsPage));
    p.LoadPages();
    p.TranslateChrome();
    // The history belongs to the manual of the previous language.
    p.Browser->clearHistory();
    // The page is raised only when the window is already shown, so switching the language of a
    // hidden window leaves it hidden.
    p.ShowPage(QString::fromLatin1(kContentsPage), isVisible());
}

QString THelpWindow::Language() const { return parts_->Language; }

void THelpWindow::ShowContents() { parts_->ShowPage(QString::fromLatin1(kContentsPage)); }

void THelpWindow::ShowTopic(int context)
{
    // Help contexts 101 to 104 map to "101.html" to "104.html". ShowTopic(103) opens "103.html",
    // and any other context, 0 included, opens the contents page.
    if (context >= 101 && context <= 104)
        parts_->ShowPage(QStringLiteral("%1.html").arg(context));
    else
        ShowContents();
}

void THelpWindow::ShowUsingHelp() { parts_->ShowPage(QString::fromLatin1(kUsingHelpPage)); }

void THelpWindow::ShowSearch(const QString& keyword)
{
    TParts& p = *parts_;
    p.Present();
    p.Tabs->setCurrentWidget(p.SearchTab);
    // setText with an unchanged text emits no textChanged, so the search is run directly instead.
    if (p.SearchField->text() == keyword)
        p.Search(keyword);
    else
        p.SearchField->setText(keyword);  // searches through textChanged
    p.SearchField->setFocus();
}

// Empty while a notice is shown, because ShowNotice clears the source.
QUrl THelpWindow::CurrentPage() const { return parts_->Browser->source(); }

// The file names in the order the contents list shows them.
QStringList THelpWindow::ContentsPages() const
{
    QStringList files;
    for (int i = 0; i < parts_->Contents->count(); ++i)
        files.append(parts_->Contents->item(i)->data(Qt::UserRole).toString());
    return files;
}

QStringList THelpWindow::SearchKeywords() const
{
    QStringList shown;
    for (int i = 0; i < parts_->Keywords->count(); ++i)
        shown.append(parts_->Keywords->item(i)->text());
    return shown;
}

const QStringList& THelpWindow::SearchResults() const { return parts_->SearchResults; }

QString THelpWindow::PageText() const { return parts_->Browser->toPlainText(); }

void THelpWindow::TParts::Present()
{
    // show alone would leave a minimized window minimized, so it is restored first.
    if (Window->isMinimized())
        Window->showNormal();
    else
        Window->show();
    Window->raise();
    Window->activateWindow();
}

void THelpWindow::TParts::LoadPages()
{
    TParts& p = *this;
    // Everything is cleared first, so a language without a manual leaves empty lists rather than
    // the old language's pages.
    p.Pages.clear();
    p.KeywordPages.clear();
    p.SearchResults.clear();
    if (p.HavePages) {
        // The contents page first, then the pages in the order it links them,
        // then any page it does not link, so that the list shows every page.
        QStringList order{QString::fromLatin1(kContentsPage)};
        for (const QString& file : LocalLinksOf(ReadUtf8(p.PageDir.filePath(QString::fromLatin1(kContentsPage))))) {
            // Linked names with no file behind them are left out of the order.
            if (!order.contains(file) && p.PageDir.exists(file))
                order.append(file);
        }
        // Pages the contents page does not link follow in order of file name.
        const QStringList all = p.PageDir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
        for (const QString& file : all) {
            if (!order.contains(file))
                order.append(file);
        }
        for (const QString& file : order) {
            const QString html = ReadUtf8(p.PageDir.filePath(file));
            // The page is parsed once, both for its title and for the plain text that search
            // needs.
            QTextDocument document;
            document.setHtml(html);
            TPage page;
            page.File = file;
            page.Title = document.metaInformation(QTextDocument::DocumentTitle).simplified();
            if (page.Title.isEmpty())
                page.Title = file;
            page.Keywords = KeywordsOf(html);
            page.FoldedText = Fold(document.toPlainText());
            for (const QString& keyword : page.Keywords) {
                // operator[] creates the keyword's entry on first use. A page is listed once per
                // keyword.
                QStringList& pages = p.KeywordPages[keyword];
                if (!pages.contains(file))
                    pages.append(file);
            }
            p.Pages.append(page);
        }
    }
    p.Contents->clear();
    for (const TPage& page : p.Pages) {
        auto* item = new QListWidgetItem(page.Title, p.Contents);
        item->setData(Qt::UserRole, page.File);
    }
    p.Found->clear();
    p.Keywords->clear();
    // Re-runs the current search text, so that the search lists show the newly loaded pages.
    p.Search(p.SearchField->text());
}

void THelpWindow::TParts::TranslateChrome()
{
    TParts& p = *this;
    const TChrome& chrome = p.Chrome();
    p.Tabs->setTabText(0, QString::fromUtf8(chrome.Contents));
    p.Tabs->setTabText(1, QString::fromUtf8(chrome.Search));
    p.BackButton->setText(QString::fromUtf8(chrome.Back));
    p.ForwardButton->setText(QString::fromUtf8(chrome.Forward));
    p.HomeButton->setText(QString::fromUtf8(chrome.Home));
    p.KeywordLabel->setText(QString::fromUtf8(chrome.Keyword));
    p.FoundLabel->setText(QString::fromUtf8(chrome.Found));
}

void THelpWindow::TParts::ShowPage(const QString& file, bool present)
{
    TParts& p = *this;
    // The window is raised first, so that a notice is shown as well.
    if (present)
        Present();
    if (!p.HavePages) {
        ShowMissingManual();
        return;
    }
    const QString path = p.PageDir.filePath(file);
    if (!QFileInfo(path).isFile()) {
        // The path is escaped because ShowNotice inserts its argument as HTML.
        ShowNotice(QString::fromUtf8(p.Chrome().MissingPage).arg(QDir::cleanPath(path).toHtmlEscaped()));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (p.Browser->source() == url)
        PageShown();  // the same page again: no sourceChanged
    else
        p.Browser->setSource(url);
}

void THelpWindow::TParts::FollowLink(const QUrl& link)
{
    TParts& p = *this;
    // Resolves a relative link against the page shown. While a notice is shown the source is
    // empty, so a relative link stays relative, is not a local file, and gets the notice.
    const QUrl target = p.Browser->source().resolved(link);
    if (!target.isLocalFile() || !p.HavePages) {
        // Links to other schemes, such as web addresses, are reported as missing pages and never
        // opened.
        ShowNotice(QString::fromUtf8(p.Chrome().MissingPage).arg(link.toString().toHtmlEscaped()));
        return;
    }
    if (!QFileInfo(target.toLocalFile()).isFile()) {
        ShowNotice(
            QString::fromUtf8(p.Chrome().MissingPage).arg(QDir::cleanPath(target.toLocalFile()).toHtmlEscaped()));
        return;
    }
    p.Browser->setSource(target);
}

void THelpWindow::TParts::PageShown()
{
    TParts& p = *this;
    QString title = p.Browser->documentTitle().simplified();
    // A page without a title shows the window's own Help word.
    if (title.isEmpty())
        title = QString::fromUtf8(p.Chrome().Help);
    Window->setWindowTitle(title);
    // Keep the contents list on the page shown, also after back and forward.
    const QString file = QFileInfo(p.Browser->source().toLocalFile()).fileName();
    for (int i = 0; i < p.Contents->count(); ++i) {
        if (p.Contents->item(i)->data(Qt::UserRole).toString() == file) {
            p.Contents->setCurrentRow(i);
            return;
        }
    }
    // Clears the selection when the page shown is not in the list.
    p.Contents->setCurrentRow(-1);
}

void THelpWindow::TParts::ShowNotice(const QString& html)
{
    TParts& p = *this;
    const TChrome& chrome = p.Chrome();
    // A page of its own: no file behind it, so back and forward skip nothing.
    p.Browser->setSource(QUrl());
    // The title is escaped here, while html is inserted as it is; callers escape any paths they
    // put in it.
    p.Browser->setHtml(QStringLiteral("<html><head><title>%1</title></head><body><h1>%1</h1><p>%2</p></body></html>")
                           .arg(QString::fromUtf8(chrome.MissingTitle).toHtmlEscaped(), html));
    Window->setWindowTitle(QString::fromUtf8(chrome.MissingTitle));
}

void THelpWindow::TParts::ShowMissingManual()
{
    TParts& p = *this;
    // MissingText's %1 sits inside a paragraph, so the list closes that paragraph and opens a new
    // one after itself.
    QString folders = QStringLiteral("</p><ul>");
    for (const QString& folder : p.FoldersTried)
        folders += QStringLiteral("<li><tt>%1</tt></li>").arg(QDir::toNativeSeparators(folder).toHtmlEscaped());
    folders += QStringLiteral("</ul><p>");
    ShowNotice(QString::fromUtf8(p.Chrome().MissingText).arg(folders));
}

void THelpWindow::TParts::Search(const QString& text)
{
    TParts& p = *this;
    // Every word typed must occur, in any order: "mail602 nastaveni" finds
    // "Nastavení Mail602".
    const QStringList words = Fold(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto hasAll = [&words](const QString& folded) {
        for (const QString& word : words) {
            if (!folded.contains(word))
                return false;
        }
        return true;
    };
    p.Keywords->clear();
    p.SearchResults.clear();
    QStringList matched;
    // QMap yields its keys in character-code order, which the sort below replaces.
    for (auto it = p.KeywordPages.cbegin(); it != p.KeywordPages.cend(); ++it) {
        if (hasAll(Fold(it.key())))
            matched.append(it.key());
    }
    // In the order a reader expects, not by character code.
    std::sort(matched.begin(), matched.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    for (const QString& keyword : matched) {
        p.Keywords->addItem(keyword);
        if (words.isEmpty())
            continue;
        // Results follow the order of the sorted keywords, each file once.
        for (const QString& file : p.KeywordPages.value(keyword)) {
            if (!p.SearchResults.contains(file))
                p.SearchResults.append(file);
        }
    }
    // No keyword carries the words: look for them in the pages' text.
    if (!words.isEmpty() && p.SearchResults.isEmpty()) {
        for (const TPage& page : p.Pages) {
            if (hasAll(page.FoldedText))
                p.SearchResults.append(page.File);
        }
    }
    ListFound(p.SearchResults);
}

void THelpWindow::TParts::PickKeyword(QListWidgetItem* item)
{
    TParts& p = *this;
    // Replaces the found list with the keyword's pages, but leaves SearchResults alone. Enter in
    // the field still opens the first result of the last search.
    const QStringList files = p.KeywordPages.value(item->text());
    ListFound(files);
    // A keyword with exactly one page opens it at once.
    if (files.size() == 1)
        ShowPage(files.first());
}

void THelpWindow::TParts::ListFound(const QStringList& files)
{
    TParts& p = *this;
    p.Found->clear();
    for (const QString& file : files) {
        const TPage* page = p.PageNamed(file);
        // A file that is not among the loaded pages is listed under its file name.
        auto* item = new QListWidgetItem(page ? page->Title : file, p.Found);
        item->setData(Qt::UserRole, file);
    }
}

}  // namespace varno
