// The message box: caption, OK only, no icon, the text shown as typed, long texts
// scrolling inside the box; the real modal box returning once closed; and the Qt host
// that the module reports and yields through.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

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

}  // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    void box_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("outcome") << "Function Succeeds. " << false;
        QTest::newRow("markup stays text") << "Value is: \r\n<b>bold</b> &amp; <i>" << false;
        QTest::newRow("short listing") << Lines(5) << false;
        QTest::newRow("listing taller than the screen") << Lines(3000) << true;
        QTest::newRow("one line wider than many screens")
            << QString(60000, QLatin1Char('x')) << true;
    }

    void box() {
        QFETCH(QString, text);
        QFETCH(bool, scrolls);
        const std::unique_ptr<QMessageBox> box = message_box::Create(nullptr, text);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QCOMPARE(box->windowTitle(), QString("Marroway"));
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box->findChildren<QPushButton*>().size(), 1);
        QVERIFY(box->button(QMessageBox::Ok)->icon().isNull());
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label != nullptr);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
        auto* area = box->findChild<QScrollArea*>();
        QCOMPARE(area != nullptr, scrolls);
        if (scrolls) {
            QCOMPARE(area->widget(), label);
        }
        const QRect screen = box->screen()->availableGeometry();
        QVERIFY2(box->height() <= screen.height(), qPrintable(QString::number(box->height())));
    }

    // The real box is modal and returns when the user presses OK.
    void showReturnsWhenClosed() {
        QString seen;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            seen = box->text();
            box->button(QMessageBox::Ok)->click();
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

    void hostYieldHandlesPendingEvents() {
        QtHost host(nullptr);
        bool handled = false;
        QTimer::singleShot(0, [&] { handled = true; });
        host.Yield();
        QVERIFY(handled);
    }
};

DIALOG_TEST_SUITE(MessageBoxTest);

#include "message_box_test.moc"
