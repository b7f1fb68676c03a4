// Breaking the message box's text into display lines, checked as properties over a table
// of texts: every display line fits the width; a line ends after a space, '/' or '\'
// unless its last word alone is wider than the line; continuation lines, and only they,
// start with the indent; and joining them back gives the text.
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "dialog_font.h"
#include "dialog_test_suites.h"
#include "wrapped_text.h"

namespace {

constexpr qreal kWidth = 200;

bool IsBreak(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('/') || c == QLatin1Char('\\');
}

QString Path(int folders) {
    QStringList parts;
    for (int i = 0; i < folders; ++i) {
        parts << QStringLiteral("Subfolder%1").arg(i);
    }
    return QStringLiteral("C:\\Program Files\\") + parts.join(QLatin1Char('\\')) + "/file.ini";
}

QString Entries(int count, const QString& value) {
    QString listing;
    for (int i = 0; i < count; ++i) {
        listing += QStringLiteral("key%1 = ").arg(i) + value + QStringLiteral("\r\n");
    }
    return listing;
}

}  // namespace

class WrappedTextTest : public QObject {
    Q_OBJECT

private slots:
    void wrap_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("short") << "Function Succeeds. " << false;
        QTest::newRow("empty lines kept") << "a\r\n\r\nb\r\n" << false;
        QTest::newRow("words") << QStringLiteral("word ").repeated(80) << true;
        QTest::newRow("a path with spaces") << Path(12) << true;
        QTest::newRow("a path of one word per folder") << Path(30).remove(' ') << true;
        QTest::newRow("a word longer than the line") << "x " + QString(400, 'x') + " y" << true;
        QTest::newRow("a listing of long entries")
            << "Function Succeeds. Value is: \r\n" + Entries(20, Path(6)) << true;
        QTest::newRow("LF and CR alone break lines too") << "a\nb\rc " + Path(8) << true;
        QTest::newRow("surrogate pairs and marks stay whole")
            << QString::fromUtf8("\U0001F600e\u0301").repeated(200) << true;
    }

    void wrap() {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        const QFontMetricsF metrics(dialog_font::DialogFont());
        const wrapped_text::Lines lines = wrapped_text::Wrap(text, metrics, kWidth);
        const QStringList shown = lines.text.split(QLatin1Char('\n'));
        QCOMPARE(std::size_t(shown.size()), lines.continues.size());

        QStringList ownLines = QString(text).replace("\r\n", "\n").replace('\r', '\n').split('\n');
        QCOMPARE(wrapped_text::Unwrap(shown, lines.continues, 0), ownLines.join('\n'));
        QCOMPARE(std::count(lines.continues.begin(), lines.continues.end(), false),
                 ownLines.size());
        QCOMPARE(std::count(lines.continues.begin(), lines.continues.end(), true) > 0, wraps);

        qreal widest = 0;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QString& line = shown[i];
            const bool continues = lines.continues[std::size_t(i)];
            QCOMPARE(line.startsWith(wrapped_text::kIndent), continues);
            // Spaces may hang past the edge; an advance of a few glyphs' kerning is allowed.
            const qreal width = metrics.horizontalAdvance(QStringView(line).trimmed().toString()) +
                                (continues ? metrics.horizontalAdvance(wrapped_text::kIndent) : 0);
            QVERIFY2(width <= kWidth + 2, qPrintable(QString("%1 px: %2").arg(width).arg(line)));
            widest = std::max(widest, width);
            const bool nextContinues = i + 1 < shown.size() && lines.continues[std::size_t(i + 1)];
            if (!nextContinues || IsBreak(line.back())) {
                continue;
            }
            // Broken inside a word: only where the word alone does not fit a line.
            QString word = line.section(QRegularExpression("[ /\\\\]"), -1);
            word += shown[i + 1]
                        .mid(wrapped_text::kIndent.size())
                        .section(QRegularExpression("[ /\\\\]"), 0, 0);
            QVERIFY2(metrics.horizontalAdvance(word) >
                         kWidth - metrics.horizontalAdvance(wrapped_text::kIndent),
                     qPrintable("broken inside the word " + word));
            QVERIFY(!shown[i + 1][wrapped_text::kIndent.size()].isLowSurrogate());
            QVERIFY(!shown[i + 1][wrapped_text::kIndent.size()].isMark());
        }
        QVERIFY(std::abs(widest - lines.widest) <= 2);
    }

    // A copy of part of the text: the indent of a continuation line is left out even where
    // the copy starts inside it, and a line broken mid-word joins up again.
    void unwrapPieces_data() {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QList<bool>>("continues");
        QTest::addColumn<int>("firstStart");
        QTest::addColumn<QString>("joined");
        const QString indent = wrapped_text::kIndent;
        QTest::newRow("whole lines")
            << QStringList{"key = C:\\a\\", indent + "b", "next"} << QList<bool>{false, true, false}
            << 0 << "key = C:\\a\\b\nnext";
        QTest::newRow("starting inside the indent") << QStringList{indent.mid(2) + "tail", "x"}
                                                    << QList<bool>{true, false} << 2 << "tail\nx";
        QTest::newRow("starting after the indent")
            << QStringList{"ail", indent + "more"} << QList<bool>{true, true}
            << int(indent.size()) + 1 << "ailmore";
    }

    void unwrapPieces() {
        QFETCH(QStringList, pieces);
        QFETCH(QList<bool>, continues);
        QFETCH(int, firstStart);
        QFETCH(QString, joined);
        const std::vector<bool> flags(continues.begin(), continues.end());
        QCOMPARE(wrapped_text::Unwrap(pieces, flags, firstStart), joined);
    }
};

DIALOG_TEST_SUITE(WrappedTextTest);

#include "wrapped_text_test.moc"
