/*
 * Builds the about dialog: a bold title, a version line from VersionText, the notice label, an
 * info label that starts empty, and a cancel button. A double-click on the notice fills the info
 * label with BuildStamp.
 */
#include "agent/ui/dialogs/AboutBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "agent/ui/Translate.h"

namespace varno {

void TNoticeLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler runs first, then the signal.
    QLabel::mouseDoubleClickEvent(event);
    emit DoubleClicked();
}

TAboutBox::TAboutBox(TNLS& nls, QWidget* parent)
    : TSettingsDialog(nls, 1000, QStringLiteral("O aplikaci"), 0, TTranslate::OnActivation, parent)
{
    auto* label3 = new QLabel(QStringLiteral("Varno Agent"), this);
    // Only the two tagged labels take translations; Version and LabelInfo have no Tag, and
    // Label4's own class keeps it out of the translation.
    SetTag(label3, 1001);
    QFont large = label3->font();
    // A 9-point font becomes 13.5 points.
    large.setPointSizeF(large.pointSizeF() * 1.5);
    large.setBold(true);
    label3->setFont(large);
    auto* label1 = new QLabel(QStringLiteral("Verze:"), this);
    SetTag(label1, 1002);
    Version = new QLabel(VersionText(QStringLiteral(VARNO_VERSION)), this);
    Label4 = new TNoticeLabel(QStringLiteral("© Varno"), this);
    LabelInfo = new QLabel(this);
    BitBtn1 = MakeCancelButton(QStringLiteral("Zrušit"));
    BitBtn1->setDefault(true);
    connect(Label4, &TNoticeLabel::DoubleClicked, this, [this] { LabelInfo->setText(BuildStamp()); });

    auto* version = new QHBoxLayout;
    version->addWidget(label1);
    version->addWidget(Version);
    version->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label3);
    layout->addLayout(version);
    layout->addWidget(Label4);
    layout->addWidget(LabelInfo);
    layout->addLayout(buttons);
    setMinimumWidth(300);
}

QString TAboutBox::VersionText(const QString& projectVersion)
{
    const QStringList parts = projectVersion.split(QLatin1Char('.'));
    // A missing part counts as 0, so "3" gives "3.0".
    auto part = [&parts](int i) { return i < parts.size() ? parts[i].toInt() : 0; };
    QString text = QStringLiteral("%1.%2").arg(part(0)).arg(part(1));
    const int release = part(2);
    // "2.1.3" gives "2.1 C", "2.1.0" gives "2.1", and "2.1.27" gives "2.1 27"; a non-numeric part
    // reads as 0.
    if (release >= 1 && release <= 26)
        text += QLatin1Char(' ') + QChar(u'A' + release - 1);
    else if (release > 26)
        text += QLatin1Char(' ') + QString::number(release);  // past Z: the number itself
    return text;
}

// The compiler fixes both macros when this file is compiled, so the stamp is that file's compile
// time.
QString TAboutBox::BuildStamp() { return QStringLiteral(__DATE__ "," __TIME__); }

}  // namespace varno
