// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
//
// Every window on the smallest screen the program is meant for, 1280 by 720, at the scale
// set by QT_SCALE_FACTOR (the test runs once for each scale): it fits the free area, and
// nothing of it lies outside the window. The screen and scale come from the environment
// that CTest gives; the test first checks they are in force.
#include "core/data/datamodule.h"
#include "core/platform/translation.h"
#include "gui/mainwindow.h"
#include "support/handheldhome.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using Opener = std::function<void(MainWindow &)>;
Q_DECLARE_METATYPE(Opener)

namespace {

QString describe(const QRect &r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Inside a scroll area a control may lie out of sight: the area scrolls to it.
bool scrolls(const QWidget *widget, const QWidget *window) {
    for (const QWidget *w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea *>(w))
            return true;
    return false;
}

void checkFits(QWidget *window) {
    const QRect area = window->screen()->availableGeometry();
    const QString name = window->objectName();
    QVERIFY2(area.contains(window->frameGeometry()),
             qPrintable(name + " at " + describe(window->frameGeometry()) + " on " +
                        describe(area)));
    // The layout has the room it asks for: no control is squeezed below its least size.
    const QSize least = window->minimumSizeHint();
    QVERIFY2(window->width() >= least.width() && window->height() >= least.height(),
             qPrintable(name + QStringLiteral(" %1x%2 needs %3x%4")
                                   .arg(window->width())
                                   .arg(window->height())
                                   .arg(least.width())
                                   .arg(least.height())));
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (!child->isVisible() || child->isWindow() || scrolls(child, window))
            continue;
        const QRect at(child->mapTo(window, QPoint()), child->size());
        QVERIFY2(window->rect().contains(at),
                 qPrintable(name + "." + child->objectName() + " at " + describe(at)));
    }
}

QWidget *shownWindow(const QString &name) {
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == name && top->isVisible())
            return top;
    return nullptr;
}

} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
        const double scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
        const QScreen *screen = QApplication::primaryScreen();
        QCOMPARE(screen->devicePixelRatio(), scale);
        QCOMPARE(screen->geometry().size(), (QSizeF(1280, 720) / scale).toSize());
    }

    void windowsFitTheScreen_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("window");
        QTest::addColumn<Opener>("open");
        for (const char *language : {"FR", "NL"}) {
            const auto row = [&](const char *window, Opener open) {
                QTest::addRow("%s %s", window, language) << language << window << open;
            };
            row("FMain", [](MainWindow &) {});
            row("FParam", [](MainWindow &main) { main.openSettingsWindow(); });
            row("FChargeBD", [](MainWindow &main) { main.openGenerationWindow(); });
            row("FTransfer", [](MainWindow &main) { main.openTransferWindow(); });
            row("FBornage", [](MainWindow &main) { main.openProgressWindow(); });
            row("FVidage", [](MainWindow &main) { main.openDumpWindow(); });
        }
    }
    void windowsFitTheScreen() {
        QFETCH(QString, language);
        QFETCH(QString, window);
        QFETCH(Opener, open);
        HandheldHome home("LNG=" + language.toUtf8() + "\n");
        DataModule data;
        MainWindow main(home.context);
        main.setDataModule(&data);
        main.deviceWatch()->stop();
        main.show();
        main.refreshOnActivation();
        main.openDumpChoice(); // the dump choice shown: the main window's tallest state
        open(main);
        QWidget *shown = shownWindow(window);
        QVERIFY(shown);
        QTest::qWait(0); // the window's activation
        checkFits(shown);
        // Left as its "Quitter" leaves it; the settings window asks first.
        if (shown != &main) {
            QTimer::singleShot(0, [] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                    box->button(QMessageBox::No)->click();
            });
            shown->findChild<QAbstractButton *>("ButtonFermer")->click();
            QVERIFY(main.isEnabled());
        }
    }

    // Made larger, the main window's content grows with it rather than leaving empty room.
    void mainWindowStretches() {
        HandheldHome home("LNG=FR\n");
        MainWindow main(home.context);
        main.deviceWatch()->stop();
        main.show();
        const QRect area = main.screen()->availableGeometry();
        main.resize(area.size() - QSize(8, 40));
        QCoreApplication::processEvents();
        const auto *column = main.findChild<QWidget *>("Panel2");
        const auto *content = main.findChild<QWidget *>("Panel1");
        QCOMPARE(column->height(), main.height());
        QCOMPARE(content->geometry().right(), main.width() - 1);
        QCOMPARE(content->height(), main.height());
        const auto *version = main.findChild<QWidget *>("Label8");
        QVERIFY(version->mapTo(&main, QPoint(version->width(), version->height())).y() >
                main.height() - 40);
        const auto *quit = main.findChild<QWidget *>("Panel3");
        QVERIFY(quit->mapTo(&main, QPoint()).y() > main.height() / 2);
    }
};

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
