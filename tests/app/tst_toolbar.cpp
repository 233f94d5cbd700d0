#include "TestSupport.h"
#include "core/base/AppState.h"
#include "core/base/Settings.h"
#include "core/base/SettingsStore.h"
#include "core/base/StatusText.h"
#include "core/list/AddressList.h"
#include "gui/app/Toolbar.h"
#include "gui/app/frmMain.h"
#include "gui/base/CommandTable.h"
#include "gui/base/StatusBar.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPainter>
#include <QTimer>
#include <QtTest>
#include <numeric>

namespace {

using Edge = Toolbar::Edge;

// Mouse events as the window system reports them to a widget (a held button
// keeps reporting to the widget it was pressed on, in its own pixels).
void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::NoButton,
           Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
void Hover(QWidget* w, QPoint pos = QPoint(5, 5)) {
    Mouse(w, QEvent::MouseMove, pos);
}
void Press(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint pos = QPoint(5, 5)) {
    Mouse(w, QEvent::MouseButtonPress, pos, button, button);
}
void Release(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint pos = QPoint(5, 5)) {
    Mouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}
void Click(QWidget* w) {
    Press(w);
    Release(w);
}
void Drag(QWidget* w, QPoint pos) {
    Mouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton);
}

// The largest difference of a colour channel between two images of one size.
int MaxDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

// Thirteen rows that count their runs, at toolbar slots 0 to 12.
struct CountingTable {
    CommandTable table;
    int runs[Toolbar::kButtonCount] = {};
    CountingTable() {
        for (int i = 0; i < Toolbar::kButtonCount; ++i)
            table.Add({.name = QStringLiteral("mnuSlot%1").arg(i),
                       .toolbarSlot = i,
                       .handler = [this, i] { ++runs[i]; }});
    }
    int Total() const { return std::accumulate(std::begin(runs), std::end(runs), 0); }
};

} // namespace

class tst_Toolbar : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;
    frmMain* form = nullptr;
    Toolbar* bar = nullptr;

    void Open(bool largeIcons = false, bool tips = true) {
        WriteSetting("Settings", "Icons", largeIcons ? "1" : "0");
        WriteSetting("Settings", "Tips", tips ? "1" : "0");
        form = env->OpenMainWindow();
        // Wide enough for the large band.
        form->resize(700, 400);
        QTRY_VERIFY(form->InnerWidth() > 540);
        form->LayoutPass();
        bar = form->CoolBars();
    }
    QWidget* Button(int i) const { return bar->CoolBar[i]; }
    QWidget* Surface() const { return form->centralWidget(); }
    // Colours of the window's palette, as the band painting uses them.
    QRgb Color(QPalette::ColorRole role) const { return Surface()->palette().color(role).rgb(); }

private Q_SLOTS:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() {
        form = nullptr;
        bar = nullptr;
        env.reset();
    }

    void geometry_data() {
        QTest::addColumn<bool>("large");
        QTest::addColumn<int>("B");
        QTest::addColumn<int>("lastEnd");
        QTest::addColumn<int>("separator");
        QTest::newRow("small icons") << false << 22 << 320 << 324;
        QTest::newRow("large icons") << true << 38 << 528 << 532;
    }
    void geometry() {
        QFETCH(bool, large);
        QFETCH(int, B);
        QFETCH(int, lastEnd);
        QFETCH(int, separator);
        Open(large);
        const int P = large ? 32 : 16;
        int left = 4;
        for (int i = 0; i < Toolbar::kButtonCount; ++i) {
            QCOMPARE(Button(i)->geometry(), QRect(left, 4, B, B));
            QCOMPARE(static_cast<CoolBarButton*>(Button(i))->Tag.isEmpty(), false);
            QLabel* shown = large ? bar->BtnImageColor[i] : bar->BtnImageColorSm[i];
            QLabel* hidden = large ? bar->BtnImageColorSm[i] : bar->BtnImageColor[i];
            QCOMPARE(shown->geometry(), QRect(left + 3, 7, P, P));
            QVERIFY(shown->isVisible());
            QVERIFY(!hidden->isVisible());
            left += B + (i == 0 || i == 3 || i == 4 || i == 7 || i == 9 ? 6 : 0);
        }
        QCOMPARE(Button(12)->geometry().right() + 1, lastEnd);
        // The etched separator after the last button: shadow, then light.
        const QImage band = Surface()->grab().toImage();
        QCOMPARE(band.pixel(separator, 10), Color(QPalette::Light));
        QCOMPARE(band.pixel(separator - 1, 10), Color(QPalette::Dark));
        // The gap between two groups is the window's background.
        QCOMPARE(band.pixel(Button(0)->geometry().right() + 2, 10),
                 band.pixel(Button(0)->geometry().right() + 3, 10));
    }

    // Each button's pictures are SVG files drawn by the Qt SVG image
    // plugin; without it every button would be blank.
    void picturesLoad() {
        QVERIFY2(
            QImageReader::supportedImageFormats().contains("svg"),
            "the Qt SVG image plugin is missing: install libqt6svg6 (scripts/install-deps.sh)");
        QFile packages(qEnvironmentVariable("ROSTREL_SOURCE_DIR") + "/scripts/packages-core.txt");
        QVERIFY(packages.open(QIODevice::ReadOnly));
        QVERIFY(packages.readAll().split('\n').contains("libqt6svg6"));
        for (bool large : {false, true}) {
            const int size = large ? 32 : 16;
            QList<QImage> seen;
            // Drawn for their size on the pixel grid, not scaled from the
            // other size: most covered pixels are fully opaque (a set
            // scaled from 32 to 16 pixels has about half of them).
            int covered = 0, opaque = 0;
            for (int i = 0; i < Toolbar::kButtonCount; ++i) {
                const QString path = Toolbar::PicturePath(i, large);
                QImageReader reader(path);
                QVERIFY2(reader.canRead(), qPrintable(path + ": " + reader.errorString()));
                QCOMPARE(reader.format(), QByteArray("svg"));
                QCOMPARE(reader.size(), QSize(size, size));
                const QImage image = Toolbar::LoadPicture(i, large).toImage();
                QVERIFY2(!image.isNull(), qPrintable(path));
                QCOMPARE(image.size(), QSize(size, size));
                int pictureCovered = 0;
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x) {
                        const int alpha = qAlpha(image.pixel(x, y));
                        pictureCovered += alpha > 0;
                        opaque += alpha == 255;
                    }
                QVERIFY2(pictureCovered > size * size / 5, qPrintable(path));
                covered += pictureCovered;
                // Every picture of a set is its own.
                for (const QImage& other : seen)
                    QVERIFY2(other != image, qPrintable(path));
                seen.append(image);
                // A picture drawn for a double-density screen has twice the
                // pixels and the same size in the layout.
                const QPixmap sharp = Toolbar::LoadPicture(i, large, 2.0);
                QCOMPARE(sharp.size(), QSize(2 * size, 2 * size));
                QCOMPARE(sharp.deviceIndependentSize(), QSizeF(size, size));
            }
            QVERIFY2(opaque * 4 >= covered * 3,
                     qPrintable(QString("%1 of %2").arg(opaque).arg(covered)));
        }
    }

    // Screenshots of the band in both sizes: every picture stands at its
    // place, and the raised edge follows the pointer.
    void screenshot_data() {
        QTest::addColumn<bool>("large");
        QTest::newRow("small icons") << false;
        QTest::newRow("large icons") << true;
    }
    void screenshot() {
        QFETCH(bool, large);
        Open(large);
        const int B = Toolbar::ButtonSize();
        const int P = large ? 32 : 16;
        Hover(Button(6));
        QCOMPARE(bar->HotButton(), 6);
        const QImage shot = Surface()->grab(QRect(0, 0, 540, B + 12)).toImage();
        const QString name = QDir::temp().filePath(QStringLiteral("rostrel-toolbar-%1-%2.png")
                                                       .arg(P)
                                                       .arg(QCoreApplication::applicationPid()));
        QVERIFY(shot.save(name));
        QFile::remove(name);
        const QRgb face = shot.pixel(Button(0)->x() + 1, 5);
        for (int i = 0; i < Toolbar::kButtonCount; ++i) {
            // The picture, drawn over the window's background.
            QVERIFY(!Toolbar::LoadPicture(i, large).isNull());
            QImage expected(P, P, QImage::Format_ARGB32);
            expected.fill(face);
            QPainter(&expected).drawPixmap(0, 0, Toolbar::LoadPicture(i, large));
            const QRect at(Button(i)->x() + 3, 7, P, P);
            // Blending may round a covered edge pixel by a step.
            const int diff = MaxDifference(shot.copy(at), expected);
            QVERIFY2(diff <= 2, qPrintable(QString("button %1: %2").arg(i).arg(diff)));
            // The margin around it stays plain, but for the hot button's
            // edge (whose right side lies on the first column of button 7).
            const QRgb corner = shot.pixel(Button(i)->x(), 4);
            const QRgb want = i == 6   ? Color(QPalette::Light)
                              : i == 7 ? Color(QPalette::Dark)
                                       : face;
            QVERIFY2(corner == want,
                     qPrintable(QString("button %1: %2").arg(i).arg(corner, 0, 16)));
        }
        const QRect hot = Button(6)->geometry();
        QCOMPARE(shot.pixel(hot.x() + B, hot.y() + B), Color(QPalette::Dark));
        QCOMPARE(shot.pixel(hot.x() + B, hot.y() + 1), Color(QPalette::Dark));
        QCOMPARE(shot.pixel(hot.x() + 1, hot.y() + B), Color(QPalette::Dark));
        QCOMPARE(shot.pixel(hot.x(), hot.y() + 1), Color(QPalette::Light));
    }

    // Over a button, onto the next one of its group, across the gap
    // between groups and onto the list.
    void hoverAndTip() {
        Open();
        AddressList().Insert("a@example.com");
        QVERIFY(!bar->ToolTip->isVisible());
        QCOMPARE(bar->ToolTipTimer->interval(), 500);
        SetStatusText("busy");

        QTest::mouseMove(Button(2), QPoint(10, 10));
        QTRY_COMPARE(bar->HotButton(), 2);
        QCOMPARE(bar->ButtonEdge(2), Edge::Raised);
        QVERIFY(!bar->PictureShifted(2));
        QVERIFY(bar->ToolTipTimer->isActive());
        QVERIFY(!bar->ToolTip->isVisible());
        QTRY_VERIFY(bar->ToolTip->isVisible());
        QVERIFY(!bar->ToolTipTimer->isActive());
        QCOMPARE(bar->ToolTip->text(), QString(" Open "));
        const QRect b2 = Button(2)->geometry();
        QCOMPARE(bar->ToolTip->geometry().topLeft(), QPoint(b2.x() + 11, 4 + 22 + 5));
        QCOMPARE(bar->ToolTip->width(),
                 bar->ToolTip->fontMetrics().horizontalAdvance(" Open ") + 2);

        // The next button of the group: the tip stays and moves at once.
        QTest::mouseMove(Button(3), QPoint(2, 10));
        QTRY_COMPARE(bar->HotButton(), 3);
        QCOMPARE(bar->ButtonEdge(2), Edge::None);
        QCOMPARE(bar->ButtonEdge(3), Edge::Raised);
        QVERIFY(bar->ToolTip->isVisible());
        QCOMPARE(bar->ToolTip->text(), QString(" Save "));
        QCOMPARE(bar->ToolTip->x(), Button(3)->x() + 11);

        // The gap between groups: everything ends, and the count shows.
        const QPoint gap(Button(3)->geometry().right() + 3, 12);
        QTest::mouseMove(Surface(), gap);
        QTRY_COMPARE(bar->HotButton(), -1);
        QCOMPARE(bar->ButtonEdge(3), Edge::None);
        QVERIFY(!bar->ToolTip->isVisible());
        QVERIFY(!bar->ToolTipTimer->isActive());
        QCOMPARE(GetStatusText(), QString("1 Address"));

        // The next group's first button: its tip waits for the timer again.
        QTest::mouseMove(Button(4), QPoint(5, 5));
        QTRY_COMPARE(bar->HotButton(), 4);
        QVERIFY(!bar->ToolTip->isVisible());
        QTRY_VERIFY(bar->ToolTip->isVisible());
        QCOMPARE(bar->ToolTip->text(), QString(" Print "));

        // Onto the tip itself: it hides.
        Hover(bar->ToolTip, QPoint(1, 1));
        QVERIFY(!bar->ToolTip->isVisible());

        // Onto the search box above the list.
        Hover(Button(5));
        SetStatusText("busy");
        Hover(form->txtListSearch);
        QCOMPARE(bar->HotButton(), -1);
        QCOMPARE(bar->ButtonEdge(5), Edge::None);
        QCOMPARE(GetStatusText(), QString("1 Address"));
        // Further moves there leave the status text alone.
        SetStatusText("busy");
        Hover(form->txtAddressCover);
        QCOMPARE(GetStatusText(), QString("busy"));
    }

    void tipsSwitchedOff() {
        Open(false, false);
        Hover(Button(1));
        QCOMPARE(bar->HotButton(), 1);
        QCOMPARE(bar->ButtonEdge(1), Edge::Raised);
        QVERIFY(!bar->ToolTipTimer->isActive());
        Hover(Button(1), QPoint(6, 6));
        Hover(Button(2));
        QCOMPARE(bar->ButtonEdge(1), Edge::None);
        QCOMPARE(bar->ButtonEdge(2), Edge::Raised);
        QVERIFY(!bar->ToolTipTimer->isActive());
        QVERIFY(!bar->ToolTip->isVisible());
    }

    // Near the bottom or the right edge of a small window the tip stands
    // above the button or to its left.
    void tipPlacementInASmallWindow_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("extraHeight"); // inner height above the button's bottom + 5
        QTest::addColumn<int>("extraWidth");  // inner width beyond the button's left + 5
        QTest::addColumn<bool>("below");
        QTest::addColumn<bool>("right");
        QTest::newRow("room below and right") << 3 << 1 << 1 << true << true;
        QTest::newRow("too low") << 3 << 0 << 200 << false << true;
        QTest::newRow("too narrow") << 3 << 40 << 0 << true << false;
        QTest::newRow("both") << 12 << 0 << 0 << false << false;
    }
    void tipPlacementInASmallWindow() {
        QFETCH(int, button);
        QFETCH(int, extraHeight);
        QFETCH(int, extraWidth);
        QFETCH(bool, below);
        QFETCH(bool, right);
        Open();
        const QRect c = Button(button)->geometry();
        Hover(Button(button));
        QTRY_VERIFY(bar->ToolTip->isVisible());
        const QSize tip = bar->ToolTip->size();
        QVERIFY(tip.height() > 0);
        // Inner size wanted; the window's frame parts come on top.
        const int wantHeight = c.bottom() + 1 + tip.height() + 5 + extraHeight;
        const int wantWidth = c.x() + tip.width() + 5 + extraWidth;
        form->resize(form->width() - form->InnerWidth() + wantWidth,
                     form->height() - form->InnerHeight() + wantHeight);
        QTRY_COMPARE(form->InnerWidth(), wantWidth);
        QTRY_COMPARE(form->InnerHeight(), wantHeight);
        // A new approach to the button places the tip again.
        Hover(Surface(), QPoint(1, c.bottom() + 3));
        Hover(Button(button));
        const QRect t = bar->ToolTip->geometry();
        QCOMPARE(t.y(), below ? c.bottom() + 1 + 5 : c.y() - tip.height() - 5);
        QCOMPARE(t.x(), right ? c.x() + c.width() / 2 : c.x() - tip.width());
    }

    // Press, drag off, drag back, drag off and release outside: raised
    // while outside, pressed inside, and no command.
    void pressDragOffAndRelease() {
        CountingTable commands;
        QWidget surface;
        Toolbar toolbar(&surface, commands.table);
        surface.resize(600, 200);
        toolbar.LayoutToolbar();
        surface.show();
        QWidget* b = toolbar.CoolBar[5];
        const int B = Toolbar::ButtonSize();

        Hover(b);
        Press(b);
        QCOMPARE(toolbar.ButtonEdge(5), Edge::Pressed);
        QVERIFY(toolbar.PictureShifted(5));
        QCOMPARE(toolbar.BtnImageColorSm[5]->pos(), b->pos() + QPoint(4, 4));
        QVERIFY(toolbar.PressedDrawn);
        for (const QPoint outside :
             {QPoint(-1, 5), QPoint(B + 1, 5), QPoint(5, -1), QPoint(5, B + 1)}) {
            Drag(b, outside);
            QCOMPARE(toolbar.ButtonEdge(5), Edge::Raised);
            QVERIFY(!toolbar.PictureShifted(5));
            QVERIFY(toolbar.RaisedWhileHeld);
            Drag(b, QPoint(B, B)); // the edge pixel counts as inside
            QCOMPARE(toolbar.ButtonEdge(5), Edge::Pressed);
            QVERIFY(toolbar.PictureShifted(5));
            QVERIFY(!toolbar.RaisedWhileHeld);
        }
        Drag(b, QPoint(B + 30, 5));
        Release(b, Qt::LeftButton, QPoint(B + 30, 5));
        QCOMPARE(toolbar.ButtonEdge(5), Edge::Raised);
        QVERIFY(!toolbar.PressedDrawn);
        QCOMPARE(commands.Total(), 0);
    }

    void rightButtonRunsNothing() {
        CountingTable commands;
        QWidget surface;
        Toolbar toolbar(&surface, commands.table);
        toolbar.LayoutToolbar();
        QWidget* b = toolbar.CoolBar[8];
        Press(b, Qt::RightButton);
        QCOMPARE(toolbar.ButtonEdge(8), Edge::Pressed);
        // Moves with the right button held are hover moves.
        Mouse(b, QEvent::MouseMove, QPoint(-5, 5), Qt::NoButton, Qt::RightButton);
        QCOMPARE(toolbar.HotButton(), 8);
        Release(b, Qt::RightButton);
        QCOMPARE(toolbar.ButtonEdge(8), Edge::Raised);
        Mouse(b, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
        Release(b, Qt::RightButton);
        QCOMPARE(commands.Total(), 0);
    }

    // A click runs the button's row of the command table, a double click
    // runs it once, and the edge is erased while HotButton stays.
    void clicksRunTheirRow() {
        CountingTable commands;
        QWidget surface;
        Toolbar toolbar(&surface, commands.table);
        toolbar.LayoutToolbar();
        AddressList().Insert("a@example.com");
        for (int i = 0; i < Toolbar::kButtonCount; ++i) {
            Hover(toolbar.CoolBar[i]);
            Click(toolbar.CoolBar[i]);
            QCOMPARE(commands.runs[i], 1);
            QCOMPARE(commands.Total(), i + 1);
            QCOMPARE(toolbar.HotButton(), i);
            QCOMPARE(toolbar.ButtonEdge(i), Edge::None);
            // Moving on over the same button draws nothing.
            Hover(toolbar.CoolBar[i], QPoint(6, 6));
            QCOMPARE(toolbar.ButtonEdge(i), Edge::None);
        }
        QWidget* b = toolbar.CoolBar[2];
        Press(b);
        Release(b);
        QCOMPARE(commands.runs[2], 2);
        Mouse(b, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(toolbar.ButtonEdge(2), Edge::Pressed);
        QVERIFY(toolbar.PictureShifted(2));
        Release(b);
        QCOMPARE(commands.runs[2], 2);
        QCOMPARE(toolbar.ButtonEdge(2), Edge::Raised);
    }

    void printOnEmptyListDoesNothing() {
        CountingTable commands;
        QWidget surface;
        Toolbar toolbar(&surface, commands.table);
        toolbar.LayoutToolbar();
        Click(toolbar.CoolBar[Toolbar::kPrintButton]);
        QCOMPARE(commands.Total(), 0);
        AddressList().Insert("a@example.com");
        Click(toolbar.CoolBar[Toolbar::kPrintButton]);
        QCOMPARE(commands.runs[Toolbar::kPrintButton], 1);
    }

    // The real window: the buttons run the window's commands.
    void windowButtonsRunTheirCommands() {
        Open();
        Click(Button(Toolbar::kPrintButton));
        QVERIFY(env->chooser->printRequests.isEmpty());
        QVERIFY(env->boxes->shown.isEmpty());
        // Show Only on an empty list asks to open one (answered No).
        Click(Button(9));
        QCOMPARE(env->boxes->shown.size(), 1);
        QVERIFY(env->boxes->shown[0].text.startsWith("No email addresses are loaded."));
        AddressList().Insert("a@example.com");
        Click(Button(Toolbar::kPrintButton));
        QCOMPARE(env->chooser->printRequests.size(), 1);
        QVERIFY(App().ToolbarHoverEnabled);
    }

    // While a command runs, pointer moves over buttons draw nothing; its
    // start hides the tip. A menu title hides the tip and the edge.
    void commandsAndMenusHideTheTip() {
        Open();
        Hover(Button(7));
        QTRY_VERIFY(bar->ToolTip->isVisible());
        bool hiddenAtStart = false;
        RunCommand([&] {
            hiddenAtStart = !bar->ToolTip->isVisible() && !bar->ToolTipTimer->isActive();
            Hover(Button(8));
            Press(Button(8));
        });
        QVERIFY(hiddenAtStart);
        QVERIFY(!bar->TipJustPrepared);
        QCOMPARE(bar->HotButton(), 7);
        QCOMPARE(bar->ButtonEdge(8), Edge::None);
        Release(Button(8));

        // Leaving the toolbar while a command runs ends the hover look but
        // keeps the command's status text.
        Hover(Button(9));
        RunCommand([&] {
            SetStatusText("Loading email list...");
            Hover(form->txtEmailBody->viewport());
        });
        QCOMPARE(bar->HotButton(), -1);
        QCOMPARE(bar->ButtonEdge(9), Edge::None);
        QCOMPARE(GetStatusText(), QString("Loading email list..."));

        Hover(Button(10));
        QTRY_VERIFY(bar->ToolTip->isVisible());
        QMenu* menu = form->Menu("mnuEdit");
        Q_EMIT menu->aboutToShow();
        QVERIFY(!bar->ToolTip->isVisible());
        QCOMPARE(bar->ButtonEdge(10), Edge::None);
        QCOMPARE(bar->HotButton(), 10);
    }

    // The icon size changes at once, as the settings dialog stores it.
    void iconSizeSwitchesAtOnce() {
        Open();
        Hover(Button(12));
        QCOMPARE(bar->ButtonEdge(12), Edge::Raised);
        AppSettings().SetFlag(Settings::Key::Icons, true);
        QCOMPARE(Button(12)->geometry(), QRect(528 - 38, 4, 38, 38));
        QVERIFY(bar->BtnImageColor[12]->isVisible());
        QVERIFY(!bar->BtnImageColorSm[12]->isVisible());
        QCOMPARE(bar->BtnImageColor[12]->geometry(), QRect(528 - 35, 7, 32, 32));
        QCOMPARE(bar->ButtonEdge(12), Edge::None);
        QCOMPARE(form->txtListSearch->y(), 48);
        AppSettings().SetFlag(Settings::Key::Icons, false);
        QCOMPARE(Button(12)->geometry().right() + 1, 320);
        QVERIFY(bar->BtnImageColorSm[12]->isVisible());
        QCOMPARE(form->txtListSearch->y(), 32);
    }
};

ROSTREL_TEST_MAIN(tst_Toolbar)
#include "tst_toolbar.moc"
