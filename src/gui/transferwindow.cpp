// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/transferwindow.h"
#include "ui_transferwindow.h"

#include "core/articles/articletransfer.h"
#include "core/device/handheldtexts.h"
#include "core/platform/textkey.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "gui/application.h"
#include "gui/keyboard.h"

#include <QComboBox>
#include <QCoreApplication>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
// Each key is looked up through m_context.tr; the text of kAllHandhelds is given the number of
// ready handhelds through arg(), so it needs a %1 in the language file.
constexpr TextKey kCopying("FTransfer_1.Label1");
constexpr TextKey kAllHandhelds("FTransfer_Tous");
} // namespace Texts
} // namespace

// m_ask starts as the window's own m_interaction; setInteraction can replace it before a transfer.
TransferWindow::TransferWindow(AppContext &context, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TransferWindow>()), m_context(context),
      m_interaction(context, this) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground); // the form's background and border
    m_copyingText = m_ui->Label1;
    m_transferButton = m_ui->ButtonTransfer;
    m_leaveButton = m_ui->ButtonFermer;
    m_handheldChoice = m_ui->ComboPortable;
    // The choice stays hidden until showHandhelds finds at least two ready handhelds.
    m_handheldChoice->hide();
    // Kept for the files that name them; nothing here uses them.
    m_ui->ProgressBar1->hide();
    m_ui->ListView1->hide();
    connect(m_transferButton, &QPushButton::clicked, this, &TransferWindow::transfer);
    connect(m_leaveButton, &QPushButton::clicked, this, &TransferWindow::leave);
    Keyboard::useKeys(this, m_transferButton, m_leaveButton);
}

TransferWindow::~TransferWindow() = default;

void TransferWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The copying label is hidden at every show, and the handheld list is rebuilt at once rather
    // than waiting for the watch.
    m_copyingText->hide();
    showHandhelds();
}

// Example: three ready handhelds give four entries, the first being "all" with an empty serial and
// the rest one per handheld carrying its serial. With one or none, texts is empty, the combo is
// emptied and hidden.
void TransferWindow::showHandhelds() {
    QList<Bridge::Handheld> ready;
    for (const Bridge::Handheld &handheld :
         Bridge::bySerial(Bridge::handhelds(m_context.handheldListing)))
        if (handheld.isReady())
            ready << handheld;
    QStringList texts;
    QStringList serials;
    if (ready.size() > 1) {
        texts << m_context.tr(Texts::kAllHandhelds).arg(ready.size());
        serials << QString();
        for (const Bridge::Handheld &handheld : ready) {
            texts << HandheldTexts::name(handheld);
            serials << handheld.serial;
        }
    }
    QStringList shown;
    for (int i = 0; i < m_handheldChoice->count(); ++i)
        shown << m_handheldChoice->itemText(i);
    if (shown == texts)
        return; // the watch calls this every second: a list being looked at stays as it is
    // The choice is read before clear(), which drops the current item's data.
    const QString chosen = chosenSerial();
    m_handheldChoice->clear();
    for (qsizetype i = 0; i < texts.size(); ++i)
        m_handheldChoice->addItem(texts.at(i), serials.at(i));
    // A chosen handheld that is no longer listed gives indexOf -1, so qMax falls back to entry 0,
    // "all".
    m_handheldChoice->setCurrentIndex(qMax(0, int(serials.indexOf(chosen))));
    m_handheldChoice->setVisible(ready.size() > 1);
}

// isVisibleTo(this) tells whether the combo would show with this window, so the answer holds while
// the window itself is hidden.
QString TransferWindow::chosenSerial() const {
    return m_handheldChoice->isVisibleTo(this) ? m_handheldChoice->currentData().toString()
                                               : QString();
}

void TransferWindow::transfer() {
    // The watch is paused here and restarted below on success or caught error; either hook may be
    // unset.
    if (watchOff)
        watchOff();
    try {
        const bool several = m_handheldChoice->isVisibleTo(this);
        ArticleTransfer::runOn(
            m_context, *m_ask, chosenSerial(),
            [this, several](const Bridge::Handheld &handheld) {
                QString text = m_context.tr(Texts::kCopying);
                if (several) // which handheld is being copied to, when there are several
                    text += QLatin1Char(' ') + HandheldTexts::name(handheld);
                m_copyingText->setText(text);
                m_copyingText->show();
                // Lets the label paint mid-copy while clicks and keys wait, so no second transfer
                // can start from here.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            },
            [this] { m_copyingText->hide(); });
        showHandhelds(); // the copy looked at the handhelds afresh
    } catch (const KorvelloError &error) {
        // Only KorvelloError is caught and shown; any other exception leaves transfer with the
        // watch still paused.
        Application::showError(error.message());
    }
    m_copyingText->hide();
    if (watchOn)
        watchOn();
}

void TransferWindow::leave() {
    // left is emitted before close, while the window is still open.
    emit left();
    close();
}
