/*
 * Folder picker with two parts: a combo of ready mounted volumes, each item holding its root path
 * as data, and a tree over a QFileSystemModel that lists folders only. It opens on the nearest
 * existing folder of the given text. Picking a volume selects its root, and moving the tree's
 * current item selects the volume that holds it. The model loads in the background, so every load
 * step scrolls the selection back into view until the first mouse press, wheel or key on the tree
 * clears opening_. StoreValues writes the selected path, with native separators, into the caller's
 * string and leaves that string alone when nothing is selected.
 */
#include "agent/ui/dialogs/SetDirDialog.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

namespace varno {
namespace {

// The folder to show for a given text: the nearest folder that exists on
// the way up, or the current folder when nothing of it does.
QString ExistingFolder(const QString& text)
{
    // Blank or whitespace-only text falls back to the current folder.
    if (text.trimmed().isEmpty())
        return QDir::currentPath();
    // Relative text resolves against the current folder, and cleanPath removes "." and ".." steps.
    QString path = QDir::cleanPath(QFileInfo(text).absoluteFilePath());
    // Each step climbs one level, for example "/home/u/gone/x.txt" to "/home/u/gone" to "/home/u";
    // a path that is its own parent ends the climb at the current folder.
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            return QDir::currentPath();
        path = parent;
    }
    return path;
}

}  // namespace

TFSetDir::TFSetDir(TNLS& nls, QString& directory, QWidget* parent)
    : TSettingsDialog(nls, 3000, QStringLiteral("Výběr adresáře"), 0, TTranslate::WhenBuilt, parent),
      directory_(directory)
{
    // A title bar with the system menu and close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    DriveComboBox1 = new QComboBox(this);
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString name = volume.displayName();
        const QString root = volume.rootPath();
        // The root alone is shown when the display name equals it, otherwise "root [name]", as in
        // "/mnt/usb [USB]"; the root path in the item data is what DriveChanged and
        // FollowSelection use.
        DriveComboBox1->addItem(name == root ? root : QStringLiteral("%1 [%2]").arg(root, name), root);
    }

    model_ = new QFileSystemModel(this);
    // Without QDir::Files only folders are listed, and "." and ".." are left out.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QDir::rootPath());
    DirectoryListBox1 = new QTreeView(this);
    DirectoryListBox1->setModel(model_);
    DirectoryListBox1->setHeaderHidden(true);
    // Every column after the name (size, type, date) is hidden.
    for (int column = 1; column < model_->columnCount(); ++column)
        DirectoryListBox1->hideColumn(column);

    QPushButton* ok = MakeOkButton();
    QPushButton* cancel = MakeCancelButton(QStringLiteral("Zrušit"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DriveComboBox1);
    layout->addWidget(DirectoryListBox1, 1);
    layout->addLayout(buttons);
    resize(360, 420);

    // The first selection is made before the signals are connected; FollowSelection is then called
    // directly to match the combo to it.
    ShowDirectory(ExistingFolder(directory));
    // activated fires only on a user's choice, not on the setCurrentIndex in FollowSelection, so
    // the two never call each other in a loop.
    connect(DriveComboBox1, &QComboBox::activated, this, &TFSetDir::DriveChanged);
    connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFSetDir::FollowSelection);
    // The folders above the selection are read and sorted in the background;
    // until the user takes the tree in hand, each step keeps it in view.
    connect(model_, &QFileSystemModel::directoryLoaded, this, &TFSetDir::KeepSelectionInView);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &TFSetDir::KeepSelectionInView);
    // Mouse and wheel events reach the viewport, while keys reach the view, so both are filtered.
    DirectoryListBox1->viewport()->installEventFilter(this);
    DirectoryListBox1->installEventFilter(this);
    FollowSelection();

    Translate();
}

QString TFSetDir::SelectedPath() const
{
    const QModelIndex current = DirectoryListBox1->currentIndex();
    return current.isValid() ? model_->filePath(current) : QString();
}

void TFSetDir::ShowDirectory(const QString& path)
{
    const QModelIndex index = model_->index(path);
    // A path the model gives no index for leaves the selection unchanged.
    if (!index.isValid())
        return;
    DirectoryListBox1->setCurrentIndex(index);
    DirectoryListBox1->expand(index);
    // Opens the folders above it as well.
    DirectoryListBox1->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TFSetDir::showEvent(QShowEvent* event)
{
    TSettingsDialog::showEvent(event);
    KeepSelectionInView();
}

bool TFSetDir::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    // The first interaction ends the automatic scrolling for the rest of the dialog's life; the
    // event is still passed on.
    case QEvent::KeyPress: opening_ = false; break;
    default: break;
    }
    return TSettingsDialog::eventFilter(watched, event);
}

void TFSetDir::KeepSelectionInView()
{
    if (!opening_)
        return;
    const QModelIndex current = DirectoryListBox1->currentIndex();
    if (current.isValid())
        DirectoryListBox1->scrollTo(current, QAbstractItemView::PositionAtCenter);
}

void TFSetDir::DriveChanged(int index)
{
    // An index of -1 means no item.
    if (index >= 0)
        ShowDirectory(DriveComboBox1->itemData(index).toString());
}

void TFSetDir::FollowSelection()
{
    const QString path = SelectedPath();
    if (path.isEmpty())
        return;
    // The volume is found by its root path; a volume left out of the combo (not valid or not
    // ready) leaves the combo as it was.
    const int volume = DriveComboBox1->findData(QStorageInfo(path).rootPath());
    if (volume >= 0)
        DriveComboBox1->setCurrentIndex(volume);
}

bool TFSetDir::StoreValues()
{
    const QString path = SelectedPath();
    // Nothing selected leaves the caller's string unchanged, and the result is true in every case.
    if (!path.isEmpty())
        directory_ = QDir::toNativeSeparators(path);
    return true;
}

}  // namespace varno
