/*
 * Checks the dialog helpers: splitting a path into folder and file, converting between twips and
 * pixels, centring a window, placing an etched separator, and the horizontal extent and row
 * placement of ExtentListView. Pixel numbers assume the offscreen screen's 96 DPI, where one pixel
 * is 15 twips. The window tests show the widget and wait for it to be exposed before measuring,
 * because centring, row geometry and scroll ranges need a shown, laid-out window and viewport.
 */
#include "TestSupport.h"
#include "gui/base/DialogHelpers.h"

#include <QDialog>
#include <QFrame>
#include <QScreen>
#include <QStringListModel>
#include <QScrollBar>
#include <QtTest>

class tst_DialogHelpers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs a path with its expected parts. The folder part keeps its trailing slash, a
    // path with no slash has an empty folder, and a backslash stays inside the file name because
    // it does not separate.
    void pathParts_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("root") << "/list.txt"
                              << "/"
                              << "list.txt";
        QTest::newRow("nested") << "/home/ann/lists/club.txt"
                                << "/home/ann/lists/"
                                << "club.txt";
        QTest::newRow("folder only") << "/home/ann/"
                                     << "/home/ann/"
                                     << "";
        QTest::newRow("no folder") << "club.txt"
                                   << ""
                                   << "club.txt";
        QTest::newRow("backslash is a name") << "/tmp/a\\b.txt"
                                             << "/tmp/"
                                             << "a\\b.txt";
    }
    void pathParts() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QCOMPARE(GetFolderPart(path), folder);
        QCOMPARE(GetFilePart(path), file);
    }

    void twipsAt96Dpi() {
        // The offscreen screen reports 96 DPI: 15 twips per pixel.
        QCOMPARE(TwipsPerPixelX(), 15.0);
        // 4695 twips / 15 = 313 px, and 112 px × 15 = 1680 twips.
        QCOMPARE(TwipsToPixelsX(4695), 313);
        QCOMPARE(PixelsToTwipsY(112), 1680);
    }

    void centerForm() {
        QDialog dialog;
        // The dialog is 313 × 112 px. It starts in the corner, so centring has to move it.
        dialog.resize(TwipsToPixelsX(4695), TwipsToPixelsY(1680));
        dialog.move(0, 0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        CenterForm(&dialog);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Centring is judged on the frame, title bar included, and one pixel is allowed for an odd
        // half.
        QVERIFY(qAbs(dialog.frameGeometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(dialog.frameGeometry().center().y() - screen.center().y()) <= 1);

        // A minimised window is left where it is: CenterForm must not move it.
        dialog.move(5, 5);
        dialog.showMinimized();
        QTRY_VERIFY(dialog.isMinimized());
        const QPoint before = dialog.pos();
        CenterForm(&dialog);
        QCOMPARE(dialog.pos(), before);
    }

    void etchedLine() {
        QDialog dialog;
        // The line runs from (120, 1005) to (4560, 1005) in twips. In pixels that is x 120/15 = 8,
        // y 1005/15 = 67 and length 4440/15 = 296, and the line is 2 px high.
        QFrame* line = DrawEtchedLine(&dialog, 120, 1005, 4560, 1005);
        QCOMPARE(line->geometry(), QRect(8, 67, 296, 2));
        QCOMPARE(line->frameShadow(), QFrame::Sunken);
    }

    void listScrollWidthOnlyGrows() {
        // There are fifty short addresses plus one very wide entry at row 3, shown in a view 150
        // px wide, so the entry overflows.
        QStringList entries;
        for (int i = 0; i < 50; ++i)
            entries << QString("a%1@x.com").arg(i);
        const QString wide = QString(200, QChar('w')) + "@example.com";
        entries.insert(3, wide);
        QStringListModel model(entries);
        ExtentListView view;
        view.setModel(&model);
        view.resize(150, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        FitListScrollWidth(&view);
        const int extent = view.HorizontalExtent();
        // The extent is wider than the text itself, so there is room past its last character.
        QVERIFY(extent > view.fontMetrics().horizontalAdvance(wide));
        // The scroll bar reaches the end of the long entry.
        QTRY_VERIFY(view.horizontalScrollBar()->maximum() > 0);
        // The scroll bar's maximum plus the viewport width is how far the scroll bar can show. It
        // must reach the extent within 2 px.
        QVERIFY(view.horizontalScrollBar()->maximum() + view.viewport()->width() >= extent - 2);
        // After the wide row is removed, fitting again keeps the old extent: it only ever grows.
        model.removeRows(3, 1);
        FitListScrollWidth(&view);
        QCOMPARE(view.HorizontalExtent(), extent);
    }

    void listScrollWidthLooksOnlyAtVisibleRows() {
        // There are five hundred short rows and one very long row at the end. At 120 px high only
        // the first rows are on screen, so the first fit stays under the view width. Only after
        // scrolling to the bottom is the long row measured.
        QStringList entries;
        for (int i = 0; i < 500; ++i)
            entries << QString("a%1@x.com").arg(i);
        entries << QString(300, QChar('z')) + "@example.com"; // last, out of view
        QStringListModel model(entries);
        ExtentListView view;
        view.setModel(&model);
        view.resize(150, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        FitListScrollWidth(&view);
        QVERIFY(view.HorizontalExtent() < 150);
        view.scrollToBottom();
        FitListScrollWidth(&view);
        QVERIFY(view.HorizontalExtent() > 300);
    }

    // Rows are placed by arithmetic: a list of fifty million rows shows,
    // scrolls to its end and finds its rows like a short one.
    void hugeListPlacesRowsByArithmetic() {
        // The model makes each row's text on request, so no storage is needed for fifty million
        // rows. A valid parent has no children, as a flat list model requires.
        class Rows : public QAbstractListModel {
        public:
            int rowCount(const QModelIndex& parent) const override {
                return parent.isValid() ? 0 : 50000000;
            }
            QVariant data(const QModelIndex& index, int role) const override {
                return role == Qt::DisplayRole ? QVariant(QString("row%1@x.com").arg(index.row()))
                                               : QVariant();
            }
        } model;
        ExtentListView view;
        view.setModel(&model);
        view.resize(200, 160);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.TopIndex(), 0);
        const QModelIndex last = model.index(model.rowCount({}) - 1, 0);
        view.setCurrentIndex(last);
        view.scrollTo(last);
        // Scrolled to the last row, the top row is the count minus the rows that fit, so the last
        // row sits at the bottom of the viewport.
        QCOMPARE(view.TopIndex(), model.rowCount({}) - view.VisibleRowCount());
        const QRect rect = view.visualRect(last);
        QVERIFY(view.viewport()->rect().contains(rect.center()));
        QCOMPARE(view.indexAt(rect.center()), last);
        // Keys move through the rows; Shift extends the selection.
        QTest::keyClick(&view, Qt::Key_Home);
        QCOMPARE(view.currentIndex().row(), 0);
        // Starting from row 0, two Shift+Down steps select rows 0, 1 and 2, which gives three
        // selected indices.
        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(view.currentIndex().row(), 2);
        QCOMPARE(view.selectionModel()->selectedIndexes().size(), 3);
        QTest::keyClick(&view, Qt::Key_End);
        QCOMPARE(view.currentIndex(), last);
        QCOMPARE(view.TopIndex(), model.rowCount({}) - view.VisibleRowCount());
        // A click selects the row under the pointer.
        const QModelIndex second = model.index(view.TopIndex() + 1, 0);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(second).center());
        QCOMPARE(view.currentIndex(), second);
        QVERIFY(view.selectionModel()->isSelected(second));
    }
};

QTEST_MAIN(tst_DialogHelpers)
#include "tst_dialoghelpers.moc"
