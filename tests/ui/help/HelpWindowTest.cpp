/*
 * Checks the help manual installed beside the program and the help window that shows it. The
 * HelpManual tests read the page folders directly: every language must hold the same pages, both
 * in the bin folder and in the source tree, and ProblemsIn must find nothing wrong with them.
 * TheCheckCatchesBrokenPages proves that ProblemsIn itself works, on pages written to a temporary
 * folder. The HelpWindowTest cases each build their own THelpWindow, choose a language with
 * SetLanguage, and then call a Show method to drive topics, fallbacks, the contents list, search,
 * history and a missing manual, reading the result back through CurrentPage, PageText and the
 * search lists.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>

#include "agent/ui/help/HelpWindow.h"
#include "tests/support/WidgetApplication.h"

using namespace varno;

// Readable failures for Qt's strings and lists.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// These are folder names under the help root, and they are also the codes passed to SetLanguage;
// the page list of each folder is compared with the Eng list.
const QStringList kLanguages{"Cz", "De", "Eng"};
// The pages the window opens by name; the rest of the manual is free.
const QStringList kRequiredPages{"index.html", "101.html", "102.html", "103.html", "104.html", "usinghelp.html"};

// The manual as the build installs it beside the program.
QString HelpRoot() { return QStringLiteral(VARNO_BIN_DIR "/help"); }

// Only *.html files are listed, sorted by name, so two folders compare equal only when they hold
// the same file names. A missing folder gives an empty list.
QStringList PagesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
}

// Returns an empty string when the file cannot be opened, and then leaves *validUtf8 untouched.
// The bytes are always decoded as UTF-8, whatever charset the page declares, and any invalid
// sequence sets the decoder's error flag.
QString ReadPage(const QString& path, bool* validUtf8 = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(file.readAll());
    if (validUtf8)
        *validUtf8 = !decoder.hasError();
    return text;
}

// Only the first title is read, and a tag inside it stops the match. simplified() collapses
// whitespace, so a title made only of spaces counts as empty.
QString TitleOf(const QString& html)
{
    static const QRegularExpression title("<title>([^<]*)</title>", QRegularExpression::CaseInsensitiveOption);
    return title.match(html).captured(1).simplified();
}

// Reads only the first keywords meta, and only with name before content and both values in double
// quotes. The value is split on commas and semicolons, so content="port, serial;;COM" gives port,
// serial and COM, with the empty piece dropped.
QStringList KeywordsOf(const QString& html)
{
    static const QRegularExpression meta("<meta name=\"keywords\" content=\"([^\"]*)\"",
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList keywords;
    for (const QString& part : meta.match(html).captured(1).split(QRegularExpression("[,;]"))) {
        if (!part.simplified().isEmpty())
            keywords.append(part.simplified());
    }
    return keywords;
}

// Everything wrong with the pages of one language folder, one line each: a
// link or resource that leaves the folder or names a file or anchor that does
// not exist, a page without title, keywords, UTF-8 or a way back to the
// contents, a script.
QStringList ProblemsIn(const QString& folder)
{
    // Only double-quoted href and src values are seen; single-quoted or unquoted values pass
    // unchecked.
    static const QRegularExpression reference("\\b(?:href|src)\\s*=\\s*\"([^\"]*)\"",
                                              QRegularExpression::CaseInsensitiveOption);
    QStringList problems;
    const QDir dir(folder);
    for (const QString& page : PagesIn(folder)) {
        // Starts false, so a page that cannot be read is reported as not UTF-8.
        bool utf8 = false;
        const QString html = ReadPage(dir.filePath(page), &utf8);
        if (!utf8)
            problems << page + ": not UTF-8";
        if (TitleOf(html).isEmpty())
            problems << page + ": no title";
        if (KeywordsOf(html).isEmpty())
            problems << page + ": no keywords";
        if (!html.contains(QStringLiteral("charset=utf-8"), Qt::CaseInsensitive))
            problems << page + ": no UTF-8 charset";
        if (html.contains(QStringLiteral("<script"), Qt::CaseInsensitive))
            problems << page + ": script";
        // The contents page itself is exempt. Any other page must contain the exact text
        // href="index.html".
        if (page != QLatin1String("index.html") && !html.contains(QStringLiteral("href=\"index.html\"")))
            problems << page + ": no link to the contents";
        for (auto it = reference.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            // A colon catches schemes such as http: or mailto:. These targets skip the file and
            // anchor checks through continue.
            if (target.contains(QLatin1Char(':')) || target.startsWith(QLatin1Char('/')) ||
                target.contains(QLatin1String(".."))) {
                problems << page + ": leaves the manual: " + target;
                continue;
            }
            // The target is split at its first '#': "a.html#there" gives file a.html and anchor
            // there, while "#top" has an empty file part and so points at the page itself.
            const qsizetype hash = target.indexOf(QLatin1Char('#'));
            const QString file = hash < 0 ? target : target.left(hash);
            const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
            const QString targetPage = file.isEmpty() ? page : file;
            if (!QFileInfo(dir.filePath(targetPage)).isFile()) {
                problems << page + ": broken link: " + target;
                continue;
            }
            // The anchor test is a plain text search of the target page for name="x" or id="x".
            // That page is read again for every link that carries an anchor.
            if (!anchor.isEmpty()) {
                const QString targetHtml = ReadPage(dir.filePath(targetPage));
                if (!targetHtml.contains("name=\"" + anchor + "\"") && !targetHtml.contains("id=\"" + anchor + "\""))
                    problems << page + ": broken anchor: " + target;
            }
        }
    }
    return problems;
}

// Creates any missing parent folders first. ASSERT_TRUE inside a void helper returns only from the
// helper, so the calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// PageFile and PageLanguage take the file name and its parent folder from the current page's local
// path: .../help/De/101.html gives 101.html and De. An empty URL gives empty strings for both.
QString PageFile(const THelpWindow& window) { return QFileInfo(window.CurrentPage().toLocalFile()).fileName(); }

QString PageLanguage(const THelpWindow& window)
{
    return QFileInfo(window.CurrentPage().toLocalFile()).dir().dirName();
}

// Makes sure a widget application exists before any THelpWindow is built. The HelpManual tests
// build no widgets, so they use no fixture.
class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureWidgetApplication(); }
};

}  // namespace

TEST(HelpManual, EveryLanguageHasTheSamePages)
{
    const QStringList english = PagesIn(HelpRoot() + "/Eng");
    for (const QString& page : kRequiredPages)
        EXPECT_TRUE(english.contains(page)) << page.toStdString();
    for (const QString& language : kLanguages)
        EXPECT_EQ(PagesIn(HelpRoot() + "/" + language), english) << language.toStdString();
    // The bin folder holds what the source tree holds: a page added to one
    // language only, or not copied by the build, shows here.
    for (const QString& language : kLanguages)
        EXPECT_EQ(PagesIn(QStringLiteral(VARNO_SOURCE_DIR "/help/") + language), english) << language.toStdString();
}

TEST(HelpManual, EveryLinkResolvesAndEveryPageIsComplete)
{
    for (const QString& language : kLanguages) {
        ASSERT_FALSE(PagesIn(HelpRoot() + "/" + language).isEmpty()) << language.toStdString();
        EXPECT_EQ(ProblemsIn(HelpRoot() + "/" + language), QStringList()) << language.toStdString();
    }
}

// Results come in page-name order (a.html before index.html), then in the order of the checks,
// then in link order. a.html has an invalid \xff byte, no keywords, no charset and no contents
// link. index.html points at an anchor that a.html lacks, at a missing file and at an outside
// address.
TEST(HelpManual, TheCheckCatchesBrokenPages)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("index.html"), "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                          "charset=utf-8\"><title>Contents</title><meta name=\"keywords\" "
                                          "content=\"contents\"></head><body><a href=\"a.html#there\">a</a> "
                                          "<a href=\"gone.html\">gone</a> <a href=\"http://example.net/\">web</a>"
                                          "</body></html>");
    WriteFile(dir.filePath("a.html"),
              "<html><head><title>A</title></head><body><a name=\"here\"></a>\xff</body></html>");
    const QStringList problems = ProblemsIn(dir.path());
    const QStringList expected{"a.html: not UTF-8",
                               "a.html: no keywords",
                               "a.html: no UTF-8 charset",
                               "a.html: no link to the contents",
                               "index.html: broken anchor: a.html#there",
                               "index.html: broken link: gone.html",
                               "index.html: leaves the manual: http://example.net/"};
    EXPECT_EQ(problems, expected);
}

TEST_F(HelpWindowTest, TopicsOpenTheirPagesInEveryLanguage)
{
    QWidget owner;
    // The window keeps its own top-level state even though it is given a parent.
    THelpWindow window(HelpRoot(), &owner);
    EXPECT_TRUE(window.isWindow());
    EXPECT_FALSE(window.isVisible());  // built hidden; only a help command shows it
    // Every page takes the manual's one style sheet.
    const auto* browser = window.findChild<QTextBrowser*>("HelpBrowser");
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->document()->defaultStyleSheet().contains("h1 {"));
    for (const QString& language : kLanguages) {
        window.SetLanguage(language);
        EXPECT_EQ(window.Language(), language);
        // Each of these topic numbers opens the page named after it, and the window title comes
        // from that page's title.
        for (int context : {101, 102, 103, 104}) {
            window.ShowTopic(context);
            EXPECT_TRUE(window.isVisible());
            const QString expected = QString::number(context) + ".html";
            EXPECT_EQ(PageFile(window), expected) << language.toStdString() << " " << context;
            EXPECT_EQ(PageLanguage(window), language);
            const QString title = TitleOf(ReadPage(HelpRoot() + "/" + language + "/" + expected));
            EXPECT_FALSE(title.isEmpty());
            EXPECT_EQ(window.windowTitle(), title);
        }
        // Zero, a negative number, the neighbours of the valid range and an unrelated number all
        // fall back to the contents page.
        for (int context : {0, -1, 100, 105, 301}) {
            window.ShowTopic(context);
            EXPECT_EQ(PageFile(window), "index.html") << context;
        }
        window.ShowUsingHelp();
        EXPECT_EQ(PageFile(window), "usinghelp.html");
    }
}

TEST_F(HelpWindowTest, LanguageCodesCompareWithoutCaseAndOthersShowEnglish)
{
    THelpWindow window(HelpRoot());
    // Only a whole code matching a folder, ignoring case, is accepted. Prefixes, paths, trailing
    // slashes, leading spaces and the empty string all give Eng.
    const struct {
        const char* code;
        const char* shown;
    } cases[] = {{"Cz", "Cz"},   {"cz", "Cz"},   {"CZ", "Cz"},  {"de", "De"}, {"DE", "De"},
                 {"eng", "Eng"}, {"ENG", "Eng"}, {"Sk", "Eng"}, {"", "Eng"},  {"../Cz", "Eng"},
                 {"Cz/", "Eng"}, {"En", "Eng"},  {" Cz", "Eng"}};
    for (const auto& c : cases) {
        // Switching to De first means the result cannot be state left over from the previous case.
        window.SetLanguage("De");  // something else before each case
        window.SetLanguage(c.code);
        EXPECT_EQ(window.Language(), c.shown) << c.code;
        window.ShowContents();
        EXPECT_EQ(PageLanguage(window), c.shown) << c.code;
        EXPECT_EQ(PageFile(window), "index.html");
    }
}

TEST_F(HelpWindowTest, ContentsListsEveryPageInTheOrderOfTheContentsPage)
{
    // '#' is excluded from the capture, so href="a.html#x" yields a.html and href="#x" does not
    // match at all.
    static const QRegularExpression link("href=\"([^\"#]+)\"");
    THelpWindow window(HelpRoot());
    for (const QString& language : kLanguages) {
        window.SetLanguage(language);
        const QStringList listed = window.ContentsPages();
        const QStringList files = PagesIn(HelpRoot() + "/" + language);
        // Set equality together with the size check means the listed pages contain no duplicates.
        EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>(files.begin(), files.end()));
        EXPECT_EQ(listed.size(), files.size());
        ASSERT_FALSE(listed.isEmpty());
        EXPECT_EQ(listed.first(), "index.html");
        // The pages the contents page links come in its order.
        QStringList linked;
        for (auto it = link.globalMatch(ReadPage(HelpRoot() + "/" + language + "/index.html")); it.hasNext();) {
            const QString file = it.next().captured(1);
            if (!linked.contains(file) && file != "index.html")
                linked << file;
        }
        // Filtering the list down to the pages the contents page links keeps the list's own order.
        // Equality then checks that order; pages the contents page does not link may stand
        // anywhere.
        QStringList listedLinked;
        for (const QString& file : listed) {
            if (linked.contains(file))
                listedLinked << file;
        }
        EXPECT_EQ(listedLinked, linked) << language.toStdString();
    }
}

TEST_F(HelpWindowTest, EveryKeywordFindsThePagesThatCarryIt)
{
    THelpWindow window(HelpRoot());
    for (const QString& language : kLanguages) {
        window.SetLanguage(language);
        // Gathers every keyword of the language for the empty-search check below.
        QSet<QString> all;
        for (const QString& page : PagesIn(HelpRoot() + "/" + language)) {
            for (const QString& keyword : KeywordsOf(ReadPage(HelpRoot() + "/" + language + "/" + page))) {
                all.insert(keyword);
                window.ShowSearch(keyword);
                EXPECT_TRUE(window.SearchResults().contains(page))
                    << language.toStdString() << " " << keyword.toStdString() << " " << page.toStdString();
                EXPECT_TRUE(window.SearchKeywords().contains(keyword));
            }
        }
        // An empty field lists every keyword and finds no page yet.
        window.ShowSearch(QString());
        const QStringList listed = window.SearchKeywords();
        EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), all) << language.toStdString();
        EXPECT_TRUE(window.SearchResults().isEmpty());
    }
}

TEST_F(HelpWindowTest, SearchFoldsCaseAndAccentsFallsBackToTheTextAndOpensWithEnter)
{
    THelpWindow window(HelpRoot());
    window.SetLanguage("Cz");
    // "Nastavení Mail602" typed without accents and in capitals.
    window.ShowSearch("MAIL602 NASTAVENI");
    EXPECT_TRUE(window.SearchResults().contains("101.html"));
    window.SetLanguage("De");
    // A spelling without the umlaut must still find at least one German page.
    window.ShowSearch("gebuhr");
    EXPECT_FALSE(window.SearchResults().isEmpty());

    // A device name that no keyword carries is found in the text of the
    // serial-port page.
    window.SetLanguage("Eng");
    // The word is in no keywords meta, so finding the page shows the search falls back to the page
    // text.
    window.ShowSearch("ttyUSB0");
    EXPECT_TRUE(window.SearchKeywords().isEmpty());
    EXPECT_TRUE(window.SearchResults().contains("103.html"));

    window.ShowSearch("no-such-word-anywhere");
    EXPECT_TRUE(window.SearchKeywords().isEmpty());
    EXPECT_TRUE(window.SearchResults().isEmpty());

    // Enter in the field opens the first page found.
    window.ShowSearch("ttyUSB0");
    auto* field = window.findChild<QLineEdit*>("HelpSearchField");
    ASSERT_NE(field, nullptr);
    // Leaving the search first means that only Enter can bring the found page back.
    window.ShowContents();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(PageFile(window), window.SearchResults().first());
}

TEST_F(HelpWindowTest, BackForwardHomeAndLinks)
{
    THelpWindow window(HelpRoot());
    window.SetLanguage("Eng");
    auto* back = window.findChild<QToolButton*>("HelpBack");
    auto* forward = window.findChild<QToolButton*>("HelpForward");
    auto* home = window.findChild<QToolButton*>("HelpHome");
    auto* browser = window.findChild<QTextBrowser*>("HelpBrowser");
    ASSERT_TRUE(back && forward && home && browser);

    // Two topics give the history that Back and Forward then walk.
    window.ShowTopic(101);
    window.ShowTopic(102);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(PageFile(window), "101.html");
    EXPECT_EQ(window.windowTitle(), TitleOf(ReadPage(HelpRoot() + "/Eng/101.html")));
    QTest::mouseClick(forward, Qt::LeftButton);
    EXPECT_EQ(PageFile(window), "102.html");
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_EQ(PageFile(window), "index.html");

    // A link of the page is followed within the manual; a broken one or one
    // that leaves the manual gives a page that names it, and the window goes on.
    emit browser->anchorClicked(QUrl("104.html"));
    EXPECT_EQ(PageFile(window), "104.html");
    emit browser->anchorClicked(QUrl("nothere.html"));
    EXPECT_TRUE(window.PageText().contains("nothere.html"));
    emit browser->anchorClicked(QUrl("http://example.net/"));
    EXPECT_TRUE(window.PageText().contains("http://example.net/"));
    // One Back from the error pages returns to the contents page, so the error pages are not steps
    // of their own in the history.
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(PageFile(window), "index.html");
    window.ShowTopic(103);
    EXPECT_EQ(PageFile(window), "103.html");
}

TEST_F(HelpWindowTest, MissingManualShowsWhereItWasLookedFor)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("nohelp");
    // The root does not exist at all.
    THelpWindow window(root);
    window.SetLanguage("Cz");
    // The same checks are repeated after each way of opening the window: each must still show it,
    // with a page naming both the chosen language folder and the English folder it fell back to.
    for (int step = 0; step < 4; ++step) {
        switch (step) {
        case 0: window.ShowContents(); break;
        case 1: window.ShowTopic(101); break;
        case 2: window.ShowUsingHelp(); break;
        case 3: window.ShowSearch("port"); break;
        }
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.windowTitle().isEmpty());
        EXPECT_TRUE(window.PageText().contains(root + "/Cz")) << step << window.PageText().toStdString();
        EXPECT_TRUE(window.PageText().contains(root + "/Eng")) << step;
        EXPECT_TRUE(window.CurrentPage().isEmpty());
        EXPECT_TRUE(window.ContentsPages().isEmpty());
        EXPECT_TRUE(window.SearchResults().isEmpty());
    }
}

TEST_F(HelpWindowTest, LanguageWithoutItsFolderShowsEnglishAndAMissingPageIsNamed)
{
    // A temporary manual holds only the English pages, minus 104.html, so De has no folder and
    // falls back to Eng, and topic 104 has no page.
    QTemporaryDir dir;
    const QDir english(HelpRoot() + "/Eng");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Eng")));
    for (const QString& page : PagesIn(english.path())) {
        if (page != "104.html") {
            ASSERT_TRUE(QFile::copy(english.filePath(page), dir.filePath("Eng/" + page)));
        }
    }
    THelpWindow window(dir.path());
    window.SetLanguage("De");
    EXPECT_EQ(window.Language(), "Eng");
    window.ShowTopic(101);
    EXPECT_EQ(PageFile(window), "101.html");
    EXPECT_EQ(PageLanguage(window), "Eng");
    window.ShowTopic(104);
    EXPECT_TRUE(window.PageText().contains("104.html"));
    EXPECT_TRUE(window.isVisible());
}
