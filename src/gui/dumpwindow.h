// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/device/bridge.h"
#include "core/dump/countdatabase.h"
#include "core/dump/dump.h"
#include "gui/dialoginteraction.h"

#include <QWidget>

#include <memory>

class AppContext;
class DataModule;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace Ui {
class DumpWindow;
}

// The dump window: lists the zones counted on the handheld and turns them into count files.
class DumpWindow : public QWidget {
    Q_OBJECT
public:
    DumpWindow(AppContext &context, DataModule &data, QWidget *parent = nullptr);
    ~DumpWindow() override;

    // The tools prefix, copied in by the main window.
    QString toolsPrefix;
    // Set by "Quitter" just before the window closes; the device watch reads it.
    bool closedByUser = false;

    // The main window's device watch and upload, for the dump (see Dump::Hooks for when
    // each is called).
    // The steps of a dump are told on the window's progress bar.
    void setHooks(const Dump::Hooks &hooks) {
        m_hooks = hooks;
        m_hooks.progressText = [this](const QString &text) { m_interaction.progressText(text); };
    }

    // Shows the zone summary; the device watch uses fixed column titles, the activation
    // translated ones.
    void showZones(const QList<CountDatabase::ZoneQuantity> &zones, bool translatedTitles);
    void clearZones();
    int zoneCount() const;

    // Once per opening: pulls the handheld's count database and lists its zones; with several
    // handhelds ready, lists them instead (serial, model, zones, lines).
    void refreshOnActivation();
    // "Vidage": the handheld plugged in, or the one chosen in the list of several.
    void dumpHandheld();
    // "Vider tous les portables": every handheld of the list in turn.
    void dumpAllHandhelds();
    void leave();
    // Whether the list shows handhelds rather than zones.
    bool listsHandhelds() const { return !m_listed.isEmpty(); }

signals:
    // "Quitter" was chosen: the main window takes over again.
    void left();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::DumpWindow> m_ui;
    AppContext &m_context;
    DataModule &m_data;
    DialogInteraction m_interaction;
    Dump::Hooks m_hooks;
    bool m_activated = false;
    // The handhelds of the list, when several are ready; empty for one.
    QList<Bridge::Handheld> m_listed;

    void showHandhelds();
    void dumpEach(const QStringList &serials);

    // The form's controls, named for their use.
    QTableWidget *m_zoneList = nullptr;
    QPushButton *m_dumpButton = nullptr;
    QPushButton *m_dumpAllButton = nullptr;
    QPushButton *m_leaveButton = nullptr;
    QProgressBar *m_progress = nullptr;

    friend class TestMainWindow;
};
