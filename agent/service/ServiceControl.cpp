/*
 * Manages the agent's systemd unit through TSystemctl. ReadUnitState is the single query, and
 * LookUpUnit wraps it with error boxes; the public operations build on those two. Under an offline
 * root, ReadUnitState runs is-enabled instead of show, and no daemon-reload or stop is issued.
 * Every error a user sees goes through ShowSystemError, which turns refusals for lack of rights
 * into one language text.
 */
#include "agent/service/ServiceControl.h"
#include "agent/nls/TextIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "agent/service/UnitFile.h"

namespace varno {
namespace {

const QString kUnit = QString::fromLatin1(TServiceControl::UnitName);
// As systemctl itself says it.
const QString kNoSystemd = QStringLiteral("System has not been booted with systemd as init system (PID 1).");

// systemctl's words for a refusal for want of rights: polkit's and D-Bus's
// denials, and a file the user may not write under an offline root.
bool isAccessDenied(const QString& text)
{
    return text.contains(QStringLiteral("Access denied")) ||
           text.contains(QStringLiteral("Interactive authentication required")) ||
           text.contains(QStringLiteral("Permission denied"));
}

bool isStopped(const QString& activeState)
{
    return activeState == QStringLiteral("inactive") || activeState == QStringLiteral("failed");
}

}  // namespace

TServiceControl::TServiceControl(QString programPath, TUserPrompt& prompt, std::function<QString(int)> text,
                                 TSystemctl systemctl)
    : programPath_(std::move(programPath)), prompt_(prompt), text_(std::move(text)), systemctl_(std::move(systemctl))
{
}

QString TServiceControl::UnitFilePath() const { return systemctl_.UnitFolder() + QLatin1Char('/') + kUnit; }

bool TServiceControl::ReadUnitState(TUnitState& state, QString* error) const
{
    if (systemctl_.Offline()) {
        // Nothing runs under an offline root: only the unit file's state.
        const TSystemctlResult r = systemctl_.Run({QStringLiteral("is-enabled"), kUnit});
        // Only the first line of is-enabled's output is kept; the active state is set to inactive
        // because nothing runs under an offline root.
        if (r.Ran && !r.Out.isEmpty()) {
            state.Known = true;
            state.UnitFileState = r.Out.section(QLatin1Char('\n'), 0, 0);
            state.ActiveState = QStringLiteral("inactive");
            return true;
        }
        // A missing unit file is not a failure: the query succeeds with the unit unknown.
        if (r.Ran && r.Error.contains(QStringLiteral("No such file or directory"))) {
            state.Known = false;
            return true;
        }
        *error = r.Error;
        return false;
    }
    const TSystemctlResult r = systemctl_.Run(
        {QStringLiteral("show"), QStringLiteral("--property=LoadState,UnitFileState,ActiveState"), kUnit});
    if (!r.Ok()) {
        *error = r.Error;
        return false;
    }
    QString load;
    for (const QString& line : r.Out.split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        // section(1) keeps everything after the first "=", so a value that itself contains "="
        // stays whole.
        const QString value = line.section(QLatin1Char('='), 1);
        if (key == QStringLiteral("LoadState"))
            load = value;
        else if (key == QStringLiteral("UnitFileState"))
            state.UnitFileState = value;
        else if (key == QStringLiteral("ActiveState"))
            state.ActiveState = value;
    }
    // systemd reports LoadState "not-found" for a unit it does not know; an absent LoadState line
    // also counts as unknown.
    state.Known = !load.isEmpty() && load != QStringLiteral("not-found");
    return true;
}

bool TServiceControl::LookUpUnit(TUnitState& state, bool showNoSystemd)
{
    if (!systemctl_.Available()) {
        if (showNoSystemd)
            ShowSystemError(kNoSystemd);
        return false;
    }
    QString error;
    if (!ReadUnitState(state, &error)) {
        ShowSystemError(error);
        return false;
    }
    return true;
}

bool TServiceControl::QueryNTService(int& startType, bool& running)
{
    TUnitState state;
    // A unit that is not known returns false even though the query worked, and startType and
    // running keep their values.
    if (!LookUpUnit(state, false) || !state.Known)
        return false;
    if (state.UnitFileState == QStringLiteral("enabled"))
        startType = StartAutomatic;
    else if (state.UnitFileState == QStringLiteral("disabled"))
        startType = StartManual;
    else
        startType = StartOther;
    // An empty ActiveState leaves running as the caller set it.
    if (!state.ActiveState.isEmpty())
        running = !isStopped(state.ActiveState);
    return true;
}

bool TServiceControl::IsNTServiceActive()
{
    int startType = StartOther;
    bool running = false;
    return QueryNTService(startType, running) && running;
}

bool TServiceControl::RunShown(const QStringList& arguments)
{
    const TSystemctlResult r = systemctl_.Run(arguments);
    if (!r.Ok())
        ShowSystemError(r.Error);
    return r.Ok();
}

void TServiceControl::InstallNTService(bool manualStart)
{
    TUnitState state;
    if (!LookUpUnit(state, true))
        return;
    // A unit file is written only when no unit of this name is known, so an existing unit, for
    // example one a package installed, is kept and only enabled or disabled.
    if (!state.Known) {
        QDir().mkpath(systemctl_.UnitFolder());
        QSaveFile unit(UnitFilePath());
        // A failure to open, write or commit aborts; QSaveFile replaces the file only when commit
        // succeeds, so an existing file is never left half-written.
        if (!unit.open(QIODevice::WriteOnly) || unit.write(UnitFileText(programPath_).toUtf8()) < 0 || !unit.commit()) {
            ShowSystemError(QStringLiteral("Failed to write %1: %2").arg(UnitFilePath(), unit.errorString()));
            return;
        }
        // The permissions are owner read/write and read for everyone else (0644).
        QFile::setPermissions(UnitFilePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        if (!systemctl_.Offline() && !RunShown({QStringLiteral("daemon-reload")}))
            return;
    }
    // For a manual start, disable runs only for a unit already enabled; a freshly written unit
    // (Known was false) is not enabled, so nothing more is done.
    if (!manualStart)
        RunShown({QStringLiteral("enable"), kUnit});
    else if (state.Known && state.UnitFileState == QStringLiteral("enabled"))
        RunShown({QStringLiteral("disable"), kUnit});
}

bool TServiceControl::StopNTService(bool remove)
{
    TUnitState state;
    if (!LookUpUnit(state, true))
        return false;
    if (!state.Known) {
        ShowSystemError(QStringLiteral("Unit %1 not found.").arg(kUnit));
        return false;
    }
    // Under an offline root this is the state read above, which is always "inactive", so the
    // result is true.
    bool stopped = isStopped(state.ActiveState);
    if (!systemctl_.Offline()) {
        // The stop is asked for without waiting on it; then the state is
        // read every second while the service winds down.
        const TSystemctlResult r = systemctl_.Run({QStringLiteral("stop"), QStringLiteral("--no-block"), kUnit});
        if (r.Ok()) {
            QString last;
            for (;;) {
                TSystemctl::Wait(1000);
                TUnitState now;
                QString ignored;
                // If a read fails, the loop ends with last holding the previous state, or empty on
                // the first pass, which isStopped treats as not stopped.
                if (!ReadUnitState(now, &ignored))
                    break;
                last = now.ActiveState;
                if (last != QStringLiteral("deactivating"))
                    break;
            }
            // For example, deactivating, deactivating, inactive gives last "inactive", which
            // counts as stopped.
            stopped = isStopped(last);
        } else {
            // A refused stop counts as not stopped; this call uses Run rather than RunShown, so no
            // box is shown.
            stopped = false;
        }
    }
    if (remove) {
        // Removed whether or not it stopped, as an operator who clears the
        // box expects; a unit that came with a package stays, disabled.
        systemctl_.Run({QStringLiteral("disable"), kUnit});
        QFile unit(UnitFilePath());
        // At most 4096 bytes are checked; a file that cannot be opened, or that the agent did not
        // write, is not deleted.
        if (unit.open(QIODevice::ReadOnly) && IsUnitWrittenByAgent(QString::fromUtf8(unit.read(4096)))) {
            unit.close();
            unit.remove();
            if (!systemctl_.Offline())
                systemctl_.Run({QStringLiteral("daemon-reload")});
        }
    }
    return stopped;
}

void TServiceControl::ChangeNTService(bool install, bool manualStart, bool remove)
{
    // remove matters only when not installing, and manualStart only when installing.
    if (install)
        InstallNTService(manualStart);
    else
        StopNTService(remove);
}

bool TServiceControl::StartNTService()
{
    // Unlike QueryNTService, a machine without systemd gets a box here.
    if (!systemctl_.Available()) {
        ShowSystemError(kNoSystemd);
        return false;
    }
    return RunShown({QStringLiteral("start"), kUnit});
}

void TServiceControl::ShowSystemError(const QString& systemText)
{
    const QString text = isAccessDenied(systemText) ? text_(Txt::ServiceAccessDenied) : systemText;
    prompt_.MessageBox(text, text_(Txt::ErrorCaption), TUserPrompt::Icon::Information);
}

}  // namespace varno
