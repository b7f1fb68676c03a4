// The message box: caption, OK only, no icon, the window's font, the text shown as typed
// and told whole to assistive technology, long texts wrapping at a readable width and
// scrolling vertically inside the box, never sideways, and copied as they were given; the
// real modal box returning once closed from the keyboard; and the Qt host that the module
// reports and yields through.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "dialog_font.h"
#include "dialog_test_suites.h"
#include "message_box.h"
#include "qt_host.h"

namespace {

QString Lines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines << QStringLiteral("key%1 = value %1").arg(i);
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString Words(int count) {
    return QStringLiteral("Value is: \r\n") + QStringLiteral("word ").repeated(count).trimmed();
}

// What a user gets who selects all of the text and copies it.
QString Copied(QPlainTextEdit& view) {
    view.selectAll();
    view.copy();
    return QGuiApplication::clipboard()->text();
}

}  // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    void box_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("outcome") << "Function Succeeds. " << false << false;
        QTest::newRow("markup stays text")
            << "Value is: \r\n<b>bold</b> &amp; <i>" << false << false;
        QTest::newRow("short listing") << Lines(5) << false << false;
        QTest::newRow("long value of words") << Words(120) << true << false;
        QTest::newRow("listing taller than the screen") << Lines(3000) << false << true;
        QTest::newRow("one word wider than many screens")
            << QString(60000, QLatin1Char('x')) << true << true;
    }

    void box() {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        QFETCH(bool, scrolls);
        const std::unique_ptr<QDialog> box = message_box::Create(nullptr, text);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QCOMPARE(box->windowTitle(), QString("Marroway"));
        QVERIFY(box->findChildren<QLabel*>().isEmpty());
        const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text().remove(QLatin1Char('&')), QString("OK"));
        QVERIFY(buttons[0]->icon().isNull());
        QCOMPARE(box->focusWidget(), buttons[0]);

        QCOMPARE(box->font(), dialog_font::DialogFont());
        QCOMPARE(box->accessibleDescription(), text);
        auto* view = box->findChild<QPlainTextEdit*>(QStringLiteral("messageText"));
        QVERIFY(view != nullptr);
        QVERIFY(view->isReadOnly());
        // A long text comes in a screenful first and the rest once the box is up.
        const QString asGiven = QString(text).replace(QStringLiteral("\r\n"), "\n");
        QTRY_COMPARE(Copied(*view), asGiven);
        QCOMPARE(view->blockCount() > asGiven.count(QLatin1Char('\n')) + 1, wraps);
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(view->verticalScrollBar()->isVisible(), scrolls);
        QCOMPARE(view->verticalScrollBar()->maximum() > 0, scrolls);

        const QRect screen = box->screen()->availableGeometry();
        QVERIFY2(box->height() <= screen.height(), qPrintable(QString::number(box->height())));
        QVERIFY2(box->width() <= screen.width() * 2 / 3, qPrintable(QString::number(box->width())));
        // Room for the caption in a bold title font and three title-bar buttons.
        QFont title(box->font());
        title.setBold(true);
        const int captionRoom = QFontMetrics(title).horizontalAdvance("Marroway") + 3 * 40;
        QVERIFY2(box->width() >= captionRoom, qPrintable(QString::number(box->width())));
    }

    // The real box is modal and returns when the user closes it with Enter or Esc, also
    // after clicking into the text to select some of it.
    void showReturnsWhenClosedByKey_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("textFocused");
        QTest::newRow("Enter") << int(Qt::Key_Return) << false;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
        QTest::newRow("Enter in the text") << int(Qt::Key_Return) << true;
        QTest::newRow("Esc in the text") << int(Qt::Key_Escape) << true;
    }

    void showReturnsWhenClosedByKey() {
        QFETCH(int, key);
        QFETCH(bool, textFocused);
        QString seen;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            auto* view = box->findChild<QPlainTextEdit*>(QStringLiteral("messageText"));
            seen = view->toPlainText();
            if (textFocused) {
                QTest::mouseClick(view->viewport(), Qt::LeftButton);
                QCOMPARE(box->focusWidget(), view);
            }
            QTest::keyClick(box->focusWidget(), Qt::Key(key));
        });
        // A stuck box fails the test instead of hanging it.
        QTimer::singleShot(5000, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                box->close();
            }
        });
        message_box::Show(nullptr, QStringLiteral("Function Failed"));
        QCOMPARE(seen, QString("Function Failed"));
    }

    void hostShowsThroughTheMessageBox() {
        message_box::Recorder messages;
        QtHost host(nullptr);
        host.ShowMessage(u"Error Retrieving Keys \u00e9\u20ac");
        QCOMPARE(messages.texts(), QStringList{QStringLiteral("Error Retrieving Keys é€")});
    }

    // The first yield handles what is pending, and so does every yield a millisecond or
    // more after the last one that did.
    void hostYieldHandlesPendingEvents() {
        QtHost host(nullptr);
        int handled = 0;
        QTimer::singleShot(0, [&] { ++handled; });
        host.Yield();
        QCOMPARE(handled, 1);
        QTimer::singleShot(0, [&] { ++handled; });
        QThread::msleep(2);
        host.Yield();
        QCOMPARE(handled, 2);
    }
};

DIALOG_TEST_SUITE(MessageBoxTest);

#include "message_box_test.moc"
