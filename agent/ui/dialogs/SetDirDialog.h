#pragma once
#include "agent/ui/dialogs/SettingsDialog.h"

class QComboBox;
class QFileSystemModel;
class QTreeView;

namespace varno {

// The choice of a folder: the machine's mounted volumes above a folder tree.
// Picking a volume shows its root in the tree; the volume list follows the
// folder selected in the tree.
class TFSetDir : public TSettingsDialog {
    Q_OBJECT
public:
    TFSetDir(TNLS& nls, QString& directory, QWidget* parent = nullptr);

    // The folder selected in the tree; empty when none is.
    QString SelectedPath() const;
    // Selects a folder in the tree and shows it.
    void ShowDirectory(const QString& path);

    QComboBox* DriveComboBox1;
    QTreeView* DirectoryListBox1;

protected:
    bool StoreValues() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DriveChanged(int index);
    void FollowSelection();

    // Keeps the selected folder in view while the folders above it are
    // still being read (the model reads them in the background).
    void KeepSelectionInView();

    QString& directory_;
    QFileSystemModel* model_;
    bool opening_ = true;
};

}  // namespace varno
