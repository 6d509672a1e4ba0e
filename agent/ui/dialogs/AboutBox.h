#pragma once
#include <QLabel>

#include "agent/ui/dialogs/SettingsDialog.h"

class QPushButton;

namespace varno {

// The maker's notice: a label that answers a double-click. A class of its own,
// so the translation leaves its text alone.
class TNoticeLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The product, its version and the maker's notice; a double-click on the
// notice shows when the program was built.
class TAboutBox : public TSettingsDialog {
    Q_OBJECT
public:
    TAboutBox(TNLS& nls, QWidget* parent = nullptr);

    // Major "." minor, then " " and the letter of a release above 0 (1 is "A").
    static QString VersionText(const QString& projectVersion);
    // The build's date and time, as "Oct 26 2000,12:39:49".
    static QString BuildStamp();

    QLabel* Version;
    TNoticeLabel* Label4;
    QLabel* LabelInfo;
    QPushButton* BitBtn1;
};

}  // namespace varno
